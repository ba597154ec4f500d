/*
 * Checks the number formatting and parsing helpers: padding and digit groups, hex, octal and
 * binary texts, floating-point styles, engineering and prefix notation, and byte sizes. Most tests
 * run a table of inputs against exact texts, which count on "." as the decimal separator and ","
 * between thousands. The Try parsers are started with a marker value in the result, because a
 * refused text must leave 0 there. Edge rows cover the ends of the 64-bit range, rounding ties,
 * NaN and infinity.
 */
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/MathUtils.h"
#include "core/text/NumberUtils.h"

#include "tests/support/FixedFormatSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Its positive counterpart does not fit into 64 bits, so code that negates a value before printing
// it would fail on this one.
constexpr qint64 Int64Min = std::numeric_limits<qint64>::min();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Reads the literals as UTF-8, which matters for the micro sign in the prefix tests.
QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

class NumberUtilsTest : public vxtest::FixedFormatSettingsTest
{
};

TEST_F(NumberUtilsTest, IntegerWidthsAndZeros)
{
    struct Case
    {
        int Width;
        qint64 Value;
        const char *Expected;
    };
    // A negative width asks for thousands separators. Padding comes first: 1234 at -7 becomes
    // three blanks and 1234, and the separators are then counted from the right, so one falls
    // among the blanks and the text grows to nine characters.
    const Case formatInt[] = {
        {0, 42, "42"},           {5, 42, "   42"},          {2, 12345, "12345"},
        {0, Int64Min, "-9223372036854775808"},              {-4, 1234, "1,234"},
        {-8, -1234567, "-1,234,567"}, {-7, 1234, " ,  1,234"}, // the separator may land in the padding
    };
    for (const Case &c : formatInt)
        EXPECT_EQ(FormatInt(c.Width, c.Value), S(c.Expected)) << c.Width << " " << c.Value;

    // The width counts digits without the sign, so -7 at width 3 is "-007". A longer number is not
    // cut, and a negative width adds nothing.
    const Case zero[] = {{3, 7, "007"}, {3, -7, "-007"}, {0, 5, "5"}, {2, 123, "123"}, {-2, 5, "5"}};
    for (const Case &c : zero)
        EXPECT_EQ(IntToStrZero(c.Width, c.Value), S(c.Expected)) << c.Width << " " << c.Value;

    EXPECT_EQ(PadLeftChar("7", '0', 3), S("007"));
    EXPECT_EQ(PadLeftChar("1234", '0', 2), S("1234"));
}

TEST_F(NumberUtilsTest, GroupedDigits)
{
    // Groups are counted from the right: seven characters in fours split into three and four, and
    // eight get no separator in front. Size 0 means no grouping.
    EXPECT_EQ(InsertGroupSeparators("ABCDEFG", 4, ' '), S("ABC DEFG"));
    EXPECT_EQ(InsertGroupSeparators("ABCDEFGH", 4, '.'), S("ABCD.EFGH"));
    EXPECT_EQ(InsertGroupSeparators("ABC", 0, ' '), S("ABC"));

    // Zeros are filled in before grouping: ABCDEF becomes 00ABCDEF and then "00AB CDEF". A width
    // of 1000 is limited to 64 digits.
    EXPECT_EQ(IntToHexGrouped(0xABCDEF, 8, 4), S("00AB CDEF"));
    EXPECT_EQ(IntToHexGrouped(255, 0, 0), S("FF"));
    EXPECT_EQ(IntToOctGrouped(8, 4, 3), S("0 010"));
    EXPECT_EQ(IntToBinGrouped(5, 8, 4), S("0000 0101"));
    EXPECT_EQ(IntToBinGrouped(0xFFFFFFFF, 0, 8), S("11111111 11111111 11111111 11111111"));
    EXPECT_EQ(IntToBinGrouped(1, 1000, 0).size(), 64);

    EXPECT_EQ(IntToDecGrouped(0, 3, false, 1234567), S("1 234 567"));
    EXPECT_EQ(IntToDecGrouped(0, 3, false, -123456), S("-123 456")); // no blank behind the sign
    // The width counts digits, not separators: width 8 gives four blanks, four digits and one
    // separator on top. With zero filling, the sign is extra as well.
    EXPECT_EQ(IntToDecGrouped(8, 3, false, 1234), S("    1 234"));
    EXPECT_EQ(IntToDecGrouped(6, 3, true, -1234), S("-001 234"));
}

struct ParseCase
{
    const char *Text;
    bool Ok;
    qint64 Value;
};

// Runs one of the Try parsers over its table. The marker 12345 shows whether a refused text really
// sets the result to 0.
void CheckParse(bool (*Parse)(const QString &, qint64 &), const std::initializer_list<ParseCase> &Cases)
{
    for (const ParseCase &c : Cases) {
        qint64 v = 12345;
        EXPECT_EQ(Parse(S(c.Text), v), c.Ok) << c.Text;
        EXPECT_EQ(v, c.Ok ? c.Value : 0) << c.Text;
    }
}

TEST_F(NumberUtilsTest, ParsesRadixTexts)
{
    // Up to 16 significant digits are read as a bit pattern, so sixteen F are -1, while a 17th is
    // refused; leading zeros do not count. At least one digit is needed, and blanks between digits
    // are skipped.
    CheckParse(TryHexStrToInt64, {
        {"-ff", true, -255},          {"$ 1F 00", true, 7936},       {"ff", true, 255},
        {"- ff", true, -255},         {"$", false, 0},               {"", false, 0},
        {"-", false, 0},              {"fg", false, 0},              {"0x10", false, 0},
        {"$$1", false, 0},            {"FFFFFFFFFFFFFFFF", true, -1}, {"10000000000000000", false, 0},
        {"00000000000000000001", true, 1}, {"-8000000000000000", true, Int64Min},
    });
    // Unlike the hex parser, this one wraps on overflow and takes a bare "%" or "-" as 0. The sign
    // has to stand before the prefix, so "%-1" is refused.
    CheckParse(TryOctStrToInt64, {
        {"17", true, 15},      {"-%17", true, -15}, {"%", true, 0},    {"-", true, 0},
        {"", false, 0},        {"8", false, 0},     {"1 777", true, 1023}, {"%-1", false, 0},
        {"2000000000000000000000", true, 0}, // 2^64 wraps to 0
        {"1777777777777777777777", true, -1},
    });
    CheckParse(TryBinStrToInt64, {
        {"!1010", true, 10}, {"-1", true, -1}, {"12", false, 0}, {"!", true, 0}, {"1 0", true, 2},
        {"11111111111111111111111111111111111111111111111111111111111111111", true, -1}, // 65 ones wrap
    });
}

TEST_F(NumberUtilsTest, RaisingParsersNameTheText)
{
    EXPECT_EQ(HexStrToInt64("$7f"), 127);
    EXPECT_EQ(OctStrToInt64("%10"), 8);
    EXPECT_EQ(BinStrToInt64("!10"), 2);
    const struct
    {
        qint64 (*Parse)(const QString &);
        const char *Expected;
    } cases[] = {
        {HexStrToInt64, "x1 is not a valid hex value"},
        {OctStrToInt64, "x1 is not a valid octal value"},
        {BinStrToInt64, "x1 is not a valid binary value"},
    };
    for (const auto &c : cases) {
        // The exception is caught by hand because its message is compared too. ADD_FAILURE reports
        // a parser that returns normally, and the loop goes on with the next one.
        try {
            c.Parse("x1");
            ADD_FAILURE() << c.Expected;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), S(c.Expected));
        }
    }
}

struct FloatCase
{
    int Digits;
    double Value;
    const char *Expected;
};

TEST_F(NumberUtilsTest, FloatToStrFInEveryStyle)
{
    struct Case
    {
        TFloatFormat Format;
        int Precision, Digits;
        double Value;
        const char *Expected;
    };
    // For ffFixed the precision limits the significant digits: 12345 does not fit into 3 and
    // switches to "1.23E4". For ffExponent the last number is the least count of exponent digits,
    // so 2 gives "E+03". A negative value that rounds to zero loses its sign, as -0.001 does.
    const Case cases[] = {
        {ffFixed, 10, 2, 1234.5, "1234.50"},      {ffFixed, 10, 0, 2.5, "2"},
        {ffFixed, 10, 2, -0.001, "0.00"},          {ffFixed, 3, 2, 12345, "1.23E4"},
        {ffNumber, 10, 2, 1234567.891, "1,234,567.89"}, {ffNumber, 10, 1, -1234, "-1,234.0"},
        {ffNumber, 10, 0, 999, "999"},
        {ffGeneral, 15, 0, 1234.5, "1234.5"},      {ffGeneral, 15, 0, 0.1, "0.1"},
        {ffGeneral, 4, 0, 12345, "1.234E4"} /* ties to even */,       {ffGeneral, 15, 0, 0.000001, "1E-6"},
        {ffGeneral, 15, 2, 1e20, "1E20"},          {ffGeneral, 15, 0, 0, "0"},
        {ffGeneral, 3, 0, -2.5, "-2.5"},
        {ffExponent, 4, 2, 1234.5, "1.234E+03"},   {ffExponent, 3, 0, -0.00012, "-1.20E-4"},
        {ffExponent, 2, 4, 0, "0.0E+0000"},
        {ffFixed, 10, 2, NaN, "NAN"},              {ffGeneral, 10, 2, -Inf, "-INF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits, GetFormatSettings()), S(c.Expected))
            << c.Format << " " << c.Value;

    // The decimal separator comes first in the settings and the thousands separator second.
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 10, 2, {QLatin1Char(','), QLatin1Char('.')}), S("1.234,50"));
    EXPECT_TRUE(FloatToStrF(3, ffCurrency, 10, 2, GetFormatSettings()).startsWith(S("3.00")));
}

TEST_F(NumberUtilsTest, FloatToStrEng)
{
    // The exponent is a multiple of three and Digits counts significant digits. 0 drops trailing
    // zeros, 1 gives a whole number without exponent, 20 is cut to eight digits and -3 acts as 2.
    // Rounding may move the exponent: 999.96 to four digits is 1000, written "1.000E3".
    const FloatCase cases[] = {
        {4, 4700, "4.700E3"},      {0, 4700, "4.7E3"},       {4, 0.5, "0.5000"},
        {4, 0, "0.0000"},          {0, 0, "0"},              {0, 2000, "2E3"},
        {4, 0.25, "0.2500"},       {3, -0.0000125, "-12.5E-6"}, {2, 456, "460"},
        {1, 4700.5, "4700"},       {1, 4701.5, "4702"},      {1, -0.4, "0"},
        {2, 0.125, "0.12"},        {2, 0.375, "0.38"}, // ties to even
        {8, 9.99995, "9.9999500"}, {4, 0.99998, "1.000"},    {4, 999.96, "1.000E3"}, // rounding carries
        {20, 1, "1.0000000"},      {-3, 1, "1.0"},
        {4, 1e15, "1000E12"},      {4, 2e15, "2.000E15"},    {4, 1e300, "1.000E300"},
        {4, 9e-16, "0.9000E-15"},  {4, 4.9406564584124654e-324, "4.941E-324"},
        {4, NaN, "NAN"},           {0, -Inf, "-INF"},        {1, Inf, "INF"},
    };
    for (const FloatCase &c : cases)
        EXPECT_EQ(FloatToStrEng(c.Digits, QChar(), c.Value), S(c.Expected)) << c.Digits << " " << c.Value;

    // A null QChar means the separator of the format settings, and a given one overrides it. The
    // settings are changed after this check to show the first case.
    EXPECT_EQ(FloatToStrEng(4, ',', 4700), S("4,700E3"));
    SetFormatSettings({QLatin1Char(','), QLatin1Char('.')});
    EXPECT_EQ(FloatToStrEng(0, QChar(), 1500), S("1,5E3"));
}

TEST_F(NumberUtilsTest, FloatToStrPrefix)
{
    // A prefix letter takes the place of the exponent. Above the range of "T" the exponent form
    // returns, so 2e16 is "20.0E15". Without a prefix the blank is left out as well, as in "12.0".
    const FloatCase cases[] = {
        {3, 0.0000125, "12.5 \u00B5"}, {3, 4700, "4.70 k"},   {0, 4700, "4.7 k"},
        {1, 4700, "4700"},            {3, 12, "12.0"},       {3, 1e15, "1000 T"},
        {3, 2e16, "20.0E15"},         {3, 9e-16, "0.900 f"}, {3, -3.3e-7, "-0.330 \u00B5"},
        {4, 1.5e-3, "1.500 m"},       {4, 2.2e6, "2.200 M"}, {3, NaN, "NAN"},
    };
    for (const FloatCase &c : cases)
        EXPECT_EQ(FloatToStrPrefix(c.Digits, " ", QChar(), c.Value), S(c.Expected)) << c.Digits << " " << c.Value;
    EXPECT_EQ(FloatToStrPrefix(3, "", ',', 4700), S("4,70k"));
}

TEST_F(NumberUtilsTest, TryStrToPrefixedFloat)
{
    // Case matters here: "M" is a million and "m" a thousandth. The micro sign U+00B5 is accepted
    // but the Greek letter U+03BC is not. "1e308 T" is refused because multiplying by 1e12 leaves
    // the range of a double.
    const struct
    {
        const char *Text;
        bool Ok;
        double Value;
    } cases[] = {
        {"4.7k", true, 4700},      {"4.7 k", true, 4700},     {" 12 \u00B5 ", true, 0.000012},
        {"4.7 x", false, 0},       {"", true, 0},             {"   ", true, 0},
        {"1.5", true, 1.5},        {"3 M", true, 3e6},        {"3 m", true, 0.003},
        {"-2.5 n", true, -2.5e-9}, {"+.5", true, 0.5},        {"1e3", true, 1000},
        {"2.00E15", true, 2e15},   {"k", false, 0},           {"4,7 k", false, 0},
        {"1e", false, 0},          {"--1", false, 0},         {"1.2.3", false, 0},
        {"4.7\u03BC", false, 0},   {"1e308 T", false, 0},     {"1e999", false, 0},
        {"nan", false, 0},         {"inf", false, 0},         {"1 000", false, 0},
    };
    for (const auto &c : cases) {
        double v = 99;
        EXPECT_EQ(TryStrToPrefixedFloat(S(c.Text), v), c.Ok) << c.Text;
        EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
    double v = 0;
    EXPECT_TRUE(TryStrToPrefixedFloat("4,7 k", v, ','));
    EXPECT_DOUBLE_EQ(v, 4700);

    // What FloatToStrPrefix writes reads back.
    for (double x : {4700.0, 0.0000125, 2e16, 9e-16, -3.3e-7, 123.456, 7.77e-14}) {
        // Eight digits are written, so the value read back may be off by rounding; the tolerance
        // is relative because the values span more than thirty powers of ten.
        ASSERT_TRUE(TryStrToPrefixedFloat(FloatToStrPrefix(8, " ", QChar(), x), v)) << x;
        EXPECT_NEAR(v, x, std::fabs(x) * 1e-7) << x;
    }
}

TEST_F(NumberUtilsTest, FormatByteSize)
{
    // Binary sizes have two decimals, decimal ones three significant digits. TrimZeros turns "1.00
    // KiB" into "1 KiB" but leaves the zero of "1.50 GiB".
    const struct
    {
        bool Decimal, TrimZeros;
        qint64 Size;
        const char *Expected;
    } cases[] = {
        {false, false, 1023, "1023 B"},         {false, false, 1024, "1.00 KiB"},
        {false, true, 1024, "1 KiB"},           {false, false, 1610612736, "1.50 GiB"},
        {false, true, 1610612736, "1.50 GiB"},  {false, false, 1536, "1.50 KiB"},
        {false, false, -5, "-5 B"},             {true, false, 999, "999 B"},
        {true, false, 15000, "15.0 kB"},        {true, true, 15060, "15 kB"},
        {true, true, 2000000000, "2 GB"},       {true, false, 123456789, "123 MB"},
        {false, false, 5000000000000, "4656.61 GiB"}, // no unit above giga
        {false, false, std::numeric_limits<qint64>::max(), "8589934592.00 GiB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatByteSize(c.Decimal, c.TrimZeros, QChar(), c.Size), S(c.Expected)) << c.Size;
    EXPECT_EQ(FormatByteSize(false, false, ',', 1536), S("1,50 KiB"));
}

TEST_F(NumberUtilsTest, TryStrToByteSize)
{
    // A unit without "i" is decimal, so "2M" is 2000000 and "2 mib" 2097152; case is ignored.
    // Halves of a byte round to even: both 1.5 and 2.5 give 2. -8388608 TiB is exactly -2^63 and
    // still fits, while 9000000 TiB is about 9.9e18 and does not.
    const ParseCase cases[] = {
        {"1.5 KiB", true, 1536},   {"2M", true, 2000000},      {"2 mib", true, 2097152},
        {"1T", true, 1000000000000}, {"10 X", false, 0},       {"5.", false, 0},
        {"-5", true, -5},          {"", true, 0},              {"B", false, 0},
        {"100", true, 100},        {"1 kb", true, 1000},       {"1,5 K", false, 0},
        {"5 K B", true, 5000},     {"5 \u00FF", false, 0},     {"0.5", true, 0},
        {"1.5", true, 2},          {"2.5", true, 2},           {"1e30", false, 0},
        {"8000000 TiB", true, 8796093022208000000}, {"9000000 TiB", false, 0},
        {"-8388608 TiB", true, Int64Min}, {"K", false, 0},
    };
    for (const ParseCase &c : cases) {
        qint64 v = 12345;
        EXPECT_EQ(TryStrToByteSize(S(c.Text), v), c.Ok) << c.Text;
        EXPECT_EQ(v, c.Ok ? c.Value : 0) << c.Text;
    }
    qint64 v = 0;
    // The same comma was refused in the table, where no separator is given.
    EXPECT_TRUE(TryStrToByteSize("1,5 KiB", v, ','));
    EXPECT_EQ(v, 1536);
}

TEST(MathUtilsTest, Pow2ClampsItsExponent)
{
    EXPECT_EQ(Pow2(0), 1);
    EXPECT_EQ(Pow2(10), 1024);
    EXPECT_EQ(Pow2(62), qint64(1) << 62);
    // The exponent is held between 0 and 63. 2^63 is the sign bit of a qint64 and so reads as the
    // smallest value; 70 is treated as 63 and -1 as 0.
    EXPECT_EQ(Pow2(63), Int64Min);
    EXPECT_EQ(Pow2(70), Pow2(63));
    EXPECT_EQ(Pow2(-1), 1);
}

} // namespace
