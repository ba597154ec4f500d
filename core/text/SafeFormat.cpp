// The one formatter behind every message pattern of the suite.

#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <charconv>
#include <cmath>
#include <optional>

namespace {

// Held while CurrentSettings is read or replaced. Overloads without a settings argument format
// with a copy taken under this lock, so it is already released when the pattern is processed.
QMutex SettingsLock;
// Empty until the first get, set or reset; GetFormatSettings fills it on demand.
std::optional<TFormatSettings> CurrentSettings;

// Takes the first UTF-16 unit of each separator of the default locale. A separator that the locale
// leaves empty keeps the value TFormatSettings starts with.
TFormatSettings SettingsFromLocale()
{
    QLocale locale = QLocale();
    TFormatSettings s;
    if (!locale.decimalPoint().isEmpty())
        s.DecimalSeparator = locale.decimalPoint().at(0);
    if (!locale.groupSeparator().isEmpty())
        s.ThousandSeparator = locale.groupSeparator().at(0);
    // With equal separators 1234.5 would come out as "1.234.5", so grouping falls back to a blank.
    if (s.ThousandSeparator == s.DecimalSeparator)
        s.ThousandSeparator = QLatin1Char(' ');
    return s;
}

// Leaves by exception and never returns, which is why callers need no return or else behind it.
[[noreturn]] void PatternError(const QString &Pattern)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(Pattern));
}

// Decimal digits of |V|: V = 0.D1D2... x 10^Exp, Digits without leading zeros.
// 15 significant digits, as the values were typed and shown, so 2.675 is
// rounded as 2.675 and not as its binary neighbour.
struct TDecimal
{
    std::string Digits;
    int Exp = 0;
    bool Negative = false;
};

// V must be finite; FormatFloat sorts out the rest beforehand. The digits are read back from
// scientific text: 1234.5 gives "1.23450000000000e+03", hence Digits "123450000000000" and Exp 4.
TDecimal ToDecimal(double V)
{
    TDecimal d;
    d.Negative = std::signbit(V);
    V = std::fabs(V);
    // Zero has no first significant digit, so it gets the fixed form "0" with Exp 1. Clearing the
    // sign keeps -0.0 from showing as "-0".
    if (V == 0) {
        d.Digits.assign(1, '0');
        d.Exp = 1;
        d.Negative = false;
        return d;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::scientific, 14);
    std::string text(buf, res.ptr);
    std::size_t e = text.find('e');
    std::string mant = text.substr(0, e);
    int exp10 = std::stoi(text.substr(e + 1));
    for (char c : mant)
        if (c != '.')
            d.Digits += c;
    // Putting the point before the first digit raises the exponent by one: 1.2345 x 10^3 is
    // 0.12345 x 10^4.
    d.Exp = exp10 + 1;
    return d;
}

// Rounds D to Keep leading digits, half away from zero; Keep may be 0 or
// negative (everything is rounded away, leaving 0 or a carry into a new digit).
void RoundDigits(TDecimal &D, int Keep)
{
    if (Keep >= static_cast<int>(D.Digits.size()))
        return;
    if (Keep < 0) {
        D.Digits.assign(1, '0');
        D.Exp = 1;
        return;
    }
    // Keep 0 is decided by the first digit: 0.5 without decimals has Digits "5..." and Exp 0,
    // rounds up, and the carry below makes it 1.
    bool up = D.Digits[Keep] >= '5';
    D.Digits.resize(Keep);
    if (up) {
        int i = Keep - 1;
        while (i >= 0 && D.Digits[i] == '9') {
            D.Digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++D.Digits[i];
        } else {
            // The carry ran out of the front, as when 9.99 is kept to two digits: "99" becomes
            // "00", then "100" with Exp 2. Digits is now one longer than Keep, so callers must
            // place digits by Exp and not by length.
            D.Digits.insert(D.Digits.begin(), '1');
            ++D.Exp;
        }
    }
    // Nothing but zeros is left, so the value takes the same form as in ToDecimal. The sign goes
    // too: -0.4 without decimals shows as "0".
    if (D.Digits.empty() || D.Digits.find_first_not_of('0') == std::string::npos) {
        D.Digits.assign(1, '0');
        D.Exp = 1;
        D.Negative = false;
    }
}

// IntPart must hold digits alone, since a sign would be counted as one; FormatFixed adds it
// afterwards. A separator follows a digit when a multiple of three digits is still to come:
// "1234567" gets one with 6 left and one with 3 left.
QString GroupThousands(const QString &IntPart, QChar Sep)
{
    QString out;
    int n = IntPart.size();
    for (int i = 0; i < n; ++i) {
        out += IntPart[i];
        int left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            out += Sep;
    }
    return out;
}

QString FormatFixed(double V, int Prec, bool Thousands, const TFormatSettings &S);

// Scientific form d.ddd…E+ddd with Prec significant digits (at least 3
// exponent digits), as %e writes it.
QString FormatExponent(double V, int Prec, const TFormatSettings &S)
{
    if (Prec <= 0 || Prec > 18)
        Prec = 15;
    TDecimal d = ToDecimal(V);
    RoundDigits(d, Prec);
    std::string digits = d.Digits;
    // Fills up when fewer digits are known than asked for, and cuts the extra digit of a carry:
    // 9.99 with Prec 2 arrives as "100" and leaves as "10", giving "1.0E+001".
    digits.resize(Prec, '0');
    int exp = d.Digits == "0" ? 0 : d.Exp - 1;
    QString out;
    if (d.Negative)
        out += QLatin1Char('-');
    out += QLatin1Char(digits[0]);
    if (Prec > 1) {
        out += S.DecimalSeparator;
        out += QString::fromLatin1(digits.data() + 1, Prec - 1);
    }
    out += QLatin1Char('E');
    out += exp < 0 ? QLatin1Char('-') : QLatin1Char('+');
    out += QStringLiteral("%1").arg(std::abs(exp), 3, 10, QLatin1Char('0'));
    return out;
}

QString FormatFixed(double V, int Prec, bool Thousands, const TFormatSettings &S)
{
    // No precision in the pattern arrives as -1 and means two decimals.
    if (Prec < 0)
        Prec = 2;
    if (Prec > 18)
        Prec = 18;
    TDecimal d = ToDecimal(V);
    if (d.Exp > 18) // too many integer digits for fixed notation
        return FormatExponent(V, 15, S);
    // Exp digits stand before the point and Prec behind it. For 2.675 with Prec 2 that keeps 1 + 2
    // digits, so "2675" rounds to "268" and shows as 2.68.
    RoundDigits(d, d.Exp + Prec);
    QString intPart, frac;
    for (int i = 0; i < d.Exp; ++i)
        intPart += QLatin1Char(i < static_cast<int>(d.Digits.size()) ? d.Digits[i] : '0');
    // Values below 1 have Exp 0 or less and therefore no integer digits.
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    // Positions before the first digit or behind the last are zeros. For 0.05, Exp is -1, so
    // position -1 gives "0" and position 0 gives "5".
    for (int i = 0; i < Prec; ++i) {
        int pos = d.Exp + i;
        frac += QLatin1Char(pos >= 0 && pos < static_cast<int>(d.Digits.size()) ? d.Digits[pos] : '0');
    }
    QString out;
    if (d.Negative)
        out += QLatin1Char('-');
    out += Thousands ? GroupThousands(intPart, S.ThousandSeparator) : intPart;
    if (Prec > 0)
        out += S.DecimalSeparator + frac;
    return out;
}

// Shortest form with Prec significant digits; scientific for very large or
// very small values.
QString FormatGeneral(double V, int Prec, const TFormatSettings &S)
{
    if (Prec <= 0 || Prec > 18)
        Prec = 15;
    TDecimal d = ToDecimal(V);
    RoundDigits(d, Prec);
    while (d.Digits.size() > 1 && d.Digits.back() == '0')
        d.Digits.pop_back();
    QString sign = d.Negative ? QStringLiteral("-") : QString();
    if (d.Digits == "0")
        return QStringLiteral("0");
    int n = static_cast<int>(d.Digits.size());
    // With Prec 15, 1E15 is the first power of ten written with an exponent, and 0.0001 (Exp -3)
    // the last small one written without; 0.00001 becomes "1E-5". The exponent has neither plus
    // sign nor padding here.
    if (d.Exp > Prec || d.Exp < -3) {
        QString out = sign + QLatin1Char(d.Digits[0]);
        if (n > 1)
            out += S.DecimalSeparator + QString::fromLatin1(d.Digits.data() + 1, n - 1);
        return out + QLatin1Char('E') + QString::number(d.Exp - 1);
    }
    QString out = sign;
    // Three cases by where the point falls: before the digits (0.00012 has "12" and Exp -3),
    // behind them (1200 has "12" and Exp 4, so two zeros are added), or among them (12.5 has "125"
    // and Exp 2).
    if (d.Exp <= 0) {
        out += QLatin1Char('0') + S.DecimalSeparator + QString(-d.Exp, QLatin1Char('0'))
            + QString::fromLatin1(d.Digits.data(), n);
    } else if (n <= d.Exp) {
        out += QString::fromLatin1(d.Digits.data(), n) + QString(d.Exp - n, QLatin1Char('0'));
    } else {
        out += QString::fromLatin1(d.Digits.data(), d.Exp) + S.DecimalSeparator
            + QString::fromLatin1(d.Digits.data() + d.Exp, n - d.Exp);
    }
    return out;
}

// NaN and infinity must be caught before ToDecimal, because their text has no exponent for it to
// read.
QString FormatFloat(QChar Type, double V, int Prec, const TFormatSettings &S)
{
    if (std::isnan(V))
        return QStringLiteral("NAN");
    if (std::isinf(V))
        return V < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    switch (Type.unicode()) {
    case 'e':
        return FormatExponent(V, Prec, S);
    case 'f':
        return FormatFixed(V, Prec, false, S);
    case 'g':
        return FormatGeneral(V, Prec, S);
    default: // 'n', 'm'
        return FormatFixed(V, Prec, true, S);
    }
}

// A Prec of -1, meaning none given, leaves Digits alone. Callers add the minus sign afterwards, so
// Prec counts digits only: "%.3d" of -5 is "-005".
QString ZeroPad(const QString &Digits, int Prec)
{
    if (Prec > Digits.size())
        return QString(Prec - Digits.size(), QLatin1Char('0')) + Digits;
    return Digits;
}

// The unsigned reading of an integer argument: 32-bit kinds as 32 bits, so
// -1 shows as FFFFFFFF / 4294967295 like the texts expect.
std::uint64_t UnsignedValue(const FormatArg &A)
{
    switch (A.GetKind()) {
    case FormatArg::Kind::Int32:
    case FormatArg::Kind::UInt32:
        return static_cast<std::uint32_t>(A.AsUInt64());
    default:
        return A.AsUInt64();
    }
}

// Makes one pass over one pattern: Run copies plain text, Directive reads the options behind a
// "%", and Convert turns the argument into text. It holds references, so pattern, arguments and
// settings must outlive it; Format builds and runs it in a single expression.
class TFormatter
{
public:
    TFormatter(const QString &Pattern, const FormatArgs &Args, const TFormatSettings &Settings)
        : P(Pattern), A(Args), S(Settings) {}

    QString Run()
    {
        QString out;
        out.reserve(P.size() + 16);
        int i = 0;
        while (i < P.size()) {
            QChar c = P[i];
            if (c != QLatin1Char('%')) {
                out += c;
                ++i;
                continue;
            }
            ++i;
            // A "%" at the very end has no type letter and is an error, unlike "%%", which stands
            // for one percent sign.
            if (i >= P.size())
                PatternError(P);
            if (P[i] == QLatin1Char('%')) {
                out += c;
                ++i;
                continue;
            }
            out += Directive(i);
        }
        return out;
    }

private:
    const QString &P;
    const FormatArgs &A;
    const TFormatSettings &S;
    // Index of the argument the next Take returns. An explicit index moves it and later directives
    // go on from there: "%1:s %s" uses arguments 1 and 2, counted from 0.
    int Next = 0;

    // The bound is checked here, so an index in the pattern that is too high fails when the
    // argument is taken and not when the index is read.
    const FormatArg &Take()
    {
        if (Next >= A.size())
            PatternError(P);
        return A[Next++];
    }

    // Digits or "*" at I; -1 when there is neither.
    int Number(int &I)
    {
        if (I < P.size() && P[I] == QLatin1Char('*')) {
            ++I;
            const FormatArg &arg = Take();
            if (!arg.IsInteger())
                PatternError(P);
            // A "*" value is forced into 0 to 100000, whereas a number written in the pattern
            // above 100000 is an error.
            std::int64_t v = arg.AsInt64();
            return v < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(v, 100000));
        }
        // isDigit also accepts digits of other scripts, which the loop below would skip and report
        // as 0; the second test turns them away.
        if (I >= P.size() || !P[I].isDigit() || P[I].unicode() > '9')
            return -1;
        std::int64_t v = 0;
        while (I < P.size() && P[I].unicode() >= '0' && P[I].unicode() <= '9') {
            v = v * 10 + (P[I].unicode() - '0');
            // Testing inside the loop stops a long run of digits before v can overflow.
            if (v > 100000)
                PatternError(P);
            ++I;
        }
        return static_cast<int>(v);
    }

    QString Directive(int &I)
    {
        int start = I;
        // The leading number may be an index or a width; only a ":" behind it tells. In "%0:8d"
        // the 0 is an index, in "%8d" the 8 is read a second time below.
        int first = Number(I);
        if (first >= 0 && I < P.size() && P[I] == QLatin1Char(':')) {
            Next = first;
            ++I;
        } else {
            I = start; // not an index: read again as a width
            if (I < P.size() && P[I] == QLatin1Char('*'))
                --Next; // undo the argument Number() consumed
        }
        bool left = false;
        if (I < P.size() && P[I] == QLatin1Char('-')) {
            left = true;
            ++I;
        }
        int width = Number(I);
        int prec = -1;
        if (I < P.size() && P[I] == QLatin1Char('.')) {
            ++I;
            prec = Number(I);
            if (prec < 0)
                prec = 0;
        }
        if (I >= P.size())
            PatternError(P);
        QChar type = P[I].toLower();
        ++I;
        QString text = Convert(type, prec);
        // A missing width is -1 and adds nothing. Text longer than the width is kept whole.
        if (width > text.size()) {
            QString pad(width - text.size(), QLatin1Char(' '));
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    // Takes its argument after any "*" for width and precision, so "%*.*f" expects width,
    // precision, value in that order. The argument's kind must suit the letter: an integer given
    // to "%f" is an error, not converted.
    QString Convert(QChar Type, int Prec)
    {
        switch (Type.unicode()) {
        case 'd': {
            const FormatArg &arg = Take();
            if (!arg.IsInteger())
                PatternError(P);
            if (arg.GetKind() == FormatArg::Kind::UInt32 || arg.GetKind() == FormatArg::Kind::UInt64)
                return ZeroPad(QString::number(arg.AsUInt64()), Prec);
            std::int64_t v = arg.AsInt64();
            // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
            // magnitude 9223372036854775808 does not fit a signed one.
            QString digits = v < 0 ? QString::number(0 - static_cast<std::uint64_t>(v)) : QString::number(v);
            digits = ZeroPad(digits, Prec);
            return v < 0 ? QLatin1Char('-') + digits : digits;
        }
        case 'u': {
            const FormatArg &arg = Take();
            if (!arg.IsInteger())
                PatternError(P);
            return ZeroPad(QString::number(UnsignedValue(arg)), Prec);
        }
        case 'x': {
            const FormatArg &arg = Take();
            if (!arg.IsInteger())
                PatternError(P);
            return ZeroPad(QString::number(UnsignedValue(arg), 16).toUpper(), Prec);
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            const FormatArg &arg = Take();
            if (arg.GetKind() != FormatArg::Kind::Float)
                PatternError(P);
            return FormatFloat(Type, arg.AsFloat(), Prec, S);
        }
        case 's': {
            const FormatArg &arg = Take();
            if (arg.GetKind() != FormatArg::Kind::String && arg.GetKind() != FormatArg::Kind::Char)
                PatternError(P);
            // For text, precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            if (Prec >= 0 && Prec < arg.AsString().size())
                return arg.AsString().left(Prec);
            return arg.AsString();
        }
        case 'p': {
            const FormatArg &arg = Take();
            if (arg.GetKind() != FormatArg::Kind::Pointer)
                PatternError(P);
            // Pointers have a fixed width, 16 digits in a 64-bit build, whatever precision the
            // pattern gives.
            return ZeroPad(QString::number(arg.AsUInt64(), 16).toUpper(), int(sizeof(void *) * 2));
        }
        default:
            PatternError(P);
        }
    }
};

} // namespace

// Returns a copy, so a later change does not reach a caller that is still formatting. The locale
// is read on first use and then kept.
TFormatSettings GetFormatSettings()
{
    QMutexLocker lock(&SettingsLock);
    if (!CurrentSettings)
        CurrentSettings = SettingsFromLocale();
    return *CurrentSettings;
}

void SetFormatSettings(const TFormatSettings &Settings)
{
    QMutexLocker lock(&SettingsLock);
    CurrentSettings = Settings;
}

// Reads the default locale again at once; without this call a changed locale goes unnoticed once
// settings are stored.
void ResetFormatSettings()
{
    QMutexLocker lock(&SettingsLock);
    CurrentSettings = SettingsFromLocale();
}

QString Format(const QString &Pattern, const FormatArgs &Args, const TFormatSettings &Settings)
{
    return TFormatter(Pattern, Args, Settings).Run();
}

QString Format(const QString &Pattern, const FormatArgs &Args)
{
    return Format(Pattern, Args, GetFormatSettings());
}

QString Format(const QString &Pattern, std::initializer_list<FormatArg> Args)
{
    return Format(Pattern, FormatArgs(Args));
}

// Turns a bad pattern or unsuitable argument into visible text, so "%d" with a string yields the
// error prefix and "%d". Exceptions of other types still pass through.
QString SafeFormat(const QString &Pattern, const FormatArgs &Args, const TFormatSettings &Settings)
{
    try {
        return Format(Pattern, Args, Settings);
    } catch (const EConvertError &) {
        return Tr("Format error: ") + Pattern;
    }
}

QString SafeFormat(const QString &Pattern, const FormatArgs &Args)
{
    return SafeFormat(Pattern, Args, GetFormatSettings());
}

QString SafeFormat(const QString &Pattern, std::initializer_list<FormatArg> Args)
{
    return SafeFormat(Pattern, FormatArgs(Args));
}
