// The planner's command line and the options it hands to the main program.
#include "planer/PlanerCmdLine.h"

#include "core/sys/WinExecute.h"

#include <gtest/gtest.h>

namespace {

TEST(PlanerCmdLine, ReadsItsOptionsAndHandsOnTheOthers)
{
    // A value after the colon tells shortened options apart: "-d" sets Dark, while "-d:3" sets
    // Wait to 3. "-de:12 s" yields 12, and "-delay:soon" keeps the default of 5. Of several plain
    // words the last becomes the name, and after "--" even "-hide" counts as one.
    struct Case
    {
        QStringList Args;
        QString SchedName;
        // Each option handed on brings its own leading space, and one that contains a blank is put
        // in quotes.
        QString Other;
        int Wait;
        bool IntAct, Dark;
    } Cases[] = {
        {{"Daily"}, "Daily", "", 5, false, false},
        {{"Daily", "-hide"}, "Daily", " -hide", 5, false, false},
        {{"-d"}, "", "", 5, false, true},
        {{"-i", "Daily"}, "Daily", "", 5, true, false},
        {{"--interactive", "-DARK"}, "", "", 5, true, true},
        {{"-delay:30"}, "", "", 30, false, false},
        {{"-de:12 s"}, "", "", 12, false, false},
        {{"-delay:soon"}, "", "", 5, false, false},
        {{"-d:3"}, "", "", 3, false, false},
        {{"First", "Second"}, "Second", "", 5, false, false},
        {{"-prompt:2", "My Week", "-logmode:0"}, "My Week", " -prompt:2 -logmode:0", 5, false, false},
        {{"-x:a b"}, "", " \"-x:a b\"", 5, false, false},
        {{"--", "-hide"}, "-hide", "", 5, false, false},
        {{"/home/u/Daily"}, "/home/u/Daily", "", 5, false, false},
    };
    for (const Case &C : Cases) {
        const TPlanerCmdLine Cmd = ParsePlanerCommandLine(C.Args);
        const std::string Name = C.Args.join(' ').toStdString();
        EXPECT_EQ(Cmd.SchedName, C.SchedName) << Name;
        EXPECT_EQ(Cmd.OtherOptions, C.Other) << Name;
        EXPECT_EQ(Cmd.Wait, C.Wait) << Name;
        EXPECT_EQ(Cmd.IntAct, C.IntAct) << Name;
        EXPECT_EQ(Cmd.Dark, C.Dark) << Name;
        EXPECT_FALSE(Cmd.UseAltIni) << Name;
    }
    // Every option handed on reaches the main program as the word it was.
    const TPlanerCmdLine Odd = ParsePlanerCommandLine({"-x:a \"b\" \\c", "-y"});
    // Splits the text again instead of comparing its escaping, so quotes, blanks and backslashes
    // must survive the round trip.
    EXPECT_EQ(SplitCommandLine(Odd.OtherOptions), (QStringList{"-x:a \"b\" \\c", "-y"}));
}

TEST(PlanerCmdLine, AlternativeSettingsFile)
{
    const TPlanerCmdLine Cmd = ParsePlanerCommandLine({"-ini:Office"});
    EXPECT_TRUE(Cmd.UseAltIni);
    EXPECT_EQ(Cmd.IniOption, QStringLiteral("Office"));
    // The planner keeps -ini for itself; the main program gets it through PlanerDefaultOptions()
    // instead.
    EXPECT_EQ(Cmd.OtherOptions, QString());
    const QString App = QStringLiteral("/home/u/.config/Voskarex6/");
    // A bare name goes into the settings folder and gets ".ini", unless it already has an
    // extension. A full path keeps its own folder.
    EXPECT_EQ(PlanerIniFileName(QStringLiteral("Office"), App), App + QStringLiteral("Office.ini"));
    EXPECT_EQ(PlanerIniFileName(QStringLiteral("Office.cfg"), App), App + QStringLiteral("Office.cfg"));
    EXPECT_EQ(PlanerIniFileName(QStringLiteral("/etc/vx/Plans"), App), QStringLiteral("/etc/vx/Plans.ini"));
    // The dot belongs to the folder, so it must not count as the file's extension.
    EXPECT_EQ(PlanerIniFileName(QStringLiteral("/my.dir/Plans"), App), QStringLiteral("/my.dir/Plans.ini"));
    EXPECT_EQ(PlanerDefaultOptions(false, App + QStringLiteral("VxPlaner.ini")), QStringLiteral(" -hide -logmode:1"));
    EXPECT_EQ(PlanerDefaultOptions(true, App + QStringLiteral("Office.ini")),
              QStringLiteral(" -hide -logmode:1 -ini:") + App + QStringLiteral("Office.ini"));
    // A path with a blank has to come back as one word, so it must be quoted when the options are
    // built.
    EXPECT_EQ(SplitCommandLine(PlanerDefaultOptions(true, QStringLiteral("/my dir/Office.ini"))),
              (QStringList{"-hide", "-logmode:1", "-ini:/my dir/Office.ini"}));
}

} // namespace
