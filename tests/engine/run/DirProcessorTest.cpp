#include "core/transfer/AesLib.h"
#include "core/transfer/DecryptThread.h"
#include "core/text/FileErrors.h"
#include "core/transfer/GZipThread.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"
#include "engine/run/BackupRunPrivate.h"
#include "tests/core/ListedMountTable.h"
#include "tests/core/WorkerTestSupport.h"
#include "tests/engine/BackupRunFixture.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTimer>


#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace vxtest;

const QByteArray Password = "correct horse battery";

class DirProcessor : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        Write("src/a.txt", RandomBytes(1000, 1));
        Write("src/b.doc", RandomBytes(5000, 2));
        Write("src/noext", "plain");
        Write("src/.hidden", "dot");
        Write("src/sub/c.txt", RandomBytes(20000, 3));
        Write("src/sub/deep/d.bin", RandomBytes(300000, 4));
        Write("src/empty/.keep", "");
        // Sources one hour old, so a touch makes them newer.
        for (const QString &f : Files("src"))
            SetMTime("src/" + f, Base);
    }

    // The file back from its stored form.
    QByteArray Restored(const QString &Rel)
    {
        const QString name = Path(Rel);
        if (name.endsWith(".gz") || name.endsWith(".gze") || name.endsWith(".enc")) {
            std::shared_ptr<TEncryption> enc;
            if (!name.endsWith(".gz"))
                enc = std::make_shared<TEncryption>(Password, 0, 65536);
            const QString out = Path("restored");
            QFile::remove(out);
            std::unique_ptr<TCopyThread> t;
            if (name.endsWith(".enc"))
                t = std::make_unique<TDecryptThread>(name, out, enc, 65536);
            else
                t = std::make_unique<TGUnZipThread>(name, out, enc, 65536);
            EXPECT_EQ(RunWorker(*t), 0) << Rel.toStdString();
            return ReadFile(out);
        }
        return ReadFile(name);
    }

    void SetMethod(bool Compress, bool Encrypt)
    {
        Task.cbCompress = Compress;
        Method = [this, Encrypt](TTestRun &R) { R.SetEncryptionPassword(Encrypt ? Password : QByteArray()); };
    }
    TDirCounters Pass()
    {
        TTestRun &r = NewRun();
        if (Method)
            Method(r);
        return Backup();
    }

    // Staging names of a copy of Name, as a pattern over relative paths.
    static QRegularExpression StagedCopyOf(const QString &Name)
    {
        return QRegularExpression("(^|/)\\." + QRegularExpression::escape(Name) + "\\.vx[0-9]+-[0-9a-f]{8}\\.tmp$");
    }
    // A copy worker that, just before "sub/c.txt" is copied, moves the
    // folder "dest/sub" away and puts a link to "outside" in its place.
    std::function<std::unique_ptr<TCopyThread>(const TCopyProps &, TCopyOptions)> SwapsSubForALinkOutside()
    {
        return [this](const TCopyProps &P, TCopyOptions O) -> std::unique_ptr<TCopyThread> {
            if (P.SName.endsWith("/sub/c.txt")) {
                EXPECT_EQ(::rename(Native("dest/sub").constData(), Native("dest/sub.moved").constData()), 0);
                EXPECT_EQ(::symlink(Native("outside").constData(), Native("dest/sub").constData()), 0);
            }
            return std::make_unique<TWinCopyThread>(P.RName, P.TName, nullptr, O, 65536);
        };
    }
    const time_t Base = time_t(QDateTime::currentSecsSinceEpoch()) - 3600;
    std::function<void(TTestRun &)> Method;
};

struct TMethodCase
{
    const char *Name;
    bool Compress;
    bool Encrypt;
    const char *Ext;
};

class DirProcessorMethods : public DirProcessor, public ::testing::WithParamInterface<TMethodCase>
{
};

TEST_P(DirProcessorMethods, WritesEveryFileInItsFormAndCopiesOnlyWhatChanged)
{
    const TMethodCase m = GetParam();
    SetMethod(m.Compress, m.Encrypt);
    const QStringList sources = Files("src");

    TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(n.ProcessedCount, sources.size());
    EXPECT_EQ(n.CopiedCount, sources.size());
    QStringList expected;
    for (const QString &f : sources)
        expected.append(f + m.Ext);
    expected.sort();
    EXPECT_EQ(Files("dest"), expected);
    for (const QString &f : sources) {
        EXPECT_EQ(Restored("dest/" + f + m.Ext), ReadFile(Path("src/" + f))) << f.toStdString();
        EXPECT_EQ(MTime("dest/" + f + m.Ext).tv_sec, Base) << f.toStdString();
    }

    // Nothing changed: nothing copied.
    n = Pass();
    EXPECT_EQ(n.CopiedCount, 0);
    EXPECT_EQ(n.ProcessedCount, sources.size());
    EXPECT_EQ(n.ErrorCount, 0);

    // One file changed: only that one, replacing its old copy in place.
    Write("src/sub/c.txt", "changed");
    n = Pass();
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(Restored(QStringLiteral("dest/sub/c.txt") + m.Ext), "changed");
    EXPECT_EQ(Files("dest"), expected) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Methods, DirProcessorMethods,
                         ::testing::Values(TMethodCase{"Plain", false, false, ""},
                                           TMethodCase{"Gzip", true, false, ".gz"},
                                           TMethodCase{"Encrypted", false, true, ".enc"},
                                           TMethodCase{"GzipEncrypted", true, true, ".gze"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A worker that copies, then puts a folder with a file in it under the
// final name of the copy of Blocked, so that the copy cannot take its name.
class TNameTakenWorker : public TWinCopyThread
{
public:
    using TWinCopyThread::TWinCopyThread;
    QString Blocked;

protected:
    void Execute() override
    {
        TWinCopyThread::Execute();
        if (!Blocked.isEmpty())
            WriteFile(Blocked + "/in the way", "folder");
    }
};

struct TFormCase
{
    const char *Name;
    bool Compress;
    bool Encrypt;
    bool Zip;
    const char *Ext;
};

class DirProcessorForms : public DirProcessor, public ::testing::WithParamInterface<TFormCase>
{
protected:
    void CopyIsStampedBeforeItTakesItsName();
};

// Whatever ends the run between the two, a copy never stands under its
// final name with a time other than its source's: attributes and times go
// on before the rename, so a copy whose rename failed has them already.
TEST_P(DirProcessorForms, CopyHasTheSourcesTimeAndModeBeforeItTakesItsName)
{
    CopyIsStampedBeforeItTakesItsName();
}

// On a local folder the run copies small files itself and a plain copy gets
// its attributes and times through the open file: the same outcome.
TEST_P(DirProcessorForms, OnALocalFolderTheCopyIsStampedBeforeItTakesItsName)
{
    Task.TargetType = GetFileSystemType(Path("dest"));
    ASSERT_NE(Task.TargetType, fsRemote);
    CopyIsStampedBeforeItTakesItsName();
}

void DirProcessorForms::CopyIsStampedBeforeItTakesItsName()
{
    const TFormCase m = GetParam();
    SetMethod(m.Compress, m.Encrypt);
    Task.cbZipCompress = m.Zip;
    SetMode("src/a.txt", 0444);
    DelTemp = false;
    TTestRun &r = NewRun();
    Method(r);
    const QString blocked = Path(QStringLiteral("dest/a.txt") + m.Ext);
    r.Worker = [&r, blocked](const TCopyProps &P, TCopyOptions O) -> std::unique_ptr<TCopyThread> {
        auto w = std::make_unique<TNameTakenWorker>(P.RName, P.TName, r.Encryption, O, 65536);
        if (P.EName == blocked)
            w->Blocked = blocked;
        return w;
    };
    const TDirCounters n = Backup();
    EXPECT_EQ(n.ErrorCount, 1);
    const QStringList staged = Files("dest").filter(StagedCopyOf(QStringLiteral("a.txt") + m.Ext));
    ASSERT_EQ(staged.size(), 1) << Files("dest").join(' ').toStdString();
    EXPECT_EQ(MTime("dest/" + staged.front()).tv_sec, Base);
    EXPECT_EQ(Mode("dest/" + staged.front()) & 0222, mode_t(0));
    // The copies that took their names have the same.
    EXPECT_EQ(MTime(QStringLiteral("dest/b.doc") + m.Ext).tv_sec, Base);
    EXPECT_EQ(MTime(QStringLiteral("dest/sub/c.txt") + m.Ext).tv_sec, Base);
}

INSTANTIATE_TEST_SUITE_P(Forms, DirProcessorForms,
                         ::testing::Values(TFormCase{"Plain", false, false, false, ""},
                                           TFormCase{"Gzip", true, false, false, ".gz"},
                                           TFormCase{"Encrypted", false, true, false, ".enc"},
                                           TFormCase{"GzipEncrypted", true, true, false, ".gze"},
                                           TFormCase{"Zip", true, false, true, ".zip"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DirProcessor, TypesThatAreNeverCompressedAreStoredPlain)
{
    Write("src/photo.JPG", RandomBytes(100, 9));
    Task.AktNoComp = {"jpg", ".png"};
    SetMethod(true, false);
    Pass();
    EXPECT_TRUE(Exists("dest/photo.JPG"));
    EXPECT_TRUE(Exists("dest/a.txt.gz"));
}

TEST_F(DirProcessor, SubfoldersAreFinishedBeforeTheFilesOfTheirFolder)
{
    Pass();
    const QStringList scans = LinesWith("Scan for files in");
    ASSERT_EQ(scans.size(), 4);
    EXPECT_TRUE(scans.last().endsWith("\"" + Path("src/") + "\"")) << scans.last().toStdString();
    const QStringList lines = Lines();
    const qsizetype topScan = lines.indexOf(scans.last());
    for (const char *sub : {"sub/c.txt", "sub/deep/d.bin"}) {
        const QStringList copied = LinesWith(QStringLiteral("Copied: \"") + sub);
        ASSERT_EQ(copied.size(), 1) << sub;
        EXPECT_LT(lines.indexOf(copied[0]), topScan) << sub;
    }
}

TEST_F(DirProcessor, TaggedOnlyTakesTheTaggedSubfolderAndWhatIsBelowIt)
{
    Write("src/other/x.txt");
    Write("src/other/tagged/y.txt");
    Entry.IncludeDirs = true;
    Entry.SubDirList.Add(Path("src/sub"));
    Entry.SubDirList.Add(Path("src/other/tagged"));
    Pass();
    EXPECT_EQ(Files("dest"), QStringList({"other/tagged/y.txt", "sub/c.txt", "sub/deep/d.bin"}));
}

TEST_F(DirProcessor, ExcludedSubfolderIsLeftOut)
{
    Entry.SubDirList.Add(Path("src/sub"));
    Pass();
    EXPECT_FALSE(Exists("dest/sub"));
    EXPECT_EQ(LinesWith("Excluded directory: \"" + Path("src/sub/") + "\"").size(), 1);
}

struct TTimeCase
{
    int CompareMode;
    int DstIgnore;
    int SourceNewerBy; // seconds
    bool Copied;
};

class DirProcessorTimes : public DirProcessor, public ::testing::WithParamInterface<TTimeCase>
{
};

TEST_P(DirProcessorTimes, ComparesTimesWithToleranceAndTheDaylightHour)
{
    const TTimeCase t = GetParam();
    Entry.FFilter.SetMode(fmInclude);
    Entry.FFilter.SetFilter("a.txt");
    Task.CompareMode = t.CompareMode;
    Task.DeltaTime = 2;
    Task.DstIgnore = t.DstIgnore;
    // A copy of the source's size: only the times decide.
    const QByteArray old(1000, 'o');
    Write("dest/a.txt", old);
    SetMTime("dest/a.txt", Base - t.SourceNewerBy);
    const TDirCounters n = Pass();
    EXPECT_EQ(n.CopiedCount, t.Copied ? 1 : 0);
    EXPECT_EQ(ReadFile(Path("dest/a.txt")) != old, t.Copied);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirProcessorTimes,
                         ::testing::Values(TTimeCase{0, 1, 3601, false}, TTimeCase{0, 1, 3603, true},
                                           TTimeCase{0, 1, 1, false}, TTimeCase{0, 1, -100, false},
                                           TTimeCase{0, 0, 3601, true}, TTimeCase{0, 0, 3, true},
                                           TTimeCase{1, 0, -100, true}, TTimeCase{1, 1, -3601, false},
                                           TTimeCase{1, 0, 2, false}));

TEST_F(DirProcessor, SizesOnlyNeverCopyAnEmptySource)
{
    Task.CompareMode = 3;
    Write("src/empty.txt", "");
    Write("dest/empty.txt", "not empty");
    Write("dest/a.txt", "other size");
    Entry.FFilter.SetMode(fmInclude);
    Entry.FFilter.SetFilter("empty.txt|a.txt");
    const TDirCounters n = Pass();
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(ReadFile(Path("dest/empty.txt")), "not empty");
    EXPECT_EQ(ReadFile(Path("dest/a.txt")), ReadFile(Path("src/a.txt")));
}

TEST_F(DirProcessor, PlainCopyOfAnotherSizeIsReplacedWhateverTheTimes)
{
    Pass();
    // Saved again within the tolerance of the time compare, at another size.
    Write("src/a.txt", "saved again");
    SetMTime("src/a.txt", Base + 1);
    // An older version put back.
    Write("src/sub/c.txt", "older version");
    SetMTime("src/sub/c.txt", Base - 86400);
    const TDirCounters n = Pass();
    EXPECT_EQ(n.CopiedCount, 2);
    EXPECT_EQ(ReadFile(Path("dest/a.txt")), "saved again");
    EXPECT_EQ(ReadFile(Path("dest/sub/c.txt")), "older version");
    EXPECT_EQ(MTime("dest/sub/c.txt").tv_sec, Base - 86400);
}

TEST_F(DirProcessor, SizesOfCompressedCopiesAreTheStoredOnes)
{
    Task.CompareMode = 2;
    SetMethod(true, false);
    Pass();
    // Same time, same content: the stored size equals the source size.
    EXPECT_EQ(Pass().CopiedCount, 0);
    // Same time, other size.
    Write("src/a.txt", "shorter");
    SetMTime("src/a.txt", Base);
    EXPECT_EQ(Pass().CopiedCount, 1);
    EXPECT_EQ(Restored("dest/a.txt.gz"), "shorter");
}

TEST_F(DirProcessor, ArchiveBitModeCopiesExactlyTheFilesWithTheBitAndClearsIt)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes here";
    Task.UseArchivCB = true;
    Task.cbArchFile = true;
    Task.ResArchivCB = true;
    const int count = Files("src").size();
    TDirCounters n = Pass();
    EXPECT_EQ(n.CopiedCount, count);
    for (const QString &f : Files("src"))
        EXPECT_EQ(XlFileGetAttr(Path("src/" + f)) & int(faArchive), 0) << f.toStdString();
    EXPECT_EQ(LinesWith("Copied: \"a.txt\" (A)").size(), 1);

    n = Pass();
    EXPECT_EQ(n.CopiedCount, 0);
    EXPECT_EQ(LinesWith("Skipped - archive bit not set at source").size(), count);

    Write("src/sub/c.txt", "changed");
    n = Pass();
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(ReadFile(Path("dest/sub/c.txt")), "changed");
    EXPECT_EQ(XlFileGetAttr(Path("src/sub/c.txt")) & int(faArchive), 0);
}

TEST_F(DirProcessor, MendedAttributesTakeTheSourcesArchiveBitAtEveryLogLevel)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes here";
    // Below verbose the listing leaves the bit unread; the mending reads it.
    for (const int level : {1, 3}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(Task.OpenLogFile(level | LogErrorSummary, "run.log", false), 0);
        ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
        MkDir("dest");
        SetMode("src/a.txt", 0644);
        SetMode("src/b.doc", 0644);
        EXPECT_EQ(Pass().CopiedCount, Files("src").size());

        // Only the attributes differ: they are mended, the archive bit too.
        SetMode("src/a.txt", 0444);
        SetMode("src/b.doc", 0444);
        ASSERT_EQ(XlChangeFileAttr(Path("src/a.txt"), faArchive, true, true), 0);
        ASSERT_NE(XlFileGetAttr(Path("src/b.doc")) & int(faArchive), 0);
        const TDirCounters n = Pass();
        EXPECT_EQ(n.CopiedCount, 0);
        EXPECT_EQ(n.ErrorCount, 0);
        EXPECT_EQ(XlFileGetAttr(Path("dest/a.txt")) & int(faArchive | faReadOnly), int(faReadOnly));
        EXPECT_EQ(XlFileGetAttr(Path("dest/b.doc")) & int(faArchive | faReadOnly), int(faArchive | faReadOnly));
    }
}

TEST_F(DirProcessor, OtherFormsLeftInAFolderTheRunDidNotMakeGoWithTheNewCopy)
{
    Pass();
    ASSERT_TRUE(Exists("dest/sub/c.txt"));
    // Forms of earlier settings and temporary copies of earlier versions.
    const QStringList stale = {"dest/a.txt.gz", "dest/a.txt.enc", "dest/b.doc.zip", "dest/b.doc.tmp",
                               "dest/sub/c.txt.gze", "dest/sub/c.txt.~tmp", "dest/sub/deep/d.bin.gz"};
    for (const QString &f : stale)
        Write(f, "old form");
    Write("dest/noext.gz", "old form of an unchanged file");
    for (const char *f : {"src/a.txt", "src/b.doc", "src/sub/c.txt", "src/sub/deep/d.bin"})
        Write(f, QByteArray("changed ") + f);

    const TDirCounters n = Pass();
    EXPECT_EQ(n.CopiedCount, 4);
    EXPECT_EQ(n.ErrorCount, 0);
    for (const QString &f : stale)
        EXPECT_FALSE(Exists(f)) << f.toStdString();
    EXPECT_EQ(ReadFile(Path("dest/sub/deep/d.bin")), "changed src/sub/deep/d.bin");
    EXPECT_TRUE(Exists("dest/noext.gz")) << "a file left as it was keeps its neighbours";
}

TEST_F(DirProcessor, ChangedFormRemovesTheOldFormOnlyAfterTheNewCopySucceeded)
{
    Pass();
    ASSERT_TRUE(Exists("dest/a.txt"));
    SetMethod(true, false);
    // The first compressed copy fails: the plain copy stays.
    TTestRun &r = NewRun();
    r.Worker = [](const TCopyProps &P, TCopyOptions O) {
        auto w = std::make_unique<TScriptedWorker>(P.RName, P.TName, nullptr, O, 65536);
        w->Work = [](TScriptedWorker &) { return esError | errRead; };
        return w;
    };
    TDirCounters n = Backup();
    EXPECT_EQ(n.ErrorCount, Files("src").size());
    EXPECT_TRUE(Exists("dest/a.txt"));
    EXPECT_FALSE(Exists("dest/a.txt.gz")) << "no partial copy under the final name";

    n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_FALSE(Exists("dest/a.txt"));
    EXPECT_EQ(Restored("dest/a.txt.gz"), ReadFile(Path("src/a.txt")));
}

TEST_F(DirProcessor, FailedReplacementKeepsTheOldCopy)
{
    Pass();
    Write("src/a.txt", "new");
    DelTemp = false;
    TTestRun &r = NewRun();
    r.Worker = [](const TCopyProps &P, TCopyOptions O) {
        auto w = std::make_unique<TScriptedWorker>(P.RName, P.TName, nullptr, O, 65536);
        w->Work = [](TScriptedWorker &W) {
            WriteFile(W.DestName, "part");
            return esError | errWrite;
        };
        return w;
    };
    const TDirCounters n = Backup();
    EXPECT_EQ(n.ErrorCount, 1);
    EXPECT_EQ(ReadFile(Path("dest/a.txt")), RandomBytes(1000, 1));
    const QStringList staged = Files("dest").filter(StagedCopyOf("a.txt"));
    ASSERT_EQ(staged.size(), 1) << "kept without the setting to delete it";
    EXPECT_EQ(ReadFile(Path("dest/" + staged.front())), "part");
    EXPECT_EQ(LinesWith("  *** (1) B: ").size(), 1);

    // The next run writes under a name of its own; the file of a process
    // that still runs (this one) stays.
    const TDirCounters m = Pass();
    EXPECT_EQ(m.CopiedCount, 1);
    EXPECT_EQ(ReadFile(Path("dest/a.txt")), "new");
    EXPECT_EQ(Files("dest").filter(StagedCopyOf("a.txt")), staged);
}

TEST_F(DirProcessor, StagingFilesOfGoneProcessesGoWhenTheFolderIsWritten)
{
    // A source file whose name is that of a temporary copy of another.
    Write("src/a.txt.tmp", "a source file of that name");
    Pass();
    const qint64 gone = 4194305; // beyond the kernel's largest process id
    const QString dead = QStringLiteral(".vx%1-0123abcd.tmp").arg(gone);
    const QString live = QStringLiteral(".vx%1-0123abcd.tmp").arg(::getpid());
    const QStringList leftovers = {"dest/." + QString("a.txt") + dead, "dest/Backup" + dead + ".zip",
                                   "dest/Backup" + dead + ".z01", QStringLiteral("dest/.vx%1-Ab3dE9.tmp").arg(gone),
                                   // earlier versions' temporary copies of a.txt
                                   "dest/a.txt.~tmp", "dest/b.doc.tmp"};
    for (const QString &f : leftovers)
        Write(f, "left");
    Write("dest/.a.txt" + live, "still written");
    Write("src/a.txt", "new");
    Write("src/b.doc", "new");

    EXPECT_EQ(Pass().CopiedCount, 2);
    for (const QString &f : leftovers)
        EXPECT_FALSE(Exists(f)) << f.toStdString();
    EXPECT_EQ(ReadFile(Path("dest/.a.txt" + live)), "still written");
    EXPECT_EQ(ReadFile(Path("dest/a.txt.tmp")), "a source file of that name");
}

TEST_F(DirProcessor, CopiesInFoldersTheRunMakesTakeTheSourcesReadOnlyBitAndTimes)
{
    Write("src/sub/deep/ro.txt", "read only");
    SetMTime("src/sub/deep/ro.txt", Base);
    SetMode("src/sub/deep/ro.txt", 0444);
    Write("src/new/er/rw.txt", "writable");
    SetMTime("src/new/er/rw.txt", Base);
    TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(n.WarningCount, 0);
    EXPECT_EQ(ReadFile(Path("dest/sub/deep/ro.txt")), "read only");
    EXPECT_EQ(Mode("dest/sub/deep/ro.txt") & 0222, mode_t(0));
    EXPECT_EQ(MTime("dest/sub/deep/ro.txt").tv_sec, Base);
    EXPECT_NE(Mode("dest/new/er/rw.txt") & S_IWUSR, mode_t(0));
    EXPECT_EQ(MTime("dest/new/er/rw.txt").tv_sec, Base);
    EXPECT_EQ(Pass().CopiedCount, 0) << "the copies made in new folders are found again";

    // The source writable and changed: its copy replaces the read-only one.
    SetMode("src/sub/deep/ro.txt", 0644);
    Write("src/sub/deep/ro.txt", "writable now");
    n = Pass();
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(ReadFile(Path("dest/sub/deep/ro.txt")), "writable now");
    EXPECT_NE(Mode("dest/sub/deep/ro.txt") & S_IWUSR, mode_t(0));
}

TEST_F(DirProcessor, FifoAndDeviceAreSkippedWithALogLine)
{
    ASSERT_EQ(::mkfifo(Native("src/pipe").constData(), 0600), 0);
    const bool device = ::mknod(Native("src/null").constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_FALSE(Exists("dest/pipe"));
    EXPECT_EQ(LinesWith("Skipped - no regular file: \"pipe\"").size(), 1);
    if (device) {
        EXPECT_FALSE(Exists("dest/null"));
        EXPECT_EQ(LinesWith("Skipped - no regular file: \"null\"").size(), 1);
    }
}

TEST_F(DirProcessor, StopDuringTheFilesLeavesNoPartialFile)
{
    TTestRun &r = NewRun();
    r.Worker = [this](const TCopyProps &P, TCopyOptions O) {
        auto w = std::make_unique<TScriptedWorker>(P.RName, P.TName, nullptr, O, 65536);
        w->Work = [](TScriptedWorker &W) {
            WriteFile(W.DestName, "part");
            while (!W.Cancelled())
                QThread::msleep(2);
            return int(errUserBreak | esError);
        };
        Sink.RunControl().Cancel(false);
        return w;
    };
    const TDirCounters n = Backup();
    Sink.RunControl().Reset();
    EXPECT_EQ(r.BuStatus, bsCanceled);
    EXPECT_EQ(n.CopiedCount, 0);
    EXPECT_EQ(n.ErrorCount, 1);
    EXPECT_EQ(r.WorkersMade, 1);
    for (const QString &f : Files("dest"))
        EXPECT_NE(ReadFile(Path("dest/" + f)), "part") << f.toStdString();
}

TEST_F(DirProcessor, ADestinationFolderThatIsOrBecomesALinkLeadsNoCopyOutOfTheDestination)
{
    Pass();
    ASSERT_TRUE(QDir().mkpath(Path("outside")));
    const QString sub = Path("dest/sub");

    // Swapped while the run is in the folder: the folder moves away and a
    // link to a folder outside takes its place just before the copy starts.
    // The copy still lands in the folder the run opened.
    Write("src/sub/c.txt", "changed");
    NewRun().Worker = SwapsSubForALinkOutside();
    TDirCounters n = Backup();
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(ReadFile(Path("dest/sub.moved/c.txt")), "changed");
    EXPECT_EQ(MTime("dest/sub.moved/c.txt").tv_sec, MTime("src/sub/c.txt").tv_sec);
    EXPECT_TRUE(Files("outside").isEmpty()) << Files("outside").join(' ').toStdString();

    // A link there before the run: its files and subfolders are left with
    // an error, and nothing is made through it, not even a folder.
    Write("src/sub/c.txt", "again");
    Write("src/sub/deep/e.txt", "new");
    n = Pass();
    EXPECT_GE(n.ErrorCount, 1);
    // Said as it is: the path meets a link.
    EXPECT_GE(LinesWith("The target path meets a link or a file, nothing is written through it: \"" + sub).size(), 1);
    EXPECT_TRUE(LinesWith("Could not create directory").isEmpty());
    EXPECT_TRUE(Files("outside").isEmpty()) << Files("outside").join(' ').toStdString();
    EXPECT_TRUE(QDir(Path("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(ReadFile(Path("dest/a.txt")), RandomBytes(1000, 1)) << "the other folders are backed up";
}

TEST_F(DirProcessor, FoldersTheRunMakesTakeTheirSourceFoldersTimesAndMarksButNothingGoesThroughAReplacedOne)
{
    ASSERT_TRUE(QDir().mkpath(Path("outside")));
    SetMTime("outside", Base - 7200);
    SetMode("src/sub/deep", 0555); // read-only source folder: so is its copy
    SetMTime("src/sub/deep", Base - 100);
    SetMTime("src/sub", Base - 200);
    SetMTime("src/empty", Base - 300);
    // Cleared after the times were set: the mark records the folder as it is.
    const bool marks = XlChangeFileAttr(Path("src/empty"), faArchive, true, true) == 0
                       && (XlFileGetAttr(Path("src/empty")) & int(faArchive)) == 0;

    // The folder "sub" is swapped for a link to a folder outside once its
    // subfolder is done, just before its own file is copied.
    NewRun().Worker = SwapsSubForALinkOutside();
    const TDirCounters n = Backup();
    SetMode("src/sub/deep", 0755);
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(MTime("dest/sub.moved/deep").tv_sec, Base - 100);
    EXPECT_EQ(Mode("dest/sub.moved/deep") & S_IWUSR, mode_t(0));
    EXPECT_EQ(MTime("dest/empty").tv_sec, Base - 300);
    // A source folder without the archive bit: its copy is given that
    // attribute (the stamp after it changes the folder again).
    if (marks) {
        EXPECT_EQ(LinesWith("Attributes of \"" + Path("dest/empty") + "\" were changed to ----").size(), 1)
            << LinesWith("empty").join("\n").toStdString();
    }
    EXPECT_TRUE(LinesWith("Attributes of \"" + Path("dest/sub.moved/deep") + "\"").isEmpty());
    EXPECT_NE(XlFileGetAttr(Path("dest/sub.moved/deep")) & int(faArchive), 0);
    // Neither the link nor the folder it leads to took the times of "sub".
    EXPECT_EQ(MTime("outside").tv_sec, Base - 7200);
    EXPECT_TRUE(Files("outside").isEmpty()) << Files("outside").join(' ').toStdString();
    EXPECT_EQ(ReadFile(Path("dest/sub.moved/c.txt")), RandomBytes(20000, 3));
}

} // namespace

namespace {

// A run over current copies reads each copy's status by its bare name in
// the open folder of the copies: names with a blank or a line break are
// found, and a link or a folder in a copy's place is taken for what it is
// (nothing is written through the link, the folder stays).
TEST_F(DirProcessor, ARunOverCurrentCopiesFindsEachWhereItIs)
{
    const QStringList odd = {"src/with blank.txt", "src/line\nbreak.txt", "src/sub/linked.txt", "src/sub/folder.txt"};
    for (const QString &f : odd) {
        Write(f, f.toUtf8());
        SetMTime(f, Base);
    }
    Pass();
    TDirCounters n = Pass();
    EXPECT_EQ(n.CopiedCount, 0);
    EXPECT_EQ(n.ErrorCount, 0);

    Write("outside/linked.txt", "src/sub/linked.txt");
    SetMTime("outside/linked.txt", Base);
    ASSERT_TRUE(QFile::remove(Path("dest/sub/linked.txt")));
    ASSERT_EQ(::symlink(Native("outside/linked.txt").constData(), Native("dest/sub/linked.txt").constData()), 0);
    ASSERT_TRUE(QFile::remove(Path("dest/sub/folder.txt")));
    ASSERT_TRUE(QDir().mkpath(Path("dest/sub/folder.txt")));
    n = Pass();
    // The link's place takes a copy, the link's target is left as it was.
    EXPECT_EQ(n.CopiedCount, 1);
    struct stat st;
    ASSERT_EQ(::lstat(Native("dest/sub/linked.txt").constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(Path("dest/sub/linked.txt")), "src/sub/linked.txt");
    EXPECT_EQ(ReadFile(Path("outside/linked.txt")), "src/sub/linked.txt");
    // The folder stays; its copy could not take the name.
    EXPECT_EQ(n.ErrorCount, 1);
    EXPECT_EQ(LinesWith("Error renaming File").size(), 1);
    EXPECT_TRUE(QFileInfo(Path("dest/sub/folder.txt")).isDir());
    for (const QString &f : odd.mid(0, 2))
        EXPECT_EQ(ReadFile(Path("dest/" + f.mid(4))), f.toUtf8());
}

} // namespace

namespace {

// The statuses of a folder's copies are read ahead of its walk; once the
// walk has changed anything there (here a copy whose worker also deletes
// another file's copy), the files after it are read again as the walk comes
// to them: a copy gone meanwhile is made again, as without the reading
// ahead. Two folders with the roles swapped: in one of them the changed
// file comes first, whatever order the folder lists its names in.
TEST_F(DirProcessor, CopiesChangedByTheWalkAreReadAgain)
{
    for (const QString dir : {"p", "q"}) {
        for (const QString name : {"a.txt", "b.txt"}) {
            Write("src/" + dir + "/" + name, name.toUtf8());
            SetMTime("src/" + dir + "/" + name, Base);
        }
    }
    Pass();
    Write("src/p/a.txt", "changed");
    Write("src/q/b.txt", "changed");
    const QMap<QString, QString> victims = {{"p/a.txt", "p/b.txt"}, {"q/b.txt", "q/a.txt"}};
    NewRun().Worker = [this, victims](const TCopyProps &P, TCopyOptions O) -> std::unique_ptr<TCopyThread> {
        for (auto it = victims.begin(); it != victims.end(); ++it) {
            if (P.SName.endsWith("/" + it.key())) {
                EXPECT_TRUE(QFile::remove(Path("dest/" + it.value())));
            }
        }
        return std::make_unique<TWinCopyThread>(P.RName, P.TName, nullptr, O, 65536);
    };
    const qsizetype before = LinesWith("\"").size();
    Backup();
    int changedFirst = 0;
    const QStringList log = LinesWith("\"").mid(before);
    for (auto it = victims.begin(); it != victims.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const auto at = [&log](const QString &Text) {
            for (int i = 0; i < log.size(); ++i)
                if (log[i].contains(Text))
                    return i;
            return -1;
        };
        const int copied = at("Copying of \"" + it.key() + "\"");
        const int current = at("File at destination is up to date: \"" + it.value() + "\"");
        ASSERT_GE(copied, 0);
        if (current >= 0 && current < copied) {
            EXPECT_FALSE(Exists("dest/" + it.value())) << "judged current before its copy went";
        } else {
            ++changedFirst;
            EXPECT_EQ(current, -1);
            EXPECT_EQ(ReadFile(Path("dest/" + it.value())), it.value().section(QLatin1Char('/'), -1).toUtf8())
                << "a copy gone meanwhile is made again";
        }
    }
    EXPECT_GE(changedFirst, 1);
}

} // namespace

namespace {

// A pause ends the reading ahead: a copy deleted while the run waited is
// found gone and made again, as without the reading ahead.
TEST_F(DirProcessor, CopiesDeletedDuringAPauseAreMadeAgain)
{
    ASSERT_TRUE(QDir(Path("src/sub")).removeRecursively());
    ASSERT_TRUE(QDir(Path("src/empty")).removeRecursively());
    Pass();
    const QStringList files = Files("src");
    ASSERT_EQ(files.size(), 4);
    // Paused before the folder's first file: its copies' statuses are being
    // read meanwhile.
    NewRun();
    Sink.RunControl().SetPaused(true);
    bool deleted = false;
    QTimer::singleShot(0, [&] {
        for (const QString &f : files)
            EXPECT_TRUE(QFile::remove(Path("dest/" + f)));
        deleted = true;
        Sink.RunControl().SetPaused(false);
    });
    const TDirCounters n = Backup();
    Sink.RunControl().Reset();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(n.CopiedCount, 4);
    for (const QString &f : files)
        EXPECT_TRUE(Exists("dest/" + f)) << f.toStdString();
}

} // namespace

namespace {

// A copy's name in its folder is taken from the walk's name only where it
// is the path's last part; a renamed copy ("-dup") or another folder's name
// gives the path's own.
TEST(LastPathPart, TheKnownNameOnlyWhereItIsThePathsLastPart)
{
    struct TCase
    {
        QString Path, Known, Expected;
    };
    const TCase cases[] = {
        {"/d/e/file.txt", "file.txt", "file.txt"},
        {"/d/e/file-dup.txt", "file.txt", "file-dup.txt"},
        {"/d/e/xfile.txt", "file.txt", "xfile.txt"},
        {"/d/e/a b\nc", "a b\nc", "a b\nc"},
        {"/d/e/file.txt", "", "file.txt"},
        {"file.txt", "file.txt", "file.txt"},
        {"/d/file.txt/", "file.txt", "file.txt"},
    };
    for (const TCase &c : cases) {
        const QString got = LastPathPart(c.Path, c.Known);
        EXPECT_EQ(got, c.Expected) << c.Path.toStdString() << " / " << c.Known.toStdString();
        // Shared, not copied, where the walk's name serves.
        if (c.Path.endsWith(QLatin1Char('/') + c.Known) && !c.Known.isEmpty()) {
            EXPECT_EQ(got.constData(), c.Known.constData()) << c.Path.toStdString();
        }
    }
}

} // namespace
