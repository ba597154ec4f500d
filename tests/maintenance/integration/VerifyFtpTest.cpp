// Verify runs over the loopback FTP server: backups of every stored form
// served as the backup run wrote them verify, with the time-stamp file
// beside them and with names a server keeps in lower case; a changed byte
// on the server, a missing reference, a refused login, a server that stops
// in the middle and a listing that names entries outside the folder never
// pass.
#include "net/FtpNames.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VerifyRunFixture.h"

#include <QDir>
#include <QDirIterator>

namespace {

using vxtest::ReadFile;
using vxtest::StoredForms;
using vxtest::WriteFile;

class VerifyFtpTest : public vxtest::VerifyFormsTest
{
protected:
    void SetUp() override
    {
        VerifyFormsTest::SetUp();
        Write("src/odd dir/with blank.txt", "blank");
        Served = Path("served");
        MkDir("served/backup");
        Base.SetFtpSource(true);
        Base.DefPwd = "secret";
    }
    bool StartServer(const QStringList &Extra = {})
    {
        if (!Ftp.Start(Served, Path("record.txt"), Extra))
            return false;
        Base.FtpPar = Ftp.Params("backup");
        return true;
    }
    // The backup in dest served as "backup", with the time-stamp file;
    // Lower: every name in lower case, as a server run with ChangeNames
    // keeps them. Names an FTP command cannot carry are not served.
    void Serve(bool Lower = false)
    {
        QDir(Served + "/backup").removeRecursively();
        QDirIterator it(Path("dest"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QString rel = QDir(Path("dest")).relativeFilePath(file);
            if (rel.contains('\n'))
                continue;
            WriteFile(Served + "/backup/" + (Lower ? rel.toLower() : rel), ReadFile(file));
        }
        WriteFile(Served + "/backup/$TimeStamp.vxu", "stamp");
    }
    QString ServedFile(const QString &Rel) const { return Served + "/backup/" + Rel; }
    QString Served;
    vxtest::TTaskFtpServer Ftp;
};

TEST_F(VerifyFtpTest, EveryStoredFormVerifiesAndDifferencesFail)
{
    ASSERT_TRUE(StartServer());
    for (const vxtest::TStoredForm &f : StoredForms) {
        SCOPED_TRACE(f.Name);
        BackupAs(f);
        Serve();
        ASSERT_TRUE(QFileInfo::exists(ServedFile(f.Stored)));
        ASSERT_EQ(Verify(Base), 0) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Verified: big.txt")) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Verified: odd dir/with blank.txt")) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Status: OK (4 files verified)")) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("  Directory: ftp://127.0.0.1:")) << VerifyLogText();

        const QByteArray kept = ReadFile(ServedFile(f.Stored));
        Flip("served/backup/" + QString(f.Stored));
        EXPECT_EQ(Verify(Base), 4);
        EXPECT_TRUE(VerifyLogHas(QStringLiteral("\"%1\" (D)").arg(f.Stored))) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("      -> ")) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Status: 1 error during verification")) << VerifyLogText();
        WriteFile(ServedFile(f.Stored), kept);

        const QByteArray ref = ReadFile(Path("src/a.txt"));
        QFile::remove(Path("src/a.txt"));
        EXPECT_EQ(Verify(Base), 4);
        EXPECT_TRUE(VerifyLogHas("Reference file not found: " + Path("src/a.txt"))) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("\" (N)")) << VerifyLogText();
        Write("src/a.txt", ref);
    }
}

// A single-file zip with AES does not tell by its name that it is
// encrypted: compared first without a password, it is compared again with
// the fixed one, as every later file is; a wrong one fails every file, and
// without one nobody answers in a batch.
TEST_F(VerifyFtpTest, AesZipsTakeThePasswordOnceTheyNeedIt)
{
    ASSERT_TRUE(StartServer());
    BackupAs({"zip AES", true, true, true, "big.txt.zip"});
    Serve();
    EXPECT_EQ(Verify(Base), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: OK (4 files verified)")) << VerifyLogText();
    TVerifyTask t = Base;
    t.DefPwd = "wrong";
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas("Decryption failed")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: 4 errors during verification")) << VerifyLogText();
    t.DefPwd.clear();
    EXPECT_EQ(Verify(t), 5) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: Canceled by user")) << VerifyLogText();
}

// A server run that keeps names in lower case: each listed name stands for
// the local file it came from.
TEST_F(VerifyFtpTest, CaseMappedNamesVerifyAgainstMixedCaseSources)
{
    ASSERT_TRUE(StartServer());
    Write("src/Report.TXT", "report");
    MkDir("src/Docs");
    Write("src/Docs/Letter.txt", "letter");
    BackupAs(StoredForms[1]);
    Serve(true);
    ASSERT_TRUE(QFileInfo::exists(ServedFile("docs/letter.txt.gz")));
    Base.FtpPar.CaseMode = tcLower;
    EXPECT_EQ(Verify(Base), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Remote names are case-mapped")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: OK (6 files verified)")) << VerifyLogText();
    // Without the mapping the lower-case names have no reference.
    Base.FtpPar.CaseMode = tcNone;
    EXPECT_EQ(Verify(Base), 4) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Reference file not found: " + Path("src/report.txt"))) << VerifyLogText();
    Base.FtpPar.CaseMode = tcLower;
}

// Names with characters the upload escaped verify under every name rule,
// also where the task's rule is not the one of the upload, from the folder
// and the file names the upload gave them; the uploads and aside copies of
// backup runs are passed over.
TEST_F(VerifyFtpTest, EscapedNamesVerifyUnderEveryNameRule)
{
    struct TCase
    {
        const char *Name;
        TTextChange Rule; // the task's
        QString File, Folder, Run; // as the upload stores them
    };
    const TCase Cases[] = {
        {"lower case", tcLower, "a%003ab.txt", "x%003ay", "a%003ab.txt.vx4194305-0badf00d.~old"},
        {"upper case", tcUpper, "A%003AB.TXT", "X%003AY", "A%003AB.TXT.VX4194305-0BADF00D.TMP"},
        {"as it is", tcNone, "a%003Ab.txt", "x%003Ay", "a%003Ab.txt.vx4194305-0badf00d.tmp"},
        {"stored as it is, lower case now", tcLower, "a%003Ab.txt", "x%003Ay", "a%003Ab.txt.vx4194305-0badf00d.tmp"},
    };
    ASSERT_TRUE(StartServer());
    Write("src/a:b.txt", "alpha");
    MkDir("src/x:y");
    Write("src/x:y/a:b.txt", "inside");
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The folder as typed, else as the rule names it where only that is
        // there (older runs made it so).
        const QString root = Served + (C.Rule == tcUpper ? "/BACKUP/" : "/backup/");
        QDir(Served + "/backup").removeRecursively();
        QDir(Served + "/BACKUP").removeRecursively();
        WriteFile(root + C.File, "alpha");
        WriteFile(root + C.Folder + "/" + C.File, "inside");
        WriteFile(root + C.Run, "left by a killed run");
        Base.FtpPar.CaseMode = C.Rule;
        Base.FtpPar.InvalidChars = ":";
        EXPECT_EQ(Verify(Base), 0) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Status: OK (2 files verified - 1 temporary file of a backup run passed over)")) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Passed over, a temporary file of a backup run: \"")) << VerifyLogText();
        // A changed copy under such a name fails as any other.
        WriteFile(root + C.Folder + "/" + C.File, "change");
        EXPECT_EQ(Verify(Base), 4) << VerifyLogText();
    }
    // A backup holding only what a killed run left holds nothing to compare.
    QDir(Served + "/backup").removeRecursively();
    WriteFile(ServedFile("a.txt.vx4194305-0badf00d.tmp"), "left by a killed run");
    Base.FtpPar.CaseMode = tcNone;
    EXPECT_EQ(Verify(Base), 3) << VerifyLogText();
    Base.FtpPar.InvalidChars.clear();
    QDir(Served + "/BACKUP").removeRecursively();
}

// The aside copy a killed run left where the file's name is missing is
// the backup of that file: verified as it, and a change of it fails.
TEST_F(VerifyFtpTest, AnAsideCopyOfAKilledRunIsVerifiedForItsMissingName)
{
    ASSERT_TRUE(StartServer());
    const vxtest::TStoredForm &f = StoredForms[0];
    BackupAs(f);
    Serve();
    const QString gone = QStringLiteral(".vx4194305-") + FtpMachineMark(); // beyond the largest process id
    const QString aside = QString(f.Stored) + gone + ".~old";
    ASSERT_TRUE(QFile::rename(ServedFile(f.Stored), ServedFile(aside)));
    WriteFile(ServedFile(QString(f.Stored) + gone + ".tmp"), "the upload of the killed run");
    EXPECT_EQ(Verify(Base), 0) << VerifyLogText();
    // The killed run's upload is passed over, named and counted.
    EXPECT_TRUE(VerifyLogHas("Status: OK (4 files verified - 1 temporary file of a backup run passed over)"))
        << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Taken for the missing")) << VerifyLogText();
    Flip("served/backup/" + aside);
    EXPECT_EQ(Verify(Base), 4) << VerifyLogText();
}

TEST_F(VerifyFtpTest, FailuresNeverPass)
{
    ASSERT_TRUE(StartServer());
    BackupAs(StoredForms[0]);
    Serve();
    {
        SCOPED_TRACE("wrong password");
        TVerifyTask t = Base;
        t.FtpPar.Password = "wrong";
        EXPECT_EQ(Verify(t), 3);
        EXPECT_TRUE(VerifyLogHas("Connection to FTP server failed: ftp://127.0.0.1:")) << VerifyLogText();
    }
    {
        SCOPED_TRACE("reference folder missing");
        TVerifyTask t = Base;
        t.DestDir = Path("gone");
        EXPECT_EQ(Verify(t), 3);
        EXPECT_TRUE(VerifyLogHas("Could not find directory: \"" + Path("gone") + "\" (D)")) << VerifyLogText();
    }
    {
        SCOPED_TRACE("origin unknown");
        TVerifyTask t = Base;
        t.Origin = true;
        EXPECT_EQ(Verify(t), 3);
        EXPECT_TRUE(VerifyLogHas("No information found concerning with which source")) << VerifyLogText();
    }
    {
        // The server stops after the first file: the run ends with what it
        // did and never with success.
        SCOPED_TRACE("server stopped");
        RunSeams.SetProgressInfo = [this](const QString &, const QString &, int) { Ftp.Stop(); };
        EXPECT_EQ(Verify(Base), 4);
        EXPECT_TRUE(VerifyLogHas("FTP connection lost!")) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Status: ")) << VerifyLogText();
        EXPECT_FALSE(VerifyLogHas("Status: OK")) << VerifyLogText();
    }
}

// Entries named ".." or with a "/" in a listing name nothing of this
// folder: never read, never compared, and each is an error naming it.
TEST_F(VerifyFtpTest, ListedNamesOutsideTheFolderAreNeverRead)
{
    Write("src/x.txt", "outside");
    Write("served/x.txt", "outside");
    Write("served/backup/a.txt", "alpha");
    const QString listing = Path("listing.txt");
    Write("listing.txt", "type=file;size=5;modify=20240101000000; a.txt\r\n"
                         "type=file;size=7;modify=20240101000000; ../x.txt\r\n"
                         "type=file;size=7;modify=20240101000000; sub/../../x.txt\r\n"
                         "type=dir;modify=20240101000000; ..\r\n");
    ASSERT_TRUE(StartServer({"--mlsd-file", listing, "--canned-dir", "/backup"}));
    EXPECT_EQ(Verify(Base), 4) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Verified: a.txt")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Invalid name \"../x.txt\" listed in \"/backup\"")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Invalid name \"sub/../../x.txt\" listed in \"/backup\"")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: 2 errors during verification (1 file verified)")) << VerifyLogText();
    for (const QString &line : Ftp.Received())
        EXPECT_FALSE(line.startsWith("RETR") && line.contains("x.txt")) << line.toStdString();
}

// Names whose escapes, undone, would lead out of their folder: errors, and
// nothing outside is compared.
TEST_F(VerifyFtpTest, EscapedNamesOutsideTheFolderAreNeverRead)
{
    Write("x.txt", "outside");
    MkDir("served/backup/..%002F..%002F");
    Write("served/backup/..%002F..%002F/x.txt", "outside");
    Write("served/backup/..%002F..%002Fx.txt", "outside");
    Write("served/backup/a.txt", "alpha");
    Write("src/a.txt", "alpha");
    ASSERT_TRUE(StartServer());
    // Only escapes of characters the rules replace are undone: these.
    Base.FtpPar.InvalidChars = ":/";
    EXPECT_EQ(Verify(Base), 4) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Verified: a.txt")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Invalid name \"..%002F..%002F\" listed in \"/backup\"")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Invalid file name \"../../x.txt\" in backup file \"..%002F..%002Fx.txt\""))
        << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: 2 errors during verification (1 file verified)")) << VerifyLogText();
    EXPECT_FALSE(VerifyLogHas(Path("x.txt"))) << VerifyLogText();
    Base.FtpPar.InvalidChars.clear();
}

// The user's own one-entry zip, backed up as a plain copy, verifies from
// every kind of server when zip files are left packed, as from a folder:
// it is compared as it is stored, and a changed byte still fails.
TEST_F(VerifyFtpTest, TheUsersOwnZipLeftPackedIsComparedAsStored)
{
    const QByteArray zip("\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\xaa\xb1\x6e\x57\xf1\x86\x6c\x7a\x03\x00\x00\x00"
                         "\x03\x00\x00\x00\x07\x00\x00\x00\x6f\x6e\x65\x2e\x74\x78\x74\x6f\x6e\x65\x50\x4b\x01\x02"
                         "\x14\x03\x14\x00\x00\x00\x00\x00\xaa\xb1\x6e\x57\xf1\x86\x6c\x7a\x03\x00\x00\x00\x03\x00"
                         "\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x6f\x6e"
                         "\x65\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x35\x00\x00\x00\x28"
                         "\x00\x00\x00\x00\x00",
                         115);
    Write("src/one.txt.zip", zip);
    WriteFile(ServedFile("one.txt.zip"), zip);
    for (const char *shape : {"full", "list", "nostamp"}) {
        SCOPED_TRACE(shape);
        ASSERT_TRUE(StartServer({"--shape", shape}));
        TVerifyTask t = Base;
        t.Unpack = false;
        EXPECT_EQ(Verify(t), 0) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Verified: one.txt.zip")) << VerifyLogText();
        Flip("served/backup/one.txt.zip");
        EXPECT_EQ(Verify(t), 4) << VerifyLogText();
        WriteFile(ServedFile("one.txt.zip"), zip);
        Ftp.Stop();
    }
}

// A server holds separate files only: a task asking for a zip layout on
// one is refused at its start with the reason, and nothing is fetched.
TEST_F(VerifyFtpTest, ZipLayoutsOnAServerAreRefused)
{
    MkDir("served/backup/sub");
    Write("served/backup/sub/vx.zip", "an archive");
    ASSERT_TRUE(StartServer());
    for (const int layout : {vmZipPerFolder, vmSingleZip}) {
        SCOPED_TRACE(layout);
        QFile::remove(Path("record.txt"));
        TVerifyTask t = Base;
        t.Source = QStringLiteral("/sub/vx.zip");
        t.VerifyMode = layout;
        EXPECT_EQ(Verify(t), ecInvalidTask) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Only a backup of separate files can be verified on an FTP server")) << VerifyLogText();
        EXPECT_TRUE(Ftp.Received().filter("RETR").isEmpty());
    }
}

// A name the listing cannot take (a line break cuts it) is not verified:
// an error line names what was listed.
TEST_F(VerifyFtpTest, NamesTheListingCannotTakeAreErrors)
{
    Write("served/backup/a.txt", "alpha");
    Write("served/backup/new\nline.txt", "line");
    Write("src/new\nline.txt", "line");
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(Verify(Base), 4) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Verified: a.txt")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Invalid name \"")) << VerifyLogText();
    EXPECT_FALSE(VerifyLogHas("Status: OK")) << VerifyLogText();
}

} // namespace
