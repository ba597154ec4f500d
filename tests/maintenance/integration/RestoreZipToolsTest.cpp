// Archives made by other zip tools restored as one archive for everything:
// the restored tree equals what unzip extracts; AES archives of 7-Zip with
// the task's fixed password, and a wrong one that keeps every target.
#include "tests/maintenance/RestoreRunFixture.h"

#include <QDir>
#include <QProcess>

namespace {

using vxtest::ReadFile;

class RestoreZipToolsTest : public vxtest::RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        MkDir("tree/sub/deeper");
        MkDir("tree/empty dir");
        Write("tree/a.txt", "alpha");
        Write("tree/with blank.txt", vxtest::RandomBytes(100000, 1));
        Write("tree/sub/b.txt", "bravo");
        Write("tree/sub/deeper/c.bin", vxtest::RandomBytes(3000000, 2));
        Write("tree/sub/zero", "");
    }
    // Runs Program in the folder Rel; its exit code.
    int RunIn(const QString &Rel, const QString &Program, const QStringList &Args)
    {
        QProcess p;
        p.setWorkingDirectory(Path(Rel));
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(Program, Args);
        if (!p.waitForFinished(300000))
            return -1;
        Output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    TRestoreTask Single(const QString &Archive)
    {
        TRestoreTask t = Base;
        t.RestMode = rmSingleZip;
        t.Source = Path(Archive);
        t.EmptyDirs = true;
        return t;
    }
    QByteArray Output;
};

TEST_F(RestoreZipToolsTest, ArchiveOfZipRestoresAsUnzipExtracts)
{
    ASSERT_EQ(RunIn("tree", "/usr/bin/zip", {"-qr", Path("tree.zip"), "."}), 0) << Output.toStdString();
    ASSERT_EQ(RunIn("", "/usr/bin/unzip", {"-q", Path("tree.zip"), "-d", Path("ref")}), 0) << Output.toStdString();
    TRestoreTask t = Single("tree.zip");
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(RunIn("", "/usr/bin/diff", {"-r", Path("ref"), Path("out")}), 0) << Output.toStdString();
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

TEST_F(RestoreZipToolsTest, AesArchiveOf7Zip)
{
    ASSERT_EQ(RunIn("tree", "/usr/bin/7z", {"a", "-tzip", "-mem=AES256", "-pRight pass", Path("aes.zip"), "."}), 0)
        << Output.toStdString();
    TRestoreTask t = Single("aes.zip");
    t.DefPwd = "Right pass";
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    for (const QString &f : {QString("a.txt"), QString("with blank.txt"), QString("sub/deeper/c.bin"), QString("sub/zero")})
        EXPECT_EQ(ReadFile(Path("out/" + f)), ReadFile(Path("tree/" + f))) << f.toStdString();
    EXPECT_TRUE(Exists("out/empty dir"));

    // A wrong fixed password: each entry fails, no question, every target
    // as it was.
    Write("out/a.txt", "the user's own");
    const QStringList before = vxtest::TreeListing(Path("out"), false);
    t.DefPwd = "wrong";
    t.Overwrite = owAll;
    EXPECT_EQ(Restore(t), 4);
    EXPECT_EQ(vxtest::TreeListing(Path("out"), false), before);
    QStringList lastRun = RestoreLog();
    lastRun = lastRun.mid(lastRun.lastIndexOf(QRegularExpression("==> Start")));
    EXPECT_EQ(lastRun.filter("Decryption failed").size(), 5) << lastRun.join('\n').toStdString();
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

} // namespace
