// File names as bytes: every byte sequence survives the way into a QString
// and back; log text shows the bytes that are no UTF-8 and control
// characters escaped.
#include "core/text/NameBytes.h"

#include <gtest/gtest.h>

namespace {

// Bytes is what the file system holds, and Shown is the text expected from ShownText after the
// name has been read with BytesToName.
struct TNameCase
{
    const char *What;
    QByteArray Bytes;
    bool Raw;          // holds bytes that are no UTF-8
    const char *Shown; // as a log line shows it (UTF-8)
};

// The rows marked as raw are byte sequences that strict UTF-8 refuses. C0 AF is a two-byte form of
// "/", ED B3 BF would be the surrogate U+DCFF, and F4 90 80 80 would be 0x110000, one past the
// last code point. Literals such as "lat\xE9" "dir" are split because a hex escape would take the
// "d" as another digit.
const TNameCase NameCases[] = {
    {"ASCII", "plain.txt", false, "plain.txt"},
    {"two-byte UTF-8", "h\xC3\xA9llo", false, "h\xC3\xA9llo"},
    {"four-byte UTF-8", "x\xF0\x9F\x98\x80y", false, "x\xF0\x9F\x98\x80y"},
    {"lone 0xFF", "bad \xFF.txt", true, "bad \\xFF.txt"},
    {"Latin-1", "lat\xE9" "dir", true, "lat\\xE9dir"},
    {"Windows-1252", "cp\x80" "1252", true, "cp\\x801252"},
    {"overlong slash", "a\xC0\xAF" "b", true, "a\\xC0\\xAFb"},
    {"encoded surrogate", "s\xED\xA0\x80", true, "s\\xED\\xA0\\x80"},
    {"encoded reserved code", "r\xED\xB3\xBF", true, "r\\xED\\xB3\\xBF"},
    {"cut sequence", "cut\xE2\x82", true, "cut\\xE2\\x82"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", true, "\\xF4\\x90\\x80\\x80"},
    {"character then bad byte", "\xF0\x90\x82\x80\x80", true, "\xF0\x90\x82\x80\\x80"},
    {"bad byte then character", "\xFE\xC3\xA9", true, "\\xFE\xC3\xA9"},
    // U+FEFF is a character of the name, never a mark to drop.
    {"leading U+FEFF", "\xEF\xBB\xBFnotes.txt", false, "\xEF\xBB\xBFnotes.txt"},
    {"U+FEFF alone", "\xEF\xBB\xBF", false, "\xEF\xBB\xBF"},
    {"U+FEFF after a bad byte", "\xFF\xEF\xBB\xBF", true, "\\xFF\xEF\xBB\xBF"},
};

// The three checks belong together: the bytes must return unchanged, the raw flag must match, and
// the shown text must escape just the bad bytes.
TEST(NameBytesTest, EveryNameComesBackByteForByte)
{
    for (const TNameCase &c : NameCases) {
        SCOPED_TRACE(c.What);
        const QString name = BytesToName(c.Bytes);
        EXPECT_EQ(NameToBytes(name), c.Bytes);
        EXPECT_EQ(HasRawNameBytes(name), c.Raw);
        EXPECT_EQ(ShownText(name).toUtf8(), QByteArray(c.Shown));
    }
}

TEST(NameBytesTest, EveryByteAloneAndAfterUtf8ComesBack)
{
    for (int b = 0; b < 256; ++b) {
        // The three prefixes are nothing, a complete character and the first two bytes of a
        // three-byte one. With the last, 0xAC completes the euro sign, while a byte such as 0x41
        // leaves the sequence cut.
        for (const QByteArray &prefix : {QByteArray(), QByteArray("\xC3\xA9"), QByteArray("\xE2\x82")}) {
            const QByteArray bytes = prefix + char(b) + "z";
            EXPECT_EQ(NameToBytes(BytesToName(bytes)), bytes) << b;
        }
    }
}

TEST(NameBytesTest, CharactersAreNeverTakenForBytes)
{
    // U+10080 is the pair D800 DC80: its low half is no byte.
    const QString pair = QString::fromUcs4(U"\U00010080");
    // A check that looked at single UTF-16 units without regard to pairs would take the low half
    // for a raw byte. The pair has to come out as one four-byte character.
    EXPECT_FALSE(HasRawNameBytes(pair));
    EXPECT_EQ(NameToBytes(pair), QByteArray("\xF0\x90\x82\x80"));
    EXPECT_EQ(ShownText(pair), pair);
    // A backslash that looks like an escape stays what it is.
    EXPECT_EQ(NameToBytes(QStringLiteral("a\\xFF")), QByteArray("a\\xFF"));
}

// A backslash is doubled just where the next thing shown would make it look like an escape, so
// ordinary paths stay readable. In a\\b the first backslash is followed by another and is doubled,
// while the second stands before "b" and stays single: three in all.
TEST(NameBytesTest, ShownTextIsOneLineWithOneReading)
{
    struct TCase
    {
        const char *What;
        QString Text;
        const char *Shown; // UTF-8
    };
    const TCase cases[] = {
        {"plain", QStringLiteral("a b.txt"), "a b.txt"},
        {"empty", QString(), ""},
        {"line feed", QStringLiteral("a\n  *** forged error"), "a\\n  *** forged error"},
        {"carriage return", QStringLiteral("x\ry"), "x\\ry"},
        {"CR LF", QStringLiteral("x\r\n"), "x\\r\\n"},
        {"tab", QStringLiteral("\tt"), "\\tt"},
        {"terminal colour", QStringLiteral("\x1b[31mred"), "\\x1B[31mred"},
        {"NUL and other C0", QString(QChar(0)) + QChar(1) + QChar(0x1F), "\\x00\\x01\\x1F"},
        {"DEL", QStringLiteral("a\x7f"), "a\\x7F"},
        {"C1 next line", QStringLiteral("a\u0085b"), "a\\u0085b"},
        {"C1 CSI", QStringLiteral("\u009B2J"), "\\u009B2J"},
        {"line separator", QStringLiteral("a\u2028b\u2029"), "a\\u2028b\\u2029"},
        {"no control: umlaut, no-break space", QStringLiteral("\u00FC\u00A0x"), "\xC3\xBC\xC2\xA0x"},
        {"raw byte", BytesToName("bad \xFF"), "bad \\xFF"},
        {"backslash before a plain letter", QStringLiteral("C:\\Temp\\a"), "C:\\Temp\\a"},
        {"backslash at the end", QStringLiteral("dir\\"), "dir\\"},
        {"backslash before n", QStringLiteral("a\\nb"), "a\\\\nb"},
        {"backslash before x", QStringLiteral("a\\xFF"), "a\\\\xFF"},
        {"backslash before u", QStringLiteral("\\u2028"), "\\\\u2028"},
        {"two backslashes", QStringLiteral("a\\\\b"), "a\\\\\\b"},
        {"backslash before a line feed", QStringLiteral("a\\\n"), "a\\\\\\n"},
        {"backslash before a raw byte", BytesToName("a\\\xFE"), "a\\\\\\xFE"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QString shown = ShownText(c.Text);
        EXPECT_EQ(shown.toUtf8(), QByteArray(c.Shown));
        // Holds for all rows, whatever their expected text: no control character or line separator
        // may be left, or a name could begin a new line in a log.
        for (const QChar ch : shown)
            EXPECT_FALSE(ch.category() == QChar::Other_Control || ch == QChar(0x2028) || ch == QChar(0x2029));
    }
}

} // namespace
