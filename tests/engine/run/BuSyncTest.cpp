/*
 * Checks how a destination folder is brought in line with its source: stale entries are deleted,
 * moved to the trash or kept as renamed copies, while the run's own files and folders behind links
 * stay. A test builds its folders on disk, sets options in Task, calls SyncLocalDir through Run or
 * one of the step methods, then looks at the files, the deleted count, the log or the captured
 * mail lines. Sync is built from that same Task, so options have to be set before the call.
 * BuSyncVolumes adds a replaced mount table for volume labels.
 */
#include "core/settings/BuConsts.h"
#include "core/fs/FileUtils.h"
#include "core/transfer/GZipThread.h"
#include "core/transfer/WinCopyThread.h"
#include "core/fs/MountTable.h"
#include "core/seams/ProgressSink.h"
#include "engine/run/BuSync.h"
#include "engine/task/BuTask.h"
#include "tests/core/ListedMountTable.h"
#include "tests/engine/TaskLogFixture.h"

#include <QFile>
#include <QtGlobal>

namespace {

class BuSync : public vxtest::TaskLogTest
{
protected:
    void SetUp() override
    {
        TaskLogTest::SetUp();
        // An unset variable and an empty one both read as an empty array, so HadXdg is kept apart
        // to let TearDown restore the right state.
        SavedXdg = qgetenv("XDG_DATA_HOME");
        HadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        // The desktop trash lies under XDG_DATA_HOME, so the trash test fills a folder of its own
        // and not the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path("xdg")));
        MkDir("xdg");
        ProgSettings.SecCopySettings = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"),
                                        QStringLiteral("sync")};
        ASSERT_EQ(Task.OpenLogFile(3 | LogErrorSummary, "sync.log", false), 0);
        Task.BaseDest = Path("dest");
        Sync.Seams.AddMailLine = [this](const QString &Line) { Mail.append(Line); };
        // The run control belongs to a sink outside the fixture, so a cancel or pause from an
        // earlier test could otherwise still stand.
        GetProgressSink()->RunControl().Reset();
    }
    void TearDown() override
    {
        Task.CloseLogFile(false);
        if (HadXdg)
            qputenv("XDG_DATA_HOME", SavedXdg);
        else
            qunsetenv("XDG_DATA_HOME");
        TaskLogTest::TearDown();
    }
    QStringList Lines()
    {
        Task.FlushLogFile(0);
        return LogLines(Path("logs/sync.log"));
    }
    bool LogHas(const QString &Text)
    {
        for (const QString &l : Lines())
            if (l.contains(Text))
                return true;
        return false;
    }
    // A source with a.txt, sub/b.txt and an empty folder keep/; its
    // destination with the same plus stale entries, the run's own files,
    // a link description and a link to a folder outside.
    void Fixture()
    {
        Write("src/a.txt");
        Write("src/sub/b.txt");
        MkDir("src/keep");
        Write("dest/a.txt");
        Write("dest/old.txt");
        Write("dest/sub/b.txt");
        Write("dest/sub/gone.txt");
        Write("dest/gonedir/x.txt");
        Write("dest/gonedir/deep/y.txt");
        MkDir("dest/keep");
        Write("dest/$TimeStamp.vxu");
        Write("dest/VssBackupDoc.xml");
        Write("dest/sub/b.txt.vxlink");
        Write("outside/precious.txt");
        Link(Path("outside"), "dest/outlink");
        Link(Path("outside"), "dest/sub/dirlink");
    }
    bool Run(int &Deleted)
    {
        int examined = 0;
        // The count starts at 0 on each call, so a second run in a test reports only its own
        // deletions.
        Deleted = 0;
        return Sync.SyncLocalDir(Path("src"), Path("dest"), Entry, examined, Deleted, false, false, QString());
    }
    // Mode "All files", copies named with the prefix "_" and the suffix "sync".
    void KeepSyncCopies(TSecDirMode Mode)
    {
        Task.SyncMode = 1;
        Task.KeepSyncCB = true;
        Task.SyncSec.DirMode = Mode;
        Task.SyncSec.DirPrefix = "_";
        Task.SyncSec.FileSuffix = "sync";
    }
    // Holds what a run over Fixture must leave alone. a.txt and sub/b.txt have sources, keep is an
    // empty folder in src too, and precious.txt can be reached from dest only through the two
    // links.
    void ExpectUntouchedParts()
    {
        for (const char *f : {"dest/a.txt", "dest/sub/b.txt", "dest/keep", "dest/$TimeStamp.vxu",
                              "dest/VssBackupDoc.xml", "dest/sub/b.txt.vxlink", "outside/precious.txt"})
            EXPECT_TRUE(Exists(f)) << f;
    }

    // Declared before Sync because Sync is constructed from it; members are built in this order
    // and destroyed in reverse.
    TBuTask Task;
    TBuSync Sync{Task};
    TExtensionList Entry{TTimePeriod(), sdmNormal};
    QStringList Mail;
    QByteArray SavedXdg;
    bool HadXdg = false;
};

TEST_F(BuSync, TreeDeletionNeverFollowsLinks)
{
    Write("tree/a.txt");
    Write("tree/sub/b.txt");
    Write("tree/sub/deeper/c.txt");
    Write("outside/precious.txt");
    Link(Path("outside"), "tree/sub/link");
    int count = 0, errors = 0;
    // The link counts as one entry and its target is not entered. The folders sub and deeper are
    // removed too but not counted, hence 4 for a.txt, b.txt, c.txt and the link.
    EXPECT_TRUE(Sync.DeleteLoggedDirTree(Path("tree"), QString(), "S", false, true, true, 0, 0, count, errors));
    EXPECT_EQ(count, 4); // three files and the link
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(Exists("tree")) << "the starting folder stays without DelRoot";
    EXPECT_TRUE(Names("tree").isEmpty());
    EXPECT_TRUE(Exists("outside/precious.txt"));
    EXPECT_TRUE(LogHas("     -> File was deleted: \"sub/deeper/c.txt\""));
    EXPECT_TRUE(LogHas("     -> Empty directory was deleted: \"" + Path("tree/sub") + "\""));

    // A link given as the tree itself: only the link goes.
    Link(Path("outside"), "tree/l");
    count = 0;
    EXPECT_TRUE(Sync.RemoveDirTree(Path("tree"), "l", "S", true, true, false, count));
    EXPECT_FALSE(Exists("tree/l"));
    EXPECT_TRUE(Exists("outside/precious.txt"));

    // With a sub-path and DelRoot the folder itself goes too.
    Write("tree/x/y.txt");
    count = 0;
    EXPECT_TRUE(Sync.RemoveDirTree(Path("tree"), QString(), "S", true, true, false, count));
    EXPECT_FALSE(Exists("tree"));
}

TEST_F(BuSync, AllFilesRemovesExactlyTheStaleEntries)
{
    Fixture();
    Task.SyncMode = 1;
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    ExpectUntouchedParts();
    for (const char *f : {"dest/old.txt", "dest/sub/gone.txt", "dest/gonedir", "dest/outlink", "dest/sub/dirlink"})
        EXPECT_FALSE(Exists(f)) << f;
    EXPECT_EQ(deleted, 6); // old, gone, x, y and the two links
    EXPECT_TRUE(LogHas("      File was deleted: \"old.txt\"") || LogHas("     -> File was deleted: \"old.txt\""));
    // The 2 covers the whole tree: x.txt and deep/y.txt.
    EXPECT_TRUE(LogHas("Directory was deleted: \"" + Path("dest/gonedir") + "\" (2 files)"));
}

TEST_F(BuSync, TrashTakesWhatWouldBeDeleted)
{
    Fixture();
    Task.SyncMode = 1;
    // The same entries are stale as in a plain deletion; only where they go changes. gonedir must
    // arrive as a tree, with deep/y.txt still below it.
    Task.cbSyncRecycle = true;
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    ExpectUntouchedParts();
    EXPECT_FALSE(Exists("dest/old.txt"));
    EXPECT_TRUE(Exists("xdg/Trash/files/old.txt"));
    EXPECT_TRUE(Exists("xdg/Trash/files/gonedir/deep/y.txt"));
    EXPECT_TRUE(LogHas("File was moved to Recycle Bin: \"old.txt\""));
}

TEST_F(BuSync, SynchronisationCopiesInPlace)
{
    Fixture();
    Write("dest/older.sync.txt"); // a copy of an earlier run
    KeepSyncCopies(sdNone);
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    ExpectUntouchedParts();
    EXPECT_TRUE(Exists("dest/old.sync.txt"));
    EXPECT_FALSE(Exists("dest/old.txt"));
    EXPECT_TRUE(Exists("dest/older.sync.txt"));
    // older.sync.txt has no source, but its name already carries the suffix. Renaming it again
    // would add one more .sync on each run.
    EXPECT_FALSE(Exists("dest/older.sync.sync.txt"));
    EXPECT_TRUE(Exists("dest/_gonedir/deep/y.txt"));
    EXPECT_TRUE(LogHas("File was renamed: \"old.txt\" to \"old.sync.txt\""));
    EXPECT_TRUE(LogHas("Directory was renamed: \"gonedir\" to \"_gonedir\" (2 files)"));

    // The next run leaves the copies alone.
    EXPECT_TRUE(Run(deleted));
    EXPECT_TRUE(Exists("dest/_gonedir/deep/y.txt"));
    EXPECT_TRUE(Exists("dest/old.sync.txt"));
    EXPECT_TRUE(LogHas("Directory \"_gonedir\" contains security copies and was not deleted"));
}

TEST_F(BuSync, SynchronisationCopiesInSubfolders)
{
    Fixture();
    // The folder name is the prefix plus the suffix, and the folder is made where the file was:
    // gone.txt from dest/sub goes to dest/sub/_sync. A single file gets the suffix, while a folder
    // moves with the names inside unchanged.
    KeepSyncCopies(sdSubDir);
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    ExpectUntouchedParts();
    EXPECT_TRUE(Exists("dest/_sync/old.sync.txt"));
    EXPECT_TRUE(Exists("dest/sub/_sync/gone.sync.txt"));
    EXPECT_TRUE(Exists("dest/_sync/gonedir/x.txt"));
    EXPECT_FALSE(Exists("dest/old.txt"));
}

TEST_F(BuSync, CopiesInPlaceWithoutPrefixOrSuffixKeepTheOriginal)
{
    Fixture();
    // With both texts empty the copy would have the name of the original, old.txt renamed to
    // old.txt. Nothing is moved then, and nothing is deleted instead, which leaves the count at 0.
    KeepSyncCopies(sdNone);
    Task.SyncSec.DirPrefix.clear();
    Task.SyncSec.FileSuffix.clear();
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    EXPECT_TRUE(Exists("dest/old.txt"));
    EXPECT_TRUE(Exists("dest/gonedir/deep/y.txt"));
    EXPECT_EQ(deleted, 0);
}

TEST_F(BuSync, BackupCopiesOfADeletedFileGoWithIt)
{
    Fixture();
    // gone.txt and old.txt have no source, so gone.bak.txt and old.bak.txt go with them, while
    // b.bak.txt and a.bak.txt belong to files that still have one.
    Write("dest/sub/~bak/gone.bak.txt");
    Write("dest/sub/~bak/b.bak.txt");
    Write("dest/~bak/old.bak.txt");
    Write("dest/~bak/a.bak.txt");
    Task.SyncMode = 1;
    Task.KeepBakCB = true;
    Task.BakSec.DirMode = sdSubDir;
    Task.BakSec.DirPrefix = "~";
    Task.BakSec.FileSuffix = "bak";
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    ExpectUntouchedParts();
    EXPECT_FALSE(Exists("dest/sub/~bak/gone.bak.txt"));
    EXPECT_TRUE(Exists("dest/sub/~bak/b.bak.txt"));
    EXPECT_FALSE(Exists("dest/~bak/old.bak.txt"));
    EXPECT_TRUE(Exists("dest/~bak/a.bak.txt"));
    EXPECT_TRUE(LogHas("Directory \"~bak\" contains security copies and was not deleted"));

    // An empty security folder of a synchronised folder is removed.
    Write("src/sub2/k.txt");
    Write("dest/sub2/k.txt");
    MkDir("dest/sub2/~bak");
    EXPECT_TRUE(Run(deleted));
    EXPECT_FALSE(Exists("dest/sub2/~bak"));
    EXPECT_TRUE(Exists("dest/sub/~bak/b.bak.txt"));
}

// A suffix without fixed text ("#" alone): numbered copies are found by their
// number, and a file whose own name only looks numbered keeps its copy.
TEST_F(BuSync, NumberedCopiesWithoutFixedSuffixTextStay)
{
    Fixture();
    // The name looks like copy 2 of photo.jpg, which has no source. The file has one under its
    // full name, and that is what must count.
    Write("src/photo.2.jpg");
    Write("dest/photo.2.jpg");
    Write("dest/~bak/a.1.txt");
    Write("dest/~bak/a.2.txt");
    Task.SyncMode = 1;
    Task.KeepBakCB = true;
    Task.BakSec.DirMode = sdSubDir;
    Task.BakSec.DirPrefix = "~";
    Task.BakSec.FileSuffix = "#";
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    ExpectUntouchedParts();
    EXPECT_TRUE(Exists("dest/~bak/a.1.txt"));
    EXPECT_TRUE(Exists("dest/~bak/a.2.txt"));
    EXPECT_TRUE(Exists("dest/photo.2.jpg"));
}

TEST_F(BuSync, CopiesInASeparateFolder)
{
    Fixture();
    // One _sync folder stands under dest and repeats the path below it: sub/gone.txt becomes
    // _sync/sub/gone.sync.txt, where the subfolder mode gives sub/_sync/gone.sync.txt.
    KeepSyncCopies(sdSepDir);
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    ExpectUntouchedParts();
    EXPECT_TRUE(Exists("dest/_sync/old.sync.txt"));
    EXPECT_TRUE(Exists("dest/_sync/sub/gone.sync.txt"));
    EXPECT_TRUE(Exists("dest/_sync/gonedir/deep/y.txt"));
    // The second run meets _sync as a folder without a source and must not treat it as stale.
    EXPECT_TRUE(Run(deleted));
    EXPECT_TRUE(Exists("dest/_sync/gonedir/deep/y.txt")) << "the separate folder is kept";
}

TEST_F(BuSync, NameRulesOfTheDestinationAreApplied)
{
    Write("src/Report.TXT");
    Write("src/a:b.txt");
    Write("dest/report.txt");
    Write("dest/a~b.txt");
    Write("dest/other.txt");
    Task.SyncMode = 1;
    // Source names go through the same rules before they are compared: Report.TXT becomes
    // report.txt and a:b.txt becomes a~b.txt. Compared as they stand, both destination files would
    // look stale and the count would be 3.
    Task.FnMode = tcLower;
    Task.ReplMode = cpSimple;
    Task.ReplChar = '~';
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    EXPECT_TRUE(Exists("dest/report.txt"));
    EXPECT_TRUE(Exists("dest/a~b.txt"));
    EXPECT_FALSE(Exists("dest/other.txt"));
    EXPECT_EQ(deleted, 1);
}

TEST_F(BuSync, CompressedVariantsAreTiedToTheirSources)
{
    Write("src/a.doc");
    Write("src/b.gz"); // already compressed, kept its name
    Write("dest/a.doc.gz");
    Write("dest/b.gz");
    Write("dest/gone.doc.gz");
    Write("dest/plain.doc"); // should have been compressed
    Task.SyncMode = 1;
    Task.cbCompress = true;
    Task.AktNoComp = {"gz", "zip"};
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    EXPECT_TRUE(Exists("dest/a.doc.gz"));
    EXPECT_TRUE(Exists("dest/b.gz"));
    EXPECT_FALSE(Exists("dest/gone.doc.gz"));
    EXPECT_FALSE(Exists("dest/plain.doc"));
}

TEST_F(BuSync, CompressedSecurityCopiesGoByTheNameInside)
{
    Write("src/a.doc");
    // A gzip file ends with eight bytes of checksum and length. Nothing is packed before them
    // here, so the name in the header has to tell which source a file belongs to.
    const QByteArray tail(8, '\0');
    Write("dest/a.doc.gz", MakeGzHeader("a.doc", -1, 0) + tail);
    Write("dest/a.bak.doc.gz", MakeGzHeader("a.doc", -1, 0) + tail);
    Write("dest/g.bak.doc.gz", MakeGzHeader("gone.doc", -1, 0) + tail);
    // The stored path is cut to a.doc, which has a source. Taken whole, it would point out of the
    // folder being compared.
    Write("dest/evil.gz", MakeGzHeader("../src/a.doc", -1, 0) + tail);
    Task.SyncMode = 1;
    Task.cbCompress = true;
    Task.KeepBakCB = true;
    Task.BakSec.FileSuffix = "bak";
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    EXPECT_TRUE(Exists("dest/a.doc.gz"));
    EXPECT_TRUE(Exists("dest/a.bak.doc.gz"));
    EXPECT_FALSE(Exists("dest/g.bak.doc.gz"));
    EXPECT_TRUE(Exists("dest/evil.gz")) << "only the last part of a stored name counts";
    EXPECT_TRUE(Exists("src/a.doc"));
}

TEST_F(BuSync, ZippedSecurityCopiesGoByTheNameInside)
{
    // Single-file zips as the worker writes them, saved under security-copy names.
    Write("src/a.doc", "kept");
    Write("gone.doc", "gone");
    MkDir("dest");
    // a.doc lies in src and gone.doc beside that folder, so only the first has a source when the
    // name stored in the zip is looked up.
    for (const char *name : {"src/a.doc", "gone.doc"}) {
        TWinCopyThread w(Path(name), Path(name) + ".zip", nullptr, {coZipCompress}, 0x8000);
        w.Start();
        ASSERT_TRUE(w.WaitUntilDone());
        ASSERT_EQ(w.ErrorWord(), 0);
    }
    // Moved out of src, where the zip would otherwise be a source file itself.
    ASSERT_TRUE(QFile::rename(Path("src/a.doc.zip"), Path("dest/a.bak.doc.zip")));
    ASSERT_TRUE(QFile::rename(Path("gone.doc.zip"), Path("dest/g.bak.doc.zip")));
    // This content holds no stored name to read, so the file's own name has to serve.
    Write("dest/other.zip", "not a zip of ours");
    Task.SyncMode = 1;
    Task.cbZipCompress = true;
    Task.KeepBakCB = true;
    Task.BakSec.FileSuffix = "bak";
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    EXPECT_TRUE(Exists("dest/a.bak.doc.zip"));
    EXPECT_FALSE(Exists("dest/g.bak.doc.zip"));
    EXPECT_FALSE(Exists("dest/other.zip")) << "no source named other";
    EXPECT_TRUE(Exists("src/a.doc"));
}

TEST_F(BuSync, SelectedFilesModes)
{
    Write("src/a.txt");
    Write("dest/a.txt");
    Write("dest/gone.txt");
    Write("dest/gone.log");
    Write("dest/other.log"); // not selected, source gone too
    Task.SyncMode = 2;
    // Stands in for the selection rules: only names ending in .txt count as selected, in both
    // modes below.
    Sync.Seams.FileSelected = [](const TExtensionList &, const QString &Name, const QString &) {
        return Name.endsWith(".txt");
    };
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    EXPECT_FALSE(Exists("dest/gone.txt"));
    EXPECT_TRUE(Exists("dest/gone.log")) << "mode 2 keeps what is not selected";
    Write("src/keep.log");
    Write("dest/keep.log");
    // Mode 2 left gone.log alone because it is not selected. In mode 3 a file must be selected to
    // stay, so keep.log goes although its source exists.
    Task.SyncMode = 3;
    EXPECT_TRUE(Run(deleted));
    EXPECT_TRUE(Exists("dest/a.txt"));
    EXPECT_FALSE(Exists("dest/gone.log"));
    EXPECT_FALSE(Exists("dest/keep.log")) << "mode 3 removes what is not selected";
}

TEST_F(BuSync, EmptiedFoldersGoWithDeleteEmptyFolders)
{
    Write("src/sub/keep.txt");
    // src/sub holds keep.txt, but dest/sub lacks it. Once gone.txt is deleted dest/sub is empty,
    // and cbDelDir removes it even though the source folder exists.
    Write("dest/sub/gone.txt");
    Task.SyncMode = 1;
    Task.cbDelDir = true;
    Write("src/sub2/k.txt");
    Write("dest/sub2/k.txt");
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    EXPECT_FALSE(Exists("dest/sub"));
    EXPECT_TRUE(Exists("dest/sub2/k.txt"));
}

TEST_F(BuSync, NothingChangesWithoutItsSource)
{
    Fixture();
    Task.SyncMode = 1;
    const QStringList before = Names("dest");
    // A missing source folder.
    int deleted = 0, examined = 0;
    // A missing source must not be read as an empty one, or everything in dest would look stale.
    EXPECT_FALSE(Sync.SyncLocalDir(Path("missing"), Path("dest"), Entry, examined, deleted, false, false, QString()));
    // A volume-label path left unresolved.
    EXPECT_FALSE(Sync.SyncLocalDir(":Photos:/pics", Path("dest"), Entry, examined, deleted, false, false, QString()));
    EXPECT_EQ(Names("dest"), before);
    EXPECT_EQ(deleted, 0);

    EXPECT_FALSE(Sync.SyncLocalDestStep(Path("missing"), Path("dest"), Entry));
    EXPECT_EQ(Names("dest"), before);
    // Only the step counts an error and writes to the mail; the two direct calls before it just
    // returned false.
    EXPECT_EQ(Sync.ErrorCount, 1);
    EXPECT_EQ(Mail, QStringList({"  *** Synchronize - Directory \"" + Path("missing") + "\" not found!"}));
}

TEST_F(BuSync, EmptySourceIsARealSource)
{
    MkDir("src");
    Write("dest/a.txt");
    Task.SyncMode = 1;
    int deleted = 0;
    EXPECT_TRUE(Run(deleted));
    EXPECT_FALSE(Exists("dest/a.txt"));
}

// Puts a listed mount table in place of the system's, with just an unlabelled volume at the root.
// SetMountTable gets a pointer to the member, so TearDown has to withdraw it before the fixture is
// destroyed.
class BuSyncVolumes : public BuSync
{
protected:
    void SetUp() override
    {
        BuSync::SetUp();
        Table.Entries = {{"/", "/dev/sda1", "ext4", "root", ""}};
        SetMountTable(&Table);
    }
    void TearDown() override
    {
        SetMountTable(nullptr);
        BuSync::TearDown();
    }
    vxtest::TListedMountTable Table;
};

TEST_F(BuSyncVolumes, SourceOnAMissingLabelledVolume)
{
    Fixture();
    Task.SyncMode = 1;
    Entry.VName = "Photos";
    const QStringList before = Names("dest");
    // src is there, but no mounted volume is called Photos. The step must refuse, since a folder
    // whose volume is not mounted says nothing about the files on it.
    EXPECT_FALSE(Sync.SyncLocalDestStep(Path("src"), Path("dest"), Entry));
    EXPECT_EQ(Names("dest"), before);
    EXPECT_TRUE(LogHas("Synchronize - Directory \"" + Path("src") + "\" not found!"));

    Table.Entries.append({Path("src"), "/dev/sdb1", "vfat", "Photos", ""});
    EXPECT_TRUE(Sync.SyncLocalDestStep(Path("src"), Path("dest"), Entry));
    EXPECT_FALSE(Exists("dest/old.txt"));
}

TEST_F(BuSync, StepReportLines)
{
    Fixture();
    Task.SyncMode = 1;
    EXPECT_TRUE(Sync.SyncLocalDestStep(Path("src"), Path("dest"), Entry));
    EXPECT_EQ(Mail, QStringList({"  ->  Synchronize: " + Path("dest"), "    => Status: 6 files deleted"}));
    EXPECT_EQ(Sync.DeletedFiles, 6);
    EXPECT_GT(Entry.SyncCount, 0u);
    Mail.clear();
    EXPECT_TRUE(Sync.SyncLocalDestStep(Path("src"), Path("dest"), Entry));
    EXPECT_EQ(Mail.last(), "    => Status: No files deleted");
}

TEST_F(BuSync, FtpStepReportsWhatItsSynchronisationDid)
{
    Write("src/a.txt");
    Entry.SyncCount = 0;
    EXPECT_FALSE(Sync.SyncFtpDestStep(Path("src"), "/remote", Entry)) << "no FTP synchronisation yet";
    EXPECT_EQ(Mail.last(), "  *** Warning: There were errors during synchronization!");
    Mail.clear();
    Sync.Seams.SyncFtpDir = [](const QString &, const QString &, TExtensionList &, int &Examined, int &Deleted) {
        Examined = 3;
        // A count of 1 gives the singular in the status line, and Examined ends up in
        // Entry.SyncCount.
        Deleted += 1;
        return true;
    };
    EXPECT_TRUE(Sync.SyncFtpDestStep(Path("src"), "/remote", Entry));
    EXPECT_EQ(Mail, QStringList({"  ->  Synchronize: /remote", "    => Status: 1 file deleted"}));
    EXPECT_EQ(Entry.SyncCount, 3u);
}

TEST_F(BuSync, SourceHeaderDestLineAndCommands)
{
    Sync.WriteSourceHeader(3, "/data/pics", QString());
    // A negative number marks a directory that is not selected: -2 is logged as the 2nd one, and
    // no Source line goes to the mail.
    Sync.WriteSourceHeader(-2, "/data/docs", QString());
    Sync.WriteDestLine("/backup/pics");
    EXPECT_EQ(Mail, QStringList({"  Source: /data/pics", "  Dest.: /backup/pics"}));
    const QStringList lines = Lines();
    EXPECT_TRUE(lines.contains("  3rd Directory: "));
    EXPECT_TRUE(lines.contains("    Source: /data/pics"));
    EXPECT_TRUE(lines.contains("  2nd Directory: Not selected: \"/data/docs\""));
    EXPECT_TRUE(lines.contains("    Dest.: /backup/pics"));
    EXPECT_TRUE(Task.LogTime);

    // Here -2 returns the command as written, placeholders included. With 7 the status is filled
    // in and the password placeholder no longer shows.
    EXPECT_EQ(Sync.GetCommandLogText("prog %password% %status%", -2), "prog %password% %status%");
    const QString shown = Sync.GetCommandLogText("prog %password% %status%", 7);
    EXPECT_FALSE(shown.contains("%password%"));
    EXPECT_TRUE(shown.endsWith(" 7"));
    EXPECT_TRUE(Sync.GetCommandLogText("prog %status%", -1).startsWith("prog "));
    // A set CmdEnc hides the whole line, even with -2.
    Task.CmdEnc = 1;
    EXPECT_EQ(Sync.GetCommandLogText("prog", -2), "Hidden command line");
}

} // namespace
