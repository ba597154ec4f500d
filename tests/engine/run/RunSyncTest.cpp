// Whole runs with synchronisation: what a run must keep at the destination.
#include "tests/engine/RunTaskFixture.h"
#include "core/text/NameBytes.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace vxtest;

class RunSyncTest : public RunBackupTest
{
protected:
    // Runs the task with a fresh log.
    int RunFresh()
    {
        QFile::remove(Path("logs/run.log"));
        return RunTask();
    }
};

TEST_F(RunSyncTest, NameRulesKeepTheCopiesOfEveryLevel)
{
    Write("src/Photos/Trip:Rome/Day?1/IMG.JPG", "image");
    Write("src/Photos/Notes.TXT", "notes");
    struct TCase
    {
        const char *Name;
        TTextChange Case;
        TCharRepl Repl;
        QStringList Copies; // below the copy of src
    };
    const TCase cases[] = {
        {"lower case", tcLower, cpNot, {"photos/trip:rome/day?1/img.jpg", "photos/notes.txt", "sub/b.txt"}},
        {"upper case", tcUpper, cpNot, {"PHOTOS/TRIP:ROME/DAY?1/IMG.JPG", "PHOTOS/NOTES.TXT", "SUB/B.TXT"}},
        {"replaced characters", tcNone, cpSimple, {"Photos/Trip~Rome/Day~1/IMG.JPG", "Photos/Notes.TXT"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
        // The copy of the source folder is there already: the path above it
        // keeps the source's names (this test's folder has capitals).
        ASSERT_TRUE(QDir().mkpath(Copy("")));
        Setup.SyncMode = 1;
        Setup.FnMode = c.Case;
        Setup.ReplMode = c.Repl;
        Setup.ReplChar = '~';
        Dirty = true;

        EXPECT_EQ(RunFresh(), 0);
        for (const QString &copy : c.Copies)
            EXPECT_TRUE(QFileInfo::exists(Copy(copy))) << copy.toStdString();
        EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();

        // Nothing changed at the source: nothing is copied or deleted.
        const auto before = Snapshot(Path("dest"));
        EXPECT_EQ(RunFresh(), 0);
        EXPECT_EQ(Snapshot(Path("dest")), before);
        EXPECT_TRUE(LogHas("0 of 4 files copied")) << Log().join('\n').toStdString();
        EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
    }
}

// With security copies kept, a compressed copy is matched to its source by
// the name stored inside it: the source's own name, which the name rules
// change on the way like every other.
TEST_F(RunSyncTest, CompressedCopiesUnderNameRulesStayWithSecurityCopies)
{
    Write("src/My File.TXT", "text");
    Write("src/Pic.JPG", "image");
    struct TCase
    {
        const char *Name;
        bool Zip;
        TTextChange Case;
        TCharRepl Repl;
        const char *Copy;
    };
    const TCase cases[] = {
        {"gzip, lower case", false, tcLower, cpNot, "my file.txt.gz"},
        {"gzip, upper case", false, tcUpper, cpNot, "MY FILE.TXT.gz"},
        {"zip, lower case", true, tcLower, cpNot, "my file.txt.zip"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Copy("")));
        Setup.SyncMode = 1;
        Setup.FnMode = c.Case;
        Setup.ReplMode = c.Repl;
        Setup.cbCompress = true;
        Setup.cbZipCompress = c.Zip;
        Setup.AktNoComp = QStringList{QStringLiteral("jpg")};
        Setup.KeepBakCB = true;
        Setup.KeepSyncCB = true;
        Setup.SyncSec.DirMode = sdNone;
        Setup.SyncSec.FileSuffix = QStringLiteral("gone");
        Dirty = true;

        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(RunFresh(), 0);
            EXPECT_TRUE(QFileInfo::exists(Copy(c.Copy))) << run << "\n" << Log().join('\n').toStdString();
            EXPECT_TRUE(Log().filter("gone").isEmpty()) << run << "\n" << Log().join('\n').toStdString();
        }
    }
}

// A source name with bytes that are no UTF-8, security copies kept and
// the upper-case rule: the name stored inside its zip or gzip copy reads
// otherwise, yet the copy belongs to the source its own name gives and
// stays, run after run.
TEST_F(RunSyncTest, CompressedCopiesOfNamesThatAreNoUtf8Stay)
{
    // Written by its bytes: Qt's own file names do not keep the byte.
    std::ofstream(NameToBytes(Path("src/")).toStdString() + "lat\xE9n.txt") << "latin";
    // The copies of that source, wherever the rule put them, found by
    // their bytes.
    const auto latinCopies = [&] {
        int found = 0;
        for (const char *Dest : {"dest", "DEST"}) {
            const std::filesystem::path root = QFile::encodeName(Path(Dest)).constData();
            if (std::filesystem::exists(root))
                for (const auto &e : std::filesystem::recursive_directory_iterator(root))
                    found += e.path().filename().string().find("\xE9") != std::string::npos;
        }
        return found;
    };
    for (const bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "zip" : "gzip");
        // Qt's own removal does not keep the byte either.
        for (const char *Dest : {"dest", "DEST"})
            std::filesystem::remove_all(QFile::encodeName(Path(Dest)).constData());
        Setup.SyncMode = 1;
        Setup.FnMode = tcUpper;
        Setup.cbCompress = true;
        Setup.cbZipCompress = zip;
        Setup.KeepBakCB = true;
        Setup.BakSec.FileSuffix = QStringLiteral("#");
        Setup.BakSec.MaxHist = 3;
        Dirty = true;
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(RunFresh(), 0);
            EXPECT_EQ(latinCopies(), 1) << run << "\n" << Log().join('\n').toStdString();
            EXPECT_TRUE(Log().filter("File was deleted").isEmpty()) << run << "\n" << Log().join('\n').toStdString();
        }
    }
}

TEST_F(RunSyncTest, SelectedFilesModesFollowTheNameFilter)
{
    Write("src/notes.log", "log");
    Write("src/sub/old.txt", "old");
    ASSERT_EQ(RunFresh(), 0);
    ASSERT_TRUE(QFile::remove(Path("src/notes.log")));
    ASSERT_TRUE(QFile::remove(Path("src/sub/old.txt")));

    TTextFilter &filter = Setup.DirList.front()->FFilter;
    filter.SetMode(fmInclude);
    filter.SetFilter(QStringLiteral("*.txt"));
    Setup.SyncMode = 2;
    Dirty = true;
    EXPECT_EQ(RunFresh(), 0);
    EXPECT_EQ(ReadFile(Copy("notes.log")), "log") << "mode 2 keeps the copy of a file it does not select";
    EXPECT_FALSE(QFileInfo::exists(Copy("sub/old.txt"))) << "a selected file whose source is gone";
    EXPECT_TRUE(QFileInfo::exists(Copy("a.txt")));

    Setup.SyncMode = 3;
    Dirty = true;
    EXPECT_EQ(RunFresh(), 0);
    EXPECT_FALSE(QFileInfo::exists(Copy("notes.log"))) << "mode 3 removes what it does not select";
    EXPECT_TRUE(QFileInfo::exists(Copy("a.txt")));
    EXPECT_TRUE(QFileInfo::exists(Copy("sub/b.txt")));
}

// Two folders whose names differ only in case meet under one name with the
// name rules: the first by name keeps the copy folder, the second is an
// error naming both, and no run copies and deletes the same file again.
TEST_F(RunSyncTest, FoldersMeetingUnderOneDestinationNameAreAnError)
{
    Write("src/Same/a.txt", "upper");
    Write("src/same/a.txt", "lower");
    Write("src/same/only.txt", "only in the second");
    Write("src/Same/deep/c.txt", "upper deep");
    Write("src/same/deep/c.txt", "lower deep");
    for (const int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Copy("")));
        Setup.FnMode = tcLower;
        Setup.SyncMode = mode;
        Dirty = true;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            EXPECT_EQ(RunFresh(), 4);
            EXPECT_EQ(ReadFile(Copy("same/a.txt")), "upper");
            EXPECT_EQ(ReadFile(Copy("same/deep/c.txt")), "upper deep");
            EXPECT_FALSE(QFileInfo::exists(Copy("same/only.txt")));
            EXPECT_EQ(ReadFile(Copy("sub/b.txt")), "bravo bravo");
            const QStringList errors = Log().filter("has the same destination name");
            ASSERT_EQ(errors.size(), 1) << Log().join('\n').toStdString();
            EXPECT_TRUE(errors.front().contains("\"same/\"") && errors.front().contains("\"Same/\""))
                << errors.front().toStdString();
            EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
        }
        EXPECT_TRUE(LogHas("0 of 4 files copied")) << Log().join('\n').toStdString();
    }
}

// Two source folders of one task whose copies would meet in one folder: the
// second is an error naming both, the first keeps its copies, and nothing
// is copied and deleted again on the next run.
TEST_F(RunSyncTest, SourceFoldersMeetingUnderOneDestinationAreAnError)
{
    Write("one/Docs/a.txt", "upper");
    Write("one/docs/a.txt", "lower");
    Write("one/docs/only.txt", "only in the second");
    SetSource(Path("one/Docs"));
    AddSource(Path("one/docs"));
    const QString copies = Path("dest") + Path("one/docs/");
    ASSERT_TRUE(QDir().mkpath(Path("dest") + Path("one")));
    Setup.FnMode = tcLower;
    Setup.SyncMode = 1;
    Dirty = true;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(RunFresh(), 4);
        EXPECT_EQ(ReadFile(copies + "a.txt"), "upper");
        EXPECT_FALSE(QFileInfo::exists(copies + "only.txt"));
        const QStringList errors = Log().filter("has the same destination name");
        ASSERT_EQ(errors.size(), 1) << Log().join('\n').toStdString();
        EXPECT_TRUE(errors.front().contains(Path("one/docs") + "\"") && errors.front().contains(Path("one/Docs") + "\""))
            << errors.front().toStdString();
        EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
    }
}

// "One folder" copies every source folder into one folder: a file whose
// name another source folder's file has there already is an error.
TEST_F(RunSyncTest, FilesOfTwoSourceFoldersMeetingInOneFolderAreAnError)
{
    Write("one/a/f.txt", "first");
    Write("one/a/x.txt", "x");
    Write("one/b/f.txt", "second");
    Write("one/b/y.txt", "y");
    SetSource(Path("one/a"));
    AddSource(Path("one/b"));
    Setup.DestMode = DestModeOneDir;
    Dirty = true;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(RunFresh(), 4);
        EXPECT_EQ(ReadFile(Path("dest/f.txt")), "first");
        EXPECT_TRUE(QFileInfo::exists(Path("dest/x.txt")));
        EXPECT_TRUE(QFileInfo::exists(Path("dest/y.txt")));
        const QStringList errors = Log().filter("has the same destination name");
        ASSERT_EQ(errors.size(), 1) << Log().join('\n').toStdString();
        EXPECT_TRUE(errors.front().contains(Path("one/b/f.txt")) && errors.front().contains(Path("one/a/f.txt")))
            << errors.front().toStdString();
    }
    EXPECT_TRUE(Log().filter("Copied:").isEmpty()) << "the second run copies nothing again";
}

// A file and a folder that meet under one destination name: the folder,
// walked first, keeps it; the file is an error naming both, and neither
// run copies or deletes anything again.
TEST_F(RunSyncTest, AFileAndAFolderMeetingUnderOneDestinationNameAreAnError)
{
    struct TCase
    {
        const char *File, *Folder;
    };
    const TCase cases[] = {{"A", "a"}, {"a", "A"}, {"Two Words", "two words"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.File);
        for (const int mode : {1, 3}) {
            SCOPED_TRACE(mode);
            ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
            ASSERT_TRUE(QDir(Path("src")).removeRecursively());
            Write("src/keep.txt", "keep");
            Write(QStringLiteral("src/%1").arg(c.File), "the file");
            Write(QStringLiteral("src/%1/x.txt").arg(c.Folder), "in the folder");
            ASSERT_TRUE(QDir().mkpath(Copy("")));
            Setup.FnMode = tcLower;
            Setup.SyncMode = mode;
            Dirty = true;
            const QString name = QString::fromUtf8(c.Folder).toLower();
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(run);
                EXPECT_EQ(RunFresh(), 4) << Log().join('\n').toStdString();
                EXPECT_EQ(ReadFile(Copy(name + "/x.txt")), "in the folder");
                EXPECT_EQ(ReadFile(Copy("keep.txt")), "keep");
                const QStringList errors = Log().filter("has the same destination name");
                ASSERT_EQ(errors.size(), 1) << Log().join('\n').toStdString();
                EXPECT_TRUE(errors.front().contains(QStringLiteral("\"%1\"").arg(c.File))
                            && errors.front().contains(QStringLiteral("\"%1/\"").arg(c.Folder)))
                    << errors.front().toStdString();
                EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
            }
            EXPECT_TRUE(Log().filter("Copied:").isEmpty()) << Log().join('\n').toStdString();
        }
    }
}

// "One folder": source folders with a subfolder of one name merge there;
// their files that meet below it, and a file and a folder that meet, are
// errors as at the top, the first source folder keeping its copies.
TEST_F(RunSyncTest, EntriesOfTwoSourceFoldersMeetingBelowTheirTopAreAnError)
{
    Write("one/a/sub/f.txt", "first");
    Write("one/a/sub/deep/g.txt", "first deep");
    Write("one/a/sub/x.txt", "x");
    Write("one/a/sub/thing", "a file");
    Write("one/a/node/n.txt", "in a folder");
    Write("one/b/Sub/F.txt", "second");
    Write("one/b/Sub/deep/g.txt", "second deep");
    Write("one/b/Sub/y.txt", "y");
    Write("one/b/Sub/Thing/z.txt", "in a folder");
    Write("one/b/Node", "a file");
    SetSource(Path("one/a"));
    AddSource(Path("one/b"));
    Setup.DestMode = DestModeOneDir;
    Setup.FnMode = tcLower;
    Dirty = true;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(RunFresh(), 4) << Log().join('\n').toStdString();
        EXPECT_EQ(ReadFile(Path("dest/sub/f.txt")), "first");
        EXPECT_EQ(ReadFile(Path("dest/sub/deep/g.txt")), "first deep");
        EXPECT_TRUE(QFileInfo::exists(Path("dest/sub/x.txt")));
        EXPECT_TRUE(QFileInfo::exists(Path("dest/sub/y.txt")));
        EXPECT_EQ(ReadFile(Path("dest/sub/thing")), "a file");
        EXPECT_EQ(ReadFile(Path("dest/node/n.txt")), "in a folder");
        const QStringList errors = Log().filter("has the same destination name");
        ASSERT_EQ(errors.size(), 4) << Log().join('\n').toStdString();
        EXPECT_EQ(errors.filter(Path("one/b/Sub/Thing/") + "\"").filter(Path("one/a/sub/thing") + "\"").size(), 1)
            << errors.join('\n').toStdString();
        EXPECT_EQ(errors.filter(Path("one/b/Node") + "\"").filter(Path("one/a/node/") + "\"").size(), 1)
            << errors.join('\n').toStdString();
    }
    EXPECT_TRUE(Log().filter("Copied:").isEmpty()) << "the second run copies nothing again";
}

// Source folders whose copies nest by the name rules ("Docs" and "docs/sub"
// in lower case): the inner one's copies would meet the outer one's in its
// subfolder. The second in task order is an error naming both, whichever
// it is; the first keeps its copies, and nothing is deleted and made again.
TEST_F(RunSyncTest, SourceFoldersWhoseCopiesNestAreAnError)
{
    Write("one/Docs/a.txt", "outer");
    Write("one/Docs/sub/f.txt", "outer sub");
    Write("one/docs/sub/f.txt", "inner");
    Write("one/docs/sub/only.txt", "only inner");
    const QString copies = Path("dest") + Path("one/docs/");
    for (const bool outerFirst : {true, false}) {
        SCOPED_TRACE(outerFirst ? "outer first" : "inner first");
        ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Path("dest") + Path("one")));
        SetSource(Path(outerFirst ? "one/Docs" : "one/docs/sub"));
        Setup.DirList.resize(1);
        AddSource(Path(outerFirst ? "one/docs/sub" : "one/Docs"));
        Setup.FnMode = tcLower;
        Setup.SyncMode = 1;
        Dirty = true;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            EXPECT_EQ(RunFresh(), 4) << Log().join('\n').toStdString();
            EXPECT_EQ(ReadFile(copies + "sub/f.txt"), outerFirst ? "outer sub" : "inner");
            EXPECT_EQ(QFileInfo::exists(copies + "a.txt"), outerFirst);
            EXPECT_EQ(QFileInfo::exists(copies + "sub/only.txt"), !outerFirst);
            const QStringList errors = Log().filter("has the same destination name");
            ASSERT_EQ(errors.size(), 1) << Log().join('\n').toStdString();
            EXPECT_TRUE(errors.front().contains(Path("one/Docs") + "\"")
                        && errors.front().contains(Path("one/docs/sub") + "\""))
                << errors.front().toStdString();
            EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
            EXPECT_TRUE(run == 0 || Log().filter("Copied:").isEmpty()) << Log().join('\n').toStdString();
        }
    }
}

} // namespace
