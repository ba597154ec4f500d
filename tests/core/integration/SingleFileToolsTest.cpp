// Files written by the backup worker are checked with standard tools
// (gzip, cmp) and the independent AE stream script; a full file system
// must give the disk-full result.
#include "core/transfer/AesLib.h"
#include "core/transfer/DecryptThread.h"
#include "core/text/FileErrors.h"
#include "core/transfer/GZipThread.h"
#include "core/transfer/WinCopyThread.h"

#include "tests/core/FileTestTree.h"
#include "tests/core/SampleData.h"
#include "tests/core/WorkerTestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// Also the measure for the test sizes, which are chosen to fall on or just beyond a buffer's end.
constexpr int BufSize = 65536;
const QByteArray Password("integration secret");

// Runs the workers and the outside tools on the same tree. The last tool's error output and the
// last backup's message are kept in members, so that a failed check can print them.
class SingleFileToolsTest : public vxtest::FileTree
{
protected:
    // Runs Program with Args; its exit code (-1 when it did not run).
    // StdOut, when given, receives the output in that file.
    int Run(const QString &Program, const QStringList &Args, const QString &StdOut = QString(),
            const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment())
    {
        const vxtest::TToolRun run = vxtest::RunTool(Program, Args, StdOut, Env);
        Errors = run.Errors;
        return run.ExitCode;
    }

    // Runs one backup to its end and returns the worker's error word, 0 on success. A null Enc
    // writes the file unencrypted. The temporary folder has to be set before the worker runs.
    int Backup(const QString &Src, const QString &Dst, TCopyOptions Options, const std::shared_ptr<TEncryption> &Enc)
    {
        TWinCopyThread t(Src, Dst, Enc, Options, BufSize);
        t.SetTempDir(Path("tmp"));
        int error = vxtest::RunWorker(t);
        Message = t.SysErrMsg();
        return error;
    }

    // A new object for each worker, so that writer and reader share the password but no cipher
    // state.
    std::shared_ptr<TEncryption> Aes() { return std::make_shared<TEncryption>(Password, 3, BufSize); }

    QString ScriptPath() const { return vxtest::SourceDir() + "/tests/tools/ae_stream.py"; }

    QProcessEnvironment ScriptEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_AE_PASSWORD_HEX", QString::fromLatin1(Password.toHex()));
        return env;
    }

    void SetUp() override { MkDir("tmp"); }

    QByteArray Errors;
    QString Message;
};

TEST_F(SingleFileToolsTest, GzipReadsOurFiles)
{
    // No data, exactly one buffer, one byte more than two buffers, and a large file.
    const struct {
        qint64 Size;
        bool Random;
    } cases[] = {{0, false}, {BufSize, true}, {2 * BufSize + 1, false}, {100 * 1000 * 1000, false}};
    for (const auto &c : cases) {
        const QString src = Path("source.txt");
        // Big sizes repeat one MB (far beyond the deflate window, so no easier).
        const qint64 unit = std::min<qint64>(c.Size, 1 << 20);
        // 100000000 bytes are 95 units of 1048576 and a rest of 385280. For size 0 the unit is 0
        // as well, which is why the division below is guarded.
        QByteArray data = c.Random ? vxtest::RandomBytes(unit, 1) : vxtest::SampleData(unit, 2);
        if (unit)
            data = data.repeated(c.Size / unit) + data.left(c.Size % unit);
        vxtest::WriteFile(src, data);
        // The time must be set before the backup, which stores it in the gzip header.
        SetMTime("source.txt", 1600000123);
        ::unlink(Native("f.gz").constData());
        ASSERT_EQ(Backup(src, Path("f.gz"), {coCompress, coTimeStamp, coVerify}, nullptr), 0)
            << c.Size << " " << Message.toStdString();
        // The test mode compares the checksum and length in the trailer with the unpacked data.
        EXPECT_EQ(Run("gzip", {"-t", Path("f.gz")}), 0) << c.Size << " " << Errors.toStdString();
        ASSERT_EQ(Run("gzip", {"-dc", Path("f.gz")}, Path("out")), 0);
        EXPECT_EQ(Run("cmp", {Path("out"), src}), 0) << c.Size;
        ::unlink(Native("out").constData());
    }
    // The stored name and time are the source's: gzip -N restores them.
    MkDir("n");
    // Works on the file left by the last row. It is renamed first: without the stored name gzip
    // would restore it as "other", so "source.txt" can only come from the header.
    ASSERT_TRUE(QFile::copy(Path("f.gz"), Path("n/other.gz")));
    ASSERT_EQ(Run("gzip", {"-dN", Path("n/other.gz")}), 0) << Errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path("n/source.txt")));
    EXPECT_EQ(MTime("n/source.txt").tv_sec, 1600000123);
}

TEST_F(SingleFileToolsTest, FilesMadeByGzipAreRestored)
{
    const QByteArray data = vxtest::SampleData(3 * BufSize + 5, 3);
    Write("made", data);
    SetMTime("made", 1500000000);
    // Given a file name instead of a pipe, gzip stores the name and time that are checked below.
    ASSERT_EQ(Run("gzip", {"-c", Path("made")}, Path("made.gz")), 0);
    TGUnZipThread t(Path("made.gz"), Path("out"), nullptr, BufSize);
    ASSERT_EQ(vxtest::RunWorker(t), 0) << t.SysErrMsg().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("out")), data);
    EXPECT_EQ(MTime("out").tv_sec, 1500000000);
    TGzFileInfo info;
    ASSERT_TRUE(GetGzFileInfo(Path("made.gz"), info));
    EXPECT_EQ(info.Filename, "made");
    EXPECT_EQ(info.USize, data.size());
}

TEST_F(SingleFileToolsTest, EncryptedFilesAgreeWithTheIndependentScript)
{
    const QByteArray data = vxtest::RandomBytes(3 * BufSize + 17, 4);
    Write("src", data);
    ASSERT_EQ(Backup(Path("src"), Path("f.enc"), {coVerify}, Aes()), 0) << Message.toStdString();
    const QByteArray enc = vxtest::ReadFile(Path("f.enc"));
    // 10 bytes stand in front of the AE stream, the part that mid(10) cuts off for the script, and
    // the stream itself adds 28 to the data.
    ASSERT_EQ(enc.size(), data.size() + 38);
    EXPECT_EQ(enc.left(4).toHex().toStdString(), "4b51455b");

    // Ours read by the script.
    Write("stream", enc.mid(10));
    ASSERT_EQ(Run("/usr/bin/python3", {ScriptPath(), "decrypt", "3", Path("stream"), Path("plain")}, {}, ScriptEnv()),
              0)
        << Errors.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("plain")), data);

    // A changed byte: the script and the reader refuse it.
    QByteArray bad = enc;
    // Half of 196663 bytes is position 98331, deep in the encrypted data, so the headers stay
    // intact and only the authentication can notice the change.
    bad[enc.size() / 2] = char(bad[enc.size() / 2] ^ 0x80);
    Write("bad.enc", bad);
    Write("stream", bad.mid(10));
    EXPECT_NE(Run("/usr/bin/python3", {ScriptPath(), "decrypt", "3", Path("stream"), Path("plain")}, {}, ScriptEnv()),
              0);
    TDecryptThread d(Path("bad.enc"), Path("out"), Aes(), BufSize);
    EXPECT_EQ(vxtest::RunWorker(d), 0x610B);
    EXPECT_TRUE(FormatFileError(d.ErrorWord(), "bad.enc", QString()).contains("Decryption failed"));

    // The script's stream behind our header is restored.
    ASSERT_EQ(Run("/usr/bin/python3", {ScriptPath(), "encrypt", "3", Path("src"), Path("stream")}, {}, ScriptEnv()),
              0);
    // The script knows only the bare stream, so our header is put in front. Its time, 1234567890,
    // is what the restored file must carry in the end.
    Write("theirs.enc", MakeEncHeader(3, 1234567890, 0x20) + vxtest::ReadFile(Path("stream")));
    TDecryptThread r(Path("theirs.enc"), Path("restored"), Aes(), BufSize);
    ASSERT_EQ(vxtest::RunWorker(r), 0) << r.SysErrMsg().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("restored")), data);
    EXPECT_EQ(MTime("restored").tv_sec, 1234567890);
}

TEST_F(SingleFileToolsTest, LargeEncryptedFilesStageOutsideMemoryAndLeaveNothingBehind)
{
    // Exceeds the limit by 262147 bytes, so that the staged data cannot simply stay below it
    // because of the source's size.
    const QByteArray data = vxtest::SampleData(StageLimitWrite + 4 * BufSize + 3, 5);
    Write("src", data);
    ASSERT_EQ(Backup(Path("src"), Path("f.gze"), {coCompress, coVerify}, Aes()), 0) << Message.toStdString();
    // The temporary folder must be empty again after writing, and after reading below.
    EXPECT_TRUE(Names("tmp").isEmpty()) << Names("tmp").join(",").toStdString();
    TGUnZipThread t(Path("f.gze"), Path("out"), Aes(), BufSize);
    t.SetTempDir(Path("tmp"));
    ASSERT_EQ(vxtest::RunWorker(t), 0) << t.SysErrMsg().toStdString();
    // Compared as a bool, so that a mismatch does not print megabytes of data.
    EXPECT_EQ(vxtest::ReadFile(Path("out")) == data, true);
    EXPECT_TRUE(Names("tmp").isEmpty());
}

TEST_F(SingleFileToolsTest, AFullFileSystemGivesTheDiskFullResult)
{
    if (!MountSmallTmpfs("full", "1m"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Random data does not shrink when compressed, so neither 2 MiB nor 40 KiB can fit into the 16
    // KiB left free.
    Write("big", vxtest::RandomBytes(2 * 1024 * 1024, 6));
    Write("small", vxtest::RandomBytes(40 * 1024, 7));
    // The rows differ only in the leading digit of the result: 2 whenever the data is compressed,
    // even if it is also encrypted, 5 when it is only encrypted, and 1 for a plain copy.
    const struct {
        const char *Source;
        TCopyOptions Options;
        bool Encrypted;
        int Expected;
    } cases[] = {
        {"big", {}, false, 0x1107},
        {"big", {coCompress}, false, 0x2107},
        {"big", {coVerify}, true, 0x5107},
        {"big", {coCompress, coVerify}, true, 0x2107},
        // Nothing reaches the disk before the compression stream is finished.
        {"small", {coCompress}, false, 0x2107},
        {"small", {coVerify}, false, 0x1107},
    };
    for (const auto &c : cases) {
        // Leave 16 KiB free.
        ::unlink(Native("full/filler").constData());
        ::unlink(Native("full/dst").constData());
        // Writes 1032192 of the 1048576 bytes. The previous row's target has to be deleted first,
        // or the filler itself would not fit.
        Write("full/filler", QByteArray(1024 * 1024 - 16 * 1024, 'x'));
        const int error = Backup(Path(c.Source), Path("full/dst"), c.Options, c.Encrypted ? Aes() : nullptr);
        EXPECT_EQ(error, c.Expected) << c.Source << " " << c.Options.Mask() << " " << c.Encrypted << " "
                                     << Message.toStdString();
        // Whatever the leading digit, the message must carry the system's text for a full disk.
        EXPECT_TRUE(Message.contains(SystemMessageText(ERROR_DISK_FULL))) << Message.toStdString();
    }
}

} // namespace
