#include "core/transfer/ZipWrite.h"
#include "tests/engine/BackupRunFixture.h"

#include <QFile>

#include <functional>
#include <sys/stat.h>

namespace {

using namespace vxtest;

// A sink that does Change once, at the first report of a copy that has
// data on its way: the copy's worker waits for it, so the source changes
// while it is being read, at the same point in every run.
class TChangingSink : public TRecordingSink
{
public:
    void FileProgress(TFileAction, qint64 Count, bool) override
    {
        if (Count > 0 && Change)
            std::exchange(Change, nullptr)();
    }
    std::function<void()> Change;
};

class ChangedWhileCopied : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        SetProgressSink(&Changing);
        // Larger than a block: the change lands between two of them.
        Write("src/big.bin", RandomBytes(BigSize, 1));
    }
    // Writes over the start of the source in place: its size stays, its
    // time moves on by less than the run's tolerance.
    void RewriteSource()
    {
        QFile f(Path("src/big.bin"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(RandomBytes(4096, 9)), 4096);
    }
    TDirCounters Pass(const std::function<void(TTestRun &)> &Method)
    {
        TTestRun &r = NewRun();
        Method(r);
        return Backup();
    }
    static constexpr qsizetype BigSize = 1 << 20;
    TChangingSink Changing;
};

const QString Warning = "File changed while it was read: \"big.bin\"";

TEST_F(ChangedWhileCopied, TheCopyIsToldAndTakenAgainByTheNextRunInEveryStoredForm)
{
    struct TCase
    {
        const char *Name;
        bool Compress, Zip, Encrypt;
        const char *Stored;
    };
    const TCase cases[] = {
        {"plain", false, false, false, "dest/big.bin"},
        {"gzip", true, false, false, "dest/big.bin.gz"},
        {"AES", false, false, true, "dest/big.bin.enc"},
        {"gzip and AES", true, false, true, "dest/big.bin.gze"},
        {"single-file zip", false, true, false, "dest/big.bin.zip"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Path("dest")).removeRecursively();
        MkDir("dest");
        Task.cbCompress = c.Compress;
        Task.cbZipCompress = c.Zip;
        const auto method = [&c](TTestRun &R) { R.SetEncryptionPassword(c.Encrypt ? "pass word" : QByteArray()); };
        const qsizetype warnedBefore = LinesWith(Warning).size();
        Changing.Change = [this] { RewriteSource(); };
        TDirCounters n = Pass(method);
        EXPECT_EQ(n.CopiedCount, 1);
        EXPECT_EQ(n.WarningCount, 1);
        EXPECT_EQ(n.ErrorCount, 0);
        EXPECT_EQ(LinesWith(Warning).size(), warnedBefore + 1);
        ASSERT_TRUE(Exists(c.Stored));
        // The copy is dated back past the tolerance from the source's time.
        struct stat source, copy;
        ASSERT_EQ(::stat(Native("src/big.bin").constData(), &source), 0);
        ASSERT_EQ(::stat(Native(c.Stored).constData(), &copy), 0);
        EXPECT_GT(source.st_mtime - copy.st_mtime, Task.DeltaTime);

        // Nothing changed since: the next run copies it again, the one
        // after leaves it.
        n = Pass(method);
        EXPECT_EQ(n.CopiedCount, 1);
        EXPECT_EQ(n.WarningCount, 0);
        n = Pass(method);
        EXPECT_EQ(n.CopiedCount, 0);
        EXPECT_EQ(LinesWith(Warning).size(), warnedBefore + 1);
    }
}

TEST_F(ChangedWhileCopied, AnArchiveEntryIsWrittenAsReadAndTold)
{
    Task.DestMode = 4;
    Changing.Change = [this] { RewriteSource(); };
    NewRun();
    Run->ZipArchive = std::make_unique<TZipWrite>(Path("dest/VX.zip"), Path("src"), QByteArray(), 0, 0);
    Run->SetupZipArchive();
    const TDirCounters n = Backup();
    Run->ZipArchive->WriteDirectory();
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(n.WarningCount, 1);
    EXPECT_EQ(LinesWith(Warning).size(), 1);
}

TEST_F(ChangedWhileCopied, AnUnchangedSourceIsNoWarning)
{
    const TDirCounters n = Pass([](TTestRun &) {});
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(n.WarningCount, 0);
    EXPECT_TRUE(LinesWith(Warning).isEmpty());
    struct stat source, copy;
    ASSERT_EQ(::stat(Native("src/big.bin").constData(), &source), 0);
    ASSERT_EQ(::stat(Native("dest/big.bin").constData(), &copy), 0);
    EXPECT_EQ(source.st_mtim.tv_sec, copy.st_mtim.tv_sec);
    // Times are kept to 100 ns.
    EXPECT_EQ(source.st_mtim.tv_nsec / 100, copy.st_mtim.tv_nsec / 100);
}

} // namespace
