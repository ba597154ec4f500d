/*
 * Searches, cuts, quotes, converts and groups text, and builds counted phrases. Positions
 * exchanged with callers are 1-based with 0 for "not found", while the code inside works with
 * 0-based indexes and -1. The functions named Cut shorten the caller's string and hand back the
 * piece or its meaning, so calling them repeatedly walks through a list. Searches that ignore case
 * fold both sides with UpperSameLength, which keeps positions valid in the original. Counted
 * phrases go through SafeFormat, so a bad pattern shows up as text and not as an exception.
 */
#include "core/text/StringUtils.h"

#include "core/text/ExtSysUtils.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

const QChar Blank = QLatin1Char(' ');
const QChar Percent = QLatin1Char('%');
const QChar DoubleQuote = QLatin1Char('"');

bool IsAsciiDigit(QChar C)
{
    return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}

bool IsHexDigit(QChar C)
{
    // Setting bit 0x20 turns "A" (0x41) into "a" (0x61), so one range covers both cases. Digits
    // are tested on C itself, because the same bit would turn the control character 0x10 into "0".
    const QChar L = QChar(C.unicode() | 0x20); // ASCII lower case
    return IsAsciiDigit(C) || (C.unicode() < 128 && L >= QLatin1Char('a') && L <= QLatin1Char('f'));
}

// Upper case one character for one (simple mapping), so that a position in
// the result is the same position in the original. A character whose upper
// case lies in the other plane (BMP vs. supplementary) stays.
QString UpperSameLength(const QString &S)
{
    // QString::toUpper would not do here: it can lengthen text, as with "ß" to "SS", and every
    // later position would shift.
    QString R(S);
    for (qsizetype i = 0; i < R.size(); ++i) {
        const QChar C = R.at(i);
        if (C.isHighSurrogate() && i + 1 < R.size() && R.at(i + 1).isLowSurrogate()) {
            const char32_t Up = QChar::toUpper(QChar::surrogateToUcs4(C, R.at(i + 1)));
            if (QChar::requiresSurrogates(Up)) {
                R[i] = QChar(QChar::highSurrogate(Up));
                R[i + 1] = QChar(QChar::lowSurrogate(Up));
            }
            // Steps over the low half, which was handled together with the high one. Surrogates
            // without a partner stay unchanged.
            ++i;
        } else if (!C.isSurrogate()) {
            const char32_t Up = QChar::toUpper(char32_t(C.unicode()));
            if (!QChar::requiresSurrogates(Up))
                R[i] = QChar(char16_t(Up));
        }
    }
    return R;
}

// 0-based index of UpSub in UpS from From (0-based), -1 when absent; both
// already upper-cased.
qsizetype IndexOfUpper(const QString &UpSub, const QString &UpS, qsizetype From)
{
    // An empty search text would otherwise be found at From; here it counts as absent.
    if (UpSub.isEmpty() || From < 0 || From >= UpS.size())
        return -1;
    return UpS.indexOf(UpSub, From, Qt::CaseSensitive);
}

QString TrimLeftSpace(const QString &S)
{
    qsizetype i = 0;
    while (i < S.size() && S.at(i).isSpace())
        ++i;
    return S.mid(i);
}

QString TrimRightSpace(const QString &S)
{
    qsizetype n = S.size();
    while (n > 0 && S.at(n - 1).isSpace())
        --n;
    return S.left(n);
}


// Removes the outer Quote of S and makes doubled quotes single; text behind
// the closing quote is dropped. S as written when it does not start with
// Quote or its closing quote is missing.
QString DequotedStr(const QString &S, QChar Quote)
{
    if (!S.startsWith(Quote))
        return S;
    QString R;
    for (qsizetype i = 1; i < S.size(); ++i) {
        if (S.at(i) != Quote) {
            R += S.at(i);
        } else if (i + 1 < S.size() && S.at(i + 1) == Quote) {
            R += Quote;
            ++i;
        } else {
            return R;
        }
    }
    return S;
}

QString QuotedStr(const QString &S, QChar Quote)
{
    // Inner quotes are doubled so that DequotedStr can tell them from the closing one.
    QString R(S);
    R.replace(Quote, QString(2, Quote));
    return Quote + R + Quote;
}

// Fmt for N, with "%u" written with thousands separators when asked for.
std::pair<QString, FormatArg> CountPattern(const QString &Fmt, int N, bool Thousands)
{
    // Pattern and argument have to change together, since "%n" accepts a floating-point argument
    // and "%u" an integer. Grouping starts at five digits: 9999 stays "9999", 10000 becomes
    // "10,000" where the separator is a comma.
    if (Thousands && N > 9999) {
        QString F(Fmt);
        F.replace(QLatin1String("%u"), QLatin1String("%.0n"));
        return {F, FormatArg(double(N))};
    }
    return {Fmt, FormatArg(N)};
}

} // namespace

// Reads an optional sign, then decimal digits, or hexadecimal ones behind "$" or "0x": "-$10" is
// -16. Blanks are not accepted, and Value is written only on success.
bool TryParseInt64(QStringView T, std::int64_t &Value)
{
    bool Negative = false;
    if (!T.isEmpty() && (T.front() == QLatin1Char('-') || T.front() == QLatin1Char('+'))) {
        Negative = T.front() == QLatin1Char('-');
        T = T.mid(1);
    }
    int Base = 10;
    if (T.startsWith(QLatin1Char('$'))) {
        Base = 16;
        T = T.mid(1);
    } else if (T.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        Base = 16;
        T = T.mid(2);
    }
    if (T.isEmpty())
        return false;
    // The digits are checked first because toULongLong by itself also accepts surrounding blanks
    // and a further plus sign.
    for (QChar C : T) {
        if (!(Base == 10 ? IsAsciiDigit(C) : IsHexDigit(C)))
            return false;
    }
    bool Ok = false;
    const qulonglong Magnitude = T.toULongLong(&Ok, Base); // false on overflow
    if (!Ok)
        return false;
    const qulonglong Limit = qulonglong(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive. Magnitude 9223372036854775808 is
    // therefore allowed, but is assigned as the minimum directly, because it cannot exist as a
    // positive value to be negated.
    if (Negative) {
        if (Magnitude > Limit + 1)
            return false;
        Value = Magnitude == Limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                       : -std::int64_t(Magnitude);
    } else {
        if (Magnitude > Limit)
            return false;
        Value = std::int64_t(Magnitude);
    }
    return true;
}

bool TryParseIntInRange(QStringView T, std::int64_t Min, std::int64_t Max, std::int64_t &Value)
{
    // Parsing into a local keeps Value unchanged when the number is valid but outside Min to Max.
    std::int64_t v = 0;
    if (!TryParseInt64(T, v) || v < Min || v > Max)
        return false;
    Value = v;
    return true;
}

// ---- Search and tests ------------------------------------------------------

int TextPos(const QString &SubStr, const QString &S)
{
    return TextPosEx(SubStr, S, 1);
}

// An Offset below 1 counts as 1. Adding 1 to the result turns "absent" into 0 and an index into a
// position: "b" in "abAB" from Offset 3 is found at 4.
int TextPosEx(const QString &SubStr, const QString &S, int Offset)
{
    const qsizetype From = Offset < 1 ? 0 : qsizetype(Offset) - 1;
    return int(IndexOfUpper(UpperSameLength(SubStr), UpperSameLength(S), From) + 1);
}

// Ignores case, since both strings are folded before the comparison.
bool ContainsAnyChar(const QString &S, const QString &Chars)
{
    const QString UpS = UpperSameLength(S);
    for (QChar C : UpperSameLength(Chars)) {
        if (UpS.contains(C))
            return true;
    }
    return false;
}

bool IsEmptyStr(const QString &S)
{
    return S.isEmpty();
}

bool IsNonEmptyStr(const QString &S)
{
    return !S.isEmpty();
}

// Gives 0 when the rest is all digits or Start lies behind the end; "12a" from 1 gives 3. Digits
// of other scripts count as non-digits.
int FindNonDigit(const QString &S, int Start)
{
    for (qsizetype i = Start < 1 ? 0 : qsizetype(Start) - 1; i < S.size(); ++i) {
        if (!IsAsciiDigit(S.at(i)))
            return int(i + 1);
    }
    return 0;
}

int CountSubStr(const QString &SubStr, const QString &S)
{
    if (SubStr.isEmpty())
        return 0;
    int Count = 0;
    for (qsizetype i = S.indexOf(SubStr, 1); i >= 0; i = S.indexOf(SubStr, i + 1))
        ++Count;
    return Count;
}

// ---- Command-line options ----------------------------------------------------

bool IsEndOfOptions(const QString &Arg)
{
    return Arg == QLatin1String("--");
}

// "--name" and "-name" both become "name". A bare "--" marks the end of the options and is left as
// it is, with false as the result.
bool StripOptionPrefix(QString &Arg)
{
    if (!Arg.startsWith(QLatin1Char('-')) || IsEndOfOptions(Arg))
        return false;
    Arg.remove(0, Arg.startsWith(QLatin1String("--")) ? 2 : 1);
    return true;
}

// Accepts abbreviations: "rec" matches "recurse". Only Arg is lower-cased, so Keyword has to be
// given in lower case. An empty Arg is a prefix too and matches.
bool MatchesOptionName(const QString &Arg, const QString &Keyword)
{
    return Keyword.startsWith(Arg.toLower(), Qt::CaseSensitive);
}

bool CutOptionValue(QString &Arg, const QString &Keyword)
{
    // Cutting at the first colon lets the value contain more of them: "out:a:b" with Keyword
    // "output" leaves "a:b". Arg is untouched when the name does not match.
    const qsizetype Colon = Arg.indexOf(QLatin1Char(':'));
    if (Colon < 0 || !MatchesOptionName(Arg.left(Colon), Keyword))
        return false;
    Arg.remove(0, Colon + 1);
    return true;
}

// ---- Changing characters ---------------------------------------------------

QString CapitalizeFirst(const QString &S)
{
    // Changes ASCII letters only; text starting with an accented letter comes back as it was.
    if (S.isEmpty() || S.at(0) < QLatin1Char('a') || S.at(0) > QLatin1Char('z'))
        return S;
    QString R(S);
    R[0] = QChar(R.at(0).unicode() - 'a' + 'A');
    return R;
}

QString ChangeCase(const QString &S, TTextChange Mode)
{
    if (Mode != tcLower && Mode != tcUpper)
        return S;
    // Converts whole runs, not single characters, so the length may change, unlike in
    // UpperSameLength.
    const auto change = [Mode](const QString &Run) { return Mode == tcLower ? Run.toLower() : Run.toUpper(); };
    // A lone surrogate stands for a name byte that is no UTF-8; Qt's case
    // change would make it U+FFFD and the name would reach no file again.
    QString result;
    result.reserve(S.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S.at(i);
        // A proper pair stays inside the current run; splitting it would leave two lone halves.
        if (c.isHighSurrogate() && i + 1 < S.size() && S.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            // Converts the run up to the lone surrogate, copies that one as it is, and starts a
            // new run behind it.
            result += change(S.mid(start, i - start));
            result += c;
            start = i + 1;
        }
    }
    return result + change(S.mid(start));
}

QString MakeBlanks(int Count)
{
    return RepeatChar(Blank, Count);
}

// Text already longer than Len is returned whole; the last argument turns truncation off.
QString PadRight(const QString &S, int Len)
{
    return S.leftJustified(Len < 0 ? 0 : Len, Blank, false);
}

QString RepeatChar(QChar Ch, int Count)
{
    return Count <= 0 ? QString() : QString(Count, Ch);
}

QString RemoveBlanks(const QString &S)
{
    return RemoveChar(S, Blank);
}

// Tabs and line breaks are below 32 as well and disappear.
QString RemoveControlChars(const QString &S)
{
    QString R(S);
    R.removeIf([](QChar C) { return C.unicode() < 32; });
    return R;
}

QString MakeSingleLine(const QString &S, QChar Sep)
{
    // The replacement has to come first, because the removal would take the carriage returns too.
    // In "a\r\nb" the first becomes Sep and the line feed is dropped, which leaves one Sep between
    // the words.
    return RemoveControlChars(ReplaceChar(S, QLatin1Char('\r'), Sep));
}

QString WrapText(const QString &S, int MaxLen)
{
    if (MaxLen < 1)
        return S;
    QStringList lines;
    for (QString rest : QString(S).remove(QLatin1Char('\r')).split(QLatin1Char('\n'))) {
        while (rest.size() > MaxLen) {
            // Searching from index MaxLen, one past the last character that fits, finds the blank
            // behind a word that fills the line exactly: "aaa bbb" at width 3 gives "aaa" and
            // "bbb".
            qsizetype cut = rest.lastIndexOf(QLatin1Char(' '), MaxLen);
            // Without a usable blank the word is cut hard. A blank at index 0 counts as none,
            // since breaking there would produce an empty line.
            if (cut <= 0) {
                lines << rest.left(MaxLen);
                rest = rest.mid(MaxLen);
            } else {
                lines << rest.left(cut);
                rest = rest.mid(cut + 1);
            }
        }
        lines << rest;
    }
    return lines.join(QLatin1Char('\n'));
}

QString ReplaceChar(const QString &S, QChar OldCh, QChar NewCh)
{
    QString R(S);
    return R.replace(OldCh, NewCh);
}

QString RemoveChar(const QString &S, QChar Ch)
{
    QString R(S);
    return R.remove(Ch);
}

QString RemoveChars(const QString &S, const QString &Chars)
{
    QString R(S);
    R.removeIf([&Chars](QChar C) { return Chars.contains(C); });
    return R;
}

QString TrimLeftChar(const QString &S, QChar Ch)
{
    qsizetype i = 0;
    while (i < S.size() && S.at(i) == Ch)
        ++i;
    return S.mid(i);
}

QString TrimRightChar(const QString &S, QChar Ch)
{
    qsizetype n = S.size();
    while (n > 0 && S.at(n - 1) == Ch)
        --n;
    return S.left(n);
}

// The result includes Ch itself; it is empty when Ch does not occur.
QString CopyFromChar(const QString &S, QChar Ch)
{
    const qsizetype i = S.indexOf(Ch);
    return i < 0 ? QString() : S.mid(i);
}

QString EscapeChars(const QString &S, const QString &Chars)
{
    QString R(S);
    // Characters are replaced one after another over the whole text: ":" becomes "%003A". If Chars
    // contains "%", it must come first, or the percent signs just inserted would be escaped again.
    for (QChar C : Chars)
        R.replace(C, Percent + QString::number(C.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper());
    return R;
}

QString UnescapeChars(const QString &S)
{
    QString R;
    R.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        // Needs four more characters behind the "%". Anything that is not a full code stays as
        // written. Decoded characters are not looked at again, so "%00250041" gives "%0041" and
        // not "A".
        if (S.at(i) == Percent && i + 4 < S.size()) {
            const QStringView Hex = QStringView(S).mid(i + 1, 4);
            if (std::all_of(Hex.begin(), Hex.end(), IsHexDigit)) {
                const ushort Code = Hex.toUShort(nullptr, 16);
                R += QChar(Code);
                i += 4;
                continue;
            }
        }
        R += S.at(i);
    }
    return R;
}

QString GroupDigits(const QString &S, QChar Sep, bool FractionOnly)
{
    QString T = S.trimmed();
    if (T.isEmpty() || Sep.isNull())
        return T;
    // The sign is set aside so that it does not count as a digit; "-123" would otherwise become
    // "-,123".
    const QString Sign = T.startsWith(QLatin1Char('-')) ? QStringLiteral("-") : QString();
    T.remove(0, Sign.size());

    qsizetype D = T.indexOf(GetFormatSettings().DecimalSeparator); // 0-based, -1 absent
    if (D < 0 && FractionOnly)
        return Sign + T;
    // E stops at the first character that is no digit, so an exponent or unit behind the number is
    // left ungrouped.
    qsizetype E = D < 0 ? 0 : D + 1;
    while (E < T.size() && IsAsciiDigit(T.at(E)))
        ++E;
    // Without a decimal separator the integer part ends where the digits do: "1234 KB" is split
    // into "1234" and " KB".
    const bool HasDecimal = D >= 0;
    if (!HasDecimal)
        D = E;

    QString Int = T.left(D);
    if (!FractionOnly) {
        // Working from the right keeps the smaller indexes valid after an insertion.
        for (qsizetype i = Int.size() - 3; i > 0; i -= 3)
            Int.insert(i, Sep);
    }
    if (!HasDecimal)
        return Sign + Int + T.mid(D);

    QString Frac = T.mid(D + 1, E - D - 1);
    // The fraction is grouped from its left end, so the start index is the last multiple of three
    // before the end: 6 for seven digits, but 3 for six, which avoids a trailing separator.
    for (qsizetype i = (Frac.size() - 1) / 3 * 3; i > 0; i -= 3)
        Frac.insert(i, Sep);
    return Sign + Int + T.at(D) + Frac + T.mid(E);
}

// ---- Lists of items --------------------------------------------------------

QString CutNextItem(QString &S, QChar Sep)
{
    // Without a Sep the whole text is the last item and S becomes empty. After "a;" is cut, S is
    // empty too, so a loop that runs until then does not see an item behind the final separator.
    const qsizetype i = S.indexOf(Sep);
    QString Item;
    if (i < 0) {
        Item = S;
        S.clear();
    } else {
        Item = S.left(i);
        S.remove(0, i + 1);
    }
    return Item;
}

QString GetFirstItem(const QString &S, QChar Sep)
{
    const qsizetype i = S.indexOf(Sep);
    return i < 0 ? S : S.left(i);
}

QString GetFirstItemTrimmed(const QString &S, QChar Sep)
{
    return GetFirstItem(S, Sep).trimmed();
}

// Blanks around the item are ignored, and an item that is no number gives Default. S is not
// shortened, in contrast to CutNextInt.
std::int64_t GetFirstItemInt(const QString &S, QChar Sep, std::int64_t Default)
{
    std::int64_t Value = 0;
    return TryParseInt64(GetFirstItemTrimmed(S, Sep), Value) ? Value : Default;
}

std::int64_t CutNextInt(QString &S, QChar Sep, std::int64_t Default)
{
    S = TrimLeftSpace(S);
    if (S.isEmpty())
        return Default;
    // The item is removed from S even when it is no number and Default is returned, so a loop
    // still moves on.
    std::int64_t Value = 0;
    return TryParseInt64(CutNextItem(S, Sep), Value) ? Value : Default;
}

QString CutNextQuotedItem(QString &S, QChar Sep, QChar Quote)
{
    S = TrimLeftSpace(S);
    if (S.isEmpty())
        return QString();
    if (!S.startsWith(Quote))
        return CutNextItem(S, Sep);

    // Each quote flips the state. A doubled quote flips it twice and so stays inside. With Sep ";"
    // the text "a;b";c stops at the second semicolon, returns a;b and leaves c.
    bool Inside = true;
    qsizetype Stop = 1;
    for (; Stop < S.size(); ++Stop) {
        const QChar C = S.at(Stop);
        if (C == Quote)
            Inside = !Inside;
        else if (C == Sep && !Inside)
            break;
    }
    const QString Scanned = S.left(Stop);
    // Drops the separator along with the item, unless the scan ran to the end and there is none.
    S.remove(0, Stop < S.size() ? Stop + 1 : Stop);
    if (Scanned.size() <= 2)
        return QString();
    // If the closing quote is missing, the scan took the whole rest, and DequotedStr returns it
    // with its opening quote.
    return DequotedStr(TrimRightSpace(Scanned), Quote);
}

QString QuoteIfContains(const QString &S, const QString &Chars)
{
    if (S.isEmpty())
        return QString();
    // An empty Chars asks for quoting in any case. Empty text stays empty and gets no quotes.
    bool Quote = Chars.isEmpty();
    for (qsizetype i = 0; !Quote && i < Chars.size(); ++i)
        Quote = S.contains(Chars.at(i));
    return Quote ? QuotedStr(S, DoubleQuote) : S;
}

QString QuoteIfBlank(const QString &S)
{
    return QuoteIfContains(S, QString(Blank));
}

// The result includes both delimiters, so it is empty only when no pair was found. Pos then keeps
// its value; otherwise it moves behind the closing delimiter: "a%b%c" from 1 yields "%b%" and Pos
// 5.
QString GetNextEnclosed(const QString &S, QChar Delim, int &Pos)
{
    if (Pos > S.size())
        return QString();
    const qsizetype Open = S.indexOf(Delim, Pos < 1 ? 0 : qsizetype(Pos) - 1);
    if (Open < 0)
        return QString();
    const qsizetype Close = S.indexOf(Delim, Open + 1);
    if (Close < 0)
        return QString();
    Pos = int(Close + 2);
    return S.mid(Open, Close - Open + 1);
}

QString ExpandEnvVars(const QString &S)
{
    // Pairs with a value, in the order they appear in S.
    QList<std::pair<QString, QString>> Pairs;
    int Pos = 1;
    for (QString Pair = GetNextEnclosed(S, Percent, Pos); !Pair.isEmpty();
         Pair = GetNextEnclosed(S, Percent, Pos)) {
        const QString Name = Pair.mid(1, Pair.size() - 2);
        // A name the environment cannot hold ("A=B", an embedded NUL) is
        // never looked up, so it cannot stand for a shorter name.
        if (Name.isEmpty() || Name.contains(QLatin1Char('=')) || Name.contains(QChar(0)))
            continue;
        const QString Value = qEnvironmentVariable(Name.toUtf8().constData());
        // Variables that are unset or empty are not collected, so their text stays in S as
        // written.
        if (!Value.isEmpty())
            Pairs.append({Pair, Value});
    }
    if (Pairs.isEmpty())
        return S;

    // One pass over S: a pair can only start at a "%" and ends at the next
    // one, so at most one pair matches at a place, and inserted values are
    // never looked at again.
    QString R;
    qsizetype i = 0;
    while (i < S.size()) {
        const qsizetype Open = S.indexOf(Percent, i);
        const qsizetype Close = Open < 0 ? -1 : S.indexOf(Percent, Open + 1);
        if (Close < 0) {
            R += QStringView(S).mid(i);
            break;
        }
        R += QStringView(S).mid(i, Open - i);
        const QStringView Candidate = QStringView(S).mid(Open, Close - Open + 1);
        // Names are compared without regard to case, and the first pair collected supplies the
        // value.
        const auto Hit = std::find_if(Pairs.cbegin(), Pairs.cend(), [&](const auto &P) {
            return Candidate.compare(P.first, Qt::CaseInsensitive) == 0;
        });
        if (Hit != Pairs.cend()) {
            R += Hit->second;
            i = Close + 1;
        } else {
            // Copies the opening "%" alone, as the closing one may open a pair that was collected.
            // With A set to x, "%A% 5% %A%" becomes "x 5% x".
            R += Percent;
            i = Open + 1;
        }
    }
    return R;
}

// Items are separated by a comma or by a run of blanks and control characters outside quotes: a
// b,"c d" gives a, b and c d. An unclosed quote takes the rest of the text.
QStringList SplitCommaText(const QString &S)
{
    QStringList Items;
    const qsizetype N = S.size();
    auto IsBlank = [&](qsizetype i) { return i < N && S.at(i).unicode() <= 32; };
    qsizetype i = 0;
    while (IsBlank(i))
        ++i;
    while (i < N) {
        QString Item;
        if (S.at(i) == DoubleQuote) {
            // Quoted item: up to the closing quote, doubled quotes single.
            for (++i; i < N; ++i) {
                if (S.at(i) != DoubleQuote) {
                    Item += S.at(i);
                } else if (i + 1 < N && S.at(i + 1) == DoubleQuote) {
                    Item += DoubleQuote;
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            // Starting on a comma yields an empty item, so ",a" gives two items, the first one
            // empty.
            const qsizetype Start = i;
            while (i < N && S.at(i).unicode() > 32 && S.at(i) != QLatin1Char(','))
                ++i;
            Item = S.mid(Start, i - Start);
        }
        Items.append(Item);
        while (IsBlank(i))
            ++i;
        if (i < N && S.at(i) == QLatin1Char(',')) {
            // A comma at the very end stands for one more, empty item, which the outer loop would
            // no longer reach.
            if (i + 1 == N)
                Items.append(QString());
            do
                ++i;
            while (IsBlank(i));
        }
    }
    return Items;
}

QString JoinCommaText(const QStringList &Items)
{
    // An empty result would be read back by SplitCommaText as a list without items, so a single
    // empty item is written as a pair of quotes.
    if (Items.size() == 1 && Items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList Parts;
    for (const QString &Item : Items) {
        // Quotes whatever SplitCommaText would take as a separator or a quote, so that splitting
        // the result returns the same items.
        const bool Quote = std::any_of(Item.cbegin(), Item.cend(), [](QChar C) {
            return C.unicode() <= 32 || C == DoubleQuote || C == QLatin1Char(',');
        });
        Parts.append(Quote ? QuotedStr(Item, DoubleQuote) : Item);
    }
    return Parts.join(QLatin1Char(','));
}

QString SortCommaText(const QString &S)
{
    QStringList Sorted;
    for (const QString &Item : SplitCommaText(S)) {
        // Each item is inserted at its sorted place. Of items that differ only in case the first
        // spelling stays: "b,A,a" becomes "A,b".
        const auto At = std::lower_bound(Sorted.begin(), Sorted.end(), Item,
                                         [](const QString &A, const QString &B) {
                                             return A.compare(B, Qt::CaseInsensitive) < 0;
                                         });
        if (At == Sorted.end() || At->compare(Item, Qt::CaseInsensitive) != 0)
            Sorted.insert(At, Item);
    }
    return JoinCommaText(Sorted);
}

QString ItemsToLines(QString S, QChar Sep, QChar Quote, int &Count)
{
    Count = 0;
    QStringList Lines;
    do {
        const QString Item = CutNextQuotedItem(S, Sep, Quote);
        // An empty S still passes through the loop once and adds one empty line, which must not be
        // counted.
        if (!Lines.isEmpty() || !Item.isEmpty())
            ++Count;
        Lines.append(Item);
    } while (!S.isEmpty());
    return Lines.join(QLatin1String("\r\n"));
}

QString CommaTextToLines(const QString &S)
{
    int Count = 0;
    return ItemsToLines(S, QLatin1Char(','), DoubleQuote, Count);
}

// Sorts Count elements in place by copying raw bytes, so the element type must be trivially
// copyable. Equal elements may change their order. Less can be handed a pointer to the pivot's
// copy and must not rely on addresses inside the array.
void QuickSortArray(void *Data, int Count, std::size_t ElemSize,
                    const std::function<bool(const void *, const void *)> &Less)
{
    if (!Data || Count < 2 || ElemSize == 0 || !Less)
        return;
    auto *Base = static_cast<unsigned char *>(Data);
    // Widening k before the multiplication keeps offsets in large arrays from overflowing int.
    auto At = [&](int k) { return Base + std::size_t(k) * ElemSize; };
    std::vector<unsigned char> Pivot(ElemSize), Temp(ElemSize);

    // Recurse into the smaller part and loop on the larger, so the depth stays
    // logarithmic. The scans are bounded by the range, so a Less that is not
    // a strict ordering cannot run them off the array; each part is then
    // still smaller than its range, so the sort always ends.
    std::function<void(int, int)> Sort = [&](int First, int Last) {
        while (First < Last) {
            // The pivot is copied because the swaps below may move the middle element away.
            std::memcpy(Pivot.data(), At(First + (Last - First) / 2), ElemSize);
            int i = First, j = Last;
            do {
                while (i < Last && Less(At(i), Pivot.data()))
                    ++i;
                while (j > First && Less(Pivot.data(), At(j)))
                    --j;
                // Both indexes move even when they meet, or the loop would not end. For 5 3 4 the
                // pivot is 3: 5 and 3 change places, i ends at 1 and j at 0, and the loop goes on
                // with 5 4.
                if (i <= j) {
                    if (i != j) {
                        std::memcpy(Temp.data(), At(i), ElemSize);
                        std::memcpy(At(i), At(j), ElemSize);
                        std::memcpy(At(j), Temp.data(), ElemSize);
                    }
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (j - First < Last - i) {
                if (First < j)
                    Sort(First, j);
                First = i;
            } else {
                if (i < Last)
                    Sort(i, Last);
                Last = j;
            }
        }
    };
    Sort(0, Count - 1);
}

// ---- Counted phrases -------------------------------------------------------

QString FormatCount(const QString &Zero, const QString &One, const QString &Fmt, int N,
                    bool Thousands)
{
    // One is returned as finished text and not used as a pattern. An empty Zero means that 0 is
    // written with Fmt like other numbers.
    if (N == 1)
        return One;
    if (N == 0 && !Zero.isEmpty())
        return Zero;
    const auto [Pattern, Arg] = CountPattern(Fmt, N, Thousands);
    return SafeFormat(Pattern, {Arg});
}

QString FormatCountStr(const QString &Zero, const QString &One, const QString &Fmt, int N,
                       const QString &Str, bool Thousands)
{
    // Here One is a pattern that takes Str, while Zero is still plain text. Fmt receives the count
    // first and Str second.
    if (N == 1)
        return SafeFormat(One, {Str});
    if (N == 0 && !Zero.isEmpty())
        return Zero;
    const auto [Pattern, Arg] = CountPattern(Fmt, N, Thousands);
    return SafeFormat(Pattern, {Arg, Str});
}

QString FormatAmount(const QString &Singular, const QString &Plural, int N, bool Thousands)
{
    if (N == 1)
        return QStringLiteral("1 ") + Singular;
    // The same limit as in CountPattern: five digits and more are grouped when Thousands is set.
    // Zero takes the plural, as in "0 files".
    const QString Number = Thousands && N > 9999 ? SafeFormat(QStringLiteral("%.0n"), {double(N)})
                                                 : QString::number(N);
    return Number + Blank + Plural;
}
