/*
 * Guards the constants that settings, task files and command lines store as numbers, then tests
 * the helpers and defaults built on them. Enum positions are checked while compiling, so a shifted
 * value stops the build; plain constants are compared in tables at run time. The remaining tests
 * cover functions that read or fill shared state, such as the time formats and the default locale,
 * as well as default settings, placeholder tables and enum sets.
 */
#include "core/settings/BuConsts.h"
#include "core/settings/LogMode.h"

#include <gtest/gtest.h>

namespace {

// Settings and task files store these ordinals: the order is a file format.
static_assert(Ord(sdRootDrive) == 5);
// Backup modes and start origins come from command lines and task files.
static_assert(BackupModeUpdate == 0 && BackupModeFull == 1 && BackupModeDiff == 2 && BackupModeIncr == 3);
// Worked out in bits: incremental is 3, differential 2 and full 1. The "uses" mask must therefore
// contain bit 2 but not 1, and the "clears" mask bit 1 but not 2. Full also carries the bit of the
// "clears" mask, so that mask alone does not tell the two modes apart.
static_assert((BackupModeIncr & BackupModeUsesArchiveBit) && (BackupModeIncr & BackupModeClearsArchiveBit)
              && !(BackupModeDiff & BackupModeClearsArchiveBit) && !(BackupModeFull & BackupModeUsesArchiveBit));
static_assert(StartedByUser == 0 && StartedByTaskScheduler == 1 && StartedByMerulox == 2 && StartedByStarter == 3
              && StartedByPlaner == 4 && StartedByMon == 5);
// In an enum that counts on by itself, a value added or removed before the named one shifts its
// ordinal and fails here. New values belong at the end.
static_assert(Ord(TSecSelection::ssFiles) == 1);
static_assert(Ord(taCleanup) == 2);
static_assert(Ord(dmShutdown) == 2 && Ord(dmHybrid) == 6);
static_assert(Ord(TSuspendMode::smHibernate) == 2);
static_assert(Ord(iaQuietError) == 4 && Ord(iaNone) == 5);
static_assert(Ord(TStatusStyle::ssBehind) == 3);
static_assert(Ord(buExclude) == 1);
static_assert(Ord(ctBuTask) == 2);
static_assert(Ord(TEditStatus::esSaved) == 2);
static_assert(Ord(szBetween) == 3);
static_assert(Ord(asLogoff) == 4 && Ord(asByRequest) == 7);
static_assert(Ord(bsBroken) == 4);
static_assert(Ord(brError) == 5 && Ord(brRepeat) == 7);
static_assert(Ord(cpSimple) == 1);
static_assert(Ord(ilCommand) == 2);
static_assert(Ord(fsRemote) == 4 && Ord(fsExt4) == 8 && Ord(fsFat) == 9);
static_assert(Ord(TSchedMode::smIncr2) == 4);
static_assert(Ord(waToolTips) == 2);
static_assert(Ord(svgDirect2D) == 1);

// The exit codes leave the program as its exit code and are kept in the
// automatic tasks' ErrorStatus key: the numbers are a format.
TEST(BuConstsTest, ExitCodesKeepTheirNumbers)
{
    const struct {
        int Code;
        int Stored;
    } cases[] = {
        {ecOK, 0},       {ecTaskNotFound, 1}, {ecNoDestination, 2}, {ecNoSource, 3},
        {ecErrors, 4},   {ecCanceled, 5},     {ecInvalidTask, 6},   {ecNotAvailable, 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Code, c.Stored);
    // The code and the task number land in two separate variables that outlive the test:
    // ecCanceled arrives as 5, the second argument as 3.
    SetExitCode(ecCanceled, 3);
    EXPECT_EQ(TaskErrorStatus, 5);
    EXPECT_EQ(FailedTask, 3);
    SetExitCode(ecOK, 0);
}

// Task files keep the backup method, the compare mode and the
// synchronisation mode as these numbers.
TEST(BuConstsTest, TaskModesKeepTheirNumbers)
{
    // FirstZipDestMode and LastDestMode are limits that share their numbers with real modes, 4 and
    // 7. The zip modes fill that range without a gap, so a new mode has to respect both ends.
    const struct {
        int Mode;
        int Stored;
    } cases[] = {
        {DestModeByDrive, 0},
        {DestModeFullPath, 1},
        {DestModeOneDir, 2},
        {DestModeByRootDir, 3},
        {DestModeZipAll, 4},
        {DestModeZipByRootDir, 5},
        {DestModeZipByDriveAndSubdir, 6},
        {DestModeZipBySubdir, 7},
        {FirstZipDestMode, 4},
        {LastDestMode, 7},
        {CompareNewerOnly, 0},
        {CompareOtherTime, 1},
        {CompareOtherTimeOrSize, 2},
        {CompareOtherSize, 3},
        {SyncModeOff, 0},
        {SyncModeAll, 1},
        {SyncModeSelectedRetain, 2},
        {SyncModeSelectedDelete, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Mode, c.Stored);
}

// The log mode word of task and settings files keeps the level in its low
// two bits.
TEST(BuConstsTest, LogLevelsKeepTheirNumbers)
{
    const struct {
        int Level;
        int Stored;
    } cases[] = {
        {llOff, 0}, {llShort, 1}, {llLong, 2}, {llVerbose, 3}, {llLongWarning, 6},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Level, c.Stored);
    // 0x80 | 3 is 0x83; the higher bit is dropped and 3 remains.
    EXPECT_EQ(GetLogLevel(0x80 | llVerbose), llVerbose);
    // 6 is binary 110. Its low two bits are 10, which is 2, so the warning variant counts as
    // llLong and its extra bit is lost here.
    EXPECT_EQ(GetLogLevel(llLongWarning), llLong);
}

TEST(BuConstsTest, GetBackupDateSeparator)
{
    // The separator is the character right after the placeholder, provided at least one more
    // follows. "bak%BDate%-123" gives '-', which also shows that case does not matter. 0 stands
    // for no separator.
    const struct {
        const char *Suffix;
        char16_t Expected;
    } cases[] = {
        {"%bdate%", 0},
        {"%bdate%_", 0},     // one character after it is not enough
        {"%bdate%_x", u'_'},
        {"bak%BDate%-123", u'-'},
        {"x%bdate", 0},
        {"", 0},
        {"bak", 0},
    };
    for (const auto &c : cases) {
        TSecSettings s;
        s.FileSuffix = QString::fromUtf8(c.Suffix);
        // A value no case expects, so the check below proves that the function writes the field
        // even when it finds nothing.
        s.BDateSeparator = QLatin1Char('?');
        EXPECT_EQ(GetBackupDateSeparator(s), QChar(c.Expected)) << c.Suffix;
        EXPECT_EQ(s.BDateSeparator, QChar(c.Expected)) << c.Suffix;
    }
}

TEST(BuConstsTest, InitTimeFormatsFollowsLocale)
{
    // Day and month are padded to two digits and the year has four in every locale. Minutes are mm
    // in the picker formats but nn in the others, so the strings are not interchangeable.
    const struct {
        const char *Locale;
        const char *PickerDate, *PickerTime, *Time, *ShortTime;
    } cases[] = {
        {"de_DE", "dd.MM.yyyy", "HH:mm", "hh:nn:ss", "hh:nn"},
        {"en_US", "MM/dd/yyyy", "hh:mm tt", "hh:nn:ss am/pm", "hh:nn am/pm"},
        {"sv_SE", "yyyy-MM-dd", "HH:mm", "hh:nn:ss", "hh:nn"},
        {"C", "yyyy-MM-dd", "HH:mm", "hh:nn:ss", "hh:nn"},
    };
    for (const auto &c : cases) {
        // Overwrites all five shared format strings, so each round is independent, and the last
        // row's formats stay in place after the test.
        InitTimeFormats(QLocale(QString::fromUtf8(c.Locale)));
        EXPECT_EQ(PickerDateFormat, c.PickerDate) << c.Locale;
        EXPECT_EQ(DateFormat, c.PickerDate) << c.Locale;
        EXPECT_EQ(PickerTimeFormat, c.PickerTime) << c.Locale;
        EXPECT_EQ(TimeFormat, c.Time) << c.Locale;
        EXPECT_EQ(ShortTimeFormat, c.ShortTime) << c.Locale;
    }
}

TEST(BuConstsTest, DayNames)
{
    // A default-constructed QLocale is a copy of the current default, kept so that it can be put
    // back at the end.
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Days run from 1 for Monday to 7 for Sunday. Numbers outside that range, such as 0 and 8,
    // give an empty string.
    EXPECT_EQ(GetShortDayName(7), "Sun");
    EXPECT_EQ(GetLongDayName(1), "Monday");
    EXPECT_EQ(GetShortDayName(0), "");
    EXPECT_EQ(GetLongDayName(8), "");
    // The names must follow the default locale at the time of the call, so a cached English list
    // would fail here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GetLongDayName(7), "Sonntag");
    QLocale::setDefault(saved);
}

TEST(BuConstsTest, DefaultSettings)
{
    TVxSettings s;
    // Set beforehand because DefaultSettings leaves this one field as the caller had it.
    s.ViewSettings.SvgFactory = svgDirect2D;
    DefaultSettings(s, "/home/u/Voskara", "Drv?");
    // 4 * 1024 * 1024, that is 4 MiB.
    EXPECT_EQ(s.CopySettings.BufferSize, 4194304);
    // Only the two ends of the comma-separated list are checked; entries between them can change
    // without failing here.
    EXPECT_TRUE(s.CopySettings.NoCompress.startsWith("7z,ace,"));
    EXPECT_TRUE(s.CopySettings.NoCompress.endsWith(",zip,zipx"));
    EXPECT_EQ(s.SecCopySettings.BakPrefix, "~");
    EXPECT_EQ(s.ViewSettings.ComBgCol, 0xA0FFFF);
    EXPECT_EQ(s.ViewSettings.ComFgCol, 0x0000FF);
    EXPECT_EQ(s.ViewSettings.SvgFactory, svgDirect2D); // not touched
    EXPECT_EQ(s.StartSettings.ProxySettings.Port, 80);
    EXPECT_EQ(s.ShutdownSettings.DownMode, dmShutdown);
    // 57 is 32 + 16 + 8 + 1, so its low two bits give log level 1, llShort.
    EXPECT_EQ(s.LogSettings.LogMode, 57);
    EXPECT_EQ(s.LogSettings.MailLogPrefix, "VX");
    EXPECT_EQ(s.OtherSettings.MinPwdLength, 8);
    EXPECT_EQ(s.OtherSettings.DefDriveId, "Drv?");
    EXPECT_EQ(s.OtherSettings.CertKeyPassphrase, "QuillanDorvemt");
    EXPECT_EQ(s.Directories.TaskDir, "/home/u/Voskara");
    EXPECT_TRUE(s.Directories.UseTempDir);
}

TEST(BuConstsTest, Tables)
{
    // Asserted, not just expected, because the lines below index up to 5.
    ASSERT_EQ(StartAppCodes.size(), 6);
    EXPECT_EQ(StartAppCodes[0], "");
    EXPECT_EQ(StartAppCodes[4], "VP");
    EXPECT_EQ(StartAppCodes[5], "VW");
    EXPECT_EQ(TaskPlaceholders.size(), 10);
    EXPECT_EQ(TaskPlaceholders[0] + QString(".log"), "%taskname%.log");
    EXPECT_EQ(LogPlaceholders.size(), 10);
    EXPECT_EQ(LogPlaceholders[2], "%yaw%");
}

TEST(EnumSetTest, SetsAndOrdinals)
{
    TWindowActions a{waDefPos, waToolTips};
    EXPECT_TRUE(a.Contains(waToolTips));
    EXPECT_FALSE(a.Contains(waChangeSize));
    // Each member sets the bit of its ordinal: waDefPos 1 and waToolTips 4 make 5.
    EXPECT_EQ(a.Bits(), 5u);
    // Exclude returns the set itself, so the calls can be chained: 5 - 1 + 2 = 6.
    a.Exclude(waDefPos).Include(waChangeSize);
    EXPECT_EQ(a, TWindowActions::FromBits(6));
    EXPECT_TRUE(TSecSelections().IsEmpty());

    // The second argument is the highest valid value, the third the fallback. dmHybrid is 6, so 3
    // converts, while 7 and -1 fall back to dmShutdown.
    EXPECT_EQ(EnumFromOrdinal(3, dmHybrid, dmShutdown), dmLogOff);
    EXPECT_EQ(EnumFromOrdinal(7, dmHybrid, dmShutdown), dmShutdown);
    EXPECT_EQ(EnumFromOrdinal(-1, dmHybrid, dmShutdown), dmShutdown);
    // The upper limit itself is still valid: 4 is the ordinal of smIncr2.
    EXPECT_EQ(EnumFromOrdinal(4, TSchedMode::smIncr2, TSchedMode::smNormal), TSchedMode::smIncr2);
}

} // namespace
