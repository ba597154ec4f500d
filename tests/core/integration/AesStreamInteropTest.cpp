// AE streams written here are read by an independent implementation
// (Python's cryptography module) and the other way round.
#include "core/transfer/AesLib.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test a temporary folder through which both implementations exchange their streams as
// files. The helpers return results instead of asserting, so the tests decide whether a failure is
// expected.
class AesStreamInterop : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so no test works with an unusable
    // folder.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    static QString ScriptPath()
    {
        return vxtest::SourceDir() + "/tests/tools/ae_stream.py";
    }

    // Runs the reference script; true when it exits with 0.
    bool RunReference(const QString &Action, int Mode, const QByteArray &Password, const QString &In,
                      const QString &Out)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password can hold any bytes, including zero, which an environment string cannot
        // carry; hex digits can.
        env.insert("VX_AE_PASSWORD_HEX", QString::fromLatin1(Password.toHex()));
        p.setProcessEnvironment(env);
        p.start("/usr/bin/python3", {ScriptPath(), Action,
                                     QString::number(Mode), In, Out});
        // Also false when the interpreter did not start. LastError is set only after a finished
        // run.
        if (!p.waitForFinished(120000))
            return false;
        LastError = p.readAllStandardError();
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Both files are closed when this returns, so the caller can read the complete output at once.
    // A file that does not open gives orError, the same as a failed run.
    TOpResult EncryptFile(TEncryption &Enc, const QString &In, const QString &Out)
    {
        QFile src(In), dst(Out);
        if (!src.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly))
            return orError;
        return Enc.EncryptStreamEx(&src, &dst, false, {});
    }

    // Unlike encrypting, this needs the stream's length in advance, here the whole file.
    TOpResult DecryptFile(TEncryption &Enc, const QString &In, const QString &Out)
    {
        QFile src(In), dst(Out);
        if (!src.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly))
            return orError;
        return Enc.DecryptStreamEx(&src, &dst, src.size(), false, {});
    }

    QTemporaryDir Dir;
    QByteArray LastError;
};

} // namespace

TEST_F(AesStreamInterop, BothWaysForEveryKeyMode)
{
    // Mode is what the caller asks for and Resolved what KeyMode() must report: with mode 0,
    // passwords of 20, 40 and 60 bytes give 1, 2 and 3.
    struct Case { int Mode, PwdLen, Resolved; };
    // Mode 0 lets the password's length choose.
    const Case cases[] = {{1, 8, 1}, {2, 8, 2}, {3, 8, 3}, {0, 20, 1}, {0, 40, 2}, {0, 60, 3}};
    // Odd buffer size: blocks end inside keystream blocks.
    const int bufSize = 65537;
    for (const Case &c : cases) {
        QByteArray pwd = vxtest::RandomBytes(c.PwdLen, unsigned(c.PwdLen));
        // The empty stream, and 3145733 bytes, which is 5 more than a multiple of 16, so that the
        // last cipher block is incomplete.
        for (qsizetype size : {qsizetype(0), qsizetype(3 * 1024 * 1024 + 5)}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " password " << c.PwdLen << " size " << size);
            const QByteArray data = vxtest::RandomBytes(size, unsigned(size + c.Mode));
            vxtest::WriteFile(Path("plain"), data);

            TEncryption enc(pwd, c.Mode, bufSize);
            ASSERT_EQ(enc.KeyMode(), c.Resolved);
            ASSERT_EQ(EncryptFile(enc, Path("plain"), Path("ours.enc")), orOk);
            // The data is not padded: apart from the header there are 10 bytes more, so an empty
            // input still gives a stream of header size + 10.
            EXPECT_EQ(QFile(Path("ours.enc")).size(), size + enc.GetHeaderSize() + 10);
            EXPECT_TRUE(RunReference("decrypt", c.Mode, pwd, Path("ours.enc"), Path("ours.dec")))
                << LastError.constData();
            EXPECT_EQ(vxtest::ReadFile(Path("ours.dec")), data);

            ASSERT_TRUE(RunReference("encrypt", c.Mode, pwd, Path("plain"), Path("theirs.enc")))
                << LastError.constData();
            // Reading starts with a new object, so nothing left from writing can help it.
            TEncryption dec(pwd, c.Mode, bufSize);
            EXPECT_EQ(DecryptFile(dec, Path("theirs.enc"), Path("theirs.dec")), orOk);
            EXPECT_EQ(vxtest::ReadFile(Path("theirs.dec")), data);
        }
    }
}

// The reference really checks: a flipped bit in our stream is refused there too.
TEST_F(AesStreamInterop, ReferenceRefusesTamperedStream)
{
    vxtest::WriteFile(Path("plain"), vxtest::RandomBytes(1000, 1));
    TEncryption enc("tamper", 3, 4096);
    ASSERT_EQ(EncryptFile(enc, Path("plain"), Path("ours.enc")), orOk);
    QByteArray stream = vxtest::ReadFile(Path("ours.enc"));
    // With 1000 bytes of data, position 500 lies well past the header and before the end, and the
    // exclusive or changes a single bit there.
    stream[500] = char(stream[500] ^ 0x10);
    vxtest::WriteFile(Path("bad.enc"), stream);
    EXPECT_FALSE(RunReference("decrypt", 3, "tamper", Path("bad.enc"), Path("bad.dec")));
    // The message is checked too, because a script that failed for another reason would also
    // return false.
    EXPECT_TRUE(LastError.contains("authentication failed")) << LastError.constData();
}
