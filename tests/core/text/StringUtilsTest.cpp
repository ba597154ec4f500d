/*
 * Checks the text helpers for searching, option words, list items, quoting, digit grouping,
 * sorting and count messages, largely by tables of input and expected result. Positions are
 * 1-based, and 0 means not found. Functions that cut something off change the text they are given,
 * so their tests work on a copy and check both the returned value and what is left. The fixture
 * fixes the separators for numbers; tests that install others do so after their checks with the
 * fixed ones. One test near the end throws its results away and just feeds odd texts and extreme
 * numbers to the functions.
 */
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"

#include "tests/support/FixedFormatSettings.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QChar Comma = QLatin1Char(',');
const QChar Quote = QLatin1Char('"');

using StringUtilsTest = vxtest::FixedFormatSettingsTest;

// A computed result next to the expected one, for tables over several functions.
struct Result
{
    const char *What;
    QString Got;
    QString Want;
};

// The calls in a table have all run before the first comparison. A mismatch does not stop the
// loop, so one run reports each failing row by its What.
void ExpectAll(std::initializer_list<Result> Results)
{
    for (const Result &r : Results)
        EXPECT_EQ(r.Got.toStdString(), r.Want.toStdString()) << r.What;
}

TEST_F(StringUtilsTest, SearchIgnoresCaseAndKeepsPositions)
{
    // Pos refers to the text as passed in, not to a case-folded copy. Upper-casing "ßb" as a whole
    // would give "SSB" and move the hit from 2 to 3.
    struct Case { QString Sub, S; int Offset, Pos; };
    const Case cases[] = {
        {"abc", "xABCx", 1, 2},
        {"abc", "xABCx", 3, 0},            // search begins behind the hit
        {"abc", "xABCxabc", 3, 6},
        {"abc", "xABCx", -7, 2},           // offsets below 1 count as 1
        {"abc", "xABCx", 99, 0},
        {"", "abc", 1, 0},
        {"a", "", 1, 0},
        {u"ä"_s, u"XÄ"_s, 1, 2},
        {"b", u"ßb"_s, 1, 2},             // ß has no one-character upper case: positions stay
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextPosEx(c.Sub, c.S, c.Offset), c.Pos) << c.Sub.toStdString() << " in " << c.S.toStdString();
    EXPECT_EQ(TextPos("abc", "xABCx"), 2);

    // Case is ignored in both directions, and an empty set of characters matches nothing.
    EXPECT_TRUE(ContainsAnyChar("Path", "xP"));
    EXPECT_TRUE(ContainsAnyChar("PATH", "h"));
    EXPECT_FALSE(ContainsAnyChar("abc", ""));
    EXPECT_FALSE(ContainsAnyChar("abc", ":/"));

    // The second argument is the 1-based start. From 5, "123a5" has just the digit "5" left, so
    // the result is 0; a start below 1 counts as 1, while one behind the end finds nothing.
    EXPECT_EQ(FindNonDigit("123a5", 1), 4);
    EXPECT_EQ(FindNonDigit("123a5", 5), 0);
    EXPECT_EQ(FindNonDigit("123", 9), 0);
    EXPECT_EQ(FindNonDigit("x1", -3), 1);
}

TEST_F(StringUtilsTest, CountSubStrSkipsFirstCharacterAndCountsOverlaps)
{
    // Counting begins at the second character and moves on by one after a hit. "aa" in "aaaa" is
    // therefore found at 2 and 3, giving 2; counting from the first character would give 3, and
    // skipping overlaps would give 1.
    struct Case { const char *Sub, *S; int Count; };
    const Case cases[] = {
        {"/", "/a/b", 1}, {"/", "a/b", 1}, {"aa", "aaaa", 2}, {"aa", "aaa", 1},
        {"/", "", 0},     {"", "abc", 0},  {"/", "/", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountSubStr(c.Sub, c.S), c.Count) << c.Sub << " in " << c.S;
}

TEST_F(StringUtilsTest, OptionWords)
{
    // Stripped is the word after the call. Where IsOption is false, it must equal Word, so a
    // caller can go on using the argument as a file name.
    struct Case { const char *Word; bool IsOption; const char *Stripped; bool Ends; };
    const Case cases[] = {
        {"-force", true, "force", false},
        {"--force", true, "force", false},
        {"-f", true, "f", false},
        {"-lang:de", true, "lang:de", false},
        {"-", true, "", false},                 // the empty word: matches the first keyword
        {"--", false, "--", true},              // ends the options
        {"---x", true, "-x", false},            // one prefix only
        {"/home/x/task.buj", false, "/home/x/task.buj", false},
        {"task.buj", false, "task.buj", false},
        {"", false, "", false},
    };
    for (const Case &c : cases) {
        // StripOptionPrefix changes its argument, so it gets a copy, and IsEndOfOptions below is
        // asked about the untouched word.
        QString Arg = c.Word;
        EXPECT_EQ(StripOptionPrefix(Arg), c.IsOption) << c.Word;
        EXPECT_EQ(Arg.toStdString(), c.Stripped) << c.Word;
        EXPECT_EQ(IsEndOfOptions(c.Word), c.Ends) << c.Word;
    }
}

TEST_F(StringUtilsTest, OptionNamesMatchByPrefix)
{
    // The argument is lower-cased and must then be a beginning of the keyword, so "Port" fits
    // "portable" but the longer "portables" does not. Keywords have to be given in lower case.
    struct Case { const char *Arg, *Keyword; bool Match; };
    const Case cases[] = {
        {"Port", "portable", true}, {"p", "portable", true}, {"portable", "portable", true},
        {"portables", "portable", false}, {"", "anything", true}, {"x", "portable", false},
        {"port", "Portable", false},  // the keyword is not lower-cased
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchesOptionName(c.Arg, c.Keyword), c.Match) << c.Arg << " / " << c.Keyword;

    // The part before the first ":" is matched by the same prefix rule, and just the value behind
    // it stays in Arg. Case is ignored for the name but kept for the value: "LANG:De" leaves "De".
    // The result tells an empty value ("lang:", true) from a missing one ("lang", false); on false
    // Arg is unchanged.
    struct ValueCase { const char *Arg, *Keyword; bool Cut; const char *Left; };
    const ValueCase values[] = {
        {"lang:de", "lang", true, "de"},
        {"l:de", "lang", true, "de"},
        {"LANG:De", "lang", true, "De"},
        {"lx:de", "lang", false, "lx:de"},
        {"ini:/home/u/x:y.ini", "ini", true, "/home/u/x:y.ini"},  // first ":" splits
        {":x", "lang", true, "x"},
        {"lang", "lang", false, "lang"},
        {"lang:", "lang", true, ""},
    };
    for (const ValueCase &c : values) {
        QString Arg = c.Arg;
        EXPECT_EQ(CutOptionValue(Arg, c.Keyword), c.Cut) << c.Arg;
        EXPECT_EQ(Arg.toStdString(), c.Left) << c.Arg;
    }
}

// The case functions differ in reach: CapitalizeFirst changes ASCII letters and leaves "äb" alone,
// while ChangeCase handles other letters too and may lengthen the text, as "straße" with 6
// characters becomes "STRASSE" with 7. Negative counts act like 0 in the padding and repeating
// functions.
TEST_F(StringUtilsTest, ChangingCharacters)
{
    // WrapText breaks at a blank, which is dropped, and cuts a word just when it exceeds the
    // limit. With limit 4, "abcdefghij kl" loses "abcd" and "efgh"; "ij kl" is still 5 long and
    // breaks at its blank. A limit of 0 turns wrapping off, and CR LF in the input comes out as
    // LF. MakeSingleLine puts one replacement for a CR LF pair or a lone CR and drops the tab, so
    // "a\r\nb\tc\rd" becomes "a;bc;d".
    ExpectAll({
        {"CapitalizeFirst", CapitalizeFirst("abc"), "Abc"},
        {"CapitalizeFirst non-ASCII", CapitalizeFirst(u"äb"_s), u"äb"_s},
        {"CapitalizeFirst empty", CapitalizeFirst(""), ""},
        {"ChangeCase lower", ChangeCase(u"ÄbC"_s, tcLower), u"äbc"_s},
        {"ChangeCase upper", ChangeCase(u"straße"_s, tcUpper), u"STRASSE"_s},
        {"ChangeCase none", ChangeCase("aB", tcNone), "aB"},
        {"ChangeCase other value", ChangeCase("aB", TTextChange(7)), "aB"},
        // Name bytes that are no UTF-8 (reserved lone surrogates) stay as
        // they are; real pairs are changed as characters.
        {"ChangeCase keeps a byte code", ChangeCase(u"Caf\xDCE9"_s, tcLower), u"caf\xDCE9"_s},
        {"ChangeCase keeps byte codes upper", ChangeCase(u"\xDCFF" u"a\xDC80" u"B"_s, tcUpper), u"\xDCFF" u"A\xDC80" u"B"_s},
        {"ChangeCase pair", ChangeCase(u"\xD801\xDC00x"_s, tcLower), u"\xD801\xDC28x"_s},
        {"ChangeCase lone high", ChangeCase(u"A\xD801"_s, tcLower), u"a\xD801"_s},
        {"MakeBlanks", MakeBlanks(3), "   "},
        {"MakeBlanks negative", MakeBlanks(-2), ""},
        {"PadRight", PadRight("ab", 4), "ab  "},
        {"PadRight never shortens", PadRight("abcdef", 2), "abcdef"},
        {"PadRight negative", PadRight("ab", -1), "ab"},
        {"RepeatChar", RepeatChar(QLatin1Char('-'), 3), "---"},
        {"RepeatChar negative", RepeatChar(QLatin1Char('-'), -1), ""},
        {"RemoveBlanks", RemoveBlanks(" a b\t"), "ab\t"},
        {"RemoveControlChars", RemoveControlChars("a\tb\r\nc "), "abc "},
        {"MakeSingleLine", MakeSingleLine("a\r\nb\tc\rd", QLatin1Char(';')), "a;bc;d"},
        {"WrapText at the blank before the limit", WrapText("one two three", 8), "one two\nthree"},
        {"WrapText exact fit", WrapText("one two", 7), "one two"},
        {"WrapText blank at the limit", WrapText("one two three", 7), "one two\nthree"},
        {"WrapText long word cut", WrapText("abcdefghij kl", 4), "abcd\nefgh\nij\nkl"},
        {"WrapText keeps breaks", WrapText("ab cd\r\nef", 3), "ab\ncd\nef"},
        {"WrapText no limit", WrapText("a b", 0), "a b"},
        {"ReplaceChar", ReplaceChar("a/b/c", QLatin1Char('/'), QLatin1Char('\\')), "a\\b\\c"},
        {"RemoveChar", RemoveChar("a-b-c", QLatin1Char('-')), "abc"},
        {"RemoveChars", RemoveChars("a<b>c|", "<>|"), "abc"},
        {"TrimLeftChar", TrimLeftChar("//a/", QLatin1Char('/')), "a/"},
        {"TrimRightChar", TrimRightChar("/a//", QLatin1Char('/')), "/a"},
        {"TrimRightChar all", TrimRightChar("///", QLatin1Char('/')), ""},
        {"CopyFromChar", CopyFromChar("name.tar.gz", QLatin1Char('.')), ".tar.gz"},
        {"CopyFromChar absent", CopyFromChar("name", QLatin1Char('.')), ""},
    });
}

TEST_F(StringUtilsTest, EscapeAndUnescape)
{
    // An escape is "%" and four hex digits for one UTF-16 unit. EscapeChars works through its list
    // one character at a time over the whole text: with ":%", "a:b" first becomes "a%003Ab", then
    // its "%" becomes "%0025". A list that includes "%" must therefore name it first to survive
    // the round trip. UnescapeChars leaves a "%" alone unless four real hex digits follow; a sign,
    // which number parsers tend to accept, does not count as one.
    ExpectAll({
        {"escape", EscapeChars("a:b", ":"), "a%003Ab"},
        {"escape upper-case hex", EscapeChars(u"a\u00ffb"_s, u"\u00ff"_s), "a%00FFb"},
        // "%" after ":" also escapes the "%" written for ":"
        {"escape chain", EscapeChars("a:b", ":%"), "a%0025003Ab"},
        {"unescape", UnescapeChars("a%003Ab"), "a:b"},
        {"unescape lower-case hex", UnescapeChars("%00e4"), u"ä"_s},
        {"keep lone %", UnescapeChars("50%"), "50%"},
        {"keep short %", UnescapeChars("x%003"), "x%003"},
        {"keep non-hex %", UnescapeChars("%00G1%"), "%00G1%"},
        {"keep signed %", UnescapeChars("%-001"), "%-001"},
        {"round trip", UnescapeChars(EscapeChars("a:b%c", "%:")), "a:b%c"},
    });
}

TEST_F(StringUtilsTest, GroupDigits)
{
    // Whole digits are grouped from the right and decimals from the left, so "1234567.5" gives "1
    // 234 567.5" and "1.2345678" gives "1.234 567 8". Grouping stops at the first other character
    // behind the number: in "1234.5678x9" the "x9" is copied as it is. Outer blanks are trimmed
    // even when the separator is '\0', which turns grouping off. FractionOnly leaves the whole
    // digits alone.
    struct Case { const char *S; char Sep; bool FractionOnly; const char *Want; };
    const Case cases[] = {
        {"-1234567", ' ', false, "-1 234 567"},
        {"1234567.5", ' ', false, "1 234 567.5"},
        {"1.2345678", ' ', false, "1.234 567 8"},
        {"1.234", ' ', false, "1.234"},
        {"123", ' ', false, "123"},
        {"123456", ' ', false, "123 456"},
        {"-12345", ' ', true, "-12345"},
        {"12345.123456", ' ', true, "12345.123 456"},
        {"  12345 MB ", ' ', false, "12 345 MB"},
        {"1234.5678x9", '\'', false, "1'234.567'8x9"},
        {" 1234 ", '\0', false, "1234"},
        {"", ' ', false, ""},
        {"-", ' ', false, "-"},
        {".", ' ', false, "."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GroupDigits(c.S, QLatin1Char(c.Sep), c.FractionOnly).toStdString(), c.Want) << c.S;

    // The decimal separator is taken from the global settings, so now the comma divides whole
    // digits from decimals.
    SetFormatSettings({QLatin1Char(','), QLatin1Char('.')});
    EXPECT_EQ(GroupDigits("1234,56789", QLatin1Char(' '), false), "1 234,567 89");
}

TEST_F(StringUtilsTest, CutAndReadItems)
{
    // Without a separator the whole text is the item and the rest becomes empty. Blanks around an
    // item are kept.
    struct Case { const char *S; const char *Item; const char *Rest; };
    const Case cases[] = {
        {"a,b", "a", "b"}, {"a", "a", ""}, {",b", "", "b"}, {"", "", ""}, {" a ,b", " a ", "b"},
    };
    for (const Case &c : cases) {
        QString S = c.S;
        EXPECT_EQ(CutNextItem(S, Comma).toStdString(), c.Item) << c.S;
        EXPECT_EQ(S.toStdString(), c.Rest) << c.S;
        // GetFirstItem must agree with CutNextItem on the item, but leaves its text alone.
        EXPECT_EQ(GetFirstItem(c.S, Comma).toStdString(), c.Item) << c.S;
    }
    // These two trim the item first, so " 42 " is a valid number. "4x2" is not read as far as the
    // "4" but gives the default.
    EXPECT_EQ(GetFirstItemTrimmed(" a ,b", Comma), "a");
    EXPECT_EQ(GetFirstItemInt(" 42 ,b", Comma, -1), 42);
    EXPECT_EQ(GetFirstItemInt("4x2,b", Comma, -1), -1);
}

TEST_F(StringUtilsTest, CutNextIntReadsIntegersOrGivesDefault)
{
    // This value occurs in no row as a number, so a returned default cannot be mistaken for a
    // parsed result.
    const std::int64_t Def = -99;
    // Rest shows that the item is cut off even when it is no number: "12 ,5" gives the default yet
    // leaves "5", so a loop over a list still moves on. Leading blanks are skipped. "$" and "0x"
    // start hex digits and a sign goes before them, so "-$10" is -16. Hex numbers have the same
    // signed range: 0x8000000000000000 is one more than INT64_MAX and gives the default instead of
    // wrapping to a negative value.
    struct Case { const char *S; std::int64_t Value; const char *Rest; };
    const Case cases[] = {
        {" 12,5", 12, "5"},
        {"12 ,5", Def, "5"},            // a blank before the separator is invalid
        {"", Def, ""},
        {"   ", Def, ""},
        {",5", Def, "5"},
        {"-7", -7, ""},
        {"+7,", 7, ""},
        {"$ff,1", 255, "1"},
        {"0x1F", 31, ""},
        {"-$10", -16, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"-9223372036854775808", INT64_MIN, ""},
        {"9223372036854775808", Def, ""},  // overflow
        {"0x8000000000000000", Def, ""},
        {"99999999999999999999999", Def, ""},
        {"$", Def, ""},
        {"0x", Def, ""},
        {"-", Def, ""},
        {"1e3", Def, ""},
        {"\u0661\u0662", Def, ""},          // only ASCII digits
    };
    for (const Case &c : cases) {
        QString S = QString::fromUtf8(c.S);
        EXPECT_EQ(CutNextInt(S, Comma, Def), c.Value) << c.S;
        EXPECT_EQ(S.toStdString(), c.Rest) << c.S;
    }
}

TEST_F(StringUtilsTest, CutNextQuotedItem)
{
    // Blanks before an item are skipped, but an unquoted item keeps those behind it ("plain ").
    // After a closing quote, all text up to the separator is dropped. If a quote is never closed,
    // separators behind it do not split either: "\"open,b" is one item and nothing is left.
    struct Case { const char *S; const char *Item; const char *Rest; };
    const Case cases[] = {
        {"\"a,b\",c", "a,b", "c"},
        {"\"a\"\"b\",c", "a\"b", "c"},       // doubled quote inside
        {"\"\",x", "", "x"},                 // empty pair
        {"\",x", "\",x", ""},               // never closed: as written
        {"\"", "", ""},
        {"  plain , next", "plain ", " next"},
        {"\"a\" ,b", "a", "b"},              // blanks behind the closing quote
        {"\"a\"tail,b", "a", "b"},           // text behind the closing quote is dropped
        {"\"open,b", "\"open,b", ""},        // no closing quote: as written
        {"", "", ""},
    };
    for (const Case &c : cases) {
        QString S = c.S;
        EXPECT_EQ(CutNextQuotedItem(S, Comma, Quote).toStdString(), c.Item) << c.S;
        EXPECT_EQ(S.toStdString(), c.Rest) << c.S;
    }

    // Starting from -1 shows that ItemsToLines sets Count itself instead of adding to it.
    int Count = -1;
    // The comma inside the quotes does not split, so there are three items. They are joined by CR
    // LF, without one at the end.
    EXPECT_EQ(ItemsToLines("a, \"b,c\" ,d", Comma, Quote, Count), "a\r\nb,c\r\nd");
    EXPECT_EQ(Count, 3);
    EXPECT_EQ(ItemsToLines(",b", Comma, Quote, Count), "\r\nb");
    EXPECT_EQ(Count, 1);  // an empty first item is not counted
    EXPECT_EQ(ItemsToLines("", Comma, Quote, Count), "");
    EXPECT_EQ(Count, 0);
    EXPECT_EQ(CommaTextToLines("x,\"y z\""), "x\r\ny z");
}

TEST_F(StringUtilsTest, QuotingAndEnclosedTexts)
{
    // Once a text needs quotes, the quotes inside it are doubled, which is the form
    // CutNextQuotedItem reads back.
    ExpectAll({
        {"blank", QuoteIfBlank("a b"), "\"a b\""},
        {"no blank", QuoteIfBlank("ab"), "ab"},
        {"empty", QuoteIfBlank(""), ""},
        {"inner quotes doubled", QuoteIfContains("a \"b\"", " "), "\"a \"\"b\"\"\""},
        {"empty Chars quotes always", QuoteIfContains("ab", ""), "\"ab\""},
        {"other chars", QuoteIfContains("a;b", ",;"), "\"a;b\""},
    });

    // Pos is both the start of the search and, after a hit, the position just behind the closing
    // delimiter, so repeated calls walk through the text. In "x%TEMP%y%A%" the first pair covers 2
    // to 7, which leaves Pos at 8; the next call finds "%A%" at 9 to 11 and leaves 12. Starting at
    // 3, inside the first pair, the closing "%" is taken for an opening one without a partner.
    // Without a hit Pos stays as it was, even if out of range.
    struct Case { const char *S; int Pos; const char *Found; int PosAfter; };
    const Case cases[] = {
        {"x%TEMP%y", 1, "%TEMP%", 8},
        {"x%TEMP%y%A%", 8, "%A%", 12},
        {"x%TEMP%y", 3, "", 3},         // no closing delimiter: nothing, Pos kept
        {"%TEMP", 1, "", 1},
        {"%%", 1, "%%", 3},
        {"%a%", -5, "%a%", 4},
        {"%a%", 99, "", 99},
        {"", 1, "", 1},
    };
    for (const Case &c : cases) {
        int Pos = c.Pos;
        const QString Found = GetNextEnclosed(c.S, QLatin1Char('%'), Pos);
        EXPECT_EQ(Found.toStdString(), c.Found) << c.S;
        EXPECT_EQ(Pos, c.PosAfter) << c.S;
    }
}

// The variables belong to the whole process, so they are set before each of these tests and
// removed after it.
class ExpandEnvVarsTest : public StringUtilsTest
{
protected:
    void SetUp() override
    {
        StringUtilsTest::SetUp();
        qputenv("VX_TEST_HOME", "/home/u");
        // The value looks like a reference itself, to show whether inserted text is expanded a
        // second time.
        qputenv("VX_TEST_PCT", "%VX_TEST_HOME%");
        // A variable that is set but empty is treated like an undefined one.
        qputenv("VX_TEST_EMPTY", "");
    }
    void TearDown() override
    {
        // Tests that run later in the same process must not see these values. Clean-up goes in the
        // reverse order of SetUp, with the base class last.
        qunsetenv("VX_TEST_HOME");
        qunsetenv("VX_TEST_PCT");
        qunsetenv("VX_TEST_EMPTY");
        StringUtilsTest::TearDown();
    }
};

TEST_F(ExpandEnvVarsTest, ReplacesSetVariablesOnly)
{
    // Lookup and replacement treat case differently. "%vx_test_home%" alone is not found and
    // stays, but next to "%VX_TEST_HOME%" it is replaced along with it. With VX_TEST_PCT, the
    // inserted "%VX_TEST_HOME%" must stay although the same reference later in the text is
    // replaced. In the NUL row, a name cut at the NUL would wrongly find VX_TEST_HOME.
    ExpectAll({
        {"set", ExpandEnvVars("%VX_TEST_HOME%/x"), "/home/u/x"},
        {"every occurrence, ignoring case",
         ExpandEnvVars("%VX_TEST_HOME%:%vx_test_home%"), "/home/u:/home/u"},
        {"lookup is case-sensitive", ExpandEnvVars("%vx_test_home%"), "%vx_test_home%"},
        {"undefined stays", ExpandEnvVars("%UNDEFINED_VX%\\x"), "%UNDEFINED_VX%\\x"},
        {"empty value stays", ExpandEnvVars("%VX_TEST_EMPTY%"), "%VX_TEST_EMPTY%"},
        {"value not expanded again", ExpandEnvVars("%VX_TEST_PCT% %VX_TEST_HOME%"),
         "%VX_TEST_HOME% /home/u"},
        {"unclosed", ExpandEnvVars("50% of %VX_TEST_HOME"), "50% of %VX_TEST_HOME"},
        {"empty name", ExpandEnvVars("%%"), "%%"},
        {"neighbours", ExpandEnvVars("%VX_TEST_HOME%%VX_TEST_HOME%"), "/home/u/home/u"},
        {"embedded NUL is no shorter name",
         ExpandEnvVars(QString("%VX_TEST_HOME") + QChar(0) + "x%"),
         QString("%VX_TEST_HOME") + QChar(0) + "x%"},
    });
}

TEST_F(StringUtilsTest, CommaTexts)
{
    // Sorting by character code would put "C" before "a" and "b". Items that differ just in case
    // count as duplicates, so "b,a,B,a" shrinks to two. Items with a blank or comma get their
    // quotes back, since either would split them on the next reading. A single empty item is
    // written as a pair of quotes, which keeps it apart from an empty list.
    ExpectAll({
        {"sorted, case ignored", SortCommaText("b,C,a"), "a,b,C"},
        {"duplicates dropped", SortCommaText("b,a,B,a"), "a,b"},
        {"quoted items", SortCommaText("\"z y\",\"a,b\""), "\"a,b\",\"z y\""},
        {"blank separates", SortCommaText("b a"), "a,b"},
        {"empty", SortCommaText(""), ""},
        {"one empty item", JoinCommaText({""}), "\"\""},
    });
    // The comma at the end opens one more item, so the list ends with an empty text.
    EXPECT_EQ(SplitCommaText("a, \"b \"\"c\"\"\" ,"), QStringList({"a", "b \"c\"", ""}));
}

// The comparison below reads Key; Tag makes the element larger than an int, so whole elements must
// be moved by their given size.
struct Pair
{
    int Key;
    int Tag;
};

TEST_F(StringUtilsTest, QuickSortArraySortsRawElements)
{
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    QRandomGenerator Rng(42);
    // The small sizes cover an empty array, a single element and the first cases with something to
    // swap. Values run from 0 to 49, so 1000 elements are bound to contain duplicates.
    for (int n : {0, 1, 2, 3, 10, 1000}) {
        std::vector<int> v(n);
        for (int &x : v)
            x = Rng.bounded(50);
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        QuickSortArray<int>(v.data(), n, [](const int &a, const int &b) { return a < b; });
        EXPECT_EQ(v, want) << n;
    }

    // Raw form, descending, elements wider than a machine word.
    std::vector<Pair> p{{3, 0}, {1, 1}, {2, 2}, {5, 3}, {4, 4}};
    // The raw form knows nothing of the type: it gets the element size in bytes and hands Less two
    // untyped pointers. Using ">" as Less sorts in descending order.
    QuickSortArray(p.data(), int(p.size()), sizeof(Pair), [](const void *a, const void *b) {
        return static_cast<const Pair *>(a)->Key > static_cast<const Pair *>(b)->Key;
    });
    std::vector<int> keys;
    for (const Pair &e : p)
        keys.push_back(e.Key);
    EXPECT_EQ(keys, (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST_F(StringUtilsTest, QuickSortArraySurvivesBadInput)
{
    std::vector<int> v(200);
    // Each of the seven values occurs 28 or 29 times, so Less is often asked about equal elements.
    for (int i = 0; i < 200; ++i)
        v[i] = i % 7;
    // Taken before sorting, to compare the contents afterwards.
    const std::vector<int> before = v;
    // A Less that is not an ordering must not run off the array (ASan checks)
    // and must end.
    QuickSortArray<int>(v.data(), int(v.size()), [](const int &, const int &) { return true; });
    // For equal elements "<=" is true both ways round. A scan that counts on Less turning false at
    // an equal element would run on past it.
    QuickSortArray<int>(v.data(), int(v.size()), [](const int &a, const int &b) { return a <= b; });
    // The order after such a Less means nothing, so both arrays are sorted properly and compared:
    // no element may be lost or doubled.
    std::vector<int> a = v, b = before;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);  // still a permutation

    // Each of these calls has one unusable argument: a negative count, no array, an element size
    // of 0 and no Less. Returning from them is all that is asked.
    QuickSortArray(v.data(), -5, sizeof(int), [](const void *, const void *) { return true; });
    QuickSortArray(nullptr, 10, sizeof(int), [](const void *, const void *) { return true; });
    QuickSortArray(v.data(), 10, 0, [](const void *, const void *) { return true; });
    QuickSortArray(v.data(), 10, sizeof(int), nullptr);

    // Sorted and reversed large inputs stay within a shallow recursion.
    std::vector<int> big(200000);
    // Fills the array from 200000 down to 1.
    for (int i = 0; i < int(big.size()); ++i)
        big[i] = int(big.size()) - i;
    // Recursion that shrinks the range by one element per level would go 200000 levels deep here
    // and could exhaust the stack.
    QuickSortArray<int>(big.data(), int(big.size()), [](const int &x, const int &y) { return x < y; });
    EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
}

// Every function over texts from outside: positions and counts out of range,
// lone separators and quotes. Nothing may crash (ASan/UBSan watch).
TEST_F(StringUtilsTest, OddInputsNeverCrash)
{
    // Among these are a text holding a single NUL, which is not empty, and halves of a surrogate
    // pair at the end and at the start of a text.
    const QString Texts[] = {"", " ", "%", "\"", ",", "-", "--", ":", "\"\"\"", "%%%%", "a%00",
                             QString(QChar(0)), u"\xD800"_s, u"\xDC00x"_s, "$", "0x", "  ,  ,"};
    for (const QString &T : Texts) {
        // The extremes expose unchecked arithmetic: k - 1 overflows at INT_MIN, and k plus a
        // length at INT_MAX. Where k is a length to produce, qMin caps it at 8, so INT_MAX does
        // not ask for two billion characters while negative values still get through.
        for (int k : {INT_MIN, -1, 0, 1, 2, 5, INT_MAX}) {
            (void)TextPosEx(T, T, k);
            (void)FindNonDigit(T, k);
            // GetNextEnclosed may change its position, and the calls after it still need k.
            int Pos = k;
            (void)GetNextEnclosed(T, QLatin1Char('%'), Pos);
            (void)PadRight(T, qMin(k, 8));
            (void)RepeatChar(QLatin1Char('x'), qMin(k, 8));
            (void)FormatCount("", "", T, k, true);
            (void)FormatCountStr("", T, T, k, T, true);
            (void)FormatAmount(T, T, k, true);
        }
        // The cutting functions change their argument, so each kind starts from a fresh copy. D
        // goes through both option functions in turn, prefix first and value second.
        QString A = T, B = T, C = T, D = T;
        (void)CutNextItem(A, Comma);
        (void)CutNextInt(B, Comma, 0);
        (void)CutNextQuotedItem(C, Comma, Quote);
        (void)StripOptionPrefix(D);
        (void)CutOptionValue(D, "x");
        int Count = 0;
        (void)ItemsToLines(T, Comma, Quote, Count);
        (void)SortCommaText(T);
        (void)ExpandEnvVars(T);
        (void)UnescapeChars(T);
        (void)EscapeChars(T, T);
        (void)GroupDigits(T, QLatin1Char(' '), false);
        (void)CountSubStr(T, T);
        (void)ContainsAnyChar(T, T);
        (void)CapitalizeFirst(T);
        (void)ChangeCase(T, tcUpper);
    }
}

TEST_F(StringUtilsTest, FormatCount)
{
    // For large counts with thousands wanted, "%u" in the pattern is swapped for "%.0n" before
    // formatting, which is why the error text for "%d/%u" shows "%d/%.0n". 12345 is grouped, 9999
    // is not. The texts for zero and one are returned as they are, so "1 file %s" keeps its "%s".
    // If the zero text is empty, the general pattern is used and gives "0 files".
    ExpectAll({
        {"thousands", FormatCount("none", "one file", "%u files", 12345, true), "12,345 files"},
        {"no thousands", FormatCount("none", "one file", "%u files", 12345, false), "12345 files"},
        {"below 10000", FormatCount("", "", "%u files", 9999, true), "9999 files"},
        {"one unformatted", FormatCount("", "1 file %s", "%u files", 1, true), "1 file %s"},
        {"zero", FormatCount("no files", "", "%u files", 0, true), "no files"},
        {"zero without Zero", FormatCount("", "", "%u files", 0, true), "0 files"},
        {"%d untouched", FormatCount("", "", "%d/%u", 12345, true), "Format error: %d/%.0n"},
        {"misfit", FormatCount("", "", "%s files", 5, false), "Format error: %s files"},
        {"misfit with thousands", FormatCount("", "", "%s files", 50000, true), "Format error: %s files"},
    });
    // The grouping character follows the global settings, so thousands are now divided by a point.
    SetFormatSettings({QLatin1Char(','), QLatin1Char('.')});
    EXPECT_EQ(FormatCount("", "", "%u files", 1234567, true), "1.234.567 files");
}

TEST_F(StringUtilsTest, FormatCountStrAndAmount)
{
    // In the general pattern the count is the first argument and the text the second, so "%s in
    // %u" is a misfit. The pattern for one gets the text alone: "one file in %s" becomes "one file
    // in /a". The zero text is not formatted at all. FormatAmount uses the singular for 1 and the
    // plural for 0 and -3.
    ExpectAll({
        {"N and Str", FormatCountStr("", "", "%u files in %s", 12345, "/a", true), "12,345 files in /a"},
        {"one with Str", FormatCountStr("", "one file in %s", "%u files", 1, "/a", true), "one file in /a"},
        {"zero unformatted", FormatCountStr("nothing in %s", "", "%u", 0, "/a", true), "nothing in %s"},
        {"plain", FormatCountStr("", "", "%u in %s", 3, "/a", true), "3 in /a"},
        {"misfit", FormatCountStr("", "", "%s in %u", 3, "/a", false), "Format error: %s in %u"},
        {"amount one", FormatAmount("file", "files", 1, true), "1 file"},
        {"amount zero", FormatAmount("file", "files", 0, true), "0 files"},
        {"amount thousands", FormatAmount("file", "files", 12345, true), "12,345 files"},
        {"amount plain", FormatAmount("file", "files", 12345, false), "12345 files"},
        {"amount negative", FormatAmount("file", "files", -3, true), "-3 files"},
    });
}

} // namespace
