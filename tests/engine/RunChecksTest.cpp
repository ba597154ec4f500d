/*
 * Checks the path rules that decide whether a run may start, and the resolving of paths those
 * rules depend on. The rules are fed from a table of made-up absolute and relative paths, so their
 * tests need no folders on disk. Path resolving is tested apart from that, in a temporary tree
 * with symbolic links.
 */
#include "core/PathUtils.h"
#include "engine/RunChecks.h"
#include "tests/engine/TaskLogFixture.h"

#include <QDir>

namespace {

using namespace vxtest;

// ---- The rules over resolved paths ----

struct TSourceCase
{
    const char *Path;
    const char *DestFolder; // where its copies go by the method
    // True when only the files directly in the folder are taken, so a destination in one of its
    // subfolders is no overlap.
    bool FilesOnly = false;
};

// One row of the table. The method is given as a number, and Name is printed when the row fails.
struct TCheckCase
{
    const char *Name;
    int DestMode;
    const char *Dest;
    QList<TSourceCase> Sources;
    TRunPathCheck Expected;
};

TRunPaths PathsOf(const TCheckCase &C)
{
    TRunPaths p;
    p.DestMode = C.DestMode;
    // Both are the same text, so the table tests the rules alone, without links.
    p.Dest = p.RealDest = QString::fromUtf8(C.Dest);
    for (const TSourceCase &s : C.Sources) {
        const QString path = QString::fromUtf8(s.Path);
        // The last folder name is derived from the path as given; the duplicate rule compares
        // these names.
        p.Sources.append({path, s.FilesOnly, QString::fromUtf8(s.DestFolder), ExtractLastDir(path)});
    }
    return p;
}

TEST(RunChecks, RulesOfMethodsAndFolders)
{
    using enum TRunPathCheck;
    // The outcome depends on where the copies land. Method 0 with /bk and /bk/data copies to
    // /bk/bk/data, clear of the source, but with destination / it maps /data onto itself. In the
    // row with two folders, /bk/x would hold the other source /bk/x/y. "data" and "Data" count as
    // the same name for method 3, while method 1 accepts a repeated name because the full paths
    // differ.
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

// The path argument appears only in the text for a relative destination. A passed check has an
// empty text.
TEST(RunChecks, MessagesNameWhatIsWrong)
{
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

TEST_F(RealPaths, LinksAndPartsThatDoNotExistYet)
{
    MkDir("real/sub");
    Link(Path("real"), "link");
    // A relative target, in contrast to the absolute one above; both kinds must resolve.
    Link("real/sub", "rel");
    // Canonical because the temporary folder may itself lie below a link.
    const QString real = QFileInfo(Path("real")).canonicalFilePath();
    // Links are followed before ".." is applied: rel leads to real/sub, its parent is real, so
    // "rel/../x" is real/x and not x beside the link. A part that does not exist is kept as text,
    // and ".." after it simply drops it, as in "link/new/../other". An empty path stays empty.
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

    // The current folder belongs to the whole process, so it is put back for later tests. The
    // check in between is an EXPECT, so that a failure still reaches that line.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Path("link")));
    EXPECT_EQ(RealPathOf("sub/x"), real + "/sub/x");
    QDir::setCurrent(saved);
}

} // namespace
