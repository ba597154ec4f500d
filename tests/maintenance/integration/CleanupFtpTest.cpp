// Cleanup runs on the loopback FTP server: the selection of the local run
// on a served folder (subject files there also takes security copies), what
// must stay (young files, odd names, links, names a listing cannot tell
// apart, the files of a folder the deletion cannot enter), a connection
// lost in the middle, case-mapped names compared with their sources, root
// folders, and a refused login.
#include "tests/maintenance/CleanupRunFixture.h"
#include "tests/maintenance/TaskFtpServer.h"

#include <QDir>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxtest::CleanupRunTest;
using vxtest::Day;

class CleanupFtpTest : public CleanupRunTest
{
protected:
    void SetUp() override
    {
        CleanupRunTest::SetUp();
        MkDir("served/clean");
        Base.CuFtp = true;
        Base.Directory.clear();
        Base.AgeMode = amDays;
        Base.TimeCount = 30;
    }
    bool StartServer(const QStringList &Extra = {})
    {
        if (!Ftp.Start(Path("served"), Path("record.txt"), Extra))
            return false;
        Base.FtpPar = Ftp.Params("clean");
        return true;
    }
    QStringList Served() { return FilesBelow("served/clean"); }
    std::string LogText() { return CleanLog().join('\n').toStdString(); }

    vxtest::TTaskFtpServer Ftp;
};

TEST_F(CleanupFtpTest, OlderThanThirtyDaysOnTheServer)
{
    for (const double days : {25.0, 28.0, 33.0, 36.0})
        Old(QStringLiteral("served/clean/f%1.txt").arg(days), days);
    Old("served/clean/sub/deep/old.txt", 40);
    Old("served/clean/sub/young.txt", 2);
    Old("served/clean/report.bak-2.txt", 60);
    Old("served/clean/~bak-2024-01-05/report.txt", 60);
    Old("served/clean/with blank old.txt", 40);
    Old("served/clean/with blank young.txt", 3);
    Old("served/outside.txt", 60);
    ASSERT_TRUE(StartServer());
    const QStringList before = Served();
    TCleanupTask t = Base;
    t.BakSec.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
    t.BakSec.FileSuffix = "bak-#";
    EXPECT_EQ(Clean(t), 0) << LogText();
    EXPECT_EQ(Gone("served/clean", before), QStringList({"f33.txt", "f36.txt", "report.bak-2.txt", "sub/deep/old.txt",
                                         "with blank old.txt", "~bak-2024-01-05/report.txt"}))
        << LogText();
    EXPECT_TRUE(Exists("served/outside.txt"));
    EXPECT_FALSE(Exists("served/clean/sub/deep")); // emptied, so removed
    EXPECT_TRUE(Exists("served/clean/sub"));
    EXPECT_TRUE(Exists("served/clean"));
    // Log mode 3: bare names after the folder they are in.
    EXPECT_TRUE(LogHas("Current FTP directory: \"/clean/sub/deep\"")) << LogText();
    EXPECT_TRUE(LogHas("      File was deleted: \"old.txt\"")) << LogText();
    EXPECT_TRUE(LogHas("  Directory: ftp://127.0.0.1:")) << LogText();
    EXPECT_EQ(Counters.Deleted, 6);
}

// Names a listing cannot carry are never listed; names it shows alike are
// never taken; a name the server shows otherwise than it stores it cannot
// be deleted and is an error; links are never selected.
TEST_F(CleanupFtpTest, OddNamesAndLinksStay)
{
    Old("served/clean/new\nline.txt", 40);
    Old("served/clean/target.txt", 2);
    ASSERT_EQ(::symlink("target.txt", Native("served/clean/link.txt").constData()), 0);
    SetMTime("served/clean/link.txt", time_t(Now - 60 * Day));
    // Both are listed as "bad?.txt": neither is taken.
    Old("served/clean/bad?.txt", 2);
    const QByteArray bad = Native("served/clean/") + "bad\xff.txt";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const timespec old[2] = {{time_t(Now - 60 * Day), 0}, {time_t(Now - 60 * Day), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, bad.constData(), old, 0), 0);
    ASSERT_TRUE(StartServer());
    const QStringList before = Served();
    EXPECT_EQ(Clean(Base), 0) << LogText();
    EXPECT_TRUE(Gone("served/clean", before).isEmpty()) << Gone("served/clean", before).join(',').toStdString() << LogText();
    EXPECT_TRUE(LogHas("No matching files for Cleanup found!")) << LogText();

    // Alone, the stored name differs from the listed one: the deletion
    // fails and says so.
    QFile::remove(Path("served/clean/bad?.txt"));
    EXPECT_EQ(Clean(Base), 4) << LogText();
    EXPECT_TRUE(LogHas("Error deleting file: \"bad")) << LogText();
    EXPECT_EQ(::access(bad.constData(), F_OK), 0);
    EXPECT_TRUE(Exists("served/clean/link.txt"));
    EXPECT_TRUE(Exists("served/clean/new\nline.txt"));
}

// Entries named ".." or with a "/" in a listing name nothing of the folder
// to clean: never a DELE outside it.
TEST_F(CleanupFtpTest, ListedNamesOutsideTheFolderAreNeverDeleted)
{
    Old("served/outside.txt", 60);
    Old("served/clean/a.txt", 60);
    Write("listing.txt", "type=file;size=4;modify=20200101000000; a.txt\r\n"
                         "type=file;size=4;modify=20200101000000; ../outside.txt\r\n"
                         "type=file;size=4;modify=20200101000000; sub/../../outside.txt\r\n"
                         "type=dir;modify=20200101000000; ..\r\n");
    ASSERT_TRUE(StartServer({"--mlsd-file", Path("listing.txt"), "--canned-dir", "/clean"}));
    EXPECT_EQ(Clean(Base), 0) << LogText();
    EXPECT_FALSE(Exists("served/clean/a.txt"));
    EXPECT_TRUE(Exists("served/outside.txt"));
    for (const QString &line : Ftp.Received())
        EXPECT_FALSE(line.startsWith("DELE") && line.contains("outside")) << line.toStdString();
}

// The deletion enters every folder before it deletes there: a folder it
// cannot enter keeps its files, and so does its parent.
TEST_F(CleanupFtpTest, AFolderTheDeletionCannotEnterKeepsItsFiles)
{
    Old("served/clean/a.txt", 2);
    Old("served/clean/z.txt", 40);
    Old("served/clean/sub/a.txt", 40);
    const QString refuse = Path("refuse-now");
    ASSERT_TRUE(StartServer({"--refuse-cwd", "sub", "--refuse-while", refuse}));
    // The server refuses once the first file is deleted.
    Seams.SetProgressInfo = [&](const QString &, const QString &, int) { vxtest::WriteFile(refuse, "x"); };
    EXPECT_EQ(Clean(Base), 4) << LogText();
    EXPECT_FALSE(Exists("served/clean/z.txt"));
    EXPECT_TRUE(Exists("served/clean/a.txt"));
    EXPECT_TRUE(Exists("served/clean/sub/a.txt"));
    EXPECT_TRUE(LogHas("Cannot read \"/clean/sub\"")) << LogText();
}

// The server stops after the first deletion: nothing else goes, and the
// run says so.
TEST_F(CleanupFtpTest, ALostConnectionEndsTheDeletion)
{
    for (int i = 0; i < 5; ++i)
        Old(QStringLiteral("served/clean/old%1.txt").arg(i), 40);
    ASSERT_TRUE(StartServer());
    Seams.SetProgressInfo = [&](const QString &, const QString &, int) { Ftp.Stop(); };
    EXPECT_EQ(Clean(Base), 4) << LogText();
    EXPECT_EQ(Served().size(), 4);
    EXPECT_TRUE(LogHas("FTP connection lost!")) << LogText();
    EXPECT_FALSE(LogHas("Status: OK")) << LogText();
}

// A server keeping names in lower case: the listed names are compared with
// the source names in their remote form; only stale files go.
TEST_F(CleanupFtpTest, SynchronisationWithCaseMappedNames)
{
    Write("source/Report.TXT", "r");
    Write("source/Docs/Letter.txt", "l");
    for (const char *rel : {"report.txt", "stale.txt", "docs/letter.txt", "docs/gone.txt"})
        Old(QStringLiteral("served/clean/") + rel, 1);
    ASSERT_TRUE(StartServer());
    TCleanupTask t = Base;
    t.AgeMode = amAll;
    t.SyncMode = csFolder;
    t.SyncDir = Path("source");
    t.FtpPar.CaseMode = tcLower;
    EXPECT_EQ(Clean(t), 0) << LogText();
    EXPECT_EQ(Served(), QStringList({"docs/letter.txt", "report.txt"})) << LogText();
    // A comparison folder that is not there deletes nothing.
    t.SyncDir = Path("no-source");
    Old("served/clean/stale.txt", 1);
    EXPECT_EQ(Clean(t), 3) << LogText();
    EXPECT_TRUE(Exists("served/clean/stale.txt"));
}

TEST_F(CleanupFtpTest, RootDirectoriesAndARefusedLogin)
{
    Old("served/clean/2024-01-01/a.txt", 60);
    Old("served/clean/2024-01-01/sub/b.txt", 60);
    Old("served/clean/young/c.txt", 2);
    Old("served/elsewhere/d.txt", 60);
    ASSERT_EQ(::symlink("../elsewhere", QFile::encodeName(Path("served/clean/old-link")).constData()), 0);
    for (const char *dir : {"served/clean/2024-01-01/sub", "served/clean/2024-01-01", "served/clean/young"})
        SetMTime(dir, time_t(Now - (QString(dir).contains("young") ? 2 : 60) * Day));
    ASSERT_TRUE(StartServer());
    TCleanupTask t = Base;
    t.Subject = cuRootDirs;
    EXPECT_EQ(Clean(t), 0) << LogText();
    EXPECT_FALSE(Exists("served/clean/2024-01-01"));
    EXPECT_TRUE(Exists("served/clean/young/c.txt"));
    EXPECT_TRUE(Exists("served/elsewhere/d.txt"));
    EXPECT_TRUE(LogHas("Directory was deleted: \"2024-01-01\" (2 files)")) << LogText();

    Old("served/clean/old.txt", 60);
    t = Base;
    t.FtpPar.Password = "wrong";
    EXPECT_EQ(Clean(t), 3) << LogText();
    EXPECT_TRUE(LogHas("Connection to FTP server failed: ftp://127.0.0.1:")) << LogText();
    EXPECT_TRUE(Exists("served/clean/old.txt"));
}

// The deletion connects anew with the task's certificate check: a server
// that shows another certificate by then gets nothing to delete.
TEST_F(CleanupFtpTest, TheDeletionConnectionChecksTheCertificate)
{
    Old("served/clean/old.txt", 40);
    const vxtest::TTestCertificates C = vxtest::MakeTestCertificates(Path("certs"));
    ASSERT_TRUE(C.Ok);
    const QString other = Path("other-certificate");
    ASSERT_TRUE(StartServer({"--tls", "explicit", "--cert", C.SelfCert, "--key", C.SelfKey, "--other-cert",
                             C.OtherCert, "--other-key", C.OtherKey, "--switch", other}));
    TCleanupTask t = Base;
    t.FtpPar.SecureMode = FtpSecureExplicitRequired;
    t.FtpPar.CertVerify = FtpCertFingerprint;
    t.FtpPar.Fingerprint = vxtest::OpensslMd5(C.SelfCert);
    // Between the scan and the deletion.
    Seams.InitMail = [&](TMailMode, TDateTime, const QString &, const QString &) { vxtest::WriteFile(other, ""); };
    EXPECT_EQ(Clean(t), 3) << LogText();
    EXPECT_TRUE(Exists("served/clean/old.txt"));
    EXPECT_TRUE(LogHas("Connection to FTP server failed")) << LogText();
    EXPECT_TRUE(LogHas("Using secure connection (TLS)")) << LogText();
    EXPECT_TRUE(Ftp.Received().filter(QRegularExpression("^DELE")).isEmpty());
}

} // namespace
