/*
 * Runs the encrypting copy worker and the decrypting worker on files in a test folder and checks
 * bytes, times, header fields and error codes. Encrypt turns src into dst.enc, and Decrypt turns
 * that file, or one built or damaged by hand, into out. Both return the worker's code, 0 for
 * success, and leave its text in Message. The small buffer makes files of a few kilobytes span
 * several rounds of the workers' loops.
 */
#include "core/transfer/AesLib.h"
#include "core/transfer/DecryptThread.h"
#include "core/transfer/WinCopyThread.h"

#include "tests/core/FileTestTree.h"
#include "tests/core/WorkerTestSupport.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

constexpr int BufSize = 4096;
const QByteArray Password("single file secret");

class DecryptThreadTest : public vxtest::FileTree
{
protected:
    // Each call makes a new object, so nothing one worker set in it reaches the next.
    std::shared_ptr<TEncryption> Aes(int Mode = 3, const QByteArray &Pwd = Password)
    {
        return std::make_shared<TEncryption>(Pwd, Mode, BufSize);
    }
    int Encrypt(const std::shared_ptr<TEncryption> &Enc, TCopyOptions Options = {coTimeStamp, coVerify})
    {
        TWinCopyThread t(Path("src"), Path("dst.enc"), Enc, Options, BufSize);
        int error = vxtest::RunWorker(t, &Log);
        Message = t.SysErrMsg();
        return error;
    }
    // Removes out first, so what a test finds there was not left by an earlier run.
    int Decrypt(const std::shared_ptr<TEncryption> &Enc, const QString &From = "dst.enc")
    {
        ::unlink(Native("out").constData());
        TDecryptThread t(Path(From), Path("out"), Enc, BufSize);
        int error = vxtest::RunWorker(t);
        Message = t.SysErrMsg();
        return error;
    }

    vxtest::TProgressLog Log;
    QString Message;
};

TEST_F(DecryptThreadTest, LayoutAndRoundTrip)
{
    // Extra is a header of 10 bytes, a salt of 8, 12 or 16, a verifier of 2 and a code of 10. Mode
    // 1 gives 10 + 8 + 2 + 10 = 30.
    const struct {
        int Mode;
        int Extra; // header + salt + verifier + code
        // The key mode sits from bit 3 up: 0x43 | (1 << 3) = 0x4B. Bit 0 marks the extended part,
        // which the short header 0x5A below lacks.
        quint8 Flags;
    } modes[] = {{1, 30, 0x4B}, {2, 34, 0x53}, {3, 38, 0x5B}};
    for (const auto &m : modes) {
        // No data, exactly one buffer, and one byte more than two buffers.
        for (qint64 size : {0, BufSize, 2 * BufSize + 1}) {
            const QByteArray data = vxtest::RandomBytes(size, unsigned(size + m.Mode));
            Write("src", data);
            SetMTime("src", 1600000000);
            ::unlink(Native("dst.enc").constData());
            ASSERT_EQ(Encrypt(Aes(m.Mode)), 0) << Message.toStdString();
            const QByteArray enc = vxtest::ReadFile(Path("dst.enc"));
            EXPECT_EQ(enc.size(), size + m.Extra);
            EXPECT_EQ(enc.left(3), QByteArray("KQE"));
            EXPECT_EQ(quint8(enc[3]), m.Flags);
            EXPECT_EQ(qFromLittleEndian<std::uint32_t>(enc.constData() + 4), 1600000000u);

            TGzFileInfo info;
            // Set beforehand to show that the call leaves the name alone.
            info.Filename = "kept";
            ASSERT_TRUE(GetEncFileInfo(Path("dst.enc"), info));
            EXPECT_EQ(info.USize, size);
            EXPECT_EQ(info.UnixTime, 1600000000u);
            EXPECT_EQ(info.Filename, "kept");

            ASSERT_EQ(Decrypt(Aes(0)), 0) << Message.toStdString(); // the key mode comes from the file
            EXPECT_EQ(vxtest::ReadFile(Path("out")), data);
            EXPECT_EQ(MTime("out").tv_sec, 1600000000);
        }
    }
    vxtest::ExpectLastPhases(Log, acEncrypt, acVerify);
}

TEST_F(DecryptThreadTest, AuthenticationFailuresGiveDecryptionFailed)
{
    Write("src", vxtest::RandomBytes(3 * BufSize, 9));
    ASSERT_EQ(Encrypt(Aes()), 0);
    const QByteArray enc = vxtest::ReadFile(Path("dst.enc"));
    EXPECT_EQ(Decrypt(Aes(3, "wrong password")), 0x610B);
    EXPECT_EQ(QFileInfo(Path("out")).size(), 0); // refused before any data
    // The data starts at 10 + 16 + 2 = 28, so 40 and the middle hit data and the last byte hits
    // the code at the end.
    for (qint64 at : {qint64(40), enc.size() / 2, enc.size() - 1}) {
        QByteArray bad = enc;
        bad[at] = char(bad[at] ^ 0x01);
        Write("bad.enc", bad);
        EXPECT_EQ(Decrypt(Aes(), "bad.enc"), 0x610B) << at;
    }
    // Cut short.
    Write("bad.enc", enc.left(enc.size() - 5));
    EXPECT_EQ(Decrypt(Aes(), "bad.enc"), 0x610B);
}

TEST_F(DecryptThreadTest, HeaderVariants)
{
    const QByteArray data = vxtest::RandomBytes(1000, 11);
    // The AE stream alone.
    QByteArray stream;
    {
        QByteArray plain = data;
        QBuffer in(&plain), out(&stream);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(Aes(3)->EncryptStream(&in, &out, false));
    }
    // Short header (no extended part): the file keeps the encrypted file's time.
    Write("short.enc", QByteArray("KQE") + char(0x5A) + stream);
    SetMTime("short.enc", 1300000000);
    ASSERT_EQ(Decrypt(Aes(0), "short.enc"), 0) << Message.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("out")), data);
    EXPECT_EQ(MTime("out").tv_sec, 1300000000);
    TGzFileInfo info;
    ASSERT_TRUE(GetEncFileInfo(Path("short.enc"), info));
    // The file has 4 + 16 + 2 + 1000 + 10 = 1032 bytes; the size reported leaves out the 32 around
    // the data.
    EXPECT_EQ(info.USize, 1000);
    EXPECT_EQ(info.Attr, 0xFFFF);
    EXPECT_EQ(info.UnixTime, 0u);

    // No signature at all: a bare stream with the object's own key mode.
    Write("bare.enc", stream);
    // No flags tell the key mode here, so the object must bring the right one; Aes(0) would not
    // do.
    EXPECT_EQ(Decrypt(Aes(3), "bare.enc"), 0);
    EXPECT_EQ(vxtest::ReadFile(Path("out")), data);
    Write("text.enc", "just some text that is no encrypted stream at all");
    EXPECT_EQ(Decrypt(Aes(3), "text.enc"), 0x610B);
    // A value to recognise: a failed call must leave it as it was.
    info.USize = 77;
    EXPECT_FALSE(GetEncFileInfo(Path("text.enc"), info));
    EXPECT_EQ(info.USize, 77);

    // Without an encryption object the file is copied as it is.
    EXPECT_EQ(Decrypt(nullptr, "short.enc"), 0);
    EXPECT_EQ(vxtest::ReadFile(Path("out")), vxtest::ReadFile(Path("short.enc")));
    // A missing source is an error even when there is nothing to decrypt.
    EXPECT_EQ(Decrypt(nullptr, "missing.enc"), 0x110E);
}

TEST_F(DecryptThreadTest, VerificationSeesAChangedByte)
{
    Write("src", vxtest::RandomBytes(3 * BufSize, 12));
    vxtest::TDamagingWorker t(Path("src"), Path("dst.enc"), Aes(), {coVerify}, BufSize);
    t.Offset = BufSize;
    // Verification has its own code, apart from the 0x610B of a failed decryption.
    EXPECT_EQ(vxtest::RunWorker(t), 0x510C);
}

TEST_F(DecryptThreadTest, CancelInsideTheEncryptionLoop)
{
    Write("src", vxtest::RandomBytes(10 * BufSize, 13));
    TWinCopyThread t(Path("src"), Path("dst.enc"), Aes(), {}, BufSize);
    vxtest::TProgressLog log;
    log.OnReport = [&](const vxtest::TReport &r) {
        // Stops after two of ten buffers, with data still to come. This relies on a report at
        // exactly 8192 bytes; without one nothing would cancel the run.
        if (r.Count == 2 * BufSize)
            t.CancelThread();
    };
    EXPECT_EQ(vxtest::RunWorker(t, &log), 0x5080);
    EXPECT_FALSE(log.OffThread);
}

} // namespace
