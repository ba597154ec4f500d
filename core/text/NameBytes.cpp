// Lossless conversion between file-name bytes and QString.

#include "core/text/NameBytes.h"

#include <QStringDecoder>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>

namespace {

constexpr char16_t RawByteBase = 0xDC00; // byte B is U+DC00 + B (B >= 0x80)

bool IsRawByteChar(char16_t C)
{
    return C >= RawByteBase + 0x80 && C <= RawByteBase + 0xFF;
}

bool IsTrail(unsigned char B, unsigned char Low = 0x80, unsigned char High = 0xBF)
{
    return B >= Low && B <= High;
}

// Length of the well-formed UTF-8 sequence at P (Unicode table 3-7: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is
// none.
int SequenceLength(const unsigned char *P, qsizetype Left)
{
    const unsigned char b = P[0];
    if (b < 0x80)
        return 1;
    int len = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (Left < len || !IsTrail(P[1], low, high))
        return 0;
    for (int i = 2; i < len; ++i)
        if (!IsTrail(P[i]))
            return 0;
    return len;
}

// The byte the code unit at I stands for, or -1; I moves on over a
// surrogate pair, which is a character.
int RawByteAt(QStringView S, qsizetype &I)
{
    const char16_t c = S[I].unicode();
    if (QChar::isHighSurrogate(c) && I + 1 < S.size() && QChar::isLowSurrogate(S[I + 1].unicode())) {
        ++I;
        return -1;
    }
    return IsRawByteChar(c) ? int(c - RawByteBase) : -1;
}

// Calls Text for each run of characters and Byte for each byte between
// them, in order; false (and nothing called) when S holds no byte.
template <typename TTextFn, typename TByteFn>
bool SplitRawBytes(QStringView S, TTextFn Text, TByteFn Byte)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < S.size(); ++i) {
        const int b = RawByteAt(S, i);
        if (b < 0)
            continue;
        Text(S.mid(run, i - run));
        Byte(b);
        run = i + 1;
    }
    if (run == 0)
        return false;
    Text(S.mid(run));
    return true;
}

QString HexEscape(QLatin1StringView Lead, unsigned Value, int Digits)
{
    return Lead + QString::number(Value, 16).toUpper().rightJustified(Digits, QLatin1Char('0'));
}

// The escape of the character at I as ShownText writes it, empty when it is
// shown as it is; Next is set to the index after the character.
QString EscapeAt(QStringView S, qsizetype I, qsizetype &Next)
{
    Next = I;
    const int byte = RawByteAt(S, Next);
    ++Next;
    if (byte >= 0)
        return HexEscape(QLatin1StringView("\\x"), unsigned(byte), 2);
    const char16_t c = S[I].unicode();
    switch (c) {
    case u'\t':
        return QStringLiteral("\\t");
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F)
        return HexEscape(QLatin1StringView("\\x"), c, 2);
    if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
        return HexEscape(QLatin1StringView("\\u"), c, 4);
    return QString();
}

} // namespace

namespace {

// QString::fromUtf8 drops a leading byte order mark: a name may begin with
// U+FEFF, and a name of just that character would read as empty.
QString Utf8KeepingMark(const char *Data, qsizetype Size)
{
    QStringDecoder Decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return Decoder.decode(QByteArrayView(Data, Size));
}

} // namespace

QString BytesToName(QByteArrayView Bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(Bytes.data());
    const qsizetype n = Bytes.size();
    // Most names are plain ASCII or well-formed UTF-8 throughout: one
    // conversion, without building the result piece by piece.
    qsizetype i = 0;
    while (i < n && p[i] < 0x80)
        ++i;
    if (n > 0 && i == n)
        return QString::fromLatin1(Bytes.data(), n);
    for (int len; i < n && (len = SequenceLength(p + i, n - i)) > 0;)
        i += len;
    if (n > 0 && i == n)
        return Utf8KeepingMark(Bytes.data(), n);
    QString result;
    result.reserve(n);
    qsizetype run = 0; // start of the pending well-formed run (up to i it is)
    while (i < n) {
        const int len = SequenceLength(p + i, n - i);
        if (len > 0) {
            i += len;
            continue;
        }
        result += Utf8KeepingMark(Bytes.data() + run, i - run);
        result += QChar(char16_t(RawByteBase + p[i]));
        run = ++i;
    }
    result += Utf8KeepingMark(Bytes.data() + run, n - run);
    return result;
}

QByteArray NameToBytes(const QString &Name)
{
    // A byte is held as a lone low surrogate: without any surrogate the
    // name is its UTF-8.
    if (std::none_of(Name.cbegin(), Name.cend(), [](QChar C) { return C.isSurrogate(); }))
        return Name.toUtf8();
    QByteArray result;
    const bool raw = SplitRawBytes(
        Name, [&](QStringView Text) { result += Text.toUtf8(); }, [&](int Byte) { result += char(Byte); });
    return raw ? result : Name.toUtf8();
}

bool HasRawNameBytes(const QString &Name)
{
    for (qsizetype i = 0; i < Name.size(); ++i)
        if (RawByteAt(Name, i) >= 0)
            return true;
    return false;
}

QString MatchableName(const QString &Name)
{
    if (!HasRawNameBytes(Name))
        return Name;
    QString text = Name;
    for (QChar &c : text)
        if (c.isSurrogate())
            c = QChar::ReplacementCharacter;
    return text;
}

QString ShownText(const QString &Text)
{
    QString result;
    qsizetype done = 0; // Text up to here is in result
    for (qsizetype i = 0, next = 0; i < Text.size(); i = next) {
        QString shown = EscapeAt(Text, i, next);
        if (shown.isEmpty() && Text[i] == QLatin1Char('\\') && next < Text.size()) {
            qsizetype after = 0;
            if (QStringView(u"\\nrtxu").contains(Text[next]) || !EscapeAt(Text, next, after).isEmpty())
                shown = QStringLiteral("\\\\");
        }
        if (shown.isEmpty())
            continue;
        result += QStringView(Text).mid(done, i - done);
        result += shown;
        done = next;
    }
    if (done == 0)
        return Text;
    result += QStringView(Text).mid(done);
    return result;
}

QString EnvironmentName(const char *Variable)
{
    return BytesToName(qgetenv(Variable));
}
