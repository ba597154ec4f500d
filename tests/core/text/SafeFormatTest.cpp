/*
 * Checks printf-like formatting through two entry points: Format, which throws EConvertError when
 * pattern and arguments do not fit, and SafeFormat, which returns the pattern behind "Format
 * error: " instead. The larger tests walk tables of Case rows. Expected texts contain decimal and
 * thousands separators, so the tests run on a fixture with fixed settings until one of them passes
 * or installs its own.
 */
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"

#include "tests/support/FixedFormatSettings.h"

#include <gtest/gtest.h>

namespace {

class SafeFormatTest : public vxtest::FixedFormatSettingsTest
{
};

// Expected is null in the table of misfits, where the wanted text is built from the pattern.
struct Case
{
    const char *Pattern;
    FormatArgs Args;
    const char *Expected;
};

TEST_F(SafeFormatTest, FormatsDirectives)
{
    // The C++ type of an argument sets its width: -1 under %u gives 4294967295 as an int, but
    // 18446744073709551615 as a long long. Rounding goes by decimal digits, with halves away from
    // zero: 2.5 gives 3 under %.0f, and 2.675 gives 2.68 although its binary value lies slightly
    // below. An index also moves the position for what follows: after %0:s the next plain %s takes
    // argument 1, hence "b a b".
    const Case cases[] = {
        {"plain text", {}, "plain text"},
        {"100%%", {}, "100%"},
        {"%s and %s", {"a", QStringLiteral("b")}, "a and b"},
        {"%s", {QChar(0x263A)}, "\u263A"},
        {"%d|%5d|%-5d|%.3d|%.3d", {42, 42, 42, 7, -7}, "42|   42|42   |007|-007"},
        {"%d", {-9223372036854775807LL - 1}, "-9223372036854775808"},
        {"%u", {-1}, "4294967295"},
        {"%u", {-1LL}, "18446744073709551615"},
        {"%x|%.8x|%X", {255, 0x1128, 0xabcu}, "FF|00001128|ABC"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%.8x", {0x80070002u}, "80070002"},
        {"%f|%.0f|%.1f", {2.5, 2.5, -0.04}, "2.50|3|0.0"},
        {"%.2f", {2.675}, "2.68"},
        {"%.2f", {999.999}, "1000.00"},
        {"%n|%.0n", {1234567.891, 12345.0}, "1,234,567.89|12,345"},
        {"%.0n", {999.0}, "999"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%.3e", {-0.000123}, "-1.23E-004"},
        {"%g|%g|%g", {0.5, 1e20, 100.0}, "0.5|1E20|100"},
        {"%1:s %0:s %s", {"a", "b", "c"}, "b a b"},
        {"%*d|%-*s|", {4, 7, 3, "x"}, "   7|x  |"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%S %D", {"up", 1}, "up 1"},
        {"%f", {std::numeric_limits<double>::infinity()}, "INF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.Pattern), c.Args).toStdString(), c.Expected) << c.Pattern;
}

TEST_F(SafeFormatTest, PatternThatDoesNotFitGivesFormatError)
{
    const Case cases[] = {
        {"%d files", {"x"}, nullptr},     // string for an integer
        {"%s", {}, nullptr},              // too few arguments
        {"%f", {1}, nullptr},             // integer for a float
        {"%s", {1.5}, nullptr},           // float for a string
        {"%d", {2.0}, nullptr},
        {"%x", {"ff"}, nullptr},
        {"50%", {}, nullptr},             // directive cut off
        {"%z", {1}, nullptr},             // unknown type
        {"%5", {1}, nullptr},
        {"%3:s", {"a"}, nullptr},         // index behind the arguments
        {"%*d", {"x", 1}, nullptr},       // width from a non-integer
        {"%p", {1}, nullptr},
    };
    for (const Case &c : cases) {
        QString pattern = QString::fromUtf8(c.Pattern);
        EXPECT_EQ(SafeFormat(pattern, c.Args), QStringLiteral("Format error: ") + pattern) << c.Pattern;
        // The same misfit must surface as an exception here, because Format has no error text to
        // return.
        EXPECT_THROW(Format(pattern, c.Args), EConvertError) << c.Pattern;
    }
}

TEST_F(SafeFormatTest, ExtraArgumentsAreIgnored)
{
    EXPECT_EQ(SafeFormat("%s", {"a", 1, 2.0}), "a");
    EXPECT_EQ(SafeFormat("no directive"), "no directive");
}

TEST_F(SafeFormatTest, UsesTheGivenSeparators)
{
    // The decimal separator comes first, then the one for thousands.
    TFormatSettings german{QLatin1Char(','), QLatin1Char('.')};
    EXPECT_EQ(SafeFormat("%n", {1234.5}, german), "1.234,50");
    EXPECT_EQ(SafeFormat("%.1f", {0.25}, german), "0,3");
    // From here on, calls without a settings argument use these separators too.
    SetFormatSettings(german);
    EXPECT_EQ(SafeFormat("%.0n files", {12345.0}), "12.345 files");
}

TEST_F(SafeFormatTest, HugeWidthIsRefusedNotAllocated)
{
    // Honouring this width would need a text of almost a billion characters.
    EXPECT_EQ(SafeFormat("%999999999d", {1}), "Format error: %999999999d");
}

} // namespace
