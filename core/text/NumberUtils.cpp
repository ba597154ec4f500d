/*
 * Turns numbers into display text and typed text back into numbers. The integer writers pad first
 * and then insert separators counted from the right; the hexadecimal, octal and binary readers
 * share one digit loop over an unsigned 64-bit value. The engineering and prefix writers pick an
 * exponent that is a multiple of three, scale the value and round it to significant digits. The
 * prefix and size readers strip a unit and hand the rest to one strict decimal parser. FloatToStrF
 * lets printf do the rounding and then edits the text.
 */
#include "core/text/NumberUtils.h"

#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int MaxRadixDigits = 64;

// SI prefixes by engineering exponent -15 .. 12 (steps of 3); index 5 is the
// plain unit.
const QChar PrefixLetters[] = {u'f', u'p', u'n', u'\u00B5', u'm', u' ', u'k', u'M', u'G', u'T'};
// Index and exponent are tied by e = -15 + 3 * index: k is index 6, so e is 3. A new letter needs
// a matching PrefixFloor entry, new limits here and a new start index in EngineeringExponent.
constexpr int LowestPrefixExp = -15;
constexpr int HighestPrefixExp = 12;

// Lower bound of the range of each prefix: below 1 a prefix covers 0.0999 to
// 99.9 of its unit, above 1 it covers 0.999 to 999.
const long double PrefixFloor[] = {1e-15L, 9.99e-14L, 9.99e-11L, 9.99e-8L, 9.99e-5L,
                                   0.0999L, 999.0L, 999000.0L, 9.99e8L, 9.99e11L};

QChar DecimalSeparator(QChar DecSep)
{
    return DecSep.isNull() ? GetFormatSettings().DecimalSeparator : DecSep;
}

long double Pow10(int E)
{
    return std::pow(10.0L, static_cast<long double>(E));
}

// Value / 10^E, exact for the powers a long double holds exactly.
long double ScaleDown(long double Value, int E)
{
    // Both branches use a positive power, because 10^-3 has no exact binary form and would add an
    // error of its own.
    return E >= 0 ? Value / Pow10(E) : Value * Pow10(-E);
}

// Engineering exponent (a multiple of 3) under which Value is shown. Within
// 1e-15 .. 1e15 it follows the prefix table; beyond it the same ranges go on.
int EngineeringExponent(long double Value)
{
    const long double a = std::fabs(Value);
    // Zero has no magnitude to scale by, and infinity would keep the upward loop below running.
    if (a == 0 || !std::isfinite(a))
        return 0;
    if (a >= 1e-15L && a <= 1e15L) {
        // Walks down to the first floor not above a: 4700 stops at index 6 (999) and gets exponent
        // 3, 0.05 stops at index 4 (9.99e-5) and gets -3, so it is shown as 50E-3.
        int i = 9;
        while (i > 0 && a < PrefixFloor[i])
            --i;
        return LowestPrefixExp + 3 * i;
    }
    // Steps of 3 with the same floors: 2e15 stays at 15 because it is below 0.999e18, while 5e-17
    // is below 0.0999e-15 and moves to -18.
    int e = 0;
    if (a > 1e15L) {
        e = 15;
        while (a >= 0.999L * Pow10(e + 3))
            e += 3;
    } else {
        e = LowestPrefixExp;
        while (a < 0.0999L * Pow10(e))
            e -= 3;
    }
    return e;
}

QString NotFinite(double Value)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// The rounded integer of Value (ties to even) as decimal digits.
QString RoundedInteger(double Value)
{
    if (!std::isfinite(Value))
        return NotFinite(Value);
    return QString::number(std::nearbyint(Value) + 0.0, 'f', 0); // + 0.0: no "-0"
}

// V with Digits (2..8) significant digits: "0.5000", "12.34", "460".
QString SignificantDigits(long double V, int Digits, QChar Sep)
{
    const int d = std::clamp(Digits, 2, 8);
    const long double a = std::fabs(V);
    if (a == 0)
        return QStringLiteral("0") + Sep + QString(d, QLatin1Char('0'));
    // Integer digits of a rounded to d places; rounding may carry one more.
    int n = a < 1 ? 0 : a < 10 ? 1 : a < 100 ? 2 : a < 1000 ? 3 : 4;
    // r holds the wanted digits as a whole number, so the later steps only place the separator:
    // 12.34 with d = 4 has n = 2 and r = 1234. With n above d the power is negative: 460 with d =
    // 2 gives 46, and a zero fills the lost place.
    long double r = std::nearbyint(a * Pow10(d - n));
    // Rounding can carry into a new digit: 9.9996 with d = 4 gives 10000, so n becomes 2 and r is
    // taken again from a as 1000, which reads 10.00.
    if (r >= Pow10(d)) {
        ++n;
        r = std::nearbyint(a * Pow10(d - n));
    }
    QString digits = QString::number(static_cast<qint64>(r));
    if (n > d)
        digits += QString(n - d, QLatin1Char('0'));
    QString text;
    if (n == 0)
        text = QStringLiteral("0") + Sep + digits.rightJustified(d, QLatin1Char('0'));
    else if (n < d)
        text = digits.left(n) + Sep + digits.mid(n);
    else
        text = digits;
    return V < 0 ? QLatin1Char('-') + text : text;
}

// Text with the separator Sep after every Group characters from the right;
// with DigitsOnly only where a digit stands on both sides.
QString GroupFromRight(const QString &S, int Group, QChar Sep, bool DigitsOnly)
{
    if (Group <= 0)
        return S;
    QString result = S;
    // Going from right to left keeps the positions still to come valid in result. The digit test
    // reads S, whose indexes do not move. Stopping at 0 keeps a separator from leading the text.
    for (qsizetype pos = S.size() - Group; pos > 0; pos -= Group)
        if (!DigitsOnly || (S[pos - 1].isDigit() && S[pos].isDigit()))
            result.insert(pos, Sep);
    return result;
}

QString RadixGrouped(quint32 Value, int Base, int Digits, int Group)
{
    // Padding comes before grouping so that the zeros are grouped too: 31 in base 16 with 8 digits
    // and groups of 4 gives "0000 001F".
    const QString digits = QString::number(Value, Base).toUpper();
    return InsertGroupSeparators(digits.rightJustified(std::min(Digits, MaxRadixDigits), QLatin1Char('0')),
                                 Group, QLatin1Char(' '));
}

// Digit value of C in Base, -1 when it is none.
int DigitValue(QChar C, int Base)
{
    const char16_t c = C.unicode();
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (c >= u'a' && c <= u'z')
        v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z')
        v = c - u'A' + 10;
    return v < Base ? v : -1;
}

// Shared reader of the prefixed integer texts: one leading "-", one Prefix,
// blanks ignored. Hexadecimal (Strict) needs a digit and must fit 64 bits;
// octal and binary accept no digits (0) and wrap around.
bool TryRadixStrToInt64(const QString &Text, QChar Prefix, int Base, bool Strict, qint64 &Value)
{
    Value = 0;
    if (Text.isEmpty())
        return false;
    QStringView s(Text);
    // The sign counts only at the very start and the prefix right behind it: "-$1F" is read,
    // "$-1F" fails at the digit test.
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative)
        s = s.mid(1);
    if (s.startsWith(Prefix))
        s = s.mid(1);
    quint64 v = 0;
    bool anyDigit = false;
    for (const QChar c : s) {
        if (c == QLatin1Char(' '))
            continue;
        const int digit = DigitValue(c, Base);
        if (digit < 0)
            return false;
        // Tests before multiplying whether v * Base + digit still fits. Sixteen F pass, as v is
        // then exactly at the limit 0x0FFFFFFFFFFFFFFF; a seventeenth fails. Leading zeros leave v
        // at 0 and do not count.
        if (Strict && v > (~quint64(0) - digit) / Base)
            return false;
        v = v * Base + digit; // unsigned: wraps
        anyDigit = true;
    }
    if (Strict && !anyDigit)
        return false;
    // Negating the unsigned value wraps instead of overflowing. The result is the bit pattern, so
    // sixteen F read as -1.
    Value = static_cast<qint64>(negative ? 0 - v : v);
    return true;
}

// The value TryParse reads from Text; raises EConvertError with Pattern
// ("%s" is Text) when it fails.
qint64 RadixStrToInt64OrRaise(bool (*TryParse)(const QString &, qint64 &), const char *Pattern, const QString &Text)
{
    qint64 v = 0;
    if (!TryParse(Text, v))
        throw EConvertError(SafeFormat(Tr(Pattern), {Text}));
    return v;
}

// A decimal number in the program's format with the decimal separator Sep:
// optional sign, digits with an optional fraction, optional exponent.
bool TryStrToFloatSep(QStringView Text, QChar Sep, double &Value)
{
    // Rebuilds the number in the form from_chars reads whatever the locale: a leading "+" is
    // dropped because from_chars refuses it, and Sep becomes a point. Blanks and thousands
    // separators are not skipped, so they make the text fail.
    std::string s;
    qsizetype i = 0;
    const qsizetype n = Text.size();
    auto isDigit = [&](qsizetype k) { return k < n && Text[k].unicode() >= u'0' && Text[k].unicode() <= u'9'; };
    if (i < n && (Text[i] == QLatin1Char('-') || Text[i] == QLatin1Char('+'))) {
        if (Text[i] == QLatin1Char('-'))
            s += '-';
        ++i;
    }
    int mantissaDigits = 0;
    s += '0'; // from_chars needs a digit in front of the point
    for (; isDigit(i); ++i, ++mantissaDigits)
        s += char(Text[i].unicode());
    if (i < n && Text[i] == Sep) {
        s += '.';
        for (++i; isDigit(i); ++i, ++mantissaDigits)
            s += char(Text[i].unicode());
    }
    // Counts typed digits only, since the added 0 would let a lone sign or separator pass as zero.
    // ".5" and "5." pass.
    if (mantissaDigits == 0)
        return false;
    if (i < n && (Text[i] == QLatin1Char('e') || Text[i] == QLatin1Char('E'))) {
        s += 'e';
        ++i;
        if (i < n && (Text[i] == QLatin1Char('-') || Text[i] == QLatin1Char('+')))
            s += char(Text[i++].unicode());
        if (!isDigit(i))
            return false;
        for (; isDigit(i); ++i)
            s += char(Text[i].unicode());
    }
    if (i != n)
        return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number beyond the range of double, such as 1e400, ends here. Value is written only after
    // the last test, so a 0 set by the caller survives a failure.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

} // namespace

QString FormatInt(int Width, qint64 Value)
{
    if (Width >= 0)
        return Format(QStringLiteral("%*d"), {Width, Value});
    // Widened before negating, as the smallest int has no positive counterpart. Separators come
    // after the padding, so the text outgrows the width: 1234567 with Width -8 gives " 1,234,567"
    // when the separator is a comma.
    const qint64 width = -qint64(Width);
    return InsertGroupSeparators(Format(QStringLiteral("%*d"), {width, Value}), 3,
                                 GetFormatSettings().ThousandSeparator);
}

QString IntToStrZero(int Digits, qint64 Value)
{
    return Format(QStringLiteral("%.*d"), {Digits, Value});
}

QString PadLeftChar(const QString &S, QChar Ch, int Len)
{
    return S.rightJustified(Len, Ch);
}

QString InsertGroupSeparators(const QString &S, int Group, QChar Sep)
{
    return GroupFromRight(S, Group, Sep, false);
}

QString IntToHexGrouped(quint32 Value, int Digits, int Group)
{
    return RadixGrouped(Value, 16, Digits, Group);
}

QString IntToOctGrouped(quint32 Value, int Digits, int Group)
{
    return RadixGrouped(Value, 8, Digits, Group);
}

QString IntToBinGrouped(quint32 Value, int Digits, int Group)
{
    return RadixGrouped(Value, 2, Digits, Group);
}

QString IntToDecGrouped(int Width, int Group, bool ZeroFill, qint64 Value)
{
    // With ZeroFill, Width 6 and Group 3, -1234 becomes "-001234" and then "-001 234".
    const QString text = ZeroFill ? IntToStrZero(Width, Value) : FormatInt(Width, Value);
    return GroupFromRight(text, Group, QLatin1Char(' '), true);
}

bool TryHexStrToInt64(const QString &Text, qint64 &Value)
{
    return TryRadixStrToInt64(Text, QLatin1Char('$'), 16, true, Value);
}

qint64 HexStrToInt64(const QString &Text)
{
    return RadixStrToInt64OrRaise(TryHexStrToInt64, N_("%s is not a valid hex value"), Text);
}

bool TryOctStrToInt64(const QString &Text, qint64 &Value)
{
    return TryRadixStrToInt64(Text, QLatin1Char('%'), 8, false, Value);
}

qint64 OctStrToInt64(const QString &Text)
{
    return RadixStrToInt64OrRaise(TryOctStrToInt64, N_("%s is not a valid octal value"), Text);
}

bool TryBinStrToInt64(const QString &Text, qint64 &Value)
{
    return TryRadixStrToInt64(Text, QLatin1Char('!'), 2, false, Value);
}

qint64 BinStrToInt64(const QString &Text)
{
    return RadixStrToInt64OrRaise(TryBinStrToInt64, N_("%s is not a valid binary value"), Text);
}

QString FloatToStrEng(int Digits, QChar DecSep, double Value)
{
    if (Digits == 1 || !std::isfinite(Value))
        return RoundedInteger(Value);
    const QChar sep = DecimalSeparator(DecSep);
    const int e = EngineeringExponent(Value);
    QString text = SignificantDigits(ScaleDown(Value, e), Digits == 0 ? 4 : Digits, sep);
    // Only zeros behind a separator may go: 1e15 is written as 1000 with exponent 12 and would
    // otherwise shrink to "1E12".
    if (Digits == 0 && text.contains(sep)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(sep))
            text.chop(1);
    }
    if (e != 0)
        text += QLatin1Char('E') + QString::number(e);
    return text;
}

QString FloatToStrPrefix(int Digits, const QString &Sep, QChar DecSep, double Value)
{
    if (Digits == 1 || !std::isfinite(Value))
        return RoundedInteger(Value);
    const int e = EngineeringExponent(Value);
    QString text = SignificantDigits(ScaleDown(Value, e), Digits, DecimalSeparator(DecSep));
    if (e == 0)
        return text;
    if (e < LowestPrefixExp || e > HighestPrefixExp)
        return text + QLatin1Char('E') + QString::number(e);
    // e is a multiple of 3 from -15 to 12 here, so the index stays within the table. The blank at
    // index 5 is not reached, because e = 0 has already returned without Sep.
    return text + Sep + PrefixLetters[(e - LowestPrefixExp) / 3];
}

bool TryStrToPrefixedFloat(const QString &Text, double &Value, QChar DecSep)
{
    Value = 0;
    QStringView text = QStringView(Text).trimmed();
    if (text.isEmpty())
        return true;
    int e = 0;
    const QChar last = text.back();
    // Text that does not end in a digit must end in a prefix letter, so "5." is refused here
    // although the parser would take it. Case matters: m is -3, M is 6.
    if (!(last.unicode() >= u'0' && last.unicode() <= u'9')) {
        const auto letter = std::find(std::begin(PrefixLetters), std::end(PrefixLetters), last);
        if (letter == std::end(PrefixLetters) || *letter == QLatin1Char(' '))
            return false;
        e = LowestPrefixExp + 3 * int(letter - std::begin(PrefixLetters));
        text = text.chopped(1).trimmed();
    }
    double v = 0;
    if (!TryStrToFloatSep(text, DecimalSeparator(DecSep), v))
        return false;
    // Dividing by 10^6 avoids the rounding error that 10^-6 itself carries. A large number with a
    // large prefix can overflow, hence the test that follows.
    v = e >= 0 ? v * double(Pow10(e)) : v / double(Pow10(-e));
    if (!std::isfinite(v))
        return false;
    Value = v;
    return true;
}

QString FormatByteSize(bool Decimal, bool TrimZeros, QChar DecSep, qint64 Size)
{
    static const char *const BinaryUnits[] = {"KiB", "MiB", "GiB"};
    static const char *const DecimalUnits[] = {"kB", "MB", "GB"};
    const int base = Decimal ? 1000 : 1024;
    // Negative sizes end here too and are shown in plain bytes, so the loop below sees positive
    // values only.
    if (Size < base)
        return QString::number(Size) + QStringLiteral(" B");
    double d = double(Size) / base;
    int unit = 0;
    // Index 2 is the last unit of both tables, so larger sizes stay in it: 2^41 bytes give
    // "2048.00 GiB".
    while (unit < 2 && d >= base) {
        d /= base;
        ++unit;
    }
    int decimals = (unit == 2 || d < 10) ? 2 : (d < 100 ? 1 : 0);
    // The limit follows the number of decimals: 15.05 drops to 15, while 1.5 keeps its two
    // decimals as "1.50".
    if (TrimZeros && decimals > 0 && std::fabs(d - std::round(d)) < (decimals == 1 ? 0.1 : 0.01))
        decimals = 0;
    TFormatSettings settings = GetFormatSettings();
    settings.DecimalSeparator = DecimalSeparator(DecSep);
    return Format(QStringLiteral("%.*f "), {decimals, d}, settings)
        + QLatin1String(Decimal ? DecimalUnits[unit] : BinaryUnits[unit]);
}

bool TryStrToByteSize(const QString &Text, qint64 &Size, QChar DecSep)
{
    Size = 0;
    QString text = Text.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("0");
    // Suffixes come off from the right: "1.5 KiB" loses B, then i, which selects base 1024, and
    // leaves "1.5 K". The i is found only once the B is gone.
    if (text.endsWith(QLatin1Char('B'), Qt::CaseInsensitive))
        text.chop(1);
    double base = 1000;
    if (text.endsWith(QLatin1Char('I'), Qt::CaseInsensitive)) {
        text.chop(1);
        base = 1024;
    }
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    const char16_t last = text.back().unicode();
    // A view into text, which must not change from here on.
    QStringView number(text);
    double factor = 1;
    if (last < u'0')
        return false;
    if (last > u'9') {
        // K, M, G and T give the powers 1 to 4. The test against 0x7F is needed because case
        // folding turns the Kelvin sign U+212A into k.
        const int power = QStringLiteral("KMGT").indexOf(QChar(last), 0, Qt::CaseInsensitive) + 1;
        if (power == 0 || last > 0x7F)
            return false;
        factor = std::pow(base, power);
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        number = blank >= 0 ? number.left(blank) : number.chopped(1);
    }
    double v = 0;
    if (!TryStrToFloatSep(number, DecimalSeparator(DecSep), v))
        return false;
    // Fractions of a byte are rounded, ties to even. A product that overflows to infinity fails
    // the range test, which must come before the cast, as casting a double out of range is
    // undefined.
    const double size = std::nearbyint(v * factor);
    // The range of a 64-bit integer is [-2^63, 2^63).
    if (!(size >= -0x1p63 && size < 0x1p63))
        return false;
    Size = static_cast<qint64>(size);
    return true;
}

namespace {

// "d.dddE+x" of printf split into mantissa and exponent and written as the
// formats want: AlwaysSign puts "+" before a positive exponent.
QString ScientificText(double Value, int SigDigits, bool TrimZeros, int ExpDigits, bool AlwaysSign, QChar DecSep)
{
    char Buffer[64];
    // printf does the only rounding; the rest edits text. 1500000 with 3 digits gives "1.50E+06",
    // and with TrimZeros, no AlwaysSign and ExpDigits 0 it ends as "1.5E6".
    std::snprintf(Buffer, sizeof Buffer, "%.*E", SigDigits - 1, Value);
    const std::string Text = Buffer;
    const auto E = Text.find('E');
    std::string Mantissa = Text.substr(0, E);
    const int Exponent = std::stoi(Text.substr(E + 1));
    if (TrimZeros && Mantissa.find('.') != std::string::npos) {
        Mantissa.erase(Mantissa.find_last_not_of('0') + 1);
        if (Mantissa.back() == '.')
            Mantissa.pop_back();
    }
    QString Exp = QString::number(std::abs(Exponent));
    if (Exp.size() < ExpDigits)
        Exp.prepend(QString(ExpDigits - Exp.size(), QLatin1Char('0')));
    const QString Sign = Exponent < 0 ? QStringLiteral("-") : AlwaysSign ? QStringLiteral("+") : QString();
    return QString::fromLatin1(Mantissa).replace(QLatin1Char('.'), DecSep) + QLatin1Char('E') + Sign + Exp;
}

// The decimal exponent of Value once rounded to SigDigits digits.
int RoundedExponent(double Value, int SigDigits)
{
    // Read from the rounded text, not from a logarithm, since rounding can raise it: 999.6 with 3
    // digits is "1.00E+03" and gives 3, not 2.
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.*E", SigDigits - 1, Value);
    return std::atoi(std::strchr(Buffer, 'E') + 1);
}

// printf's "-0.00" for a negative value that rounds to zero is "0.00".
QString WithoutNegativeZero(QString Text)
{
    if (Text.startsWith(QLatin1Char('-'))
        && std::all_of(Text.begin() + 1, Text.end(), [](QChar C) { return !C.isDigit() || C == QLatin1Char('0'); }))
        Text.remove(0, 1);
    return Text;
}

} // namespace

QString FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings &Settings)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Keeps the precision given to printf from being negative and the scientific text within its
    // 64 characters.
    Precision = std::clamp(Precision, 1, 18);
    Digits = std::clamp(Digits, 0, 18);
    const QChar DecSep = Settings.DecimalSeparator;
    if (Format == ffExponent)
        return ScientificText(Value, Precision, false, Digits, true, DecSep);
    if (Format == ffGeneral) {
        // Without this return the test for tiny values would send zero to the scientific form.
        if (Value == 0)
            return QStringLiteral("0");
        const int Exponent = RoundedExponent(Value, Precision);
        if (Exponent >= Precision || std::fabs(Value) < 0.00001)
            return ScientificText(Value, Precision, true, Digits, false, DecSep);
        char Buffer[400];
        // This many decimals leave Precision significant digits: 1234.5 with Precision 6 has
        // Exponent 3, so two decimals give "1234.50", trimmed to "1234.5".
        std::snprintf(Buffer, sizeof Buffer, "%.*f", std::max(0, Precision - 1 - Exponent), Value);
        QString Text = QString::fromLatin1(Buffer);
        if (Text.contains(QLatin1Char('.'))) {
            while (Text.endsWith(QLatin1Char('0')))
                Text.chop(1);
            if (Text.endsWith(QLatin1Char('.')))
                Text.chop(1);
        }
        return WithoutNegativeZero(Text).replace(QLatin1Char('.'), DecSep);
    }
    // Fixed, number and currency: too many integer digits for the precision
    // read better in scientific form.
    if (Value != 0 && RoundedExponent(Value, Precision) >= Precision)
        return ScientificText(Value, Precision, true, 0, false, DecSep);
    char Buffer[400];
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Digits, Value);
    QString Text = WithoutNegativeZero(QString::fromLatin1(Buffer));
    qsizetype Point = Text.indexOf(QLatin1Char('.'));
    if (Point < 0)
        Point = Text.size();
    else
        Text[Point] = DecSep;
    // Groups leftwards from the point, so decimals stay untouched. First keeps a separator from
    // following the sign: "-123" has Point 4, and i = 1 ends the loop at once. A null separator
    // turns grouping off.
    if (Format != ffFixed && !Settings.ThousandSeparator.isNull()) {
        const qsizetype First = Text.startsWith(QLatin1Char('-')) ? 1 : 0;
        for (qsizetype i = Point - 3; i > First; i -= 3)
            Text.insert(i, Settings.ThousandSeparator);
    }
    if (Format == ffCurrency)
        Text += QLatin1Char(' ') + QLocale().currencySymbol();
    return Text;
}
