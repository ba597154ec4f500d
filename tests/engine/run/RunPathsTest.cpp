// Whole runs of tasks whose destination and source folders overlap, whose
// destination is relative, or whose source is a mount point with nothing
// mounted: they must leave every folder as it was.
#include "core/fs/MountTable.h"
#include "tests/core/ListedMountTable.h"
#include "tests/engine/RunTaskFixture.h"

#include <QDir>

namespace {

using namespace vxtest;

struct TOverlapCase
{
    const char *Name;
    int DestMode;
    QString Dest;         // below the test folder unless absolute or a placeholder
    QStringList Sources;  // below the test folder
    QString BackupDir;    // -backupdir:, below the test folder; "" none
    const char *Message;
};

void PrintTo(const TOverlapCase &C, std::ostream *Os)
{
    *Os << C.Name;
}

const char *const OverlapText = "Overlapping of source and destination directories is not allowed!";
const char *const NamesText = "The selected method \"Separated by root directory\" requires unique names of the last "
                              "subdirectory of each selected path!";

class RunOverlap : public RunBackupTest, public ::testing::WithParamInterface<TOverlapCase>
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        Write("dest/data/c.txt", "charlie");
        Write("dest/old.txt", "an older copy");
        Write("a/data/x.txt", "x-ray");
        Write("b/data/y.txt", "yankee");
        Link(Path("src"), "srclink");
        qputenv("VX_OVERLAP_DEST", QFile::encodeName(Path("src/bk")));
    }
    void TearDown() override
    {
        qunsetenv("VX_OVERLAP_DEST");
        RunBackupTest::TearDown();
    }
    // Everything of the test folder but the run's own logs and task file.
    std::string Data()
    {
        QStringList lines = TreeListing(Tmp.path());
        lines.removeIf([](const QString &L) {
            return L.startsWith("logs") || L.startsWith("tasks") || L.startsWith("temp") || L.startsWith("ini");
        });
        return lines.join('\n').toStdString();
    }
};

TEST_P(RunOverlap, IsAnInvalidTaskThatWritesAndDeletesNothing)
{
    const TOverlapCase c = GetParam();
    Setup.DestMode = c.DestMode;
    Setup.BuZiel = c.Dest.startsWith('/') || c.Dest.startsWith('%') ? c.Dest : Path(c.Dest);
    Setup.DirList.clear();
    for (const QString &s : c.Sources)
        AddSource(Path(s));
    if (!c.BackupDir.isEmpty())
        PrepareTask = [this, c](TBuTask &Task) { Task.BuDir = Path(c.BackupDir); };

    // Synchronisation, then emptying the destination with compressed copies.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Setup.SyncMode = pass == 0 ? 1 : 0;
        Setup.ClearDest = pass == 1;
        Setup.cbCompress = pass == 1;
        Dirty = true;
        const std::string before = Data();
        EXPECT_EQ(RunTask(), 6);
        EXPECT_EQ(Data(), before);
        EXPECT_TRUE(LogHas(QString::fromUtf8(c.Message)));
        EXPECT_FALSE(LogHas("not available for backup"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunOverlap,
    ::testing::Values(
        TOverlapCase{"DestinationIsTheSource", 1, "src", {"src"}, "", OverlapText},
        TOverlapCase{"DestinationInsideTheSource", 1, "src/bk", {"src"}, "", OverlapText},
        TOverlapCase{"SourceInsideTheDestination", 2, "dest", {"dest/data"}, "", OverlapText},
        TOverlapCase{"SameLastNamesMethod3", 3, "dest", {"a/data", "b/data"}, "", NamesText},
        TOverlapCase{"SameLastNamesMethod5", 5, "dest", {"a/data", "b/data"}, "", NamesText},
        TOverlapCase{"RootDestinationMethod0", 0, "/", {"src"}, "", OverlapText},
        TOverlapCase{"LinkToTheSource", 1, "srclink", {"src"}, "", OverlapText},
        TOverlapCase{"PlaceholderInsideTheSource", 1, "%evar(VX_OVERLAP_DEST)%", {"src"}, "", OverlapText},
        TOverlapCase{"BackupDirIsTheSource", 1, "dest", {"src"}, "src", OverlapText}),
    [](const ::testing::TestParamInfo<TOverlapCase> &Info) { return std::string(Info.param.Name); });

TEST_F(RunBackupTest, SourceFoundOnlyWhenItsTurnComesIsCheckedThen)
{
    // The volume of the folder turns up below the destination only when the
    // run reaches it (as a medium inserted on request would).
    Write("dest/moved/m.txt", "mike");
    Write("dest/old.txt", "an older copy");
    Setup.DestMode = 2;
    Setup.SyncMode = 1;
    SetSource(Path("moved"));
    PrepareTask = [this](TBuTask &Task) {
        Task.Seams.CheckSourceVolume = [this, &Task](const QString &Dir, const QString &, QString &Rel, QString &Base,
                                                     QString &Resolved, bool) {
            Base = QStringLiteral("/");
            Resolved = Task.ActMode != 0 ? Path("dest/moved") : Dir; // the log opens after the load
            Rel = Resolved.mid(1);
            return 0;
        };
    };
    // The destination's write test may add and remove a file in a folder.
    const std::string before = TreeText(Path("dest"), false);
    EXPECT_EQ(RunTask(), 6);
    EXPECT_EQ(TreeText(Path("dest"), false), before);
    EXPECT_TRUE(LogHas(OverlapText));
}

TEST_F(RunBackupTest, ASourceWhoseMediumCameAfterTheStartIsKnownToTheFirstFolder)
{
    // The first folder's checks reuse the source folders the start found
    // only while no volume came: here the second folder's medium comes
    // (a real mount, as any medium) after the start, and its folder lies
    // in the copy of the first folder, which synchronisation would empty.
    Write("a/a.txt", "alpha");
    const QString copyOfA = QStringLiteral("dest") + Path("a");
    Write(copyOfA + "/inner/b.txt", "bravo");
    Setup.DestMode = 1;
    Setup.SyncMode = 1;
    Setup.DirList.clear();
    AddSource(Path("a"));
    AddSource(QStringLiteral(":LBL:"));
    bool arrived = false, mounted = false;
    PrepareTask = [&](TBuTask &Task) {
        Task.Seams.CheckSourceVolume = [&, this](const QString &Dir, const QString &, QString &Rel, QString &Base,
                                                 QString &Resolved, bool) {
            if (Dir == Path("a") && Task.ActMode != 0 && !arrived) {
                arrived = true; // the run opens its first folder
                mounted = MountSmallTmpfs("medium", "64k");
            }
            Base = QStringLiteral("/");
            Resolved = Dir;
            if (Dir.startsWith(':')) {
                if (!arrived)
                    return int(ERROR_INVALID_DRIVE);
                Resolved = Path(copyOfA + "/inner");
            }
            Rel = Resolved.mid(1);
            return 0;
        };
    };
    RunTask();
    if (!mounted)
        GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(ReadFile(Path(copyOfA + "/inner/b.txt")), "bravo");
    EXPECT_TRUE(LogHas(OverlapText));
}

TEST_F(RunBackupTest, RelativeDestinationIsAnInvalidTask)
{
    MkDir("cwd");
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Path("cwd")));
    Setup.BuZiel = "../dest";
    EXPECT_EQ(RunTask(), 6);
    EXPECT_TRUE(LogHas("The destination directory \"../dest\" is not an absolute path!"));
    EXPECT_FALSE(QFileInfo::exists(Path("dest")));

    // -backupdir: stays below the task's destination.
    Setup.BuZiel = Path("dest");
    Dirty = true;
    PrepareTask = [](TBuTask &Task) { Task.BuDir = "sub"; };
    EXPECT_EQ(RunTask(), 0);
    EXPECT_EQ(ReadFile(Path("dest/sub") + Path("src/a.txt")), "alpha");
    QDir::setCurrent(saved);
}

TEST_F(RunBackupTest, SourceOnAMountPointWithNothingMountedKeepsItsBackup)
{
    Setup.SyncMode = 1;
    ASSERT_EQ(RunTask(), 0);
    ASSERT_EQ(ReadFile(Copy("a.txt")), "alpha");

    // The volume is gone: its mount point is an empty folder.
    ASSERT_TRUE(QDir(Path("src")).removeRecursively());
    MkDir("src");
    TListedMountTable table;
    table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}};
    table.Configured = {Path("src")};
    SetMountTable(&table);
    // The destination's write test may add and remove a file in a folder.
    const std::string before = TreeText(Path("dest"), false);
    const int code = RunTask();
    SetMountTable(nullptr);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(TreeText(Path("dest"), false), before);
    EXPECT_TRUE(LogHas("Directory \"" + Path("src") + "/\" not found!"));
}

} // namespace
