#include "core/text/FileErrors.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipWrite.h"
#include "tests/engine/BackupRunFixture.h"

#include <QDateTime>

namespace {

using namespace vxtest;

class ZipMethods : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        // Deleted sources go to a trash of the test's own.
        HadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        SavedXdg = qgetenv("XDG_DATA_HOME");
        MkDir("xdg");
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path("xdg")));
        Task.ActZipName = "VX.zip";
        Write("src/a.txt", RandomBytes(3000, 1));
        Write("src/sub/b.txt", RandomBytes(5000, 2));
        Write("src/sub/deep/c.bin", RandomBytes(70000, 3));
        Write("src/empty/.keep", "");
        QFile::remove(Path("src/empty/.keep"));
        const time_t t = time_t(QDateTime::currentSecsSinceEpoch()) - 3600;
        for (const QString &f : Files("src"))
            SetMTime("src/" + f, t);
    }
    void TearDown() override
    {
        if (HadXdg)
            qputenv("XDG_DATA_HOME", SavedXdg);
        else
            qunsetenv("XDG_DATA_HOME");
        BackupRunTest::TearDown();
    }
    TDirCounters Pass()
    {
        NewRun();
        return Backup();
    }
    bool HadXdg = false;
    QByteArray SavedXdg;
    // Entry name -> content of an archive.
    QMap<QString, QByteArray> Entries(const QString &Rel, const QByteArray &Pwd = QByteArray())
    {
        QMap<QString, QByteArray> entries;
        TZipRead zip(Path(Rel), Pwd, 0, 0);
        zip.ReadDirectory();
        for (int i = 0; i < zip.Count(); ++i) {
            if ((zip.Header(i)->Attr & faDirectory) != 0)
                continue;
            const QString out = Path("extracted");
            QFile::remove(out);
            zip.ExtractToFile(i, out, false);
            entries.insert(zip.Filename(i), ReadFile(out));
        }
        return entries;
    }
    QByteArray Src(const QString &Rel) { return ReadFile(Path("src/" + Rel)); }
};

TEST_F(ZipMethods, SingleFileZipsReplaceTheOtherFormsOnlyOnceWritten)
{
    Task.cbCompress = true;
    Pass();
    ASSERT_TRUE(Exists("dest/a.txt.gz"));
    Task.cbZipCompress = true;
    const TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(Files("dest"), QStringList({"a.txt.zip", "sub/b.txt.zip", "sub/deep/c.bin.zip"}));
    TGzFileInfo info;
    ASSERT_EQ(GetZipFileInfo(Path("dest/sub/b.txt.zip"), info), 0);
    EXPECT_EQ(info.USize, 5000);
    EXPECT_EQ(Entries("dest/a.txt.zip").value("a.txt"), Src("a.txt"));
    // Unchanged: nothing; the stored size of a zip is the entry's.
    Task.CompareMode = 2;
    EXPECT_EQ(Pass().CopiedCount, 0);
}

TEST_F(ZipMethods, ChangedEncryptionRewritesSingleFileZips)
{
    Task.cbZipCompress = true;
    Pass();
    Task.EncChg = true;
    NewRun().SetEncryptionPassword("a password of some length");
    const TDirCounters n = Backup();
    EXPECT_EQ(n.CopiedCount, 3);
    TGzFileInfo info;
    ASSERT_EQ(GetZipFileInfo(Path("dest/a.txt.zip"), info), 0);
    EXPECT_TRUE(info.Encrypted);
}

TEST_F(ZipMethods, OneArchivePerFolder)
{
    Task.DestMode = 7;
    const TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(n.CopiedCount, 3);
    EXPECT_EQ(Files("dest"), QStringList({"VX.zip", "sub/VX.zip", "sub/deep/VX.zip"}));
    EXPECT_EQ(Entries("dest/sub/VX.zip"), (QMap<QString, QByteArray>{{"b.txt", Src("sub/b.txt")}}));
    EXPECT_EQ(Entries("dest/sub/deep/VX.zip"), (QMap<QString, QByteArray>{{"c.bin", Src("sub/deep/c.bin")}}));
    EXPECT_EQ(LinesWith("Delete empty zip archive: empty/VX.zip").size(), 1);

    // A second pass replaces the archives.
    Write("src/sub/b.txt", "new");
    Task.cbVerify = true;
    Pass();
    EXPECT_EQ(Entries("dest/sub/VX.zip").value("b.txt"), "new");
    EXPECT_EQ(LinesWith("Zip archive \"sub/VX.zip\" was verified").size(), 1);
}

TEST_F(ZipMethods, EncryptedArchivesPerFolder)
{
    Task.DestMode = 6;
    Task.cbEncNames = true;
    NewRun().SetEncryptionPassword("zip password");
    EXPECT_EQ(Run->Encryption, nullptr);
    Backup();
    EXPECT_EQ(Entries("dest/sub/VX.zip", "zip password").value("b.txt"), Src("sub/b.txt"));
}

TEST_F(ZipMethods, RunArchiveTakesFoldersAndFilesAndTheSourcesWaitForIt)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes here";
    Task.DestMode = 4;
    Task.ResArchivCB = true;
    NewRun();
    Run->ZipArchive = std::make_unique<TZipWrite>(Path("dest/VX.zip"), Path("src"), QByteArray(), 0, 0);
    Run->SetupZipArchive();
    TDirCounters n = Backup();
    EXPECT_EQ(n.CopiedCount, 3);
    // Not yet written: the archive bits stay.
    EXPECT_NE(XlFileGetAttr(Path("src/a.txt")) & int(faArchive), 0);
    Run->ZipArchive->WriteDirectory();
    Run->ZipArchive.reset();
    Run->CommitZipEntries(true, n);
    EXPECT_EQ(n.ErrorCount, 0);
    for (const QString &f : Files("src"))
        EXPECT_EQ(XlFileGetAttr(Path("src/" + f)) & int(faArchive), 0) << f.toStdString();
    const auto entries = Entries("dest/VX.zip");
    EXPECT_EQ(entries.keys(), QStringList({"a.txt", "sub/b.txt", "sub/deep/c.bin"}));
    EXPECT_EQ(entries.value("sub/deep/c.bin"), Src("sub/deep/c.bin"));
}

// A speed-limited run archive (prepared small entries and a large one through
// the writer's thread; one piece or split into volumes, whose entries are
// staged or read for their CRC first) lets the set rate through and measures
// it: the clock moves only while the run waits for the limit.
TEST_F(ZipMethods, SpeedLimitedRunArchiveShowsTheRateItMoves)
{
    const struct
    {
        const char *Name;
        QByteArray Pwd;
        qint64 Volume;
        bool Compress;
    } cases[] = {
        {"one piece", {}, 0, false},
        {"one piece, encrypted", "zip password", 0, false},
        {"volumes, stored", {}, 1000000, false},
        {"volumes, compressed", {}, 1000000, true},
        {"volumes, encrypted", "zip password", 1000000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Path("dest")).removeRecursively();
        QDir().mkpath(Path("dest"));
        Task.DestMode = 4;
        Task.MaxRate = 500; // kB/s: 500 bytes per millisecond
        Task.cbCompress = c.Compress;
        Write("src/big.bin", RandomBytes(1500000, 4));
        for (int i = 0; i < 40; ++i)
            Write(QStringLiteral("src/small/%1.txt").arg(i), QByteArray(2000, 'a' + i % 26));
        NewRun();
        std::int64_t clock = 1000;
        Run->TickCount = [&clock] { return clock; };
        Run->Sleep = [&clock](int Ms) { clock += Ms; };
        Run->InitRun();
        Run->ZipArchive = std::make_unique<TZipWrite>(Path("dest/VX.zip"), Path("src"), c.Volume, c.Pwd,
                                                      c.Pwd.isEmpty() ? 0 : 3, Run->BufferSize());
        Run->SetupZipArchive();
        const std::int64_t start = clock;
        TDirCounters n = Backup();
        Run->ZipArchive->WriteDirectory();
        Run->ZipArchive.reset();
        EXPECT_EQ(n.ErrorCount, 0);
        // 1658000 bytes of files at 500 bytes per millisecond.
        EXPECT_NEAR(double(clock - start), 1658000.0 / 500, 100);
        EXPECT_NEAR(double(Run->CopySpeed), 500000.0, 10000);
        EXPECT_EQ(Exists("dest/VX.z01"), c.Volume > 0);
        EXPECT_EQ(Entries("dest/VX.zip", c.Pwd).value("big.bin"), Src("big.bin"));
    }
}

// An archive of small files, each written in a few milliseconds (less than
// the watchdog's interval), shows the speed it moves all along: no stretch of
// the transfer goes without the speed shown afresh.
TEST_F(ZipMethods, SpeedLimitedArchiveOfSmallFilesShowsItsSpeedAllAlong)
{
    QDir(Path("src")).removeRecursively();
    Task.DestMode = 4;
    Task.MaxRate = 500; // kB/s: a 2000-byte file takes 4 ms
    for (int i = 0; i < 100; ++i)
        Write(QStringLiteral("src/small/%1.txt").arg(i), RandomBytes(2000, 10 + i));
    NewRun();
    std::int64_t clock = 1000;
    QList<std::int64_t> shownAt; // the run's clock when a new speed was seen
    Run->TickCount = [&clock] { return clock; };
    Run->Sleep = [&](int Ms) {
        clock += Ms;
        while (shownAt.size() < Sink.Speeds.size())
            shownAt.append(clock);
    };
    Run->InitRun();
    Run->ZipArchive = std::make_unique<TZipWrite>(Path("dest/VX.zip"), Path("src"), 0, QByteArray(), 0,
                                                  Run->BufferSize());
    Run->SetupZipArchive();
    const std::int64_t start = clock;
    Backup();
    Run->ZipArchive->WriteDirectory();
    Run->ZipArchive.reset();
    EXPECT_NEAR(double(clock - start), 200000.0 / 500, 20);
    ASSERT_FALSE(Sink.Speeds.isEmpty());
    EXPECT_EQ(Sink.Speeds.last(), SizeToStr(500000) + "/s");
    shownAt.prepend(start);
    shownAt.append(clock);
    for (qsizetype i = 1; i < shownAt.size(); ++i)
        EXPECT_LE(shownAt[i] - shownAt[i - 1], 100) << "after " << shownAt[i - 1] - start << " ms";
}

// Empty files between the others (their step of 0 bytes reads as a count of
// 0, not as a new step) take nothing off the bytes measured: the speed shown
// is the rate the archive moves. Every look at the clock is a millisecond
// later, so time passes between the files.
TEST_F(ZipMethods, EmptyFilesLeaveTheMeasuredSpeedAsItMoves)
{
    QDir(Path("src")).removeRecursively();
    Task.DestMode = 4;
    Task.MaxRate = 500;
    for (int i = 0; i < 50; ++i) {
        Write(QStringLiteral("src/f%1.bin").arg(i), RandomBytes(20000, 10 + i));
        Write(QStringLiteral("src/f%1.keep").arg(i), QByteArray());
    }
    for (const QByteArray &pwd : {QByteArray(), QByteArray("zip password")}) {
        SCOPED_TRACE(pwd.constData());
        QDir(Path("dest")).removeRecursively();
        QDir().mkpath(Path("dest"));
        NewRun();
        std::int64_t clock = 1000;
        Run->TickCount = [&clock] { return ++clock; };
        Run->Sleep = [&clock](int Ms) { clock += Ms; };
        Run->InitRun();
        Run->ZipArchive = std::make_unique<TZipWrite>(Path("dest/VX.zip"), Path("src"), 0, pwd, pwd.isEmpty() ? 0 : 3,
                                                      Run->BufferSize());
        Run->SetupZipArchive();
        const std::int64_t start = clock;
        EXPECT_EQ(Backup().ErrorCount, 0);
        Run->ZipArchive->WriteDirectory();
        Run->ZipArchive.reset();
        // The files' bytes at about the set rate; each look at the clock
        // during a file adds its millisecond.
        EXPECT_EQ(Run->CopyVol, 1000000);
        EXPECT_NEAR(double(Run->CopySpeed), 500000.0, 75000);
        EXPECT_GE(double(clock - start), 1000000.0 / 500);
    }
}

TEST_F(ZipMethods, SourcesOfAFailedArchiveAreLeftAlone)
{
    if (!MountSmallTmpfs("dest", "96k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    Write("src/sub/b2.txt", RandomBytes(60000, 5));
    Write("src/sub/b3.txt", RandomBytes(60000, 6));
    Task.DestMode = 7;
    Task.cbSourceDelete = true;
    Task.cbCompress = true;
    // Encrypted entries are deflated straight into their AE stream: the
    // full disk must surface from there as well.
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const qsizetype before = LinesWith("Canceled because of full destination volume").size();
        NewRun();
        if (encrypted)
            Run->SetEncryptionPassword("zip password");
        Backup();
        EXPECT_EQ(Run->BuStatus, bsFull);
        // The folder whose archive could not be written keeps every source.
        EXPECT_TRUE(Exists("src/sub/b.txt"));
        EXPECT_TRUE(Exists("src/sub/b2.txt"));
        EXPECT_TRUE(Exists("src/sub/b3.txt"));
        EXPECT_FALSE(Exists("dest/sub/VX.zip"));
        EXPECT_TRUE(Files("dest").filter(".tmp").isEmpty());
        EXPECT_EQ(LinesWith("Canceled because of full destination volume").size(), before + 1);
    }
}

TEST_F(ZipMethods, SourcesAreDeletedOnceTheirArchiveIsWritten)
{
    Task.DestMode = 7;
    Task.cbSourceDelete = true;
    Task.DelSourceDelDir = 1;
    const QByteArray c = Src("sub/deep/c.bin");
    const TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(Files("xdg/Trash/files"), QStringList({"a.txt", "b.txt", "c.bin"}));
    EXPECT_EQ(Files("src"), QStringList());
    EXPECT_FALSE(Exists("src/sub/deep"));
    EXPECT_EQ(Entries("dest/sub/deep/VX.zip").value("c.bin"), c);
}

} // namespace
