/*
 * Tests the checks that keep a backup run from destroying its own sources. The path rules run on
 * plain strings in a table, with no folder on disk, while the resolving of links is tried on a
 * real temporary tree. The deletion tests register source folders in Task.DirList and then ask
 * Sync, which works on that same Task, to delete or synchronise trees that overlap them. A refusal
 * has to show in the return value, in the error count, in the log and in an unchanged tree.
 */
#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "engine/run/BuSync.h"
#include "engine/task/BuTask.h"
#include "engine/run/RunChecks.h"
#include "tests/engine/TaskLogFixture.h"

#include <QDir>

namespace {

using namespace vxtest;

// ---- The rules over resolved paths ----

struct TSourceCase
{
    const char *Path;
    const char *DestFolder; // where its copies go by the method
    bool FilesOnly = false;
};

// One run as the rules see it: a method, a destination and its sources. Name is printed when the
// case fails, so it should say what sets the case apart.
struct TCheckCase
{
    const char *Name;
    int DestMode;
    const char *Dest;
    QList<TSourceCase> Sources;
    TRunPathCheck Expected;
};

// Fills Dest and RealDest with the same text, so the table describes paths whose links are already
// resolved. The last name of each source is derived with ExtractLastDir rather than given, so it
// cannot disagree with the path.
TRunPaths PathsOf(const TCheckCase &C)
{
    TRunPaths p;
    p.DestMode = C.DestMode;
    p.Dest = p.RealDest = QString::fromUtf8(C.Dest);
    for (const TSourceCase &s : C.Sources) {
        const QString path = QString::fromUtf8(s.Path);
        p.Sources.append({path, s.FilesOnly, QString::fromUtf8(s.DestFolder), ExtractLastDir(path)});
    }
    return p;
}

TEST(RunChecks, RulesOfMethodsAndFolders)
{
    using enum TRunPathCheck;
    // Some cases fix details that are easy to lose. "data" and "Data" collide under method 3, so
    // last names are compared without regard to case. In "copies of one folder around another", /x
    // is copied to /bk/x, which holds the second source /bk/x/y, although neither source contains
    // the other. The root given twice must report Overlap, not a duplicate name.
    const TCheckCase cases[] = {
        {"apart", 1, "/bk", {{"/data", "/bk/data"}}, Passed},
        {"relative destination", 1, "bk", {{"/data", "bk/data"}}, RelativeDestination},
        {"destination is the source", 1, "/data", {{"/data", "/data/data"}}, Overlap},
        {"destination inside the source", 1, "/data/bk", {{"/data", "/data/bk/data"}}, Overlap},
        {"destination holds the source", 2, "/bk", {{"/bk/data", "/bk"}}, Overlap},
        {"only its files: a folder inside may take the copies", 2, "/data/bk", {{"/data", "/data/bk", true}},
         Passed},
        {"only its files: not the folder itself", 2, "/data", {{"/data", "/data", true}}, Overlap},
        {"method 0 keeps a source below the destination apart", 0, "/bk", {{"/bk/data", "/bk/bk/data"}}, Passed},
        {"one archive beside its source", 4, "/bk", {{"/bk/data", "/bk"}}, Passed},
        {"archives per folder beside a source", 5, "/bk", {{"/bk/data", "/bk"}}, Overlap},
        {"method 0 to the root maps a folder onto itself", 0, "/", {{"/data", "/data"}}, Overlap},
        {"copies of one folder around another", 0, "/bk", {{"/x", "/bk/x"}, {"/bk/x/y", "/bk/bk/x/y"}}, Overlap},
        {"a name twice, method 3", 3, "/bk", {{"/a/data", "/bk/data"}, {"/b/Data", "/bk/Data"}}, DuplicateLastNames},
        {"a name twice, method 5", 5, "/bk", {{"/a/data", "/bk"}, {"/b/data", "/bk"}}, DuplicateLastNames},
        {"a name twice, method 1", 1, "/bk", {{"/a/data", "/bk/a/data"}, {"/b/data", "/bk/b/data"}}, Passed},
        {"the root has no name", 3, "/bk", {{"/", "/bk"}, {"/", "/bk"}}, Overlap},
    };
    for (const TCheckCase &c : cases)
        EXPECT_EQ(CheckRunPaths(PathsOf(c)), c.Expected) << c.Name;
}

TEST(RunChecks, MessagesNameWhatIsWrong)
{
    // The path argument shows up only in the text for a relative destination; the other messages
    // are fixed, line break included.
    EXPECT_EQ(RunPathCheckText(TRunPathCheck::Overlap, "/x"),
              "Overlapping of source and destination directories is not allowed!");
    EXPECT_EQ(RunPathCheckText(TRunPathCheck::DuplicateLastNames, "/x"),
              "The selected method \"Separated by root directory\" requires\r\nunique names of the last "
              "subdirectory of each selected path!");
    EXPECT_EQ(RunPathCheckText(TRunPathCheck::RelativeDestination, ".."),
              "The destination directory \"..\" is not an absolute path!");
    EXPECT_TRUE(RunPathCheckText(TRunPathCheck::Passed, "/x").isEmpty());
}

// ---- Real paths ----

class RealPaths : public FileTree
{
};

// A path is resolved as far as it exists and the rest is appended. For "rel/../x", rel leads to
// real/sub, ".." goes up to real, and the result is real/x; shortening the text first would
// wrongly give x beside rel.
TEST_F(RealPaths, LinksAndPartsThatDoNotExistYet)
{
    MkDir("real/sub");
    Link(Path("real"), "link");
    Link("real/sub", "rel");
    // The expected values start from the canonical path, because the temporary folder may itself
    // be reached through a link.
    const QString real = QFileInfo(Path("real")).canonicalFilePath();
    const struct
    {
        QString Path;
        QString Expected;
    } cases[] = {
        {Path("link"), real},
        {Path("link/"), real},
        {Path("link/sub/new/deeper"), real + "/sub/new/deeper"},
        {Path("rel/../x"), real + "/x"}, // ".." after a link leaves the link's target
        {Path("link/new/../other"), real + "/other"},
        {Path("missing"), QFileInfo(Tmp.path()).canonicalFilePath() + "/missing"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RealPathOf(c.Path), c.Expected) << c.Path.toStdString();

    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. The check in between is an EXPECT, which does not leave the function before that
    // happens.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Path("link")));
    EXPECT_EQ(RealPathOf("sub/x"), real + "/sub/x");
    QDir::setCurrent(saved);
}

// ---- The guard of every tree deletion ----

class DeletionGuard : public TaskLogTest
{
protected:
    void SetUp() override
    {
        TaskLogTest::SetUp();
        ASSERT_EQ(Task.OpenLogFile(3 | LogErrorSummary, "guard.log", false), 0);
        GetProgressSink()->RunControl().Reset();
        // data/src has to be registered first: the synchronisation test takes Task.DirList.front()
        // as the entry of that folder. Source only adds the entry; the files are written below.
        Source("data/src", sdmNormal);
        Source("data/files", sdmFiles);
        Source("data/nest/inner", sdmNormal);
        for (const char *f : {"src/a.txt", "src/sub/b.txt", "files/f.txt", "files/sub/g.txt", "nest/inner/n.txt",
                              "nest/other/o.txt", "other/x.txt"})
            Write(QStringLiteral("data/") + f);
        Link(Path("data/src"), "data/linked");
        Link(Path("data/src"), "data/other/srclink");
    }
    void TearDown() override
    {
        Task.CloseLogFile(false);
        TaskLogTest::TearDown();
    }
    // Registers a folder as a source of the task, which then owns the entry. SPath and VPath get
    // the same absolute path.
    void Source(const QString &Rel, TSubDirMode Mode)
    {
        auto entry = std::make_unique<TExtensionList>(TTimePeriod(), Mode);
        entry->SPath = entry->VPath = Path(Rel);
        Task.DirList.push_back(std::move(entry));
    }
    QStringList LinesWith(const QString &Text)
    {
        // Buffered lines have to reach the file before it is read.
        Task.FlushLogFile(0);
        return LogLines(Path("logs/guard.log")).filter(Text);
    }

    TBuTask Task;
    // Must stay declared after Task, since it is built from it and members are initialised in the
    // order of declaration.
    TBuSync Sync{Task};
};

TEST_F(DeletionGuard, TreesOfSourceFoldersStay)
{
    const struct
    {
        const char *Tree;
        bool Deleted;
    } cases[] = {
        {"src", false},         // a source folder
        {"src/sub", false},     // inside one
        {"nest", false},        // holding one
        {"linked/sub", false},  // inside one, reached through a link
        {"files", false},       // a folder that gives only its own files
        {"files/sub", true},    // ... its subfolders are no source
        {"nest/other", true},   // beside a source
        {"other/srclink", true}, // a link to a source: only the link goes
    };
    int refused = 0;
    for (const auto &c : cases) {
        const QString tree = QStringLiteral("data/") + c.Tree;
        // The cases share one tree, so the snapshot is taken anew for each: earlier cases may
        // rightly have removed something.
        const std::string before = TreeText(Path("data"));
        int count = 0, errors = 0;
        const bool ok = Sync.DeleteLoggedDirTree(Path(tree), QString(), "B", true, true, false, 0, 0, count, errors);
        EXPECT_EQ(ok, c.Deleted) << c.Tree;
        EXPECT_EQ(Exists(tree), !c.Deleted) << c.Tree;
        if (!c.Deleted) {
            ++refused;
            EXPECT_EQ(errors, 1) << c.Tree;
            EXPECT_EQ(TreeText(Path("data")), before) << c.Tree;
            // The closing quote belongs to the search text: without it, the line for src/sub would
            // also be found when looking for src.
            EXPECT_EQ(LinesWith("Overlapping directory was not deleted: \"" + Path(tree) + "\"").size(), 1)
                << c.Tree << " is refused with an error line, even when the caller does not log";
        }
    }
    // Five cases are refused, so five lines in total also proves that the three permitted
    // deletions wrote none.
    EXPECT_EQ(LinesWith("Overlapping directory was not deleted").size(), refused);
    EXPECT_TRUE(Exists("data/src/a.txt"));
}

TEST_F(DeletionGuard, SynchronisationOfASourceFolderDeletesNothing)
{
    // Synchronised against a folder without its files, src would lose them all.
    MkDir("empty");
    const std::string before = TreeText(Path("data"));
    // The source folder stands here as the destination, the reverse of its role in the task. The
    // step must stop before the first deletion, with one error counted and one line logged.
    EXPECT_FALSE(Sync.SyncLocalDestStep(Path("empty"), Path("data/src"), *Task.DirList.front()));
    EXPECT_EQ(TreeText(Path("data")), before);
    EXPECT_EQ(Sync.ErrorCount, 1);
    EXPECT_EQ(Sync.DeletedFiles, 0);
    EXPECT_EQ(LinesWith("Overlapping of source and destination directories is not allowed!").size(), 1);
}

} // namespace
