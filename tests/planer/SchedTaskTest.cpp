// The schedule list in VxPlaner.ini and the checks before a schedule is
// stored.
#include "planer/SchedTask.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

// An INI text as the program writes it: UTF-16LE with a byte-order mark.
QByteArray Utf16File(const QString &Text)
{
    // The length is given because the two bytes are data and not a text. The characters follow in
    // the byte order of the machine, which matches the mark on a little-endian one.
    QByteArray Data("\xFF\xFE", 2);
    Data.append(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
    return Data;
}

QString FileText(const QString &Path)
{
    const QByteArray Data = ReadFile(Path);
    // Every file the program saves must begin with the mark. It is left out of the returned text,
    // and the remaining bytes are halved because each UTF-16 unit takes two.
    EXPECT_TRUE(Data.startsWith("\xFF\xFE"));
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(Data.constData() + 2), (Data.size() - 2) / 2);
}

// Sets just what the checks look at; the other fields keep their defaults, which some tests
// compare against.
TSchedTask Schedule(const QString &Name, int Cycles, int Steps)
{
    TSchedTask S;
    S.SName = Name;
    S.Cycles = Cycles;
    S.Steps = Steps;
    return S;
}

TEST(PlanerSettings, ReadsSectionsWithTheirDefaultsAndHoldsBadValuesToTheRotation)
{
    QTemporaryDir Dir;
    const QString Ini = Dir.filePath("VxPlaner.ini");
    // Count promises four sections; the file holds two, one without Name,
    // the other with values no rotation can use.
    WriteFile(Ini, Utf16File(QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\n[Config]\r\nTop=40\r\nCount=4\r\n"
                                            "[Sched00]\r\nTask=/t/a.buj\r\n"
                                            "[Sched01]\r\nName=Odd\r\nCycles=0\r\nSteps=-3\r\nNextCycle=77\r\n"
                                            "LastFull=-2\r\nFirstDay=9\r\nDifferential=0\r\nSilent=1\r\n")));
    // The values set beforehand act as defaults: Top is in the file and becomes 40, while Left and
    // JobDir are missing there and stay as they are.
    TPlanerSettings Settings{1, 2, QStringLiteral("/jobs/"), {}};
    LoadPlanerSettings(Ini, Settings);
    EXPECT_EQ(Settings.Top, 40);
    EXPECT_EQ(Settings.Left, 2);
    EXPECT_EQ(Settings.JobDir, QStringLiteral("/jobs/"));
    // Count decides the length of the list and not the sections present, so Sched02 and Sched03
    // become schedules with default values.
    ASSERT_EQ(Settings.Schedules.size(), 4);
    const TSchedTask &First = Settings.Schedules[0];
    // A section without a Name key takes the name of the section.
    EXPECT_EQ(First.SName, QStringLiteral("Sched00"));
    EXPECT_EQ(First.Task, QStringLiteral("/t/a.buj"));
    EXPECT_EQ(First.Cycles, 2);
    EXPECT_EQ(First.Steps, 7);
    EXPECT_EQ(First.FirstDay, 1);
    EXPECT_TRUE(First.Diff);
    EXPECT_FALSE(First.Silent);
    EXPECT_EQ(First.NextCyc, 0);
    const TSchedTask &Odd = Settings.Schedules[1];
    EXPECT_EQ(Odd.Cycles, MinCycles);
    EXPECT_EQ(Odd.Steps, MinSteps);
    // Cycles and Steps are raised to their minimum first, and 77 lies beyond the rotation they
    // give. It becomes 1 and not 0, which would stand for a rotation not yet begun.
    EXPECT_EQ(Odd.NextCyc, 1) << "a step beyond the rotation starts it again";
    EXPECT_EQ(Odd.LastFull, 0);
    // Unlike the other values, an unusable first day is kept as it is, so that the planner can
    // report the stored number.
    EXPECT_EQ(Odd.FirstDay, 9);
    EXPECT_FALSE(Odd.Diff);
    EXPECT_TRUE(Odd.Silent);
    EXPECT_EQ(Settings.Schedules[3].SName, QStringLiteral("Sched03"));
}

TEST(PlanerSettings, MissingFileIsAnEmptyListAndAnUnreadableOneRaises)
{
    QTemporaryDir Dir;
    TPlanerSettings Settings{5, 6, QStringLiteral("/jobs/"), {Schedule("x", 2, 7)}};
    // A missing file is the normal state before the first save: the list is emptied, but the other
    // values keep what the caller set.
    LoadPlanerSettings(Dir.filePath("none.ini"), Settings);
    EXPECT_TRUE(Settings.Schedules.isEmpty());
    EXPECT_EQ(Settings.Top, 5);
    // A folder in place of the file cannot be read.
    Settings.Schedules = {Schedule("x", 2, 7)};
    // A failure must not look like an empty list, or the next save could wipe out the user's
    // schedules. The list passed in is therefore replaced only after a successful read.
    EXPECT_THROW(LoadPlanerSettings(Dir.path(), Settings), Exception);
    EXPECT_EQ(Settings.Schedules.size(), 1) << "nothing replaced on a failure";
}

TEST(PlanerSettings, SavesInKeyOrderAndReadsBack)
{
    QTemporaryDir Dir;
    const QString Ini = Dir.filePath("VxPlaner.ini");
    // The umlauts check that the text survives the way through UTF-16. NextCyc 12 lies within 3 x
    // 10 = 30 steps, so reading leaves it alone.
    TSchedTask S = Schedule(QStringLiteral("Täglich Büro"), 3, 10);
    S.Task = QStringLiteral("/home/u/My Tasks/office.buj");
    S.FirstDay = 0;
    S.NextCyc = 12;
    S.LastDay = 46000;
    S.Diff = false;
    // Belongs to the running program and has no key in the file, so the comparison below first
    // sets it back to false.
    S.Active = true;
    TPlanerSettings Saved{10, 20, QStringLiteral("/home/u/Voskarex/"), {S}};
    SavePlanerSettings(Ini, Saved);
    const QString Text = FileText(Ini);
    EXPECT_TRUE(Text.contains(QStringLiteral("[Sched00]\r\nName=Täglich Büro\r\nTask=/home/u/My Tasks/office.buj\r\n"
                                             "Cycles=3\r\nSteps=10\r\nFirstDay=0\r\nDifferential=0\r\nNextCycle=12\r\n"
                                             "LastFull=0\r\nLastDay=46000\r\nSilent=0\r\n")))
        << Text.toStdString();
    EXPECT_TRUE(Text.contains(QStringLiteral("Program=")));
    EXPECT_FALSE(Text.contains(QStringLiteral("Active")));
    TPlanerSettings Read;
    LoadPlanerSettings(Ini, Read);
    S.Active = false;
    ASSERT_EQ(Read.Schedules.size(), 1);
    EXPECT_EQ(Read.Schedules[0], S);
    EXPECT_EQ(Read.Top, 10);
    EXPECT_EQ(Read.JobDir, Saved.JobDir);
}

TEST(PlanerSettings, StoresAtMostNinetyNineSchedules)
{
    QTemporaryDir Dir;
    const QString Ini = Dir.filePath("VxPlaner.ini");
    TPlanerSettings Settings;
    // More than the limit on purpose: the first 99 are stored as Sched00 to Sched98, and Count
    // must say 99 too, or reading would make up empty schedules for the rest.
    for (int i = 0; i < 120; ++i)
        Settings.Schedules.append(Schedule(QStringLiteral("S%1").arg(i), 2, 7));
    SavePlanerSettings(Ini, Settings);
    const QString Text = FileText(Ini);
    EXPECT_TRUE(Text.contains(QStringLiteral("Count=99\r\n")));
    EXPECT_TRUE(Text.contains(QStringLiteral("[Sched98]")));
    EXPECT_FALSE(Text.contains(QStringLiteral("[Sched99]")));
}

TEST(PlanerSettings, RotationWriteBackChangesOnlyItsThreeKeys)
{
    QTemporaryDir Dir;
    const QString Ini = Dir.filePath("VxPlaner.ini");
    TPlanerSettings Settings{0, 0, QStringLiteral("/j/"), {Schedule("a", 2, 7), Schedule("b", 4, 5)}};
    SavePlanerSettings(Ini, Settings);
    TSchedTask Changed = Settings.Schedules[1];
    Changed.NextCyc = 3;
    Changed.LastFull = 1;
    Changed.LastDay = 46001;
    Changed.Cycles = 9; // not written back
    // True means that the schedule was found in the file and its state written. The next checks
    // show that the other schedule and the changed Cycles were left alone.
    EXPECT_TRUE(WriteRotationState(Ini, Changed));
    TPlanerSettings Read;
    LoadPlanerSettings(Ini, Read);
    ASSERT_EQ(Read.Schedules.size(), 2);
    EXPECT_EQ(Read.Schedules[0], Settings.Schedules[0]);
    EXPECT_EQ(Read.Schedules[1].NextCyc, 3);
    EXPECT_EQ(Read.Schedules[1].LastFull, 1);
    EXPECT_EQ(Read.Schedules[1].LastDay, 46001);
    EXPECT_EQ(Read.Schedules[1].Cycles, 4);
    // The list in the file changed since it was read (a window removed the
    // first schedule): the state goes to the schedule of its name, never
    // to the section of its old place.
    SavePlanerSettings(Ini, {0, 0, QStringLiteral("/j/"), {Schedule("B", 4, 5), Schedule("c", 2, 7)}});
    const QByteArray Before = ReadFile(Ini);
    Changed.NextCyc = 4;
    EXPECT_TRUE(WriteRotationState(Ini, Changed));
    LoadPlanerSettings(Ini, Read);
    ASSERT_EQ(Read.Schedules.size(), 2);
    EXPECT_EQ(Read.Schedules[0].NextCyc, 4);
    EXPECT_EQ(Read.Schedules[1], Schedule("c", 2, 7));
    // A schedule the file no longer holds writes nothing.
    SavePlanerSettings(Ini, {0, 0, QStringLiteral("/j/"), {Schedule("c", 2, 7)}});
    const QByteArray Without = ReadFile(Ini);
    // False tells the caller that the state was not stored, here because the schedule was deleted.
    // The file must stay the same byte for byte.
    EXPECT_FALSE(WriteRotationState(Ini, Changed));
    EXPECT_EQ(ReadFile(Ini), Without);
    EXPECT_NE(Before, Without);
    // Writing back must not create a settings file that is not there, since it would hold a state
    // without its schedule.
    EXPECT_FALSE(WriteRotationState(Dir.filePath("none.ini"), Changed));
    EXPECT_FALSE(QFile::exists(Dir.filePath("none.ini")));
}

TEST(PlanerSettings, NewerRotationsOfAnotherPlannerAreTakenUnlessChangedHere)
{
    TSchedTask A = Schedule("Daily", 2, 5);
    TSchedTask B = Schedule("Weekly", 2, 7);
    TSchedTask C = Schedule("Reset", 2, 5);
    const auto With = [](TSchedTask S, int Next, int Day) {
        S.NextCyc = Next;
        S.LastDay = Day;
        return S;
    };
    TSchedules Memory{With(A, 3, 100), With(B, 2, 100), With(C, 0, 0), Schedule("New", 2, 5)};
    // Known holds each rotation as this planner last shared it with the file, under the name in
    // lower case. Memory equal to Known means no change here, so the file wins; a difference means
    // a change here, so memory wins.
    TKnownRotations Known{{"daily", RotationOf(Memory[0])},
                          {"weekly", {1, 1, 99}}, // a step here moved it since
                          {"reset", {5, 1, 99}}}; // reset here since
    // Another planner ran steps of all of them; "New" is not in the file.
    const TSchedules File{With(B, 3, 101), With(A, 4, 101), With(C, 6, 101)};
    TakeNewerRotations(Memory, File, Known);
    EXPECT_EQ(RotationOf(Memory[0]), (TRotation{4, 0, 101})) << "unchanged here: the file's";
    EXPECT_EQ(RotationOf(Memory[1]), (TRotation{2, 0, 100})) << "moved here: kept";
    EXPECT_EQ(RotationOf(Memory[2]), (TRotation{0, 0, 0})) << "reset here: kept";
    EXPECT_EQ(RotationOf(Memory[3]), TRotation{});
    // After taking over the file's state, Known moves along with it, so the next comparison starts
    // from there. For "weekly" it stays behind, and the change made here is still recognised
    // later.
    EXPECT_EQ(Known.value("daily"), (TRotation{4, 0, 101}));
    EXPECT_EQ(Known.value("weekly"), (TRotation{1, 1, 99}));
    EXPECT_FALSE(Known.contains("new"));
    // Names compare without regard to case.
    TSchedules Upper{With(Schedule("DAILY", 2, 5), 4, 101)};
    // Memory holds 4 and 101, exactly what Known now has for "daily", so the schedule counts as
    // unchanged and takes the 5 from the file.
    TakeNewerRotations(Upper, {With(A, 5, 102)}, Known);
    EXPECT_EQ(Upper[0].NextCyc, 5);
}

TEST(PlanerSettings, ChecksBeforeStoring)
{
    QTemporaryDir Dir;
    const QString Task = Dir.filePath("t.buj");
    WriteFile(Task, "x");
    // The list that the new or changed schedule is checked against; the names "DAILY" and "Weekly"
    // in the cases collide with it.
    const TSchedules List{Schedule("Daily", 2, 7), Schedule("Weekly", 2, 7)};
    struct Case
    {
        const char *Name;
        // Index is the place of the schedule being replaced, or -1 for a new one. A schedule does
        // not collide with itself, so "daily" is valid at index 0, while "Weekly" at index 0
        // collides with index 1.
        int Cycles, Steps, Index;
        bool TaskThere;
        TScheduleCheck Result;
        const char *Message;
    } Cases[] = {
        {"New", 99, 7, -1, true, scValid, ""},
        {"New", 100, 7, -1, true, scWeeklySteps, "The total number of steps exceeds the maximum of 693!"},
        {"New", 99, 10, -1, true, scValid, ""},
        {"New", 100, 10, -1, true, scSteps, "The total number of steps exceeds the maximum of 999!"},
        {"New", 499, 2, -1, true, scValid, ""},
        {"", 2, 7, -1, true, scName, "Please specify a name for this schedule!"},
        {"DAILY", 2, 7, -1, true, scName, "Please select a unique name for this schedule!"},
        {"daily", 2, 7, 0, true, scValid, ""},
        {"Weekly", 2, 7, 0, true, scName, "Please select a unique name for this schedule!"},
        {"New", 2, 7, -1, false, scTask, "Please select a valid backup task!"},
        // The settings file keeps a name on one line.
        {"Two\nlines", 2, 7, -1, true, scName, "\"Two\nlines\" contains invalid characters (* ? < > : \" / \\ |)!"},
        {"Tab\t", 2, 7, -1, true, scName, "\"Tab\t\" contains invalid characters (* ? < > : \" / \\ |)!"},
        {"a/b: -x", 2, 7, -1, true, scValid, ""},
    };
    // The limits are checked on the product: 99 x 7 = 693 is the most for weekly schedules and 100
    // x 7 = 700 is too many. With other step counts 99 x 10 = 990 passes and 100 x 10 = 1000
    // exceeds 999.
    for (const Case &C : Cases) {
        TSchedTask S = Schedule(QString::fromUtf8(C.Name), C.Cycles, C.Steps);
        S.Task = C.TaskThere ? Task : Dir.filePath("missing.buj");
        QString Message;
        EXPECT_EQ(CheckScheduleSettings(List, C.Index, S, Message), C.Result) << C.Name << " " << C.Cycles;
        EXPECT_EQ(Message, QString::fromUtf8(C.Message)) << C.Name << " " << C.Cycles;
    }
    // A task path the file cannot keep would read back as another file.
    const QString Broken = Dir.filePath("two\nlines.buj");
    // The file exists under this name, so the refusal can only come from the line break in the
    // path and not from a missing task.
    WriteFile(Broken, "x");
    WriteFile(Dir.filePath("two lines.buj"), "x");
    TSchedTask S = Schedule("New", 2, 7);
    S.Task = Broken;
    QString Message;
    EXPECT_EQ(CheckScheduleSettings(List, -1, S, Message), scTask);
}

TEST(PlanerSettings, NamesOfScheduledTasksAndShortcuts)
{
    // These rules are stricter than those for storing: "a/b" may be saved as a name but cannot be
    // used for a scheduled task or shortcut.
    const QString Invalid = QStringLiteral(" contains invalid characters (* ? < > : \" / \\ |)!");
    const struct
    {
        const char *Name;
        QString Message;
    } Cases[] = {
        {"Daily", QString()},
        {"My Week 2", QString()},
        {"Büro-Plan", QString()},
        {"a/b", "\"a/b\"" + Invalid},
        {"x:y", "\"x:y\"" + Invalid},
        {"back\\slash", "\"back\\slash\"" + Invalid},
        {"new\nline", "\"new\nline\"" + Invalid},
        {"-Daily", "\"-Daily\" begins with \"-\" and cannot be started by a scheduled task or shortcut!"},
    };
    // An empty message means that the name can be used.
    for (const auto &C : Cases)
        EXPECT_EQ(InvalidScheduleNameMessage(QString::fromUtf8(C.Name)), C.Message) << C.Name;
}

TEST(PlanerSettings, RefusesAHundredthScheduleButReplacesInAFullList)
{
    QTemporaryDir Dir;
    const QString Task = Dir.filePath("t.buj");
    WriteFile(Task, "x");
    TSchedules List;
    // Fills the list exactly to the limit, so that one more has to be refused.
    for (int i = 0; i < MaxSchedules; ++i)
        List.append(Schedule(QStringLiteral("S%1").arg(i), 2, 7));
    TSchedTask S = Schedule(QStringLiteral("One more"), 2, 7);
    S.Task = Task;
    QString Message;
    EXPECT_EQ(CheckScheduleSettings(List, -1, S, Message), scTooMany);
    EXPECT_EQ(Message, QStringLiteral("Too many schedules (maximum 99)!"));
    // Replacing the entry at index 5 does not make the list longer, so a full list is no obstacle.
    EXPECT_EQ(CheckScheduleSettings(List, 5, S, Message), scValid);
}

TEST(PlanerSettings, FindsNamesWithoutRegardToCase)
{
    const TSchedules List{Schedule("Daily", 2, 7), Schedule("Ärger", 2, 7)};
    // Case is ignored beyond plain ASCII as well, as "Ärger" shows. The whole name has to match,
    // so the beginning "Dail" finds nothing and gives -1.
    EXPECT_EQ(IndexOfScheduleName(List, QStringLiteral("dAILY")), 0);
    EXPECT_EQ(IndexOfScheduleName(List, QStringLiteral("ärger")), 1);
    EXPECT_EQ(IndexOfScheduleName(List, QStringLiteral("Dail")), -1);
    // The number is the index from 0, padded to two digits; 98 is the last one that a list of 99
    // schedules needs.
    EXPECT_EQ(ScheduleSectionName(7), QStringLiteral("Sched07"));
    EXPECT_EQ(ScheduleSectionName(98), QStringLiteral("Sched98"));
}

} // namespace
