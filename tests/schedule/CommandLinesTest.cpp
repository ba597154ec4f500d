/*
 * Tests the translation between command lines and the settings of three pages: scheduled tasks,
 * shortcuts for task groups, and task icons. For each page, tables fix how words are read and
 * which exact text is built, including spaces and quoting. A loop then builds lines from many
 * generated settings, parses them into fresh settings and requires equality. Those settings must
 * hold only values that the line can carry, since whatever the builder leaves out comes back as
 * the default.
 */
#include "schedule/CommandLines.h"

#include "core/sys/WinExecute.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The final slash belongs to the prefix that is cut from task paths when reading and put back in
// front of relative ones when building.
const QString JobDir = QStringLiteral("/home/u/Jobs/");

// One line and its effect. Expect states only the differences from the default settings, so every
// field it does not touch is checked to have kept its default.
struct TTaskCase
{
    const char *Args;
    std::function<void(TTaskCmdSettings &)> Expect; // applied to the initialised page
};

TEST(TaskCommandLine, ReadsTheWordsIntoTheSettingsPage)
{
    // Options may be shortened, a later one overrides an earlier one, and a leading slash makes a
    // task, not an option. Hide becomes false when a line has words but no -hide; an empty line
    // changes nothing. An unreadable or overflowing wait gives 5, and 500 is cut to 99. Options
    // the page does not know are kept in UserOptions, with a double dash reduced to one, while
    // -force and -startapp are dropped.
    const TTaskCase cases[] = {
        {"/home/u/Jobs/Daily.buj -force -startapp:scheduler -hide -prompt:error -wait:10 -end:shutdown",
         [](TTaskCmdSettings &S) {
             // The folder part goes because it equals the task folder, and the numbers are the
             // positions of "error" and "shutdown" among the choices of the page.
             S.Tasks = "Daily.buj";
             S.Prompt = 3;
             S.Wait = 10;
             S.End = 4;
         }},
        {"-h", [](TTaskCmdSettings &) {}},
        {"-p", [](TTaskCmdSettings &S) { S.Hide = false, S.Parallel = true; }},
        {"-end:s", [](TTaskCmdSettings &S) { S.Hide = false, S.End = 4; }},
        {"-end:poweroff", [](TTaskCmdSettings &S) { S.Hide = false, S.End = 4; }},
        {"-end:", [](TTaskCmdSettings &S) { S.Hide = false, S.End = 3; }},
        {"-end:r -suspend:h", [](TTaskCmdSettings &S) { S.Hide = false, S.End = 2; }},
        {"-end:nonsense", [](TTaskCmdSettings &S) { S.Hide = false; }},
        {"-wait:x", [](TTaskCmdSettings &S) { S.Hide = false, S.Wait = 5; }},
        {"-wait:99999999999", [](TTaskCmdSettings &S) { S.Hide = false, S.Wait = 5; }},
        {"-wait:500", [](TTaskCmdSettings &S) { S.Hide = false, S.Wait = 99; }},
        {"-logmode:2 -logmode:x", [](TTaskCmdSettings &S) { S.Hide = false, S.LogMode = 0; }},
        {"-logmode:2", [](TTaskCmdSettings &S) { S.Hide = false, S.LogMode = 2; }},
        {"-erractions:x", [](TTaskCmdSettings &S) { S.Hide = false, S.ActErr = 0; }},
        {"-erractions:24 -speed:f", [](TTaskCmdSettings &S) { S.Hide = false, S.ActErr = 24, S.Priority = 2; }},
        {"-speed:slow", [](TTaskCmdSettings &S) { S.Hide = false, S.Priority = 1; }},
        {"-delay:30 -hide", [](TTaskCmdSettings &S) { S.UserOptions = "-delay:30"; }},
        {"--hide --delay:30", [](TTaskCmdSettings &S) { S.UserOptions = "-delay:30"; }},
        {"-", [](TTaskCmdSettings &S) { S.Hide = false, S.Prompt = 2; }},
        {"-quiet -prompt:silent", [](TTaskCmdSettings &S) { S.Hide = false, S.Prompt = 4; }},
        {"/hide", [](TTaskCmdSettings &S) { S.Hide = false, S.Tasks = "/hide"; }},
        {"\"-ini:/home/u/My Settings/x.ini\"",
         [](TTaskCmdSettings &S) { S.Hide = false, S.IniFile = "/home/u/My Settings/x.ini"; }},
        {"-ini:/a:b/c.ini", [](TTaskCmdSettings &S) { S.Hide = false, S.IniFile = "/a:b/c.ini"; }},
        {"-clean", [](TTaskCmdSettings &S) { S.Hide = false, S.VxAction = paCleanup; }},
        {"-restore", [](TTaskCmdSettings &S) { S.Hide = false, S.VxAction = paRestore; }},
        {"-verify", [](TTaskCmdSettings &S) { S.Hide = false, S.VxAction = paVerify; }},
        {"-mode -sched", [](TTaskCmdSettings &S) { S.Hide = false, S.VxAction = paSchedule; }},
        {"-startapp:other -STARTAPP:x", [](TTaskCmdSettings &S) { S.Hide = false; }},
        // Task words: relative below the task folder, case-sensitive, quoted
        // in the comma text where they hold a blank, a comma or a quote.
        {"\"/home/u/Jobs/My Job.buj\" /home/u/jobs/a.buj \"/x/a,b.buj\" Sub/c.buj",
         [](TTaskCmdSettings &S) {
             // The second path stays whole because "jobs" differs from "Jobs" in case. Quotes are
             // added only where a blank or a comma would break the list.
             S.Hide = false;
             S.Tasks = "\"My Job.buj\",/home/u/jobs/a.buj,\"/x/a,b.buj\",Sub/c.buj";
         }},
        {"/home/u/Jobs/a\\\"b.buj", [](TTaskCmdSettings &S) { S.Hide = false, S.Tasks = "\"a\"\"b.buj\""; }},
        // After "--" every word is a task.
        {"-hide -- -odd.buj", [](TTaskCmdSettings &S) { S.Tasks = "-odd.buj"; }},
        // An open quote runs to the end as one word.
        {"-hide \"/home/u/Jobs/x y -wait:7", [](TTaskCmdSettings &S) { S.Tasks = "\"x y -wait:7\""; }},
        // Line breaks and control characters stay inside their word.
        {"\"-note:a\nb\" -hide", [](TTaskCmdSettings &S) { S.UserOptions = "\"-note:a\nb\""; }},
        {"", [](TTaskCmdSettings &) {}},
    };
    for (const TTaskCase &c : cases) {
        TTaskCmdSettings expected, read;
        c.Expect(expected);
        ParseTaskCommandLine(QString::fromUtf8(c.Args), JobDir, read);
        EXPECT_EQ(read, expected) << c.Args << " -> tasks " << read.Tasks.toStdString() << ", user "
                                  << read.UserOptions.toStdString();
    }
}

TEST(TaskCommandLine, BuildsTheDesignedOptions)
{
    TTaskCmdSettings S;
    // The text begins with a blank so that it can be appended to the task names.
    EXPECT_EQ(BuildTaskOptions(S, true), " -force -startapp:scheduler -hide -prompt:delay -wait:3");
    ParseTaskCommandLine(
        "/home/u/Jobs/Daily.buj -force -startapp:scheduler -hide -prompt:error -wait:10 -end:shutdown -delay:30",
        JobDir, S);
    // The -delay:30 is not an option of the page and is missing here; only the full argument text
    // below carries it.
    EXPECT_EQ(BuildTaskOptions(S, true), " -force -startapp:scheduler -hide -prompt:error -wait:10 -end:shutdown");
    EXPECT_EQ(BuildTaskArguments(S, JobDir),
              "/home/u/Jobs/Daily.buj  -force -startapp:scheduler -hide -prompt:error -wait:10 -end:shutdown "
              "-delay:30");

    TTaskCmdSettings T;
    T.VxAction = paSchedule;
    T.Prompt = 4;
    T.Priority = 1;
    T.LogMode = 3;
    T.ActErr = 5;
    T.End = 2;
    T.IniFile = "/home/u/My Settings/x.ini";
    // A schedule page gets neither -force nor -startapp, and no word for its kind. The silent
    // prompt has no waiting time, so -wait is left out although the setting still holds one. With
    // false as second argument the ini file is omitted.
    EXPECT_EQ(BuildTaskOptions(T, false), "  -hide -prompt:silent -erractions:5 -speed:slow -logmode:3 -suspend:hibernate");
    EXPECT_EQ(BuildTaskOptions(T, true), "  -hide -prompt:silent -erractions:5 -speed:slow "
                                         "\"-ini:/home/u/My Settings/x.ini\" -logmode:3 -suspend:hibernate");
    // What the task starts with: each value one word.
    T.Tasks = "\"My Job.buj\",/srv/b.buj";
    // Splitting shows that the double blanks yield no empty words and that the quoted file names
    // arrive whole.
    EXPECT_EQ(SplitCommandLine(BuildTaskArguments(T, JobDir)),
              QStringList({"/home/u/Jobs/My Job.buj", "/srv/b.buj", "-hide", "-prompt:silent", "-erractions:5",
                           "-speed:slow", "-ini:/home/u/My Settings/x.ini", "-logmode:3", "-suspend:hibernate"}));
}

TEST(TaskCommandLine, EveryBuiltLineReadsBackIntoTheSameSettings)
{
    // Derives every field from one number by remainders, so a failing case can be rebuilt from its
    // index.
    const auto variant = [](int I) {
        TTaskCmdSettings S;
        // A schedule's kind comes from the caller: its line holds no kind.
        const TVxAction kinds[] = {paBackup, paRestore, paCleanup, paVerify};
        S.VxAction = kinds[I % 4];
        S.Tasks = I % 3 == 0 ? "Daily.buj" : I % 3 == 1 ? "\"My Job.buj\",\"/srv/o\"\"ther.buj\"" : "a.buj,Sub/b.buj";
        S.Hide = I % 2 == 0;
        S.Parallel = I % 4 == 1;
        S.Prompt = I % 5;
        // Only the prompts "delay" and "error" write a waiting time; for the others it must stay
        // at the default 3 or the comparison would fail. The formula stays within 1 to 99, the
        // range the parser accepts: 16 gives 1 + 112 % 99 = 14.
        S.Wait = S.Prompt == 1 || S.Prompt == 3 ? 1 + I * 7 % 99 : 3;
        S.ActErr = I % 32;
        S.Priority = I % 3;
        // The first name holds quotes, a backslash and a blank, the characters that need escaping.
        S.IniFile = I % 4 == 2 ? "/home/u/My \"Settings\"/x\\y.ini" : I % 4 == 3 ? "/etc/v.ini" : "";
        S.LogMode = I % 4;
        S.End = I % 6;
        S.UserOptions = I % 3 == 2 ? "-delay:30 \"-note:a b\"" : "";
        return S;
    };
    // 60 is the least common multiple of 3, 4, 5 and 6, so the remainders run through all their
    // joint combinations, and ActErr passes through all values from 0 to 31.
    for (int i = 0; i < 60; ++i) {
        const TTaskCmdSettings S = variant(i);
        TTaskCmdSettings read;
        const QString line = BuildTaskArguments(S, JobDir);
        ParseTaskCommandLine(line, JobDir, read);
        EXPECT_EQ(read, S) << line.toStdString();
    }
}

// A page that offers the given groups. The parser needs them beforehand, because a plain word
// counts only when it names one of them.
TShortcutCmdSettings Groups(std::initializer_list<const char *> Names)
{
    TShortcutCmdSettings S;
    for (const char *n : Names)
        S.Groups << QString::fromUtf8(n);
    return S;
}

TEST(ShortcutCommandLine, ReadsGroupsAndOptions)
{
    TShortcutCmdSettings S = Groups({"Daily", "Office", "Office PCs"});
    ParseShortcutOptions("Daily Office -force -logmode:1 -end:shutdown -term", S);
    // Selected runs parallel to Groups. "Office" must not also select "Office PCs": names match as
    // a whole.
    EXPECT_EQ(S.Selected, QList<bool>({true, true, false}));
    EXPECT_TRUE(S.WriteLog);
    EXPECT_EQ(S.Action, 5);
    EXPECT_TRUE(S.Term);
    EXPECT_EQ(BuildShortcutCommandLine(S), "Daily Office -force -logmode:1 -end:shutdown -term");

    // The numbers of Action belong to this page: shutdown is 5 here but 4 on the task page.
    struct TCase
    {
        const char *Line;
        int Action;
        bool WriteLog, LockScreen;
        int ActErr;
        const char *Ini;
        QList<bool> Selected;
    };
    // Group names match without regard to case, and unknown words or words with a slash are
    // ignored. An unreadable log mode turns the log on, whereas an unreadable or overflowing
    // -erractions gives 0.
    const TCase cases[] = {
        {"-", 1, false, false, 0, "", {false, false, false}},
        {"-p -suspend:h", 3, false, false, 0, "", {false, false, false}},
        {"-end:poweroff", 5, false, false, 0, "", {false, false, false}},
        {"-end:r", 6, false, false, 0, "", {false, false, false}},
        {"-logmode:x", 0, true, false, 0, "", {false, false, false}},
        {"-logmode:1 -logmode:0", 0, false, false, 0, "", {false, false, false}},
        {"-erractions:x -lock", 0, false, true, 0, "", {false, false, false}},
        {"-erractions:99999999999", 0, false, false, 0, "", {false, false, false}},
        {"\"office pcs\" DAILY Unknown /Daily", 0, false, false, 0, "", {true, false, true}},
        {"\"-ini:/home/u/My Settings/x.ini\" -force -hide", 0, false, false, 0, "/home/u/My Settings/x.ini",
         {false, false, false}},
    };
    for (const TCase &c : cases) {
        TShortcutCmdSettings R = Groups({"Daily", "Office", "Office PCs"});
        ParseShortcutOptions(c.Line, R);
        EXPECT_EQ(R.Action, c.Action) << c.Line;
        EXPECT_EQ(R.WriteLog, c.WriteLog) << c.Line;
        EXPECT_EQ(R.LockScreen, c.LockScreen) << c.Line;
        EXPECT_EQ(R.ActErr, c.ActErr) << c.Line;
        EXPECT_EQ(R.IniPath, c.Ini) << c.Line;
        EXPECT_EQ(R.Selected, c.Selected) << c.Line;
    }
    TShortcutCmdSettings hidden = Groups({});
    // Where the page does not offer the lock setting, the word for it is ignored.
    hidden.LockVisible = false;
    ParseShortcutOptions("-lockscreen", hidden);
    EXPECT_FALSE(hidden.LockScreen);
}

TEST(ShortcutCommandLine, ForceComesFirstAndTermOnlyWithTheEndActions)
{
    TShortcutCmdSettings S = Groups({"Office PCs", "Daily"});
    S.Selected = {true, true};
    S.IniPath = "/home/u/My Settings/x.ini";
    S.WriteLog = true;
    // Groups come before -force, and a name with a blank is quoted so that it reads back as one
    // group.
    EXPECT_EQ(BuildShortcutCommandLine(S), "\"Office PCs\" Daily -force \"-ini:/home/u/My Settings/x.ini\" -logmode:1");
    S.IniPath.clear();
    S.Term = true;
    // Indexed by Action. Term stays set during the whole loop, yet only logoff, shutdown and
    // restart (4 to 6) write -term.
    const char *expected[] = {"", " -prompt", " -suspend:standby", " -suspend:hibernate", " -end:logoff -term",
                              " -end:shutdown -term", " -end:restart -term"};
    for (int a = 0; a <= 6; ++a) {
        S.Action = a;
        EXPECT_EQ(BuildShortcutOptions(S), QStringLiteral("-force -logmode:1") + expected[a]) << a;
    }
    S.Action = 0;
    S.ActErr = 17;
    S.LockScreen = true;
    EXPECT_EQ(BuildShortcutOptions(S), "-force -logmode:1 -lockscreen -erractions:17");
}

TEST(ShortcutCommandLine, EveryBuiltLineReadsBackIntoTheSameSettings)
{
    // 56 is 7 * 8, so each action meets every remainder of 8, and with it each state of the log,
    // -term and lock visibility settings.
    for (int i = 0; i < 56; ++i) {
        // The third name holds an apostrophe, quotes and a blank and must survive quoting in both
        // directions.
        TShortcutCmdSettings S = Groups({"Daily", "Office PCs", "it's \"x\""});
        S.Selected = {i % 2 == 0, i % 3 == 0, i % 5 == 0};
        S.Action = i % 7;
        // Term is set only for the actions that write it; with another action it would be lost on
        // the way and the comparison would fail.
        S.Term = S.Action >= 4 && i % 2 == 1;
        S.WriteLog = i % 4 < 2;
        S.LockVisible = i % 8 != 3;
        S.LockScreen = S.LockVisible && i % 3 == 1;
        S.IniPath = i % 3 == 2 ? "/home/u/My Settings/x.ini" : "";
        S.ActErr = i % 32;
        TShortcutCmdSettings R = Groups({"Daily", "Office PCs", "it's \"x\""});
        // The visibility of the lock setting is not part of the line, so it is copied by hand, and
        // before parsing because the parser depends on it.
        R.LockVisible = S.LockVisible;
        const QString line = BuildShortcutCommandLine(S);
        ParseShortcutOptions(line, R);
        EXPECT_EQ(R, S) << line.toStdString();
    }
}

TEST(IconCommandLine, BuildsTheDesignedOptions)
{
    TIconCmdSettings S;
    EXPECT_EQ(BuildIconOptions(S), " -prompt:delay -hide");
    S.ActionChangeable = false;
    S.Action = TIconEndAction::Shutdown;
    EXPECT_EQ(BuildIconOptions(S), " -prompt:delay -hide -noaction -end:shutdown");
    S.Parallel = true;
    // Parallel running replaces -noaction: the word is gone although ActionChangeable is still
    // false.
    EXPECT_EQ(BuildIconOptions(S), " -prompt:delay -parallel -hide -end:shutdown");

    const char *status[] = {" -prompt:quiet", " -prompt:delay", " -prompt:wait", " -prompt:error", " -prompt:silent"};
    const char *actions[] = {"", " -suspend:standby", " -suspend:hibernate", " -end:logoff", " -end:restart",
                             " -end:shutdown", " -end:lockdown", " -end:hybrid"};
    TIconCmdSettings T;
    T.Splash = false;
    T.ActErr = 3;
    // Extra options are appended as they stand, so the text brings its own leading blank.
    T.Opt = " -delay:30";
    // All 40 pairs of status and action; both arrays are indexed by the numeric value of the
    // setting, so their order must follow it.
    for (int s = 0; s < 5; ++s)
        for (int a = 0; a < 8; ++a) {
            T.Status = s;
            T.Action = TIconEndAction(a);
            EXPECT_EQ(BuildIconOptions(T), QString::fromUtf8(status[s]) + actions[a] + " -erractions:3 -delay:30");
        }
}

TEST(IconCommandLine, ReadsTheOptionsOfAShortcut)
{
    struct TCase
    {
        const char *Options;
        int Status;
        bool Splash;
        TIconEndAction Action;
        const char *Opt;
    };
    // Splash stays on for an empty line or a lone dash, but once a real option is present only
    // -hide keeps it on. The last end action wins. In the last row the task name and the slash
    // word are skipped, while unknown options are collected in Opt, again with a leading blank and
    // their quotes.
    const TCase cases[] = {
        {"", 1, true, TIconEndAction::None, ""},
        {"-", 1, true, TIconEndAction::None, ""},
        {"-prompt:silent", 4, false, TIconEndAction::None, ""},
        {"-prompt:q -h", 0, true, TIconEndAction::None, ""},
        {"-prompt:w -end:lockdown", 2, false, TIconEndAction::LockDown, ""},
        {"-prompt:e -end:hy", 3, false, TIconEndAction::HybridDown, ""},
        {"-prompt:d -suspend:standby", 1, false, TIconEndAction::Standby, ""},
        {"-end:s", 1, false, TIconEndAction::Shutdown, ""},
        {"-end:poweroff -end:r", 1, false, TIconEndAction::Restart, ""},
        {"Daily.buj /hide -delay:30 \"-note:a b\"", 1, false, TIconEndAction::None, " -delay:30 \"-note:a b\""},
    };
    for (const TCase &c : cases) {
        TIconCmdSettings S;
        ParseIconOptions(c.Options, S);
        EXPECT_EQ(S.Status, c.Status) << c.Options;
        EXPECT_EQ(S.Splash, c.Splash) << c.Options;
        EXPECT_EQ(S.Action, c.Action) << c.Options;
        EXPECT_EQ(S.Opt, c.Opt) << c.Options;
    }
}

TEST(IconCommandLine, EveryBuiltLineReadsBackIntoTheSameSettings)
{
    // 5 states and 8 actions repeat after 40 rounds, so 80 rounds cover every pair twice and
    // ActErr completely.
    for (int i = 0; i < 80; ++i) {
        TIconCmdSettings S;
        S.Status = i % 5;
        S.Splash = i % 2 == 0;
        S.Parallel = i % 3 == 0;
        // With Parallel set the line has no -noaction, so a false value here would read back as
        // true.
        S.ActionChangeable = S.Parallel || i % 4 < 2; // hidden while parallel
        S.Action = TIconEndAction(i % 8);
        S.ActErr = i % 32;
        // The line break inside the quotes must come back unchanged and not end the word.
        S.Opt = i % 3 == 1 ? " -delay:30 \"-note:a\nb\"" : "";
        TIconCmdSettings R;
        const QString line = BuildIconOptions(S);
        ParseIconOptions(line, R);
        EXPECT_EQ(R, S) << line.toStdString();
    }
}

} // namespace
