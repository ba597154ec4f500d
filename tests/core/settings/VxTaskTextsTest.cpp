/*
 * Checks the wording of the texts that describe a backup task and the program itself. Each test
 * feeds inputs to one or a few text functions and compares the results with literal strings, often
 * row by row from a table. Where a function reads task settings, TaskIni builds them in memory
 * from "Section.Key" pairs, so no task file has to exist. The captions test also changes
 * program-wide variables, so it has to put them back before it ends.
 */
#include "core/settings/VxUtils.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"

#include "tests/support/FixedFormatSettings.h"

#include <gtest/gtest.h>

namespace {

// A task file held in memory only.
TUnicodeIniFile TaskIni(const QList<std::pair<QString, QString>> &Values)
{
    // The empty name names no file; the object holds just what the loop writes into it.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
    for (const auto &kv : Values) {
        // The first dot parts section from key: "Dir000.Source" becomes section "Dir000" and key
        // "Source". Without a dot indexOf gives -1, and both parts would then be the whole string,
        // so a pair needs its dot.
        const qsizetype dot = kv.first.indexOf(QLatin1Char('.'));
        ini.WriteString(kv.first.left(dot), kv.first.mid(dot + 1), kv.second);
    }
    return ini;
}

// Groups the tests whose expected texts hold formatted numbers, such as "1.50 KiB" or "12,345".
// They run on a base fixture instead of a plain TEST because one exact spelling is compared.
class VxTaskDescriptions : public vxtest::FixedFormatSettingsTest
{
};

TEST_F(VxTaskDescriptions, BackupMethods)
{
    // The size shows up in modes 6 and 7 only: 1536 / 1024 gives 1.50 KiB, and 4 * 2^30 bytes give
    // 4.00 GiB. The LL suffix is needed because 4 << 30 does not fit a 32-bit int.
    const struct {
        int Mode;
        std::int64_t Size;
        const char *Text;
    } cases[] = {
        {0, 0, "Separate files - Separate directories for drives"},
        {1, 5000, "Separate files - Full original directory structure"}, // no size for plain files
        {2, 0, "Separate files - One directory without full path"},
        {3, 0, "Separate files - Separated by root directory"},
        {4, 0, "Zip archive(s) - All files into one zip archive"},
        {5, 0, "Zip archive(s) - Separated by root directory"},
        {6, 1536, "Zip archive(s) - Separated by drive and subdirectory (<= 1.50 KiB)"},
        {7, 4LL << 30, "Zip archive(s) - Separated by subdirectory (<= 4.00 GiB)"},
    };
    // The streamed mode names the failing row, and EXPECT lets the remaining rows run.
    for (const auto &c : cases)
        EXPECT_EQ(GetBackupMethodText(c.Mode, c.Size), QString::fromUtf8(c.Text)) << c.Mode;
}

// The list ends with a line of totals. In the fourth case the high half counts 1 * 4294967296 and
// the low half 3221225472, together 7516192768 bytes or 7.00 GiB. The last case compares just the
// first two lines, so the totals of counters at their limits are not pinned; it does require that
// a DirCount of two billion yields only the two sections that exist.
TEST_F(VxTaskDescriptions, SourcesOfATask)
{
    // A missing DirCount counts as no directories.
    EXPECT_EQ(GetTaskSourcesText(TaskIni({})), QStringLiteral("No directory specified!"));
    // DirCount rules over the sections: with 0 even an enabled Dir000 is not looked at.
    EXPECT_EQ(GetTaskSourcesText(TaskIni({{"Global.DirCount", "0"}, {"Dir000.Enabled", "1"}})),
              QStringLiteral("No directory specified!"));
    // Directories exist here but none has Enabled set, so none is listed. This gives a different
    // text from a task without directories.
    EXPECT_EQ(GetTaskSourcesText(TaskIni({{"Global.DirCount", "2"}, {"Dir000.Source", "/a/"}, {"Dir001.Source", "/b/"}})),
              QStringLiteral("  No files"));
    // DirCount 3 covers Dir000 to Dir002. Dir001 is off, so neither its path nor its 100 files
    // count, and Dir003 lies past the end. What remains is one file with 1024 bytes, hence the
    // singular "file" and 1.00 KiB. The closing slash is cut from a path, but "/" must stay, as
    // nothing would be left of it.
    EXPECT_EQ(GetTaskSourcesText(TaskIni({{"Global.DirCount", "3"},
                                          {"Dir000.Enabled", "1"},
                                          {"Dir000.Source", "/home/anna/Documents/"},
                                          {"Dir000.FileCount", "1"},
                                          {"Dir000.ByteCountL", "1024"},
                                          {"Dir001.Enabled", "0"},
                                          {"Dir001.Source", "/srv/skip"},
                                          {"Dir001.FileCount", "100"},
                                          {"Dir002.Enabled", "1"},
                                          {"Dir002.Source", "/"},
                                          {"Dir003.Enabled", "1"},
                                          {"Dir003.Source", "/beyond/DirCount"}})),
              QStringLiteral("  /home/anna/Documents\r\n  /\r\n  1 file totaling 1.00 KiB"));
    // Byte counts are kept as two 32-bit halves; counts get separators.
    EXPECT_EQ(GetTaskSourcesText(TaskIni({{"Global.DirCount", "1"},
                                          {"Dir000.Enabled", "1"},
                                          {"Dir000.Source", "/data"},
                                          {"Dir000.FileCount", "12345"},
                                          {"Dir000.ByteCountH", "1"},
                                          {"Dir000.ByteCountL", "3221225472"}})),
              QStringLiteral("  /data\r\n  12,345 files totaling 7.00 GiB"));
    // A count far beyond the sections, and counters at their limits.
    EXPECT_EQ(GetTaskSourcesText(TaskIni({{"Global.DirCount", "2000000000"},
                                          {"Dir000.Enabled", "1"},
                                          {"Dir000.Source", "/a"},
                                          {"Dir000.FileCount", "2147483647"},
                                          {"Dir000.ByteCountH", "9223372036854775807"},
                                          {"Dir001.Enabled", "1"},
                                          {"Dir001.Source", "/b"},
                                          {"Dir001.FileCount", "2147483647"},
                                          {"Dir001.ByteCountH", "9223372036854775807"}}))
                  .section("\r\n", 0, 1),
              QStringLiteral("  /a\r\n  /b"));
}

TEST(VxTaskTexts, BackupModes)
{
    // With ClearDest 1 the pair UseArch and ArchBit picks the mode, and SyncMode has no say, as
    // the differential row with SyncMode 2 shows. With ClearDest and both others at 0, SyncMode
    // picks the text, and the unlisted value 9 reads as "Off". The fifth row has UseArch and
    // ArchBit set without ClearDest and is an update, not incremental.
    const struct {
        const char *ClearDest, *UseArch, *ArchBit, *SyncMode;
        const char *Text;
    } cases[] = {
        {"1", "0", "0", "0", "Backup mode: Update"},
        {"1", "0", "1", "0", "Backup mode: Full (new)"},
        {"1", "1", "0", "2", "Backup mode: Differential"},
        {"1", "1", "1", "0", "Backup mode: Incremental"},
        {"0", "1", "1", "0", "Backup mode: Update"},
        {"0", "0", "0", "1", "Update/Synchronize - All files"},
        {"0", "0", "0", "2", "Update/Synchronize - Selected files, retain other"},
        {"0", "0", "0", "3", "Update/Synchronize - Selected files, delete other"},
        {"0", "0", "0", "9", "Update/Synchronize - Off"},
    };
    // The table holds strings because the settings object stores text; the function under test
    // does the conversion to numbers.
    for (const auto &c : cases)
        EXPECT_EQ(GetTaskModeText(TaskIni({{"Global.ClearDest", c.ClearDest},
                                           {"Global.UseArch", c.UseArch},
                                           {"Global.ArchBit", c.ArchBit},
                                           {"Global.SyncMode", c.SyncMode}})),
                  QString::fromUtf8(c.Text))
            << c.Text;
    // With no keys at all the defaults lead to an update, not to "Update/Synchronize - Off".
    EXPECT_EQ(GetTaskModeText(TaskIni({})), QStringLiteral("Backup mode: Update"));
}

TEST(VxTaskTexts, CaptionsAndVersion)
{
    // The text functions read these two variables directly, so later tests would see the changed
    // values. The checks between here and the restore are EXPECT, since a failing ASSERT would
    // leave the function and skip it.
    const TFileVersionInfo savedInfo = ProgramInfo;
    const QString savedUser = UserName;
    ProgramInfo.InternalName = QStringLiteral("Voskarex");
    ProgramInfo.Version = QStringLiteral("6.3.1.57");
    UserName = QStringLiteral("anna");
    EXPECT_EQ(MakeCaption(QString(), QString()), QStringLiteral("Voskarex"));
    // The file is shown by its name without the folder. An absent part takes its separator with
    // it, so neither " - " nor empty brackets are left behind.
    EXPECT_EQ(MakeCaption(QStringLiteral("Backup task"), QStringLiteral("/t/daily.buj")),
              QStringLiteral("Voskarex - Backup task [daily.buj]"));
    EXPECT_EQ(MakeCaption(QString(), QStringLiteral("/t/daily.buj")), QStringLiteral("Voskarex [daily.buj]"));
    EXPECT_EQ(UserNameText(), QStringLiteral("User name: anna"));
    // The text brings its own " - ", so it can be appended straight to the program name.
    const QString bits = IsWin64Process ? QStringLiteral(" - 64-bit") : QStringLiteral(" - 32-bit");
    EXPECT_EQ(GetBitnessText(), bits);
    EXPECT_EQ(GetProgVersionText(0), QStringLiteral("Voskarex") + bits);
    EXPECT_EQ(GetProgVersionText(3), QStringLiteral("Voskarex") + bits + QStringLiteral(" (Version 6.3.1)"));
    ProgramInfo = savedInfo;
    UserName = savedUser;
}

TEST(VxTaskTexts, InteractionModes)
{
    // The two questions are independent: iaQuietError answers yes to both, iaDelay and iaNone to
    // neither.
    const struct {
        TInteraction Mode;
        bool Quiet, ErrorPrompt;
    } cases[] = {
        {iaPrompt, false, true},   {iaDelay, false, false},     {iaQuiet, true, false},
        {iaErrorPrompt, false, true}, {iaQuietError, true, true}, {iaNone, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsQuietMode(c.Mode), c.Quiet) << int(c.Mode);
        EXPECT_EQ(IsErrorPromptMode(c.Mode), c.ErrorPrompt) << int(c.Mode);
    }
}

TEST(VxTaskTexts, LogModeTexts)
{
    // The two lowest bits hold the level: 57 is 32 + 16 + 8 + 1, and 57 & 3 is 1, "Short". The
    // letters come from combinations, not from one bit each: 0x04 with 0x80 gives SE, 0x04 with
    // 0x40 gives WP, and all three give EP. 0x04 alone adds nothing, while 0x80, 0x40, 0x100 and
    // 0x200 together give EP even without it.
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
    // Level 3 gets an arrow and is two characters wider than the six blanks of the other levels
    // tried here.
    EXPECT_EQ(GetLogIndent(3), QStringLiteral("     -> "));
    EXPECT_EQ(GetLogIndent(2), QStringLiteral("      "));
    EXPECT_EQ(GetLogIndent(0), QStringLiteral("      "));
}

TEST(VxTaskTexts, ResultTexts)
{
    // The index is the status, so the order of the entries matters. Status 0 has no success text;
    // it reads like an unknown one.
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
    // Values below and above the table fall back to the same text instead of reading outside it.
    EXPECT_EQ(GetTaskResultText(-1), QStringLiteral("Unexpected error!"));
    EXPECT_EQ(GetTaskResultText(104), QStringLiteral("Unexpected error!"));
}

TEST(VxTaskTexts, FolderErrorPatterns)
{
    // The "%s" stays in the result: these are patterns into which the caller still has to put the
    // directory. Codes 2 and 3 share the not-found text; 5 and 0 get the general one.
    EXPECT_EQ(GetDirErrorText(2), QStringLiteral("Directory \"%s\" not found!"));
    EXPECT_EQ(GetDirErrorText(3), QStringLiteral("Directory \"%s\" not found!"));
    EXPECT_EQ(GetDirErrorText(5), QStringLiteral("Error accessing directory: \"%s\""));
    EXPECT_EQ(GetDirErrorText(0), QStringLiteral("Error accessing directory: \"%s\""));
}

TEST(VxTaskTexts, CopyActionTexts)
{
    // Restoring reverses the verbs, but a file that is neither compressed nor encrypted is
    // "Copying" in both directions.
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
    // Each pattern keeps three placeholders in a fixed order, so a caller has to supply three
    // values to match.
    for (const auto &c : cases)
        EXPECT_EQ(GetCopyActionText(c.Restore, c.Compressed, c.Encrypted),
                  QString::fromUtf8(c.Action) + QStringLiteral(" of \"%s\" (%s) to \"%s\""))
            << c.Action;
}

} // namespace
