// The round trip a user relies on: a source tree holding the user's own
// compressed and encrypted files, odd names and modes is backed up in every
// stored form, to a folder and to a loopback FTP server; the restore brings
// every file back as itself (bytes and mode) and the verify of the same
// backup says OK. The separate files on a server do so on each kind of
// server met in the field (MLSD; LIST only; no MFMT and SITE CHMOD), and come
// back with their times to the second, never later (1965 included), in
// folders with blanks at the ends of their names too. The same backup with
// one copy cut by a byte: restore and verify end with errors and a line
// naming that copy and its damage. All of it west of UTC, where a time
// taken for local time is hours off.
#include "core/text/NameBytes.h"
#include "maintenance/VerifyRun.h"
#include "net/FtpNames.h"
#include "tests/maintenance/RestoreRunFixture.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ZoneGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

const QString RawName = QString(QChar(0xDCFF)) + "raw.bin";
// A Latin-1 byte inside a name: a listing line holding it once swallowed
// the line before it.
const QString LatinName = "caf" + QString(QChar(0xDCE9)) + " menu.txt";
// A name of the user's that reads like an escape of a character the task
// does not replace.
const QString PercentName = QStringLiteral("x%0041y.txt");
// Before 1970: no header of a copy holds it.
constexpr std::int64_t Year1965 = -157766400; // 1965-01-01 00:00:00 UTC
const QString LineName = QStringLiteral("new\nline.txt");
const QString ColonName = QStringLiteral("a:b.txt");
// A file of the user named like a run's temporary file.
const QString TempName = QStringLiteral(".notes.vx4242424-0000abcd.tmp");
// Folders whose names begin or end in blanks or are blanks only: a server
// path keeps every one of them.
const QString BlankFolderFiles[] = {QStringLiteral("trail /in.txt"), QStringLiteral("   /blanks.txt"),
                                    QStringLiteral(" lead/in.txt"), QStringLiteral(" both /in.txt")};
// The verify's age selection "older than N days".
constexpr int OlderThanDays = 3;
const char *const EmptyFiles[] = {"empty.txt", "zero.gz", "zero.zip", "zero.enc"};

struct TRow
{
    const char *Name;
    bool Compress, Zip, Encrypt;
    int DestMode;
    bool Ftp;
    const char *Cut;    // the copy cut by a byte ("" = none of the run's forms to cut)
    const char *Damage; // what the restore's line about it says
    const char *Differs; // what the verify's line says ("" = as the restore)
};

// The kinds of server (ftp_server.py --shape): MLSD, MFMT and SITE CHMOD;
// LIST only (MDTM offered); MFMT and SITE CHMOD refused.
const char *const Shapes[] = {"full", "list", "nostamp"};

const TRow Rows[] = {
    {"plain", false, false, false, 2, false, "", "", ""},
    {"gzip", true, false, false, 2, false, "big.bin.gz", "cut short", ""},
    {"gzip+AES", true, false, true, 2, false, "big.bin.gze", "cut short", ""},
    {"encrypted", false, false, true, 2, false, "big.bin.enc", "Decryption failed", "Verification failed"},
    {"single-file zip", true, true, false, 2, false, "big.bin.zip", "end of the archive is missing", ""},
    {"one archive", false, false, false, DestModeZipAll, false, "VX.zip", "VX.zip", ""},
    {"archives per folder", false, false, false, DestModeZipBySubdir, false, "VX.zip", "VX.zip", ""},
    {"plain by FTP", false, false, false, 2, true, "", "", ""},
    {"gzip by FTP", true, false, false, 2, true, "big.bin.gz", "cut short", ""},
    {"gzip+AES by FTP", true, false, true, 2, true, "big.bin.gze", "cut short", ""},
    {"encrypted by FTP", false, false, true, 2, true, "big.bin.enc", "Decryption failed", ""},
    {"single-file zip by FTP", true, true, false, 2, true, "big.bin.zip", "end of the archive is missing", ""},
    {"one archive by FTP", false, false, false, DestModeZipAll, true, "", "", ""},
    {"archives per folder by FTP", false, false, false, DestModeZipBySubdir, true, "", "", ""},
};


class RoundTripTest : public vxtest::RestoreRunTest
{
protected:
    void SetUp() override
    {
        FZone = std::make_unique<vxtest::TZoneGuard>("America/New_York");
        RestoreRunTest::SetUp();
        Setup.ZipNameEdit = QStringLiteral("VX");
        MkDir("served/bak");
        Write("src/big.bin", vxtest::RandomBytes(300000, 11));
        Write("src/blank name .txt", "blanks");
        WriteFile(Path("src/") + RawName, "raw");
        WriteFile(Path("src/") + LatinName, "latin");
        Write("src/" + LineName, "line");
        Write("src/" + ColonName, "alpha colon");
        Write("src/private.txt", "secret");
        SetMode("src/private.txt", S_IRUSR | S_IWUSR);
        Write("src/run.sh", "#!/bin/sh\necho hi\n");
        SetMode("src/run.sh", S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
        Write("src/blob.enc", vxtest::RandomBytes(5000, 12));
        Write("src/blob.gze", vxtest::RandomBytes(5000, 13));
        for (const char *name : EmptyFiles)
            Write(QStringLiteral("src/") + name, "");
        Write("src/" + TempName, "notes");
        for (const QString &rel : BlankFolderFiles)
            Write("src/" + rel, rel.toUtf8());
        // The user's own compressed files, made by other tools.
        const vxtest::TToolRun py = vxtest::RunTool(
            "/usr/bin/python3",
            {"-c", "import gzip,sys,tarfile,zipfile\n"
                   "d=sys.argv[1]\n"
                   "with open(d+'/docs.tar.gz','wb') as f:\n"
                   " with gzip.GzipFile(filename='',mode='wb',fileobj=f) as g:\n"
                   "  with tarfile.open(fileobj=g,mode='w') as t: t.add(d+'/sub',arcname='docs')\n"
                   "with open(d+'/note.gz','wb') as f:\n"
                   " with gzip.GzipFile(filename='a.txt',mode='wb',fileobj=f,mtime=1) as g: g.write(b'hello\\n')\n"
                   "with open(d+'/report.txt.gz','wb') as f:\n"
                   " with gzip.GzipFile(filename='report.txt',mode='wb',fileobj=f,mtime=1) as g: g.write(b'r'*500)\n"
                   "for n,e in (('one.zip',['inside.txt']),('photos.zip',['one.jpg','two.jpg']),"
                   "('report.txt.zip',['report.txt'])):\n"
                   " with zipfile.ZipFile(d+'/'+n,'w',zipfile.ZIP_DEFLATED) as z:\n"
                   "  for i in e: z.writestr(i,i.encode()*300)\n",
             Path("src")});
        ASSERT_EQ(py.ExitCode, 0) << py.Errors.toStdString();
        Write("src/" + PercentName, "percent");
        Write("src/old.txt", "from 1965");
        // Times with a fraction of a second past the second, 0.9 s for most:
        // a copy's second rounded would lie after the source's.
        int n = 0;
        for (const QString &rel : SourceFiles(false))
            SetTime("src/" + rel, rel == "old.txt" ? Year1965 : 1700000000 + 37 * n++, rel == "old.txt" ? 0 : 900000000);
        SetTime("src/" + TempName, 1690000000, 0); // older than a month too, for the age selection
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "---- restore log\n"
                      << RestoreLog().join('\n').toStdString() << "\n---- verify log\n"
                      << LogLines(Path("logs/verify.log")).join('\n').toStdString() << "\n---- backup log\n"
                      << Log().join('\n').toStdString() << std::endl;
        Ftp.Server.reset();
        RestoreRunTest::TearDown();
        FZone.reset();
    }

    // The entries of the zip archive Zip with their permission bits, as
    // another tool reads them ("name mode" in octal).
    QStringList EntryModes(const QString &Zip) const
    {
        const vxtest::TToolRun py = vxtest::RunTool(
            "/usr/bin/python3", {"-c", "import sys,zipfile\n"
                                       "for i in zipfile.ZipFile(sys.argv[1]).infolist():"
                                       " print(i.filename, oct((i.external_attr >> 16) & 0o7777)[2:])\n",
                                 Zip});
        return QString::fromUtf8(py.Output).split('\n', Qt::SkipEmptyParts);
    }
    // The files of src (relative names), without those an FTP listing
    // cannot carry.
    QStringList SourceFiles(bool ToFtp) const
    {
        QStringList files{"a.txt",     "sub/b.txt",  "big.bin",         "blank name .txt", RawName, LatinName,
                          ColonName,   "private.txt", "run.sh",         "blob.enc",        "blob.gze",
                          "docs.tar.gz", "note.gz",   "report.txt.gz",  "one.zip",         "photos.zip",
                          "report.txt.zip"};
        for (const char *name : EmptyFiles)
            files.append(QString::fromLatin1(name));
        files << PercentName << QStringLiteral("old.txt");
        for (const QString &rel : BlankFolderFiles)
            files.append(rel);
        if (!ToFtp)
            files.append(LineName);
        return files;
    }
    void SetTime(const QString &Rel, std::int64_t Secs, long Nanos)
    {
        const timespec t[2] = {{time_t(Secs), Nanos}, {time_t(Secs), Nanos}};
        // The file as the fixture wrote it (through QFile).
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path(Rel)).constData(), t, 0), 0) << Rel.toStdString();
    }
    // The last write of File in nanoseconds since 1970.
    std::int64_t TimeOf(const QString &File) const
    {
        struct stat st;
        if (::lstat(QFile::encodeName(File).constData(), &st) != 0)
            return 0;
        return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    static std::int64_t SecondOf(std::int64_t Nanos)
    {
        return Nanos >= 0 ? Nanos / 1000000000 : -((-Nanos + 999999999) / 1000000000);
    }
    // The server of Shape, started anew when another one runs.
    void ServeShape(const QString &Shape)
    {
        if (Shape == FShape && Ftp.Server)
            return;
        Ftp.Server.reset();
        ASSERT_TRUE(Ftp.Start(Path("served"), Path("record.txt"), {"--raw-names", "--shape", Shape}));
        FShape = Shape;
    }
    mode_t ModeOf(const QString &File) const
    {
        struct stat st;
        return ::lstat(NameToBytes(File).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // Backs src up in the form of Row (folder or server emptied first).
    void BackupAs(const TRow &Row, const QString &Shape = QStringLiteral("full"))
    {
        ServeShape(Shape);
        QDir(Path("dest")).removeRecursively();
        QDir(Path("served/bak")).removeRecursively();
        MkDir("served/bak");
        QFile::remove(Path("logs/run.log"));
        if (Row.Ftp)
            QFile::remove(Path("src/" + LineName)); // no listing carries a line break
        else
            Write("src/" + LineName, "line");
        Setup.BuFtp = Row.Ftp;
        Setup.BuZiel = Path("dest");
        Setup.FtpPar = Ftp.Params(QStringLiteral("/bak"));
        Setup.FtpPar.CaseMode = tcLower;
        Setup.FtpPar.InvalidChars = ColonName.mid(1, 1);
        Setup.DestMode = Row.DestMode;
        Setup.cbCompress = Row.Compress;
        Setup.cbZipCompress = Row.Zip;
        Setup.SetEncryptMode(Row.Encrypt ? 1 : 0);
        Setup.cbFixPwd = Row.Encrypt;
        Setup.CryptPwd = Row.Encrypt ? "secret" : "";
        Backup();
    }
    // Where the restore into out puts src/Rel: the tree as it is, or the
    // full source path kept in the archives.
    QString Restored(const TRow &Row, const QString &Rel) const
    {
        return Row.DestMode == DestModeZipAll ? Path("out") + Path("src/" + Rel) : Path("out/" + Rel);
    }
    TRestoreTask RestoreTask()
    {
        TRestoreTask t;
        t.PrepareFromBackupTask(Path("tasks/task.buj"));
        t.Origin = false;
        t.DestDir = Path("out");
        t.Overwrite = owAll;
        t.GzUnpack = t.ZipUnpack = true;
        t.DefPwd = "secret";
        t.ProtMode = 3;
        t.TaskLogName = Path("logs/restore.log");
        return t;
    }
    // AgeMode, Count: the task's age selection.
    int Verify(int AgeMode = 0, int Count = 0)
    {
        TVerifyTask t;
        t.PrepareFromBackupTask(Path("tasks/task.buj"));
        t.AgeMode = AgeMode;
        t.TimeCount = Count;
        if (t.VerifyMode == vmSeparateFiles) {
            t.Origin = false;
            t.DestDir = Path("src");
        }
        t.Unpack = true;
        t.DefPwd = "secret";
        t.ProtMode = 3;
        t.TaskLogName = Path("logs/verify.log");
        const QString file = Path("tasks/verify.vfj");
        EXPECT_TRUE(t.SaveTask(file));
        QFile::remove(Path("logs/verify.log"));
        Sink.RunControl().Reset();
        RunVerifyTask(file, 3, 0, iaQuiet, 0, TVerifyRunSeams());
        return TaskErrorStatus;
    }
    bool LineNames(const QStringList &Lines, const QString &Copy, const QString &Damage) const
    {
        for (const QString &l : Lines)
            if (l.contains(Copy) && l.contains(Damage))
                return true;
        return false;
    }

    vxtest::TTaskFtpServer Ftp;
    QString FShape; // of the server running
    std::unique_ptr<vxtest::TZoneGuard> FZone;
};

TEST_F(RoundTripTest, EveryFileComesBackAsItselfAndADamagedCopyIsNamed)
{
    // Separate files on a server: on every kind of server.
    std::vector<std::pair<const TRow *, QString>> cases;
    for (const TRow &row : Rows)
        for (const char *shape : Shapes)
            if (shape == Shapes[0] || (row.Ftp && row.DestMode == 2))
                cases.emplace_back(&row, QString::fromLatin1(shape));
    for (const auto &[rowOf, shape] : cases) {
        const TRow &row = *rowOf;
        SCOPED_TRACE(row.Name);
        SCOPED_TRACE(shape.toStdString());
        BackupAs(row, shape);
        QDir(Path("out")).removeRecursively();
        TRestoreTask t = RestoreTask();
        ASSERT_EQ(t.RsFtp, row.Ftp);
        const qsizetype logFrom = QFileInfo::exists(Path("logs/restore.log")) ? RestoreLog().size() : 0;
        const int restored = Restore(t);
        const bool archivesByFtp = row.Ftp && row.DestMode != 2;
        if (archivesByFtp) {
            // A server holds archives as files: they come back whole, as
            // themselves, never unpacked as single-file copies.
            EXPECT_EQ(restored, 0);
            QDirIterator it(Path("served/bak"), QDir::Files, QDirIterator::Subdirectories);
            int archives = 0, privateArchives = 0;
            while (it.hasNext()) {
                const QString served = it.next();
                const QString rel = served.mid(Path("served/bak/").size());
                EXPECT_EQ(ReadFile(Path("out/" + rel)), ReadFile(served)) << rel.toStdString();
                // Entries keep their modes; an archive holding a private
                // file is private on the server and where it comes back.
                const QStringList entries = rel.endsWith(".zip") ? EntryModes(served) : QStringList();
                bool holdsPrivate = false;
                for (const QString &e : entries) {
                    if (e.endsWith("private.txt 600"))
                        holdsPrivate = true;
                    EXPECT_FALSE(e.contains("private.txt ") && !e.endsWith(" 600")) << e.toStdString();
                    EXPECT_FALSE(e.contains("run.sh ") && !e.endsWith(" 755")) << e.toStdString();
                }
                if (holdsPrivate) {
                    ++privateArchives;
                    EXPECT_EQ(ModeOf(served) & (S_IRWXG | S_IRWXO), 0u) << rel.toStdString();
                }
                EXPECT_EQ(ModeOf(Path("out/" + rel)), ModeOf(served)) << rel.toStdString();
                ++archives;
            }
            EXPECT_GT(archives, 0);
            EXPECT_GT(privateArchives, 0);
            continue;
        }
        EXPECT_EQ(restored, 0);
        for (const QString &rel : SourceFiles(row.Ftp)) {
            const QString out = Restored(row, rel);
            EXPECT_TRUE(QFileInfo::exists(out)) << rel.toStdString();
            EXPECT_EQ(ReadFile(out), ReadFile(Path("src/" + rel))) << rel.toStdString();
            // Where the server keeps no mode or time, this machine kept the
            // ones its copies were meant to have.
            EXPECT_EQ(ModeOf(out), ModeOf(Path("src/" + rel))) << rel.toStdString();
            if (row.Ftp) {
                const std::int64_t source = TimeOf(Path("src/" + rel)), back = TimeOf(out);
                EXPECT_EQ(SecondOf(back), SecondOf(source)) << rel.toStdString();
                EXPECT_LE(back, source) << rel.toStdString();
            }
        }
        EXPECT_FALSE(Exists("out/a.txt.gz")) << "no name stored inside a user's file is used";
        if (!row.Compress && !row.Encrypt && row.DestMode == 2) {
            // Stored as it is: a gzip file holding the file its name stands for might be a copy.
            EXPECT_TRUE(LineNames(RestoreLog(), "report.txt.gz", "Taken as it is stored"));
        }
        // Stored as a copy of its own, the file named like a run's temporary
        // file keeps that shape (locally with the extension of its form too):
        // it is passed over, named and counted. In an archive it comes back.
        const bool tempNamed = row.DestMode == 2 && (!row.Ftp || (!row.Compress && !row.Encrypt));
        const QString passedCount = QStringLiteral("1 temporary file of a backup run passed over");
        if (tempNamed) {
            EXPECT_FALSE(QFileInfo::exists(Restored(row, TempName)));
            EXPECT_TRUE(LineNames(RestoreLog().mid(logFrom), TempName, "Passed over"));
            EXPECT_TRUE(LineNames(RestoreLog().mid(logFrom), "Status: OK", passedCount));
        } else {
            EXPECT_EQ(ReadFile(Restored(row, TempName)), "notes");
        }
        EXPECT_EQ(Verify(), 0);
        const QStringList verifyLog = LogLines(Path("logs/verify.log"));
        for (const char *name : EmptyFiles)
            EXPECT_TRUE(LineNames(verifyLog, "Verified: ", name)) << name << " is verified";
        EXPECT_EQ(LineNames(verifyLog, "Status: OK", passedCount), tempNamed);
        if (row.Ftp) {
            // The age selection takes the times the copies stand for, not
            // those of their uploads: every file is older than a month.
            const QStringList all = verifyLog.filter("Verified: ");
            EXPECT_EQ(Verify(OlderThanDays, 30), 0);
            const QStringList older = LogLines(Path("logs/verify.log"));
            EXPECT_TRUE(LineNames(older, "Selection: ", "older than 30 days"));
            EXPECT_EQ(older.filter("Verified: ").size(), all.size()) << all.join('\n').toStdString();
            EXPECT_FALSE(all.isEmpty());
        }

        if (row.Zip && shape == QLatin1String("nostamp")) {
            // On another machine (no record of the meant times) a zip entry
            // still tells 1965, never its first DOS date.
            ASSERT_TRUE(QDir(Path("ini/FtpTimes")).removeRecursively());
            QDir(Path("out")).removeRecursively();
            TRestoreTask elsewhere = RestoreTask();
            EXPECT_EQ(Restore(elsewhere), 0);
            EXPECT_EQ(SecondOf(TimeOf(Path("out/old.txt"))), Year1965);
        }

        // The damaged copies on the first kind of server.
        if (*row.Cut == 0 || shape != QLatin1String(Shapes[0]))
            continue;
        // One copy cut by a byte.
        const QString copy = row.Ftp                ? Path("served/bak/" + QString(row.Cut))
                             : row.DestMode != 2 ? t.Source // the archive of the root folder
                                                 : Path("dest/" + QString(row.Cut));
        const QByteArray whole = ReadFile(copy);
        QByteArray data = whole;
        ASSERT_GT(data.size(), 100) << copy.toStdString();
        data.chop(1);
        WriteFile(copy, data);
        QDir(Path("out")).removeRecursively();
        TRestoreTask cut = RestoreTask();
        const qsizetype before = RestoreLog().size();
        EXPECT_EQ(Restore(cut), 4);
        EXPECT_TRUE(LineNames(RestoreLog().mid(before), row.Cut, row.Damage)) << "restore names " << row.Cut;
        EXPECT_FALSE(Exists("out/" + QString(row.Cut))) << "a damaged copy is not written out as it is";
        EXPECT_EQ(Verify(), 4);
        EXPECT_TRUE(LineNames(LogLines(Path("logs/verify.log")), row.Cut, *row.Differs ? row.Differs : row.Damage))
            << "verify names " << row.Cut;

        if (!row.Encrypt)
            continue;
        {
            // The copy's start overwritten for a sector, salt and all: the
            // other copies of its folder are encrypted, so it is one too.
            data = whole;
            data.replace(0, 512, QByteArray(512, '\0'));
            WriteFile(copy, data);
            QDir(Path("out")).removeRecursively();
            TRestoreTask sector = RestoreTask();
            const qsizetype from = RestoreLog().size();
            EXPECT_EQ(Restore(sector), 4);
            const QString unlike = QStringLiteral("not encrypted like the other copies");
            EXPECT_TRUE(LineNames(RestoreLog().mid(from), row.Cut, unlike)) << "restore names " << row.Cut;
            EXPECT_FALSE(Exists("out/" + QString(row.Cut))) << "the copy is not written out as it is";
            EXPECT_EQ(Verify(), 4);
            EXPECT_TRUE(LineNames(LogLines(Path("logs/verify.log")), row.Cut, unlike)) << "verify names " << row.Cut;
        }
        if (row.Compress)
            continue;
        // An encrypted copy whose signature is overwritten carries no mark
        // of the run: the password shows it a copy, fixed or asked for.
        data = whole;
        data.replace(0, 4, QByteArray(4, '\0'));
        WriteFile(copy, data);
        const QString overwritten = QStringLiteral("start of the file is overwritten");
        vxtest::TScriptedPrompt prompt;
        prompt.Answer = "secret";
        for (const bool asked : {false, true}) {
            if (asked && row.Ftp)
                break;
            SCOPED_TRACE(asked ? "password asked" : "fixed password");
            QDir(Path("out")).removeRecursively();
            TRestoreTask lost = RestoreTask();
            if (asked) {
                lost.DefPwd.clear();
                SetSecretPrompt(&prompt);
                // A file beside the copies: the folder alone does not tell.
                Write("dest/note.txt", "beside");
            }
            const qsizetype from = RestoreLog().size();
            EXPECT_EQ(Restore(lost), 4);
            SetSecretPrompt(nullptr);
            QFile::remove(Path("dest/note.txt"));
            EXPECT_TRUE(LineNames(RestoreLog().mid(from), row.Cut, overwritten)) << "restore names " << row.Cut;
            EXPECT_TRUE(RestoreLog().mid(from).filter("Taken as it is stored").isEmpty());
            EXPECT_FALSE(Exists("out/" + QString(row.Cut))) << "the copy is not written out as it is";
            EXPECT_FALSE(Exists("out/big.bin"));
            EXPECT_EQ(ReadFile(Path("out/a.txt")), ReadFile(Path("src/a.txt")));
        }
        EXPECT_EQ(prompt.Asked.size(), row.Ftp ? 0 : 1);
        EXPECT_EQ(Verify(), 4);
        EXPECT_TRUE(LineNames(LogLines(Path("logs/verify.log")), row.Cut, overwritten)) << "verify names " << row.Cut;
    }
}

} // namespace
