// The built program Voskarex restoring and verifying an archive whose entry
// declares 10 bytes and inflates to 64 MiB: the entry is an error as soon
// as its data passes what it declares, the run's memory never holds it and
// nothing beyond the declared size reaches the target.
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

constexpr qint64 Inflated = qint64(64) << 20;

class LyingEntryProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    LyingEntryProgramTest() : VoskarexProgramTest("lying") {}

    // An archive with the one entry "big.bin" of Size zero bytes, deflated;
    // with Declared >= 0 its headers say that many bytes instead.
    void MakeArchive(const QString &Zip, qint64 Size, qint64 Declared)
    {
        const vxtest::TToolRun r = vxtest::MakeSizedZip(Zip, Size, Declared);
        ASSERT_EQ(r.ExitCode, 0) << r.Errors.toStdString();
    }
    // Runs the program with Args under /usr/bin/time; its exit code, Peak
    // its largest resident size in KiB.
    int Run(const QStringList &Args, qint64 &Peak)
    {
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        const QString peakFile = Path("peak.txt");
        QFile::remove(peakFile);
        P.start("/usr/bin/time", QStringList{"-f", "%M", "-o", peakFile, Program} + WithSettings(Args));
        EXPECT_TRUE(P.waitForStarted());
        const int code = vxtest::FinishStart(P, 300000, Output);
        Peak = vxtest::ReadFile(peakFile).trimmed().split('\n').last().toLongLong();
        return code;
    }
};

TEST_F(LyingEntryProgramTest, InflationStopsAtTheDeclaredSize)
{
    if (!QFileInfo::exists("/usr/bin/time"))
        GTEST_SKIP() << "no /usr/bin/time";
    // The target: a volume of 1 MiB.
    ASSERT_TRUE(QDir().mkpath(Path("target")));
    if (::mount("tmpfs", QFile::encodeName(Path("target")).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct TUnmount
    {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(Path("target"))};
    struct statvfs empty;
    ASSERT_EQ(::statvfs(QFile::encodeName(Path("target")).constData(), &empty), 0);

    MakeArchive(Path("honest.zip"), 10, -1);
    MakeArchive(Path("lying.zip"), Inflated, 10);
    ASSERT_LT(QFileInfo(Path("lying.zip")).size(), 1 << 20);
    vxtest::WriteFile(Path("ref/big.bin"), QByteArray(10, '\0'));
    for (const char *name : {"honest", "lying"}) {
        const QString zip = Path(QString::fromLatin1(name) + ".zip");
        vxtest::WriteFile(Path(QString::fromLatin1(name) + ".rsj"),
                          QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nRestoreMode=2\r\nOverwrite=2\r\n"
                                         "LogFile=3\r\nLogName=%3\r\n")
                              .arg(zip, Path("target"), Path(QString::fromLatin1(name) + "-restore.log"))
                              .toUtf8());
        vxtest::WriteFile(Path(QString::fromLatin1(name) + ".vfj"),
                          QStringLiteral("[Verify]\r\nSource=%1\r\nDestDir=%2\r\nOrigin=0\r\nVerifyMode=2\r\n"
                                         "LogFile=3\r\nLogName=%3\r\n")
                              .arg(zip, Path("ref"), Path(QString::fromLatin1(name) + "-verify.log"))
                              .toUtf8());
    }
    struct TCase {
        const char *Kind;   // "restore" or "verify"
        const char *Option;
        const char *Ext;
    } cases[] = {{"restore", "-restore", ".rsj"}, {"verify", "-verify", ".vfj"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Kind);
        const QString kind = QString::fromLatin1(c.Kind);
        qint64 base = 0, peak = 0;
        ASSERT_EQ(Run({c.Option, Path(QStringLiteral("honest") + c.Ext)}, base), 0)
            << Output.toStdString() << LogOf("honest-" + kind).toStdString();
        QFile::remove(Path("target/big.bin"));
        EXPECT_EQ(Run({c.Option, Path(QStringLiteral("lying") + c.Ext)}, peak), 4)
            << Output.toStdString() << LogOf("lying-" + kind).toStdString();
        const QString log = LogOf("lying-" + kind);
        EXPECT_TRUE(log.contains("Size mismatch")) << log.toStdString();
        // The run holds far less than the entry inflates to.
        EXPECT_GT(base, 0);
        EXPECT_LT(peak - base, Inflated / 1024 / 4) << "peak " << peak << " KiB, honest run " << base << " KiB";
        // Nothing beyond the declared size was written.
        EXPECT_LE(QFileInfo(Path("target/big.bin")).size(), 10);
        struct statvfs after;
        ASSERT_EQ(::statvfs(QFile::encodeName(Path("target")).constData(), &after), 0);
        EXPECT_LE(qint64(empty.f_bfree - after.f_bfree) * qint64(after.f_bsize), 64 * 1024);
    }
}

} // namespace
