// Restores from a loopback FTP server: backups laid into the served folder
// by the backup run come back whole with their times and links; existing
// targets survive wrong passwords and broken downloads; names listed by the
// server never lead out of the target; case-changed names find their
// targets; counts, warnings, secure-connection lines and exit states.
#include "net/FtpNames.h"
#include "net/FtpUtils.h"
#include "tests/maintenance/RestoreRunFixture.h"
#include "tests/maintenance/TaskFtpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

using vxtest::StoredForms;
using vxtest::TStoredForm;

class RestoreFtpTest : public vxtest::RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        MkDir("served/bak");
        Setup.BuZiel = Path("served/bak");
        Base.RsFtp = true;
        Base.Source.clear();
        // Laid out by a local run: names as they are.
        Base.FtpPar = Ftp.Params(QStringLiteral("/bak"));
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "---- protocol log\n"
                      << ReadFile(Path("logs/VxFtp.log")).toStdString() << "---- server\n"
                      << (Ftp.Server ? Ftp.Server->Errors().toStdString() : std::string()) << std::endl;
        Ftp.Server.reset();
        RestoreRunTest::TearDown();
    }
    bool StartServer(const QStringList &Extra = {})
    {
        Ftp.Server.reset();
        if (!Ftp.Start(Path("served"), Path("record.txt"), QStringList{"--raw-names"} + Extra))
            return false;
        Base.FtpPar.Port = Ftp.Server->Port();
        return true;
    }
    void BackupAs(const TStoredForm &F) { RestoreRunTest::BackupAs(F, "served/bak"); }

    vxtest::TTaskFtpServer Ftp;
};

TEST_F(RestoreFtpTest, EveryStoredFormComesBackWithTimesAndLinks)
{
    MkDir("src/odd dir");
    Write("src/odd dir/two  blanks .txt", "blanks");
    const QString raw = QString(QChar(0xDCFF)) + "raw.bin";
    WriteFile(Path("src/") + raw, "raw");
    SetMTime("src/a.txt", 1577934245);
    for (const QString &f : {QString("sub/b.txt"), QString("odd dir/two  blanks .txt"), raw})
        SetMTime("src/" + f, 1600000000);
    Link(Path("src/sub"), "src/my.dir");
    ASSERT_TRUE(StartServer());
    for (const TStoredForm &f : StoredForms) {
        SCOPED_TRACE(f.Name);
        QDir(Path("out")).removeRecursively();
        BackupAs(f);
        ASSERT_TRUE(Exists("served/bak/my.dir.vxlink"));
        Write("served/bak/$TimeStamp.vxu", "stamp");
        TRestoreTask t = Base;
        t.DefPwd = "secret";
        t.AllowJunctions = true;
        t.ZipUnpack = f.Zip;
        t.GzUnpack = !f.Zip;
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        for (const QString &rel : {QString("a.txt"), QString("sub/b.txt"), QString("odd dir/two  blanks .txt"), raw}) {
            EXPECT_EQ(ReadFile(Path("out/" + rel)), ReadFile(Path("src/" + rel))) << rel.toStdString();
            EXPECT_EQ(MTime("out/" + rel).tv_sec, MTime("src/" + rel).tv_sec) << rel.toStdString();
        }
        EXPECT_EQ(QFile::symLinkTarget(Path("out/my.dir")), Path("src/sub"));
        EXPECT_FALSE(Exists("out/$TimeStamp.vxu"));
        EXPECT_FALSE(Exists("out/my.dir.vxlink"));
        EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
        EXPECT_EQ(Counters.Restored, 5);
    }
}

// A link in the chosen target, the user's or one a first restore made from
// a link description, is never written through by a download.
TEST_F(RestoreFtpTest, NothingIsWrittenThroughALinkOfTheTarget)
{
    MkDir("outside");
    Write("outside/victim.txt", "untouched");
    const auto outside = vxtest::TreeListing(Path("outside"));
    ASSERT_TRUE(StartServer());
    BackupAs(StoredForms[0]);
    MkDir("served/linkonly");
    WriteFile(Path("served/linkonly/sub.vxlink"), "\xEF\xBB\xBF# Junction\r\n" + Path("outside").toUtf8() + "\r\n2\r\n");
    TRestoreTask first = Base;
    first.AllowJunctions = true;
    first.FtpPar = Ftp.Params(QStringLiteral("/linkonly"));
    first.FtpPar.Port = Ftp.Server->Port();
    ASSERT_EQ(Restore(first), 0) << RestoreLog().join('\n').toStdString();
    ASSERT_EQ(QFile::symLinkTarget(Path("out/sub")), Path("outside"));
    TRestoreTask t = Base;
    EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(vxtest::TreeListing(Path("outside")), outside);
    EXPECT_EQ(ReadFile(Path("outside/victim.txt")), "untouched");
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
    EXPECT_TRUE(QFileInfo(Path("out/sub")).isSymLink());
    EXPECT_TRUE(RestoreLogHas("The target path meets a link or a file, nothing is written through it: \""
                              + Path("out/sub") + "\""));
}

// No listing gives back a name holding "\": the backup to the server
// refuses such a file (and every file of such a folder) with an error line
// naming it, in every run, never "Copied"; what it stored comes back whole.
TEST_F(RestoreFtpTest, BackslashNamesAreRefusedByTheUploadAndTheRestComesBack)
{
    Write("src/a/b.txt", "REAL");
    Write("src/a\\b.txt", "OTHER");
    Write("src/x\\y/f.txt", "IN A FOLDER");
    ASSERT_TRUE(StartServer());
    Setup.BuFtp = true;
    Setup.FtpPar = Ftp.Params(QStringLiteral("/bak"));
    Setup.FtpPar.Port = Ftp.Server->Port();
    for (const TStoredForm &f : StoredForms) {
        SCOPED_TRACE(f.Name);
        QDir(Path("served/bak")).removeRecursively();
        MkDir("served/bak");
        QDir(Path("out")).removeRecursively();
        Setup.cbCompress = f.Compress;
        Setup.cbZipCompress = f.Zip;
        Setup.SetEncryptMode(f.Encrypt ? 1 : 0);
        Setup.cbFixPwd = f.Encrypt;
        Setup.CryptPwd = f.Encrypt ? "secret" : "";
        for (int run = 0; run < 2; ++run) {
            Dirty = true;
            EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();
            for (const char *refused : {"a\\b.txt", "x\\y/f.txt"})
                EXPECT_FALSE(Log().filter("Invalid character in file name \"" + QString::fromLatin1(refused)).isEmpty())
                    << refused << Log().join('\n').toStdString();
            EXPECT_TRUE(Log().filter("Copied").filter("\\").isEmpty()) << Log().join('\n').toStdString();
        }
        QStringList stored;
        QDirIterator it(Path("served/bak"), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            stored << it.next();
        EXPECT_TRUE(stored.filter("\\").isEmpty()) << stored.join(' ').toStdString();
        TRestoreTask t = Base;
        t.DefPwd = "secret";
        t.ZipUnpack = f.Zip;
        t.GzUnpack = !f.Zip;
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        const vxtest::TToolRun cmp = vxtest::RunTool("cmp", {Path("src/a/b.txt"), Path("out/a/b.txt")});
        EXPECT_EQ(cmp.ExitCode, 0) << cmp.Errors.toStdString();
        EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
    }
    // Archives per folder: the archive of such a folder is refused, the
    // name in "\\" inside an archive is a name like any other.
    QDir(Path("served/bak")).removeRecursively();
    MkDir("served/bak");
    Setup.DestMode = DestModeZipBySubdir;
    Setup.ZipNameEdit = QStringLiteral("VX");
    Setup.cbCompress = true;
    Setup.cbZipCompress = false;
    Setup.SetEncryptMode(0);
    Setup.CryptPwd.clear();
    Dirty = true;
    EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();
    EXPECT_FALSE(Log().filter("Invalid character in file name \"x\\y/").isEmpty()) << Log().join('\n').toStdString();
    QStringList stored;
    QDirIterator it(Path("served/bak"), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        stored << it.next();
    EXPECT_TRUE(stored.filter("x\\y").isEmpty()) << stored.join(' ').toStdString();
    EXPECT_FALSE(stored.filter("VX.zip").isEmpty()) << stored.join(' ').toStdString();
}

// A failed download leaves the existing target as it was and no staging
// file behind; the error line names the file.
TEST_F(RestoreFtpTest, FailedDownloadsKeepExistingTargets)
{
    struct Case {
        TStoredForm Form;
        const char *Damage; // "password", "drop"
    };
    const Case cases[] = {{StoredForms[3], "password"}, {StoredForms[2], "password"}, {StoredForms[0], "drop"},
                          {StoredForms[1], "drop"}};
    Write("src/big.txt", vxtest::RandomBytes(600000, 7));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Form.Name) + " " + c.Damage);
        const bool drop = QByteArray(c.Damage) == "drop";
        ASSERT_TRUE(drop ? StartServer({"--drop", "RETR", "--drop-count", "-1", "--drop-after", "100000"})
                         : StartServer());
        QDir(Path("out")).removeRecursively();
        BackupAs(c.Form);
        MkDir("out");
        Write("out/big.txt", "the user's own");
        SetMode("out/big.txt", 0640);
        const QStringList before = vxtest::TreeListing(Path("out"));
        TRestoreTask t = Base;
        t.DefPwd = drop ? "secret" : "wrong";
        t.RFilter.SetMode(fmInclude);
        t.RFilter.SetFilter("big.txt");
        EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
        EXPECT_EQ(vxtest::TreeListing(Path("out")), before);
        EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
        EXPECT_TRUE(RestoreLogHas(Path("out/big.txt"))) << RestoreLog().join('\n').toStdString();
        EXPECT_TRUE(RestoreLogHas("1 error(s) during restore"));
    }
}

// Names the server lists that are no plain names are errors; nothing is
// written outside the target.
TEST_F(RestoreFtpTest, ListedNamesNeverLeaveTheTarget)
{
    MkDir("served/bak");
    Write("served/bak/good.txt", "good");
    Write("served/bak/..gz", "not really");
    Write("served/bak/new\nline.txt", "line");
    // A listing of names that would lead elsewhere, served as it is.
    const QString canned = Path("canned.mlsd");
    WriteFile(canned, "type=file;size=4;modify=20200101000000; good.txt\r\n"
                      "type=file;size=4;modify=20200101000000; ../evil\r\n"
                      "type=file;size=4;modify=20200101000000; a/../b\r\n"
                      "type=dir;modify=20200101000000; ..\r\n");
    ASSERT_TRUE(StartServer());
    TRestoreTask t = Base;
    EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("out/good.txt")), "good");
    EXPECT_TRUE(RestoreLogHas("Invalid name \"..gz\""));
    EXPECT_TRUE(RestoreLogHas("Invalid name")) << RestoreLog().join('\n').toStdString();

    QDir(Path("out")).removeRecursively();
    ASSERT_TRUE(StartServer({"--mlsd-file", canned, "--canned-dir", "/bak"}));
    t.FtpPar.Port = Base.FtpPar.Port;
    EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("out/good.txt")), "good");
    EXPECT_TRUE(RestoreLogHas("Invalid name \"../evil\""));
    EXPECT_TRUE(RestoreLogHas("Invalid name \"a/../b\""));
    EXPECT_FALSE(Exists("evil"));
    EXPECT_FALSE(Exists("b"));
    EXPECT_FALSE(Exists("out/b"));
}

// A backup that lower-cased its names: an existing target of another case
// is replaced, never doubled; new files get the name as stored.
TEST_F(RestoreFtpTest, CaseChangedNamesFindTheirTargets)
{
    Write("served/bak/report.txt", "the backup's");
    MkDir("served/bak/docs");
    Write("served/bak/docs/new.txt", "new");
    SetMTime("served/bak/report.txt", 1700000000);
    MkDir("out/Docs");
    Write("out/Report.txt", "older");
    SetMTime("out/Report.txt", 1600000000);
    ASSERT_TRUE(StartServer());
    TRestoreTask t = Base;
    t.FtpPar.CaseMode = tcLower;
    t.Overwrite = owWhenOlder;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"Report.txt"});
    EXPECT_EQ(ReadFile(Path("out/Report.txt")), "the backup's");
    EXPECT_EQ(ReadFile(Path("out/Docs/new.txt")), "new");
    EXPECT_FALSE(Exists("out/docs"));
    EXPECT_TRUE(RestoreLogHas("Names are restored in the case stored on the server"));
}

// The user's own files of a copy form's name (no copy of a run: they come
// back as they are stored) replace their targets of another case too.
TEST_F(RestoreFtpTest, CaseChangedFilesOfCopyFormNamesFindTheirTargets)
{
    const char *const names[][2] = {
        {"data.gz", "Data.GZ"}, {"photos.zip", "Photos.ZIP"}, {"secret.enc", "Secret.ENC"}, {"notes.txt", "Notes.TXT"}};
    for (const auto &n : names) {
        Write("served/bak/" + QString(n[0]), "the backup's " + QByteArray(n[0]));
        SetMTime("served/bak/" + QString(n[0]), 1700000000);
        Write("out/" + QString(n[1]), "older");
        SetMTime("out/" + QString(n[1]), 1600000000);
    }
    ASSERT_TRUE(StartServer());
    TRestoreTask t = Base;
    t.FtpPar.CaseMode = tcLower;
    t.Overwrite = owWhenOlder;
    t.GzUnpack = t.ZipUnpack = true;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    QStringList want;
    for (const auto &n : names) {
        EXPECT_EQ(ReadFile(Path("out/" + QString(n[1]))), "the backup's " + QByteArray(n[0])) << n[1];
        want << n[1];
    }
    want.sort();
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name), want);
    // None of them is a copy of a run: the log says they were copied as
    // they are, under the names they were written to.
    const QStringList log = RestoreLog();
    for (const auto &n : names) {
        const QString target = "\"" + Path("out/" + QString(n[1])) + "\"";
        EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(),
                                [&](const QString &l) { return l.contains("Copying of") && l.endsWith(target); }))
            << n[1] << "\n" << log.join('\n').toStdString();
    }
    for (const QString &l : log)
        EXPECT_FALSE(l.contains("Uncompressing") || l.contains("Decrypting")) << l.toStdString();
}

// A server holds separate files only: a task asking for a zip layout from
// one is refused at its start with the reason, and nothing is fetched.
TEST_F(RestoreFtpTest, ZipLayoutsFromAServerAreRefused)
{
    MkDir("served/bak/sub");
    Write("served/bak/sub/vx.zip", "an archive");
    ASSERT_TRUE(StartServer());
    for (const int layout : {rmZipPerFolder, rmSingleZip}) {
        SCOPED_TRACE(layout);
        QFile::remove(Path("logs/restore.log"));
        QFile::remove(Path("record.txt"));
        TRestoreTask t = Base;
        t.Source = QStringLiteral("/sub/vx.zip");
        t.RestMode = layout;
        EXPECT_EQ(Restore(t), ecInvalidTask) << RestoreLog().join('\n').toStdString();
        EXPECT_TRUE(RestoreLogHas("Only a backup of separate files can be restored from an FTP server"))
            << RestoreLog().join('\n').toStdString();
        EXPECT_FALSE(Exists("out/vx.zip"));
        EXPECT_FALSE(Exists("out/sub/vx.zip"));
        EXPECT_TRUE(Ftp.Received().filter("RETR").isEmpty());
    }
}

// Names with characters the upload escaped come back under every name rule
// (the rule changes the case of the escapes too), from the folder and the
// file names the upload gave them; the uploads and aside copies of backup
// runs are passed over.
TEST_F(RestoreFtpTest, EscapedNamesComeBackUnderEveryNameRule)
{
    struct TCase
    {
        const char *Name;
        TTextChange Rule;
        QString File, Folder, Run; // as the upload stores them
        QString Restored;         // the file's local name
    };
    const TCase Cases[] = {
        {"lower case", tcLower, "a%003ab.txt", "x%003ay", "a%003ab.txt.vx4194305-0badf00d.~old", "a:b.txt"},
        {"upper case", tcUpper, "A%003AB.TXT", "X%003AY", "A%003AB.TXT.VX4194305-0BADF00D.TMP", "A:B.TXT"},
        {"as it is", tcNone, "a%003Ab.txt", "x%003Ay", "a%003Ab.txt.vx4194305-0badf00d.tmp", "a:b.txt"},
    };
    ASSERT_TRUE(StartServer());
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The folder as typed, else as the rule names it where only that is
        // there (older runs made it so).
        const QString root = C.Rule == tcUpper ? "BAK" : "bak";
        QDir(Path("served/bak")).removeRecursively();
        QDir(Path("served/BAK")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        MkDir("served/" + root + "/" + C.Folder);
        Write("served/" + root + "/" + C.File, "alpha");
        Write("served/" + root + "/" + C.Folder + "/" + C.File, "inside");
        Write("served/" + root + "/" + C.Run, "left by a killed run");
        Write("served/" + root + "/" + (C.Rule == tcUpper ? "PLAIN.TXT" : "plain.txt"), "plain");
        TRestoreTask t = Base;
        t.FtpPar.CaseMode = C.Rule;
        t.FtpPar.InvalidChars = ":";
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        const QString folder = C.Rule == tcUpper ? "X:Y" : "x:y";
        const QString plain = C.Rule == tcUpper ? "PLAIN.TXT" : "plain.txt";
        EXPECT_EQ(ReadFile(Path("out/" + C.Restored)), "alpha");
        EXPECT_EQ(ReadFile(Path("out/" + folder + "/" + C.Restored)), "inside");
        EXPECT_EQ(ReadFile(Path("out/" + plain)), "plain");
        QStringList restored = QDir(Path("out")).entryList(QDir::Files | QDir::Hidden);
        restored.sort();
        EXPECT_EQ(restored, QStringList({C.Restored, plain}));
        EXPECT_EQ(Counters.Restored, 3);
        EXPECT_TRUE(RestoreLogHas("Passed over, a temporary file of a backup run: \"/" + root + "/" + C.Run + "\""))
            << RestoreLog().join('\n').toStdString();
    }
}

// A run killed between setting a copy aside and giving its upload the name
// (on a server that keeps a present name) leaves the aside copy as the last
// whole version: it comes back under the file's name where that is
// missing, and only where its process of this machine is gone.
TEST_F(RestoreFtpTest, AnAsideCopyOfAKilledRunComesBackUnderItsMissingName)
{
    ASSERT_TRUE(StartServer());
    const QString gone = QStringLiteral(".vx4194305-") + FtpMachineMark(); // beyond the largest process id
    const QString running = QStringLiteral(".vx1-") + FtpMachineMark();
    Write("served/bak/a b.txt" + gone + ".~old", "alpha, the last whole version");
    Write("served/bak/a b.txt" + gone + ".tmp", "alpha, an upload");
    Write("served/bak/c.txt" + gone + ".~old", "charlie, replaced");
    Write("served/bak/c.txt", "charlie");
    Write("served/bak/d.txt" + running + ".~old", "delta, still being replaced");
    Write("served/bak/e.txt.vx4194305-0badf00d.~old", "echo, of another machine");
    ASSERT_EQ(Restore(Base), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("out/a b.txt")), "alpha, the last whole version");
    EXPECT_EQ(ReadFile(Path("out/c.txt")), "charlie");
    QStringList restored = QDir(Path("out")).entryList(QDir::Files | QDir::Hidden);
    restored.sort();
    EXPECT_EQ(restored, QStringList({"a b.txt", "c.txt"}));
    EXPECT_TRUE(RestoreLogHas("Taken for the missing \"/bak/a b.txt\", the copy a killed backup run set aside: \"/bak/a b.txt"
                              + gone + ".~old\""))
        << RestoreLog().join('\n').toStdString();
}

// A server folder of more files than a piece is scanned and written in
// pieces; the newer of two forms of one file wins and the staging files a
// killed restore left for any of its files go, wherever the piece bounds
// fall (the listing is sorted: each copy follows its plain form).
TEST_F(RestoreFtpTest, ALargeFolderIsWrittenInPiecesAsIfWhole)
{
    constexpr int Pairs = 10;
    FtpPiece = 3;
    QDir(Path("src")).removeRecursively();
    MkDir("src");
    for (int k = 0; k < Pairs; ++k)
        Write(QString("src/f%1.txt").arg(k), "the copy's " + QByteArray::number(k));
    BackupAs(StoredForms[1]); // gzip
    const QString gone = QStringLiteral(".vx4194305-0a1b2c3d.tmp");
    for (int k = 0; k < Pairs; ++k) {
        const QString plain = QString("served/bak/f%1.txt").arg(k);
        ASSERT_TRUE(Exists(plain + ".gz"));
        Write(plain, "the plain form's " + QByteArray::number(k));
        // The newer form alternates: every second pair lists it first.
        SetMTime(plain, k % 2 == 0 ? 1600000000 : 1700000000);
        SetMTime(plain + ".gz", k % 2 == 0 ? 1700000000 : 1600000000);
        Write(QString("out/.f%1.txt").arg(k) + gone, "half of a killed restore");
    }
    Write("out/.mine" + gone, "the user's");
    ASSERT_TRUE(StartServer({"--sorted"}));
    TRestoreTask t = Base;
    t.GzUnpack = true;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    for (int k = 0; k < Pairs; ++k)
        EXPECT_EQ(ReadFile(Path(QString("out/f%1.txt").arg(k))),
                  (k % 2 == 0 ? "the copy's " : "the plain form's ") + QByteArray::number(k))
            << k;
    EXPECT_EQ(StagingLeft(Path("out")).join('\n').toStdString(), Path("out/.mine" + gone).toStdString());
    EXPECT_EQ(ReadFile(Path("out/.mine" + gone)), "the user's");
    EXPECT_GT(Counters.MostHeld, 0);
    EXPECT_LE(Counters.MostHeld, 2 * FtpPiece);
    EXPECT_EQ(Counters.Errors, 0);
}

// "restored - errors" and the warnings of time stamps that cannot be set.
TEST_F(RestoreFtpTest, CountsErrorsAndWarnings)
{
    for (int i = 0; i < 10; ++i)
        Write(QStringLiteral("src/f%1.txt").arg(i), vxtest::RandomBytes(2000 + i, unsigned(i)));
    QDir(Path("src/sub")).removeRecursively();
    Setup.cbCompress = true;
    Backup();
    for (const char *cut : {"served/bak/f3.txt.gz", "served/bak/f7.txt.gz"}) {
        QByteArray data = ReadFile(Path(cut));
        data.truncate(data.size() / 2);
        WriteFile(Path(cut), data);
    }
    ASSERT_TRUE(StartServer());
    TRestoreTask t = Base;
    t.RFilter.SetMode(fmInclude);
    t.RFilter.SetFilter("f*.txt");
    EXPECT_EQ(Restore(t), 4);
    EXPECT_TRUE(RestoreLogHas("Status: 2 error(s) during restore (8 files restored)"))
        << RestoreLog().join('\n').toStdString();
    EXPECT_FALSE(Exists("out/f3.txt"));

    // Times that cannot be set: the contents are kept, each a warning.
    QDir(Path("out")).removeRecursively();
    t.RFilter.SetFilter("f1.txt|f2.txt");
    RunSeams.SetFileTime = [](const QString &, const FILETIME &) { return 5; };
    EXPECT_EQ(Restore(t), 4);
    EXPECT_TRUE(RestoreLogHas("2 warning(s) during restore")) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("out/f1.txt")), ReadFile(Path("src/f1.txt")));
    EXPECT_EQ(ReadFile(Path("out/f2.txt")), ReadFile(Path("src/f2.txt")));
}

// A server that stops answering downloads after the first file: the run
// does not try every file with all its time-outs but ends with an error
// naming the server once a few files in a row timed out.
TEST_F(RestoreFtpTest, AServerThatStopsAnsweringDownloadsEndsTheRun)
{
    for (int i = 0; i < 20; ++i)
        Write(QStringLiteral("src/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), vxtest::RandomBytes(100 + i, unsigned(i)));
    QDir(Path("src/sub")).removeRecursively();
    QFile::remove(Path("src/a.txt"));
    Backup();
    ASSERT_TRUE(StartServer({"--hold", "RETR", "--hold-skip", "1", "--hold-every", "--held", Path("held")}));
    TRestoreTask t = Base;
    t.FtpPar.ResponseTimeOut = 2000;
    EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
    // The first file came back whole; no other was started.
    const QStringList restored = QDir(Path("out")).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(restored.size(), 1) << restored.join(' ').toStdString();
    EXPECT_EQ(ReadFile(Path("out/") + restored.first()), ReadFile(Path("src/") + restored.first()));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(Ftp.Server->Port());
    EXPECT_TRUE(RestoreLogHas("stopped answering")) << RestoreLog().join('\n').toStdString();
    EXPECT_TRUE(RestoreLogHas(server)) << RestoreLog().join('\n').toStdString();
    // Each download waits one time-out at most: the number of downloads
    // bounds the time the run took.
    const int attempts = int(Ftp.Received().filter(QRegularExpression("^RETR ")).size());
    EXPECT_LE(attempts, 1 + TExtFtp::StalledTransfers * (TExtFtp::MaxReconnects + 1));
}

// A cancel while the server holds a download back (no reply to RETR) ends
// the run as cancelled without waiting for the server's time-out: no
// time-out is told, the target of the held file keeps its old content and
// no staging file stays.
TEST_F(RestoreFtpTest, ACancelWhileTheServerHoldsADownloadEndsTheRun)
{
    QDir(Path("src")).removeRecursively();
    for (int i = 0; i < 4; ++i) {
        Write(QStringLiteral("src/f%1.txt").arg(i), vxtest::RandomBytes(200 + i, unsigned(i)));
        Write(QStringLiteral("out/f%1.txt").arg(i), "the old file");
    }
    Backup();
    ASSERT_TRUE(StartServer({"--hold", "RETR", "--hold-skip", "1", "--held", Path("held")}));
    TRestoreTask t = Base;
    // Far longer than a cancel may take: a run that waits for it tells it.
    t.FtpPar.ResponseTimeOut = 120000;
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        const QDeadlineTimer deadline(240000);
        while (!QFileInfo::exists(Path("held")) && !stop && !deadline.hasExpired())
            QThread::msleep(10);
        Sink.RunControl().Cancel();
    });
    const int state = Restore(t);
    stop = true;
    canceller.join();
    ASSERT_TRUE(QFileInfo::exists(Path("held"))) << "no download was held";
    EXPECT_EQ(state, 5) << RestoreLog().join('\n').toStdString();
    EXPECT_TRUE(RestoreLogHas("Status: Canceled by user (1 file restored)")) << RestoreLog().join('\n').toStdString();
    const QString protocol = QString::fromUtf8(ReadFile(Path("logs/VxFtp.log")));
    EXPECT_FALSE(protocol.contains("timed out", Qt::CaseInsensitive)) << protocol.toStdString();
    EXPECT_FALSE(protocol.contains("timeout", Qt::CaseInsensitive)) << protocol.toStdString();
    // The file held keeps its old content; the one before it came whole.
    const QString held = QString::fromUtf8(ReadFile(Path("held"))).trimmed().section('/', -1);
    int whole = 0;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        const QByteArray got = ReadFile(Path("out/") + name);
        if (name == held) {
            EXPECT_EQ(got, "the old file") << name.toStdString();
        } else if (got != "the old file") {
            ++whole;
            EXPECT_EQ(got, ReadFile(Path("src/") + name)) << name.toStdString();
        }
    }
    EXPECT_EQ(whole, 1);
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty()) << StagingLeft(Path("out")).join(' ').toStdString();
}

// The mode a server lists (MLSD unix.mode, LIST letters) comes back, never
// wider than the umask allows; a listing without modes gives what a new
// file gets, as before. Replacing a file gives no more than both allowed.
TEST_F(RestoreFtpTest, ListedModesComeBackNarrowedByTheUmask)
{
    constexpr mode_t Open = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    const struct
    {
        const char *Name;
        mode_t Mode;
    } Files[] = {
        {"private.txt", S_IRUSR | S_IWUSR},
        {"run.sh", S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH},
        {"shared.txt", S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH},
        {"open.txt", Open},
    };
    MkDir("served/modes");
    QByteArray canned;
    for (const auto &f : Files) {
        Write(QStringLiteral("served/modes/") + f.Name, f.Name);
        SetMode(QStringLiteral("served/modes/") + f.Name, f.Mode);
        canned += "type=file;size=" + QByteArray::number(qstrlen(f.Name)) + ";modify=20240101000000; " + f.Name
                + "\r\n";
    }
    WriteFile(Path("canned.txt"), canned);
    const struct
    {
        const char *Name;
        QStringList Server;
        bool Listed;
    } Servers[] = {
        {"MLSD", {}, true},
        {"LIST", {"--no-mlst"}, true},
        {"MLSD without modes", {"--mlsd-file", Path("canned.txt"), "--canned-dir", "/modes"}, false},
    };
    for (const auto &server : Servers) {
        ASSERT_TRUE(StartServer(server.Server));
        for (const mode_t umask : {mode_t(S_IWGRP | S_IWOTH), mode_t(S_IRWXG | S_IRWXO)}) {
            SCOPED_TRACE(std::string(server.Name) + ", umask " + std::to_string(umask));
            const mode_t old = ::umask(umask);
            QDir(Path("out")).removeRecursively();
            TRestoreTask t = Base;
            t.FtpPar.Directory = QStringLiteral("/modes");
            const int code = Restore(t);
            ::umask(old);
            ASSERT_EQ(code, 0) << RestoreLog().join('\n').toStdString();
            for (const auto &f : Files) {
                const mode_t want = (server.Listed ? f.Mode : Open) & ~umask;
                EXPECT_EQ(Mode(QStringLiteral("out/") + f.Name), want) << f.Name;
            }
        }
    }
    // Over a shared file of the user, a private backup stays private.
    ASSERT_TRUE(StartServer());
    Write("out/private.txt", "older");
    SetMode("out/private.txt", Open);
    TRestoreTask t = Base;
    t.FtpPar.Directory = QStringLiteral("/modes");
    t.Overwrite = owAll;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("out/private.txt")), "private.txt");
    EXPECT_EQ(Mode("out/private.txt"), mode_t(S_IRUSR | S_IWUSR));
}

// Origin: a backup of the root restores to the paths it came from; a
// first-level folder that is no folder at "/" ends with nothing written.
TEST_F(RestoreFtpTest, OriginRestoresToThePathsBackedUp)
{
    Setup.DestMode = 0;
    Backup();
    Write("src/a.txt", "changed");
    ASSERT_TRUE(StartServer());
    TRestoreTask t = Base;
    t.Origin = true;
    t.DestDir.clear();
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("src/a.txt")), "alpha");

    MkDir("served/bak/no-such-root-folder-here");
    Write("src/a.txt", "changed");
    EXPECT_EQ(Restore(t), 3);
    EXPECT_EQ(ReadFile(Path("src/a.txt")), "changed");
}

TEST_F(RestoreFtpTest, ConnectionAndSecureConnectionLines)
{
    Backup();
    // Nobody listens: exit 3 with the server named.
    TRestoreTask t = Base;
    t.FtpPar.Port = 1;
    t.FtpPar.ConnAttempts = 1;
    EXPECT_EQ(Restore(t), 3);
    EXPECT_TRUE(RestoreLogHas("Connection to FTP server failed: ftp://127.0.0.1:1/bak"))
        << RestoreLog().join('\n').toStdString();
    EXPECT_FALSE(Exists("out"));

    // TLS asked for where the server has none: the run goes on and says so.
    ASSERT_TRUE(StartServer());
    t = Base;
    t.FtpPar.SecureMode = FtpSecureExplicit;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_TRUE(RestoreLogHas("  *** Requested secure connection is not available on connection with \"127.0.0.1\"!"));
    EXPECT_FALSE(RestoreLogHas("Using secure connection (TLS)"));
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");

    // With TLS: the line says so.
    const vxtest::TTestCertificates certs = vxtest::MakeTestCertificates(Path("certs"));
    ASSERT_TRUE(certs.Ok);
    ASSERT_TRUE(StartServer({"--tls", "explicit", "--cert", certs.ServerCert, "--key", certs.ServerKey}));
    t = Base;
    t.FtpPar.SecureMode = FtpSecureExplicitRequired;
    t.FtpPar.CertVerify = FtpCertFingerprint;
    t.FtpPar.Fingerprint = vxtest::OpensslMd5(certs.ServerCert);
    QDir(Path("out")).removeRecursively();
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_TRUE(RestoreLogHas("      => Using secure connection (TLS)"));
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
}

// The built program: "-restore" of an FTP task with its exit codes; a run
// killed in the middle of a download keeps the old file, and the next run
// removes what it left.
TEST_F(RestoreFtpTest, BatchOfTheProgramAndAKilledDownload)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    const QByteArray big = vxtest::RandomBytes(3 * 1024 * 1024, 3);
    WriteFile(Path("served/bak/big.bin"), big);
    Write("out/big.bin", "the old file");
    const QString task = Path("tasks/ftp.rsj");
    auto saveTask = [&] {
        TRestoreTask t = Base;
        t.Overwrite = owAll;
        ASSERT_TRUE(t.SaveTask(task));
    };
    auto start = [&](QProcess &P) {
        vxtest::PrepareHeadlessStart(P, Path("home"));
        P.start(program, {"-ini:" + Path("settings/Voskarex.ini"), "-restore", task});
        ASSERT_TRUE(P.waitForStarted());
    };
    auto staged = [&] { return QDir(Path("out")).entryInfoList({".*.tmp"}, QDir::Files | QDir::Hidden); };
    QString output;

    ASSERT_TRUE(StartServer({"--send-limit", "300000"}));
    saveTask();
    {
        QProcess p;
        start(p);
        // Killed once part of the file has arrived.
        const QDeadlineTimer deadline(120000);
        while ((staged().isEmpty() || staged().first().size() == 0) && p.state() == QProcess::Running
               && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_FALSE(staged().isEmpty()) << "no staging file seen";
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(60000));
    }
    EXPECT_EQ(ReadFile(Path("out/big.bin")), "the old file");
    EXPECT_EQ(staged().size(), 1);

    ASSERT_TRUE(StartServer());
    saveTask();
    {
        QProcess p;
        start(p);
        EXPECT_EQ(vxtest::FinishStart(p, 300000, output), 0) << output.toStdString();
    }
    EXPECT_TRUE(staged().isEmpty());
    EXPECT_EQ(ReadFile(Path("out/big.bin")), big);

    // Nobody answers: exit 3.
    Ftp.Server.reset();
    {
        QProcess p;
        start(p);
        EXPECT_EQ(vxtest::FinishStart(p, 300000, output), 3) << output.toStdString();
    }
    EXPECT_EQ(ReadFile(Path("out/big.bin")), big);
}

} // namespace
