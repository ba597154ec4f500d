/*
 * Checks how command words become fields of TCmdOptions, both in the full parse and in the reduced
 * pre-parse that yields only flags and restart words. The small parsers for delays, dates, time
 * slots, task names and log names are also called directly, so their edge cases can be tested
 * without an option around them. Most tests are tables run in a loop, with the input printed on
 * failure. Program-wide state such as TaskDir, the message handler and the environment has to be
 * set before the call that reads it. Option files are written to a temporary folder that is passed
 * in as the program folder.
 */
#include "app/CmdLine.h"

#include "core/settings/BuConsts.h"
#include "core/fs/FileUtils.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <functional>

namespace {

// Goes through UTC because midnight exists there on each valid date, while local midnight can be
// skipped by a clock change.
TDateTime Day(int Y, int M, int D)
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(0, 0), Qt::UTC), v);
    return v;
}

// Each call starts from a fresh TCmdOptions, so a field that no word touches still shows its
// default. EXPECT is used because ASSERT would need a void function; after a failed parse the
// caller gets whatever was filled in.
TCmdOptions Parse(const QStringList &Args, const QString &ProgDir = QString())
{
    TCmdOptions Options;
    EXPECT_TRUE(ParseCommandLine(Args, ProgDir, Options));
    return Options;
}

struct OptionCase
{
    // Also serves as the failure text, since a lambda has nothing readable to print.
    const char *Arg;
    std::function<bool(const TCmdOptions &)> Check;
};

// Abbreviations are matched in table order; each check names what the word
// must set (and, where an earlier keyword could steal it, what it must not).
TEST(CmdLineTest, OptionWordsMatchInTableOrder)
{
    // A longer abbreviation can pick another keyword: "-s" sets StartOrigin to 1, "-st" sets
    // StayRun instead. Unknown words such as "-x" are dropped and do not become task names. Only
    // the first colon separates word and value, so "-zipname:/a:b" yields "/a:b". For "-wait:"
    // trailing text is ignored ("12 s" gives 12), 99999 is cut to MaxAutoWaitTime, and both "x"
    // and a number of eleven digits leave 5.
    const OptionCase Cases[] = {
        {"-f", [](const TCmdOptions &O) { return O.ForceTask && !O.StartTask; }},
        {"-s", [](const TCmdOptions &O) { return O.StartOrigin == 1 && !O.ProtTask && !O.StayRun; }},
        {"-st", [](const TCmdOptions &O) { return O.StayRun && O.StartOrigin == 0; }},
        {"-d", [](const TCmdOptions &O) { return O.UseDarkMode && !O.NoAutoMenu; }},
        {"-e", [](const TCmdOptions &O) { return O.DoEdit; }},
        {"-p", [](const TCmdOptions &O) { return O.IsPortable && !O.BuParallel; }},
        {"-", [](const TCmdOptions &O) { return O.IsPortable; }},
        {"-n", [](const TCmdOptions &O) { return !O.AllowAction && O.SoundOn && O.UpdateCheck; }},
        {"-r", [](const TCmdOptions &O) { return O.RestTask && O.DelTemp && !O.ResetForm; }},
        {"-res", [](const TCmdOptions &O) { return O.RestTask && !O.ResetForm; }},
        {"-rese", [](const TCmdOptions &O) { return O.ResetForm && !O.RestTask; }},
        {"-ret", [](const TCmdOptions &O) { return !O.DelTemp && !O.RestTask; }},
        {"--FORCE", [](const TCmdOptions &O) { return O.ForceTask; }},
        {"-showlog", [](const TCmdOptions &O) { return O.ProtTask; }},
        {"-nos", [](const TCmdOptions &O) { return !O.SoundOn; }},
        {"-nou", [](const TCmdOptions &O) { return !O.UpdateCheck; }},
        {"-h", [](const TCmdOptions &O) { return O.NoSplash; }},
        {"-q", [](const TCmdOptions &O) { return O.InterActiveMode == iaQuiet; }},
        {"-x", [](const TCmdOptions &O) { return O.CmdTasks.isEmpty() && O.AllowAction; }},
        {"-elevate", [](const TCmdOptions &O) { return O.CmdTasks.isEmpty() && !O.DoEdit; }},
        // a word without ":" never matches a keyword with a value and back
        {"-ini", [](const TCmdOptions &O) { return O.IniName.isEmpty(); }},
        {"-force:x", [](const TCmdOptions &O) { return !O.ForceTask; }},
        {"-e:standby", [](const TCmdOptions &O) { return O.SuspendMode == TSuspendMode::smStandby; }},
        {"-end:lo", [](const TCmdOptions &O) { return O.LogOffMode == dmShutdown && O.LockDown; }},
        {"-end:logo", [](const TCmdOptions &O) { return O.LogOffMode == dmLogOff && !O.LockDown; }},
        {"-end:h", [](const TCmdOptions &O) { return O.LogOffMode == dmHybrid; }},
        {"-end:hi", [](const TCmdOptions &O) { return O.SuspendMode == TSuspendMode::smHibernate; }},
        {"-end:", [](const TCmdOptions &O) { return O.LogOffMode == dmNone; }},
        {"-end:nap", [](const TCmdOptions &O) { return O.LogOffMode == dmNone; }},
        {"-su:h", [](const TCmdOptions &O) { return O.SuspendMode == TSuspendMode::smHibernate; }},
        {"-startapp:vxp", [](const TCmdOptions &O) { return O.StartOrigin == 4; }},
        {"-startapp:vxm", [](const TCmdOptions &O) { return O.StartOrigin == 5; }},
        {"-sp:slow", [](const TCmdOptions &O) { return O.BuThPr == QThread::LowestPriority; }},
        {"-status:b", [](const TCmdOptions &O) { return O.StatusStyle == TStatusStyle::ssBehind; }},
        {"-wait:12 s", [](const TCmdOptions &O) { return O.Wt == 12; }},
        {"-wait:x", [](const TCmdOptions &O) { return O.Wt == 5; }},
        {"-wait:99999", [](const TCmdOptions &O) { return O.Wt == MaxAutoWaitTime; }},
        {"-wait:99999999999", [](const TCmdOptions &O) { return O.Wt == 5; }},
        {"-xinst:x", [](const TCmdOptions &O) { return O.VxInstance == 0; }},
        {"-mode:i", [](const TCmdOptions &O) { return O.BuM == 3; }},
        {"-mode:x", [](const TCmdOptions &O) { return O.BuM == 0; }},
        {"-logmode:$", [](const TCmdOptions &O) { return O.Pm == 0; }},
        {"-logm:17", [](const TCmdOptions &O) { return O.Pm == 17 && O.LDir.isEmpty(); }},
        {"-erractions:6", [](const TCmdOptions &O) { return O.NoActionOnError == 6; }},
        {"-prompt:s", [](const TCmdOptions &O) { return O.InterActiveMode == iaQuietError; }},
        {"-prompt:e", [](const TCmdOptions &O) { return O.InterActiveMode == iaErrorPrompt; }},
        {"-prompt:later", [](const TCmdOptions &O) { return O.InterActiveMode == iaDelay; }},
        {"-directory:/src", [](const TCmdOptions &O) { return O.SDir == "/src" && O.ForceTask; }},
        {"-repldrive:/mnt/x", [](const TCmdOptions &O) { return O.ReplSDrv == "/mnt/x"; }},
        {"-zipname:/a:b", [](const TCmdOptions &O) { return O.AltZip == "/a:b"; }},
        {"-lang:de", [](const TCmdOptions &O) { return O.CmdTasks.isEmpty(); }},
    };
    for (const OptionCase &Case : Cases) {
        // One word per parse, so no row can depend on what an earlier row has set.
        const TCmdOptions O = Parse({QString::fromUtf8(Case.Arg)});
        EXPECT_TRUE(Case.Check(O)) << Case.Arg;
    }
}

TEST(CmdLineTest, PortableFillsOnlyEmptyFolders)
{
    // Must be set before parsing, because the name of the ini file is built from it.
    ProgramName = QStringLiteral("Voskarex");
    TCmdOptions O = Parse({"-taskdir:/t", "-portable"});
    EXPECT_TRUE(O.IsPortable);
    // The placeholder is stored as it stands; parsing does not replace it with a real folder.
    EXPECT_EQ(O.IniName, "%progpath%/Voskarex.ini");
    // The folder given by "-taskdir:" survives although "-portable" comes later; LDir was still
    // empty and is filled.
    EXPECT_EQ(O.DirName, "/t");
    EXPECT_EQ(O.LDir, "%progpath%/logs");
}

TEST(CmdLineTest, ActionWordsSetAllSixFlagsAnew)
{
    // The last action word wins: "-auto" switches off the ForceTask that "-force" had set.
    TCmdOptions O = Parse({"-force", "-auto"});
    EXPECT_TRUE(O.StartTask);
    EXPECT_FALSE(O.ForceTask);
    // "-directory:" sets a folder and ForceTask together. A later "-auto" clears only the flag, so
    // the folder remains.
    O = Parse({"-directory:/src", "-auto"});
    EXPECT_EQ(O.SDir, "/src");
    EXPECT_FALSE(O.ForceTask);
    EXPECT_TRUE(O.StartTask);
    O = Parse({"-verify", "-clean"});
    EXPECT_TRUE(O.CleanTask);
    EXPECT_FALSE(O.VerifyTask);
}

TEST(CmdLineTest, PathValuesExpandEnvironmentVariables)
{
    // Has to precede Parse, because values are expanded while the options are read, not when they
    // are used.
    qputenv("VX_CMDLINE_TEST", "/data");
    const TCmdOptions O = Parse({"-ini:%VX_CMDLINE_TEST%/v.ini", "-logdir:%VX_UNSET_NAME%/logs"});
    EXPECT_EQ(O.IniName, "/data/v.ini");
    // An unknown variable keeps its percent signs instead of becoming empty, which would have
    // turned the path into "/logs".
    EXPECT_EQ(O.LDir, "%VX_UNSET_NAME%/logs");
    qunsetenv("VX_CMDLINE_TEST");
}

TEST(CmdLineTest, UserTakesPasswordLiterallyOrReadsItLater)
{
    // The name ends at the first colon after "-user:". Everything behind it is the password,
    // including the blank and the second colon.
    TCmdOptions O = Parse({"-user:anna:pa ss:word"});
    EXPECT_EQ(O.User, "anna");
    EXPECT_EQ(O.Pwd, "pa ss:word");
    EXPECT_FALSE(O.ReadPwd);
    O = Parse({"-user:anna"});
    EXPECT_EQ(O.User, "anna");
    EXPECT_TRUE(O.Pwd.isEmpty());
    // Without a password part, ReadPwd tells the caller to fetch the password from an input
    // device, as ReadPasswordLine does below.
    EXPECT_TRUE(O.ReadPwd);

    // The line ends with CR and LF; both must go, while the blank inside the password stays. The
    // second line must not be joined on.
    QByteArray Input("s3cret word\r\nnext\n");
    QBuffer In(&Input);
    In.open(QIODevice::ReadOnly);
    EXPECT_EQ(ReadPasswordLine(In), "s3cret word");
}

TEST(CmdLineTest, TaskNamesAreQuotedWhenNeededAndSplitBack)
{
    // After "--" nothing is an option any more: "-force" and "@opts" become task names, and the
    // "--" itself is not stored.
    const TCmdOptions O =
        Parse({"daily", "/home/a/my task.buj", "a,b", "\"q", "--", "-force", "@opts"});
    EXPECT_FALSE(O.ForceTask);
    // Names with a blank, comma or quote are put in quotes and inner quotes are doubled, so the
    // name "q with a leading quote becomes """q". Plain names stay bare.
    EXPECT_EQ(O.CmdTasks, "daily,\"/home/a/my task.buj\",\"a,b\",\"\"\"q\",-force,@opts");
    // Splitting must give back exactly the names that went in, or a comma within a name would turn
    // one task into two.
    EXPECT_EQ(SplitCmdTasks(O.CmdTasks),
              QStringList({"daily", "/home/a/my task.buj", "a,b", "\"q", "-force", "@opts"}));
}

TEST(CmdLineTest, TaskNamesResolveAgainstTaskFolder)
{
    // TaskDir is shared by the whole process, so the old value is kept for the tests that follow.
    const QString OldTaskDir = TaskDir;
    TaskDir = QStringLiteral("/home/a/tasks");
    // A name without extension gets ".buj", while ".rsj" is kept. Relative names start at the task
    // folder and ".." is resolved, so "../other/x" leaves "tasks". An absolute path ignores the
    // folder, and an empty name stays empty instead of becoming the folder.
    const struct
    {
        const char *Name;
        const char *File;
    } Cases[] = {
        {"daily", "/home/a/tasks/daily.buj"},
        {"sub/weekly.buj", "/home/a/tasks/sub/weekly.buj"},
        {"../other/x", "/home/a/other/x.buj"},
        {"/abs/task.buj", "/abs/task.buj"},
        {"photos.rsj", "/home/a/tasks/photos.rsj"},
        {"", ""},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(ResolveCmdTaskName(QString::fromUtf8(Case.Name)), QString::fromUtf8(Case.File)) << Case.Name;
    // Reached even after a mismatch, because EXPECT does not leave the test.
    TaskDir = OldTaskDir;
}

TEST(CmdLineTest, ShowLogNamesAreLogFilesOfTheLogFolder)
{
    // Works like the task names but with ".log" as the added extension; "sub/weekly.txt" keeps its
    // own. The folder is passed with a trailing slash, which must not appear twice in the result.
    const struct
    {
        const char *Name;
        const char *File;
    } Cases[] = {
        {"daily", "/var/logs/daily.log"},
        {"sub/weekly.txt", "/var/logs/sub/weekly.txt"},
        {"../other/x", "/var/other/x.log"},
        {"/abs/run", "/abs/run.log"},
        {"", ""}, // the default log
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(ResolveCmdLogName(QString::fromUtf8(Case.Name), "/var/logs/"), QString::fromUtf8(Case.File))
            << Case.Name;
}

TEST(CmdLineTest, DelayValues)
{
    EXPECT_EQ(ParseDelay("30"), 30);
    // The letter m multiplies by 60 in either case, an unknown letter leaves the number as
    // seconds, and text without leading digits gives 0.
    EXPECT_EQ(ParseDelay("5m"), 300);
    EXPECT_EQ(ParseDelay("5M"), 300);
    EXPECT_EQ(ParseDelay("5x"), 5);
    EXPECT_EQ(ParseDelay("m5"), 0);
    EXPECT_EQ(ParseDelay(""), 0);
    EXPECT_EQ(ParseDelay("5xm"), 300); // the second letter counts too
    EXPECT_EQ(ParseDelay("5xxm"), 5);  // the third does not
    // The letter r asks for a random delay from 1 up to the given value, so the bounds are tried
    // 50 times. For "2mr" the minutes are applied first: 2 * 60 gives the upper bound 120.
    for (int i = 0; i < 50; ++i) {
        const int R = ParseDelay("2mr");
        EXPECT_GE(R, 1);
        EXPECT_LE(R, 120);
        const int S = ParseDelay("10R");
        EXPECT_GE(S, 1);
        EXPECT_LE(S, 10);
    }
    // Zero stays zero with r as well; the lower bound of 1 holds only for a positive delay.
    EXPECT_EQ(ParseDelay("0r"), 0);
    EXPECT_EQ(Parse({"-delay:2m"}).StartDelay, 120);

    // Numbers beyond the largest delay, with and without the minutes that
    // multiply them (an overflow before they were checked).
    const int Max = std::numeric_limits<int>::max();
    // Each value must end at Max. The last one is the smallest number of minutes that is too
    // large: 35791395 * 60 = 2147483700, which is above 2147483647.
    for (const char *Text : {"99999999999999999m", "9223372036854775807m", "99999999999999999999999", "2147483648",
                             "35791395m"})
        EXPECT_EQ(ParseDelay(Text), Max) << Text;
    // One minute less still fits: 35791394 * 60 = 2147483640, so it must come back exact and not
    // as Max.
    EXPECT_EQ(ParseDelay("35791394m"), 35791394 * 60);
    const int R = ParseDelay("99999999999999999999mr");
    EXPECT_GE(R, 1);
    EXPECT_LE(R, Max);
}

TEST(CmdLineTest, DateArgumentsAreCutWhetherValidOrNot)
{
    // Eight characters are taken from the front of S and the rest is left for the caller, here the
    // "-" of a date span. 2024 is a leap year, so 29 February is valid.
    QString S = QStringLiteral("20240229-x");
    TDateTime D = 0;
    EXPECT_TRUE(ParseDateArg(S, D));
    EXPECT_EQ(D, Day(2024, 2, 29));
    EXPECT_EQ(S, "-x");
    // 2023 has no 29 February, yet the eight digits are removed all the same, so parsing can go on
    // behind a bad date.
    S = QStringLiteral("20230229rest");
    EXPECT_FALSE(ParseDateArg(S, D));
    EXPECT_EQ(S, "rest");
    // With fewer than eight characters the whole text is used up.
    S = QStringLiteral("2024");
    EXPECT_FALSE(ParseDateArg(S, D));
    EXPECT_TRUE(S.isEmpty());
}

TEST(CmdLineTest, TimeSlots)
{
    // The whole part of a TDateTime is the day, so this is today at midnight. A period that gets
    // no dates runs from yesterday to today.
    const TDateTime Today = std::floor(Now());
    // A leading c or b, in either case, selects the time reference and may stand before a sign, as
    // in "B-20240301". A single date without a sign fills both ends of the span.
    // "20240101-20241341" fails on month 13, but its first date has already been stored.
    struct
    {
        const char *Value;
        TTimeMode Mode;
        TTimeRef Ref;
        TDateTime Dat1, Dat2;
        int Days;
    } Cases[] = {
        {"", tmOff, trModify, Today - 1, Today, 1},
        {"20240101-20240131", tmSpan, trModify, Day(2024, 1, 1), Day(2024, 1, 31), 1},
        {"c20240101", tmSpan, trCreate, Day(2024, 1, 1), Day(2024, 1, 1), 1},
        {"20240101-20241341", tmError, trModify, Day(2024, 1, 1), Today, 1},
        {"+20240301", tmNewer, trModify, Day(2024, 3, 1), Today, 1},
        {"B-20240301", tmOlder, trBoth, Today - 1, Day(2024, 3, 1), 1},
        {"t20240301", tmToday, trModify, Day(2024, 3, 1), Today, 1},
        {"d7", tmLastDays, trModify, Today - 1, Today, 7},
        {"O30", tmPrevDays, trModify, Today - 1, Today, 30},
        {"dx", tmError, trModify, Today - 1, Today, 0},
        {"u", tmUpdate, trModify, Today - 1, Today, 1},
        {"?", tmPrompt, trModify, Today - 1, Today, 1},
        {"C", tmError, trCreate, Today - 1, Today, 1},
        {"+2024", tmError, trModify, Today - 1, Today, 1},
    };
    for (const auto &Case : Cases) {
        // A new period for each row, so that the defaults show wherever the text sets nothing.
        TTimePeriod P;
        ParseTimeSlot(QString::fromUtf8(Case.Value), P);
        EXPECT_EQ(P.Mode, Case.Mode) << Case.Value;
        EXPECT_EQ(P.TmRef, Case.Ref) << Case.Value;
        EXPECT_EQ(P.Dat1, Case.Dat1) << Case.Value;
        // After an error only the mode, the reference and the first date are fixed; the other two
        // fields are not part of what is promised.
        if (Case.Mode != tmError) {
            EXPECT_EQ(P.Dat2, Case.Dat2) << Case.Value;
            EXPECT_EQ(P.Days, Case.Days) << Case.Value;
        }
        // A quarter of a day is 6:00; none of the slot texts changes it.
        EXPECT_EQ(P.DayTime, 0.25) << Case.Value;
    }
    EXPECT_EQ(Parse({"-gap:d3"}).tp.Mode, tmLastDays);
    EXPECT_EQ(TCmdOptions().tp.Mode, tmOff);
}

// Gives each test its own folder, which QTemporaryDir deletes with the fixture, so option files
// cannot leak from one test to the next.
class OptionFileTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
};

TEST_F(OptionFileTest, ItemsWithCommentsExpandInPlace)
{
    // A semicolon ends the item even without a blank before it, so "-delay:5m;later" becomes
    // "-delay:5m". Outer blanks are trimmed but inner ones stay: "my task" is one item, not two.
    // Lines left empty give no item.
    vxtest::WriteFile(Path("run.opt"), "; options of the nightly run\n"
                                       "-force ; comment\n"
                                       "\n"
                                       "   my task   \n"
                                       "-delay:5m;later\n"
                                       "-\n");
    QStringList Items;
    // ASSERT, because comparing the items makes no sense if the file could not be read.
    ASSERT_TRUE(ReadOptionFile(Path("run.opt"), QString(), Items));
    EXPECT_EQ(Items, QStringList({"-force", "my task", "-delay:5m", "-"}));

    // relative names are looked for in the program folder; items are
    // evaluated where the "@" word stands
    const TCmdOptions O = Parse({"first", "@run.opt", "-auto"}, Dir.path());
    EXPECT_EQ(O.CmdTasks, "first,\"my task\"");
    EXPECT_EQ(O.StartDelay, 300);
    EXPECT_TRUE(O.IsPortable);
    // "-auto" stands behind the file and therefore overrides the "-force" inside it; in the
    // reverse order ForceTask would be the one left.
    EXPECT_TRUE(O.StartTask);
    EXPECT_FALSE(O.ForceTask);
}

TEST_F(OptionFileTest, MissingFileStopsTheFullParseAndIsReportedOnce)
{
    THeadlessMessageHandler Messages;
    // The handler lives on the stack, so it is registered only around the call and taken out again
    // before the checks.
    SetMessageHandler(&Messages);
    const TPreParseResult R = PreParseCommandLine({"-force", "@missing.opt", "-auto"}, Dir.path());
    SetMessageHandler(nullptr);
    EXPECT_FALSE(R.CmdLineAllowed);
    // The missing file does not stop the scan: "-auto" behind it still adds its flag, while
    // CmdLineAllowed rules out the full parse.
    EXPECT_EQ(R.Flags, sfBatch | sfAuto);
    // ASSERT protects the access to the first record below.
    ASSERT_EQ(Messages.Records().size(), 1);
    EXPECT_EQ(Messages.Records()[0].Text,
              "Voskara\r\nFile\r\n\"" + Path("missing.opt") + "\"\r\nnot found!");

    TCmdOptions O;
    EXPECT_FALSE(ParseCommandLine({"@missing.opt"}, Dir.path(), O));
}

TEST(CmdLineTest, PreParseFlags)
{
    // Several keywords may share a flag: "-p" counts as an ini option because portable mode names
    // an ini file, and "-directory:" counts as batch because it also sets ForceTask. "-ini:"
    // without a value gives nothing.
    const struct
    {
        const char *Arg;
        std::uint8_t Flags;
    } Cases[] = {
        {"-s", sfBatch},                 // showlog here, sched in the full parse
        {"-", sfBatch | sfAuto},         // every keyword: showlog and auto
        {"-e", sfEdit},                  // edit comes before elevate
        {"-el", sfElevate},
        {"-ini:/x.ini", sfIni},
        {"-ini:", 0},
        {"-p", sfIni},
        {"-end:shutdown", sfEnd},
        {"-directory:/src", sfBatch},
        {"-r", sfBatch},
        {"-stay", 0},
        {"/force", 0},                   // a path
        {"task", 0},
    };
    for (const auto &Case : Cases) {
        // Reset for each row, as the parser receives it by reference.
        bool Elevate = false;
        EXPECT_EQ(PreParseOption(QString::fromUtf8(Case.Arg), Elevate), Case.Flags) << Case.Arg;
    }
}

TEST(CmdLineTest, PreParseKeepsWordsForRestartWithoutElevate)
{
    const TPreParseResult R = PreParseCommandLine({"-elevate", "-force", "my task", "--", "-auto"}, QString());
    // No sfAuto here: "-auto" follows "--" and is a task name.
    EXPECT_EQ(R.Flags, sfElevate | sfBatch);
    EXPECT_TRUE(R.CmdLineAllowed);
    // "-elevate" is left out so that the restarted program does not ask for elevation again. The
    // "--" must stay, or "-auto" would turn into an option after the restart.
    EXPECT_EQ(R.RestartArgs, QStringList({"-force", "my task", "--", "-auto"}));
}

} // namespace
