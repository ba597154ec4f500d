// The decisions of the control panel's backup list and details: names,
// insertion, sorting, the arguments of a run in sequence, the availability
// of a destination from the mount table and the schedules of a task.
#include "app/BackupTaskList.h"
#include "app/BackupTaskPanel.h"
#include "core/settings/BuConsts.h"

#include <gtest/gtest.h>

namespace {

// Test shorthand: a name in brackets becomes a comment line without them, so "[c]" is the comment
// "c". Names turns a list back into this form for comparison.
TTaskList Lines(const QStringList &Names)
{
    TTaskList List;
    for (const QString &N : Names)
        List.append(N.startsWith('[') ? TTaskListEntry{N.mid(1, N.size() - 2), true} : TTaskListEntry{N, false});
    return List;
}

QStringList Names(const TTaskList &List)
{
    QStringList Out;
    for (const TTaskListEntry &E : List)
        Out.append(E.Comment ? "[" + E.Name + "]" : E.Name);
    return Out;
}

// Sets the global TaskDir for one test and puts the old value back on every way out of the scope.
// It must be a named variable, as a temporary would restore the folder at once.
class TaskDirScope
{
public:
    explicit TaskDirScope(const QString &Dir) : FOld(TaskDir) { TaskDir = Dir; }
    ~TaskDirScope() { TaskDir = FOld; }

private:
    QString FOld;
};

TEST(BackupTaskListTest, SortingKeepsCommentLinesInPlace)
{
    // Comment lines divide the list into blocks that are sorted separately. The current index
    // follows its entry: "b" moves from 0 to 1. Case is ignored, else "B" and "C" would come
    // before "a", and -1 for no selection stays -1.
    const struct
    {
        QStringList In;
        int Current;
        QStringList Out;
        int NewCurrent;
    } Cases[] = {
        {{"b", "a", "[comment]", "d", "c"}, 0, {"a", "b", "[comment]", "c", "d"}, 1},
        {{"b", "a", "[comment]", "d", "c"}, 2, {"a", "b", "[comment]", "c", "d"}, 2},
        {{"B", "a", "C"}, -1, {"a", "B", "C"}, -1},
        {{"[x]", "[a]"}, 1, {"[x]", "[a]"}, 1},
        {{}, -1, {}, -1},
    };
    for (const auto &C : Cases) {
        TTaskList List = Lines(C.In);
        EXPECT_EQ(SortTaskRuns(List, C.Current), C.NewCurrent) << C.In.join(',').toStdString();
        EXPECT_EQ(Names(List), C.Out) << C.In.join(',').toStdString();
    }
}

TEST(BackupTaskListTest, InsertingAndResolvingTaskLines)
{
    const TaskDirScope Scope("/home/u/Voskarex/");
    TTaskList List = Lines({"a.buj", "[c]", "b.buj"});
    // A file in the task folder is listed by its bare name. The return value is the line's final
    // index, which for an entry already listed need not be the one asked for.
    EXPECT_EQ(InsertTaskLine(List, "/home/u/Voskarex/new.buj", 1, false), 1);
    EXPECT_EQ(Names(List), QStringList({"a.buj", "new.buj", "[c]", "b.buj"}));
    // Listed: left where it is, or moved to the top.
    EXPECT_EQ(InsertTaskLine(List, "/home/u/Voskarex/b.buj", 0, false), 3);
    EXPECT_EQ(InsertTaskLine(List, "/home/u/Voskarex/b.buj", 0, true), 0);
    EXPECT_EQ(Names(List), QStringList({"b.buj", "a.buj", "new.buj", "[c]"}));
    // Outside the task folder the line is the whole path; an index past the
    // end appends.
    EXPECT_EQ(InsertTaskLine(List, "/srv/other.buj", 99, false), 4);
    EXPECT_EQ(List.last().Name, "/srv/other.buj");
    // A comment with the text of a task line is no task line.
    TTaskList Comment = Lines({"[x.buj]"});
    EXPECT_EQ(TaskLineIndex(Comment, "x.buj"), -1);

    // Only the task extension counts, in any case: "photos.2024" still gets ".buj", while
    // "daily.BUJ" stays as spelled. An empty line stays empty and does not become the folder
    // itself.
    const struct
    {
        const char *Line;
        const char *File;
    } Names[] = {
        {"daily", "/home/u/Voskarex/daily.buj"},
        {"daily.BUJ", "/home/u/Voskarex/daily.BUJ"},
        {"photos.2024", "/home/u/Voskarex/photos.2024.buj"},
        {"sub/with blank.buj", "/home/u/Voskarex/sub/with blank.buj"},
        {"/abs/x.buj", "/abs/x.buj"},
        {"", ""},
    };
    for (const auto &N : Names)
        EXPECT_EQ(ResolveTaskLine(N.Line), N.File) << N.Line;
}

TEST(BackupTaskListTest, ArgumentsOfARunInSequence)
{
    // Each argument is its own list element, so blanks in paths need no quotes, and the tasks
    // follow the options in running order.
    EXPECT_EQ(SequenceArguments(true, "/cfg/my settings.ini", {"/t/a b.buj", "/t/c.buj"}),
              QStringList({"-force", "-noaction", "-prompt:delay", "-ini:/cfg/my settings.ini", "-hide", "/t/a b.buj",
                           "/t/c.buj"}));
    // The first parameter changes the prompt mode, here at index 2; an empty task list is
    // accepted.
    EXPECT_EQ(SequenceArguments(false, "/v.ini", {}).at(2), "-prompt:wait");
}

TEST(BackupTaskPanelTest, MountInfoIsReadWithoutTouchingTheVolumes)
{
    // The number of optional fields before " - " varies, from "shared:1" to none in the USB line,
    // so the file system must be found from that separator. The kernel writes a blank in a path as
    // octal \040. A line that cannot be split is skipped.
    const QByteArray Text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "40 22 0:50 / /mnt/nas\\040share rw master:3 - nfs4 server:/export rw\n"
                            "41 22 0:51 / /media/u/USB rw - vfat /dev/sdb1 rw\n"
                            "broken line\n";
    const QList<TMountEntry> M = ParseMountInfo(Text);
    // ASSERT ends the test here, since the indexes below would otherwise run past a shorter list.
    ASSERT_EQ(M.size(), 3);
    EXPECT_EQ(M[1].MountPoint, "/mnt/nas share");
    EXPECT_EQ(M[1].FileSystem, "nfs4");
    EXPECT_EQ(M[1].Device, "server:/export");
    EXPECT_EQ(M[2].FileSystem, "vfat");
}

// Decided from the given table alone, so these paths need not exist on the test machine.
TEST(BackupTaskPanelTest, DestinationStatusFromTheMountTable)
{
    const QList<TMountEntry> Mounts = {
        {"/", "/dev/sda1", "ext4", "", ""},
        {"/mnt/nas", "server:/export", "nfs4", "", ""},
        {"/media/u/USB", "/dev/sdb1", "vfat", "", ""},
        {"/srv/ssh", "u@host:", "fuse.sshfs", "", ""},
        {"/mnt/nas/local", "/dev/sdc1", "ext4", "", ""},
    };
    // The longest matching mount wins, so the local disk below /mnt/nas is not taken for the
    // server. Matching goes by whole path parts: /mnt/nasty is not below /mnt/nas. It falls to
    // "/", and a folder below /mnt or /media found only there counts as not mounted, while /mnt
    // itself is local. A relative or empty path matches no mount.
    const struct
    {
        const char *Dest;
        TDestStatus Status;
        const char *Mount;
    } Cases[] = {
        {"/home/u/backup", dsLocal, "/"},
        {"/mnt/nas/backup", dsServer, "/mnt/nas"},
        {"/mnt/nas", dsServer, "/mnt/nas"},
        {"/mnt/nasty/x", dsNotAvailable, "/"},
        {"/mnt/nas/local/x", dsLocal, "/mnt/nas/local"},
        {"/srv/ssh/b", dsServer, "/srv/ssh"},
        {"/media/u/USB/b", dsLocal, "/media/u/USB"},
        {"/media/u/OTHER/b", dsNotAvailable, "/"},
        {"/run/media/u/X", dsNotAvailable, "/"},
        {"/mnt", dsLocal, "/"},
        {"relative/path", dsNotAvailable, ""},
        {"", dsNotAvailable, ""},
    };
    for (const auto &C : Cases) {
        QString Mount;
        EXPECT_EQ(DecideDestStatus(C.Dest, Mounts, Mount), C.Status) << C.Dest;
        EXPECT_EQ(Mount, C.Mount) << C.Dest;
    }
}

TEST(BackupTaskPanelTest, SchedulesOfATask)
{
    TAutoTaskList Schedules(AutoTaskCount, TAutoTask(QString()));
    // Takes the schedule number as users see it, from 1, while the list counts from 0.
    const auto Set = [&](int Number, const QString &Path, TAutoStart Kind) {
        TAutoTask &T = Schedules[size_t(Number - 1)];
        T.TaskPath = Path;
        T.TaskName = "x";
        T.BuProcess = Kind;
    };
    Set(3, "/t/Daily.buj", asLogon);
    Set(5, "/t/other.buj", asLogon);
    Set(7, "/t/daily.buj", asByRequest);
    QList<int> Numbers;
    // "/t/Daily.buj" matches too, as the comparison ignores case. The leading number counts the
    // lines, the one in parentheses is the schedule, and Numbers returns those schedules in line
    // order.
    EXPECT_EQ(TaskScheduleLines(Schedules, "/t/daily.buj", Numbers),
              QStringList({"1: Always on logon (3)", "2: By request (7)"}));
    EXPECT_EQ(Numbers, QList<int>({3, 7}));
    // A schedule without a name runs nothing.
    Schedules[2].TaskName.clear();
    // Index 2 was schedule 3, so only schedule 7 is left.
    EXPECT_EQ(TaskScheduleLines(Schedules, "/t/daily.buj", Numbers).size(), 1);
    EXPECT_TRUE(TaskScheduleLines(Schedules, "/t/none.buj", Numbers).isEmpty());
}

} // namespace
