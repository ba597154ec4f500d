// Whole runs: security copies and VxWatchdog's versions stay while their
// file stays and go with it; dated security-copy folders go when they are
// past their age.
#include "core/fs/PathUtils.h"
#include "core/settings/SecSuffix.h"
#include "core/text/DateTimeFormat.h"
#include "tests/engine/RunTaskFixture.h"

#include <QDateTime>
#include <QDirIterator>

namespace {

using namespace vxtest;

class SecurityCopyLife : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        QFile::remove(Path("src/a.txt"));
        QDir(Path("src/sub")).removeRecursively();
    }
    int RunFresh()
    {
        QFile::remove(Path("logs/run.log"));
        return RunTask();
    }
    // Writes a new version of src/Rel, a minute newer than the last one.
    void Version(const QString &Rel, const QByteArray &Data)
    {
        Write("src/" + Rel, Data);
        SetMTime("src/" + Rel, Stamp += 60);
    }
    // Every file below dest (paths relative to it).
    QStringList DestFiles()
    {
        QStringList files;
        QDirIterator it(Path("dest"), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(Path("dest/").size()));
        files.sort();
        return files;
    }
    // The files of dest whose last path part is Name.
    QStringList Named(const QString &Name)
    {
        QStringList found;
        for (const QString &f : DestFiles())
            if (f.section(QLatin1Char('/'), -1) == Name)
                found.append(f);
        return found;
    }
    QString LogText() { return Log().join('\n'); }
    // Synchronisation, security copies in Mode under the prefix "~".
    void SyncKeepingCopies(TSecDirMode Mode, const QString &Suffix, int MaxHist)
    {
        Setup.SyncMode = SyncModeAll;
        Setup.KeepBakCB = true;
        Setup.BakSec.DirMode = Mode;
        Setup.BakSec.DirPrefix = QStringLiteral("~");
        Setup.BakSec.FileSuffix = Suffix;
        Setup.BakSec.MaxHist = MaxHist;
        Dirty = true;
    }
    // The first folder below the destination root under method 1: the
    // first part of the source's path.
    QString FirstLevel() { return Path("src").section(QLatin1Char('/'), 1, 1); }
    static QString Today() { return FormatDateTime("yyyy-mm-dd", Now()); }

    time_t Stamp = time_t(QDateTime::currentSecsSinceEpoch()) - 86400;
};

// Numbered copies in a folder of their own go with their file as the
// unnumbered ones do, in every folder mode; the copies of the file that
// stays are kept.
TEST_F(SecurityCopyLife, NumberedCopiesGoWithTheirFile)
{
    const TSecDirMode modes[] = {sdSubDir, sdSepDir, sdRootDir, sdRootDate, sdRootDrive};
    for (const TSecDirMode mode : modes) {
        SCOPED_TRACE(int(mode));
        ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
        SyncKeepingCopies(mode, "bak-#", 2);
        for (const char *v : {"v1", "v2", "v3"}) {
            Version("a.txt", v);
            Version("c.txt", v);
            ASSERT_EQ(RunFresh(), 0) << LogText().toStdString();
        }
        ASSERT_EQ(Named("a.bak-1.txt").size(), 1) << DestFiles().join('\n').toStdString();
        ASSERT_EQ(Named("a.bak-2.txt").size(), 1) << DestFiles().join('\n').toStdString();

        ASSERT_TRUE(QFile::remove(Path("src/a.txt")));
        EXPECT_EQ(RunFresh(), 0) << LogText().toStdString();
        for (const QString &f : DestFiles())
            EXPECT_FALSE(f.section(QLatin1Char('/'), -1).startsWith("a.")) << f.toStdString();
        EXPECT_EQ(Named("c.bak-1.txt").size(), 1) << DestFiles().join('\n').toStdString();
        EXPECT_EQ(Named("c.bak-2.txt").size(), 1) << DestFiles().join('\n').toStdString();
        EXPECT_EQ(Named("c.txt").size(), 1);
        Stamp += 3600;
    }
}

// A deleted file takes only its own copies: its name is no mask, and a
// file whose name differs only in case is another file here.
TEST_F(SecurityCopyLife, ADeletedFileTakesOnlyItsOwnCopies)
{
    struct TCase
    {
        const char *Gone, *Stays;
    };
    const TCase cases[] = {{"*.txt", "x.txt"}, {"[x].txt", "x.txt"}, {"?.txt", "y.txt"}, {"A.txt", "a.txt"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Gone);
        ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
        ASSERT_TRUE(QDir(Path("src")).removeRecursively());
        MkDir("src");
        Setup.ReplMode = cpNot;
        SyncKeepingCopies(sdSubDir, "bak", 1);
        for (const char *v : {"v1", "v2"}) {
            Version(c.Gone, v);
            Version(c.Stays, v);
            ASSERT_EQ(RunFresh(), 0) << LogText().toStdString();
        }
        const QString kept = InsertSuffix(c.Stays, ".bak");
        ASSERT_EQ(Named(kept).size(), 1) << DestFiles().join('\n').toStdString();
        ASSERT_EQ(Named(InsertSuffix(c.Gone, ".bak")).size(), 1) << DestFiles().join('\n').toStdString();

        ASSERT_TRUE(QFile::remove(Path("src/") + c.Gone));
        EXPECT_EQ(RunFresh(), 0) << LogText().toStdString();
        EXPECT_EQ(Named(kept).size(), 1) << DestFiles().join('\n').toStdString();
        EXPECT_EQ(Named(c.Stays).size(), 1);
        EXPECT_TRUE(Named(InsertSuffix(c.Gone, ".bak")).isEmpty()) << DestFiles().join('\n').toStdString();
        EXPECT_TRUE(Named(c.Gone).isEmpty());
    }
}

// VxWatchdog's versions beside the copies of a task it watches stay while
// their file stays and go with it; a source file that is named like a
// version is synchronised as itself.
TEST_F(SecurityCopyLife, WatchdogVersionsLiveWithTheirFile)
{
    Setup.SyncMode = SyncModeAll;
    Dirty = true;
    Version("f16.txt", "current");
    Version("k.txt", "k");
    Version("k.bak-1.txt", "a real file of this name");
    Version("h.bak-2.txt", "a real file, no h.txt");
    ASSERT_EQ(RunFresh(), 0);
    // The versions a watchdog kept of f16.txt's copy.
    Write("dest" + Path("src/f16.bak-1.txt"), "older");
    Write("dest" + Path("src/f16.bak-2.txt"), "oldest");
    Write("dest" + Path("src/f16.bak-3.txt"), "very old");

    EXPECT_EQ(RunFresh(), 0) << LogText().toStdString();
    for (const char *kept : {"f16.txt", "f16.bak-1.txt", "f16.bak-2.txt", "f16.bak-3.txt", "k.txt", "k.bak-1.txt",
                             "h.bak-2.txt"})
        EXPECT_TRUE(QFileInfo::exists(Copy(kept))) << kept << "\n" << LogText().toStdString();
    EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << LogText().toStdString();

    // Real files named like versions go when their own source goes, also
    // while the file they seem to be versions of stays ...
    ASSERT_TRUE(QFile::remove(Path("src/h.bak-2.txt")));
    ASSERT_TRUE(QFile::remove(Path("src/k.txt")));
    EXPECT_EQ(RunFresh(), 0) << LogText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(Copy("h.bak-2.txt")));
    EXPECT_FALSE(QFileInfo::exists(Copy("k.txt")));
    // ... and stay while it is there, even when its look-alike file goes.
    EXPECT_TRUE(QFileInfo::exists(Copy("k.bak-1.txt")));

    // The versions go with their file.
    ASSERT_TRUE(QFile::remove(Path("src/f16.txt")));
    EXPECT_EQ(RunFresh(), 0) << LogText().toStdString();
    for (const char *gone : {"f16.txt", "f16.bak-1.txt", "f16.bak-2.txt", "f16.bak-3.txt"})
        EXPECT_FALSE(QFileInfo::exists(Copy(gone))) << gone;
    EXPECT_TRUE(QFileInfo::exists(Copy("k.bak-1.txt")));
}

// Kept as synchronisation copies, a file and its versions keep apart: the
// copy of the file is the file's last state.
TEST_F(SecurityCopyLife, WatchdogVersionsBecomeSynchronisationCopiesOfTheirOwn)
{
    Setup.SyncMode = SyncModeAll;
    Setup.KeepSyncCB = true;
    Setup.SyncSec.DirMode = sdNone;
    Setup.SyncSec.FileSuffix = QStringLiteral("gone");
    Dirty = true;
    Version("f16.txt", "current");
    ASSERT_EQ(RunFresh(), 0);
    Write("dest" + Path("src/f16.bak-1.txt"), "older");
    EXPECT_EQ(RunFresh(), 0) << LogText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(Copy("f16.bak-1.txt"))) << LogText().toStdString();

    ASSERT_TRUE(QFile::remove(Path("src/f16.txt")));
    EXPECT_EQ(RunFresh(), 0) << LogText().toStdString();
    EXPECT_EQ(ReadFile(Copy("f16.gone.txt")), "current") << DestFiles().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Copy("f16.bak-1.gone.txt")), "older") << DestFiles().join('\n').toStdString();
}

// Dated security-copy folders past the age limit go, found where the run
// makes them: below the first folder level of the destination root (and,
// for the copies of files directly in the root, in the root).
TEST_F(SecurityCopyLife, DatedFoldersPastTheirAgeGo)
{
    struct TCase
    {
        const char *Name;
        int Method;
        QStringList Old;  // dated folders past the limit, relative to dest
        QStringList Kept; // folders that must stay
    };
    const QString first = FirstLevel();
    // The folders are named by the prefix and the program's backup suffix.
    const QString bak = "~" + ProgSettings.SecCopySettings.BakSuffix;
    const QString today = bak + "-" + Today();
    const TCase cases[] = {
        {"full path", DestModeFullPath, {first + "/" + bak + "-2020-01-01"},
         {first + "/" + today, first + "/" + bak + "-2099-13-01", first + "/old-2020-01-01"}},
        {"one folder", DestModeOneDir, {bak + "-2020-01-01", "sub/" + bak + "-2020-02-01"}, {"sub/" + today}},
        {"by root folder", DestModeByRootDir, {"src/" + bak + "-2020-01-01"}, {"src/" + today}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
        MkDir("src/sub");
        Version("sub/x.txt", "x");
        Setup.DestMode = c.Method;
        Setup.KeepBakCB = true;
        Setup.BakSec.DirMode = sdRootDate;
        Setup.BakSec.DirPrefix = QStringLiteral("~");
        Setup.BakSec.FileSuffix.clear();
        Setup.BakSec.AgeInWeeks = 1;
        Dirty = true;
        for (const QString &d : c.Old + c.Kept)
            Write("dest/" + d + "/x.txt", "kept copy");
        // A file named like a dated folder is never touched.
        Write("dest/" + first + "/" + bak + "-2019-01-01", "a file");

        EXPECT_EQ(RunFresh(), 0) << LogText().toStdString();
        for (const QString &d : c.Old)
            EXPECT_FALSE(QFileInfo::exists(Path("dest/" + d))) << d.toStdString() << "\n" << LogText().toStdString();
        for (const QString &d : c.Kept)
            EXPECT_TRUE(QFileInfo::exists(Path("dest/" + d + "/x.txt"))) << d.toStdString();
        EXPECT_TRUE(QFileInfo(Path("dest/" + first + "/" + bak + "-2019-01-01")).isFile());
        EXPECT_TRUE(LogHas("Directory was deleted")) << LogText().toStdString();
    }
}

} // namespace
