/*
 * Checks the texts shown for a task: its log level, its result, folder errors and the copy action.
 * Each test passes codes or flags to one lookup function and compares whole strings, so a changed
 * blank or bracket already fails. The tests share no state and may run in any order. Folder error
 * and copy action texts are patterns whose %s marks are still unfilled here.
 */
#include "core/VxUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(VxTaskTexts, LogModeTexts)
{
    // The two lowest bits choose the level, higher ones the letters. For 57 = 32 + 16 + 8 + 1 the
    // level is 1, "Short", and the bits 8, 16 and 32 add no letters.
    const struct {
        int Mode;
        const char *Text;
    } cases[] = {
        {0, "Off"},
        {0x04 | 0x80 | 0x40, "Off"}, // no letters without a level
        {1, "Short"},
        {2, "Long"},
        {3, "Verbose"},
        {2 | 0x04 | 0x80, "Long (SE)"},
        {1 | 0x04 | 0x40, "Short (WP)"},
        {3 | 0x04, "Verbose"},
        {3 | 0x04 | 0x80 | 0x40, "Verbose (EP)"},
        {1 | 0x80 | 0x40 | 0x100 | 0x200, "Short (EP)"},
        {57, "Short"}, // the program's default: short, with the verify, restore and cleanup bits
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetLogModeText(c.Mode), QString::fromUtf8(c.Text)) << c.Mode;
    // Of the levels tried here only 3 gets the arrow.
    EXPECT_EQ(GetLogIndent(3), QStringLiteral("     -> "));
    EXPECT_EQ(GetLogIndent(2), QStringLiteral("      "));
    EXPECT_EQ(GetLogIndent(0), QStringLiteral("      "));
}

TEST(VxTaskTexts, ResultTexts)
{
    // The index is the status, so the order matters and the loop below has to end at the last
    // entry, 7.
    const char *const texts[] = {
        "Unexpected error!",
        "Task not found!",
        "Destination path not found!",
        "Source directory not found!",
        "Errors during backup!",
        "The backup was aborted by the user or due to an error!",
        "Invalid task configuration!",
        "Unexpected error!",
    };
    for (int status = 0; status <= 7; ++status)
        EXPECT_EQ(GetTaskResultText(status), QString::fromUtf8(texts[status])) << status;
    // Values outside the table fall back to the text of 0 and 7.
    EXPECT_EQ(GetTaskResultText(-1), QStringLiteral("Unexpected error!"));
    EXPECT_EQ(GetTaskResultText(104), QStringLiteral("Unexpected error!"));
}

TEST(VxTaskTexts, FolderErrorPatterns)
{
    EXPECT_EQ(GetDirErrorText(2), QStringLiteral("Directory \"%s\" not found!"));
    EXPECT_EQ(GetDirErrorText(3), QStringLiteral("Directory \"%s\" not found!"));
    EXPECT_EQ(GetDirErrorText(5), QStringLiteral("Error accessing directory: \"%s\""));
    // Zero is not treated as success; it gets the same text as 5.
    EXPECT_EQ(GetDirErrorText(0), QStringLiteral("Error accessing directory: \"%s\""));
}

TEST(VxTaskTexts, CopyActionTexts)
{
    // All eight combinations of the three flags; a restore with neither compression nor encryption
    // still reads "Copying".
    const struct {
        bool Restore, Compressed, Encrypted;
        const char *Action;
    } cases[] = {
        {false, false, false, "Copying"},
        {false, true, false, "Compressing"},
        {false, false, true, "Encrypting"},
        {false, true, true, "Compressing and encrypting"},
        {true, false, false, "Copying"},
        {true, true, false, "Uncompressing"},
        {true, false, true, "Decrypting"},
        {true, true, true, "Uncompressing and decrypting"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetCopyActionText(c.Restore, c.Compressed, c.Encrypted),
                  QString::fromUtf8(c.Action) + QStringLiteral(" of \"%s\" (%s) to \"%s\""))
            << c.Action;
}

} // namespace
