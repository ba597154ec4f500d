/*
 * Pins the exact display strings for ordinals, file counts and extensions, and the key mode
 * derived from a password, with the file counts run under fixed format settings because their text
 * holds a thousands separator.
 */
#include "core/VxUtils.h"

#include "tests/support/FixedFormatSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(VxDisplayTexts, Ordinals)
{
    // The trailing blank belongs to each text, and zero gives a word instead of a number.
    const struct {
        int N;
        const char *Text;
    } cases[] = {{0, "no "}, {1, "1st "}, {2, "2nd "}, {3, "3rd "}, {4, "4th "},
                 {11, "11th "}, {12, "12th "}, {13, "13th "}, {21, "21th "}, {102, "102th "}};
    for (const auto &c : cases)
        EXPECT_EQ(OrdinalStr(c.N), QString::fromUtf8(c.Text)) << c.N;
}

class VxFileCountText : public vxtest::FixedFormatSettingsTest
{
};

TEST_F(VxFileCountText, CountsWithAndWithoutBrackets)
{
    EXPECT_EQ(FileCountText(0, false), QStringLiteral("No files"));
    EXPECT_EQ(FileCountText(1, false), QStringLiteral("1 file"));
    // Grouping does not begin at one thousand: 9999 stays as it is, while 12345 gets its comma.
    EXPECT_EQ(FileCountText(9999, false), QStringLiteral("9999 files"));
    EXPECT_EQ(FileCountText(12345, false), QStringLiteral("12,345 files"));
    EXPECT_EQ(FileCountText(0, true), QStringLiteral(" (No files)"));
    EXPECT_EQ(FileCountText(2, true), QStringLiteral(" (2 files)"));
}

TEST(VxDisplayTexts, ExtensionsAndKeyModes)
{
    EXPECT_EQ(NormalizeExtension(QString()), QStringLiteral("<ohne>"));
    EXPECT_EQ(NormalizeExtension(QStringLiteral(".")), QStringLiteral("<ohne>"));
    // One leading dot goes and the case is kept, so "..x" still has a dot; if nothing remains, the
    // placeholder is returned.
    EXPECT_EQ(NormalizeExtension(QStringLiteral(".DOCX")), QStringLiteral("DOCX"));
    EXPECT_EQ(NormalizeExtension(QStringLiteral("txt")), QStringLiteral("txt"));
    EXPECT_EQ(NormalizeExtension(QStringLiteral("..x")), QStringLiteral(".x"));

    EXPECT_EQ(GetKeyModeFromPassword(QString()), 0);
    EXPECT_EQ(GetKeyModeFromPassword(QStringLiteral("x")), 1);
    // The mode changes between 15 and 16 characters.
    EXPECT_EQ(GetKeyModeFromPassword(QString(15, QLatin1Char('p'))), 1);
    EXPECT_EQ(GetKeyModeFromPassword(QString(16, QLatin1Char('p'))), 3);
}

} // namespace
