// Whole backup runs to the loopback FTP server (tests/net/integration/
// ftp_server.py): each task runs once into a local folder and once to the
// server, and the served folder is compared with the local one by outside
// tools; failures of the server while copies are replaced leave a complete
// copy under every name.
#include "core/seams/FolderChoice.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/text/NameBytes.h"
#include "engine/run/RunDestination.h"
#include "net/FtpNames.h"
#include "net/FtpUtils.h"
#include "platform/ShadowCopy.h"
#include "tests/engine/RunTaskFixture.h"
#include "tests/net/support/NetTestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QMap>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

using namespace vxtest;

const QByteArray CryptPassword = "ftp run secret";
constexpr const char *User = "tester";
constexpr const char *Password = "s3cret-pw";

class FtpRun : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        MkDir("served");
        Write("src/big.bin", RandomBytes(300000, 3));
        Write("src/sub/deep/c.txt", "charlie");
        Write("src/Mixed Case.TXT", "mixed");
        MkDir("src/empty");
        SetMTime("src/a.txt", 1600000000);
        SetMTime("src/big.bin", 1600000100);
        Setup.BuFtp = true;
        Setup.FtpPar.Directory = QStringLiteral("/backup");
        Setup.FtpPar.Username = User;
        Setup.FtpPar.Password = Password;
        Setup.FtpPar.ConnAttempts = 1;
        Setup.FtpPar.ConnTimeout = 60000;
        Setup.FtpPar.ResponseTimeOut = 60000;
        Setup.FtpPar.Passive = true;
        Setup.FtpPar.CaseMode = tcNone;
    }

    bool StartServer(const QStringList &Extra = {})
    {
        Server.reset();
        Server = std::make_unique<TTestServer>(
            "ftp_server.py",
            QStringList{"--root", Path("served"), "--user", User, "--password", Password, "--record", Path("record.txt")}
                + Extra);
        if (!Server->Start())
            return false;
        Setup.FtpPar.Host = QStringLiteral("127.0.0.1");
        Setup.FtpPar.Port = Server->Port();
        Dirty = true;
        return true;
    }

    // The served backup emptied and the server's name rule set: the folder
    // where the copies of "src" will stand (the rule lowers the whole path).
    QString FreshServedRoot(TTextChange ServerCase)
    {
        QDir(Path("served/backup")).removeRecursively();
        Setup.FtpPar.CaseMode = ServerCase;
        Dirty = true;
        return Path("served/backup") + (ServerCase == tcLower ? Path("src").toLower() : Path("src"));
    }

    // The same task into the local folder "local".
    int RunLocal()
    {
        Setup.BuFtp = false;
        Setup.BuZiel = Path("local");
        Dirty = true;
        const int code = RunTask();
        Setup.BuFtp = true;
        Dirty = true;
        return code;
    }

    QStringList Received() const
    {
        return QString::fromUtf8(ReadFile(Path("record.txt"))).split('\n', Qt::SkipEmptyParts);
    }
    int Count(const QString &Verb) const
    {
        int n = 0;
        for (const QString &Line : Received())
            n += Line.startsWith(Verb + ' ');
        return n;
    }
    int Tool(const QString &Program, const QStringList &Args)
    {
        const TToolRun run = RunTool(Program, Args);
        Output = run.Output + run.Errors;
        return run.ExitCode;
    }
    // The copy of src/Rel on the server and in the local run.
    QString Served(const QString &Rel) { return Path("served/backup") + Path("src/" + Rel); }
    QString Local(const QString &Rel) { return Path("local") + Path("src/" + Rel); }
    // Every file below Dir, relative, but the time-stamp file.
    static QStringList Files(const QString &Dir)
    {
        QStringList files;
        QDirIterator it(Dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.endsWith(TimestampFileName))
                files << f.mid(Dir.size());
        }
        files.sort();
        return files;
    }
    static qint64 MTime(const QString &File)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
    }

    // The archives of Dir extracted into Out, one folder per archive; false
    // when a tool refuses one. A set of two parts is joined by zip -s 0
    // first; a larger set is read by 7z as it is (zip 3.0's -s 0 loses the
    // data of an entry over more than two volumes, of its own sets too).
    bool ExtractArchives(const QString &Dir, const QString &Out, const QByteArray &Pwd)
    {
        const QString joined = Path("joined.zip");
        for (const QString &Rel : Files(Dir)) {
            if (!Rel.endsWith(".zip"))
                continue;
            QString zip = Dir + Rel;
            if (QFileInfo::exists(zip.chopped(4) + ".z01") && !QFileInfo::exists(zip.chopped(4) + ".z02")) {
                QFile::remove(joined);
                if (Tool("zip", {"-q", "-s", "0", zip, "--out", joined}) != 0)
                    return false;

                zip = joined;
            }
            const QStringList pwd = Pwd.isEmpty() ? QStringList() : QStringList{"-p" + QString::fromLatin1(Pwd)};
            if ((Pwd.isEmpty() ? Tool("unzip", {"-tq", zip}) : Tool("7z", QStringList{"t"} + pwd + QStringList{zip}))
                    != 0
                || Tool("7z", QStringList{"x", "-y", "-o" + Out + Rel} + pwd + QStringList{zip}) != 0)
                return false;
        }
        return true;
    }
    // Upload and aside names of archive parts below Dir.
    static QStringList Leftovers(const QString &Dir)
    {
        return Files(Dir).filter(QRegularExpression("\\.(tmp|~old)$"));
    }
    QStringList TempFiles() { return QDir(Path("temp")).entryList(QDir::Files | QDir::Hidden); }
    // The commands on the copy Remote (absolute on the server) or its
    // upload from its first upload on, in order, without their times and
    // with the run's tag as "<tag>"; the listings among them by their verb.
    QStringList StepsOf(const QString &Remote) const
    {
        QStringList steps;
        static const QRegularExpression verb("^(STOR|APPE|MLST|SIZE|MFMT|MDTM|RNFR|RNTO|DELE) ");
        static const QRegularExpression time("^MFMT [0-9]+ ");
        static const QRegularExpression tag("\\.vx[0-9]+-[0-9a-f]{8}\\.");
        for (QString line : Received()) {
            const bool upload = line.startsWith("STOR ") || line.startsWith("APPE ");
            if (line.contains(Remote) && verb.match(line).hasMatch() && (upload || !steps.isEmpty()))
                steps << line.replace(time, "MFMT ").replace(tag, ".<tag>.");
            else if ((line.startsWith("MLSD") || line.startsWith("LIST")) && !steps.isEmpty())
                steps << line.section(' ', 0, 0);
        }
        return steps;
    }
    void ZipTask(int Method, qint64 VolumeSize)
    {
        Setup.DestMode = Method;
        Setup.ZipNameEdit = QStringLiteral("backup");
        Setup.MaxZipSize = VolumeSize;
        Setup.cbCompress = true;
        Setup.cbVerify = true;
        Dirty = true;
    }

    std::unique_ptr<TTestServer> Server;
    QByteArray Output;
};

// Each single-file form: the served tree is the local run's (the same
// names; plain and zip copies the same bytes), the tools accept every copy,
// and each copy has its source's time to the second.
TEST_F(FtpRun, EveryFormLeavesWhatALocalRunLeaves)
{
    struct TForm
    {
        const char *Name;
        bool Compress, Zip, Encrypt;
    };
    const TForm Forms[] = {
        {"plain", false, false, false}, {"gzip", true, false, false}, {"gzip AES", true, false, true},
        {"encrypted", false, false, true}, {"zip", true, true, false},
    };
    ASSERT_TRUE(StartServer());
    for (const TForm &F : Forms) {
        SCOPED_TRACE(F.Name);
        QDir(Path("served/backup")).removeRecursively();
        QDir(Path("local")).removeRecursively();
        Setup.cbCompress = F.Compress;
        Setup.cbZipCompress = F.Zip;
        Setup.cbEncrypt = F.Encrypt;
        Setup.cbFixPwd = F.Encrypt;
        Setup.CryptPwd = F.Encrypt ? CryptPassword : QByteArray();
        Setup.cbVerify = true;
        ASSERT_EQ(RunLocal(), 0) << Log().join('\n').toStdString();
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        const QStringList local = Files(Path("local"));
        ASSERT_FALSE(local.isEmpty());
        EXPECT_EQ(Files(Path("served/backup")), local);
        EXPECT_TRUE(QFileInfo(Served("empty")).isDir());
        for (const QString &Rel : local) {
            const QString served = Path("served/backup") + Rel;
            const QString source = Path("src") + Rel.mid(Path("src").size());
            const QString bare = source.left(source.lastIndexOf('.'));
            if (!F.Compress && !F.Encrypt) {
                EXPECT_EQ(Tool("cmp", {Path("local") + Rel, served}), 0) << Output.constData();
                EXPECT_EQ(MTime(served), MTime(source)) << Rel.toStdString();
            } else if (F.Zip) {
                EXPECT_EQ(Tool("unzip", {"-tq", served}), 0) << Output.constData();
                EXPECT_EQ(Tool("sh", {"-c", "unzip -p \"$0\" | cmp - \"$1\"", served, bare}), 0) << Output.constData();
                EXPECT_EQ(MTime(served), MTime(bare)) << Rel.toStdString();
            } else if (F.Compress && !F.Encrypt) {
                EXPECT_EQ(Tool("gzip", {"-t", served}), 0) << Output.constData();
                EXPECT_EQ(Tool("sh", {"-c", "gzip -dc \"$0\" | cmp - \"$1\"", served, bare}), 0) << Output.constData();
                EXPECT_EQ(MTime(served), MTime(bare)) << Rel.toStdString();
            } else {
                // Encrypted forms differ in salt only: same size as locally.
                EXPECT_EQ(QFileInfo(served).size(), QFileInfo(Path("local") + Rel).size()) << Rel.toStdString();
                EXPECT_EQ(MTime(served), MTime(bare)) << Rel.toStdString();
            }
        }
    }
}

// A second run finds every copy current and uploads nothing; a changed file
// alone goes up again, and replaces its copy.
TEST_F(FtpRun, ASecondRunUploadsOnlyWhatChanged)
{
    ASSERT_TRUE(StartServer());
    SetMTime("src/sub/b.txt", 1600000000);
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    // Each file stored once: the mode the server gives a new file is
    // learnt from the connection's first upload itself.
    const int stored = Count("STOR");
    EXPECT_EQ(stored, 5);
    // The verbose log names each remote folder the run works in.
    for (const char *Dir : {"src", "src/sub/deep"})
        EXPECT_TRUE(LogHas("Current FTP directory: \"/backup" + Path(Dir) + "\"")) << Log().join('\n').toStdString();
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), stored);
    Write("src/sub/b.txt", "bravo changed");
    SetMTime("src/sub/b.txt", 1700000000);
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), stored + 1);
    EXPECT_EQ(ReadFile(Served("sub/b.txt")), "bravo changed");
    EXPECT_EQ(MTime(Served("sub/b.txt")), 1700000000);
    // Nothing of the replacement stays beside it.
    EXPECT_EQ(QDir(Path("served/backup") + Path("src/sub")).entryList(QDir::Files), QStringList{"b.txt"});
}

// A file written while it goes up: the upload is told as a warning and
// dated back, so the next run sends it again, and the one after does not.
TEST_F(FtpRun, AFileWrittenWhileItGoesUpIsToldAndSentAgain)
{
    // The source is written at the first report of its upload with data
    // on its way: the worker waits for this, so the change comes at the
    // same point of the upload in every run.
    class TChangingSink : public THeadlessProgressSink
    {
    public:
        void UpdatePrompt(TSourceSelection, const QString &, const QString &AFile, qint64) override
        {
            Current = AFile;
        }
        void FileProgress(TFileAction, qint64 Count, bool) override
        {
            if (Count > 0 && Change && Current.endsWith("/big.bin"))
                std::exchange(Change, nullptr)();
        }
        QString Current;
        std::function<void()> Change;
    } sink;
    SetProgressSink(&sink);
    const auto restore = qScopeGuard([this] { SetProgressSink(&Sink); });
    ASSERT_TRUE(StartServer());
    // Just written: a change now stays within the run's tolerance.
    Write("src/big.bin", RandomBytes(300000, 5));
    sink.Change = [this] {
        QFile f(Path("src/big.bin"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(RandomBytes(4096, 6)), 4096);
    };
    // A warning of the run, which leaves the exit state as it is.
    EXPECT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_TRUE(LogHas("File changed while it was read: \"big.bin\"")) << Log().join('\n').toStdString();
    EXPECT_TRUE(LogHas("Status: 1 warning during backup")) << Log().join('\n').toStdString();
    EXPECT_GT(MTime(Path("src/big.bin")) - MTime(Served("big.bin")), 2);
    const int stored = Count("STOR");
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), stored + 1);
    EXPECT_EQ(ReadFile(Served("big.bin")), ReadFile(Path("src/big.bin")));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), stored + 1);
}

// What the server is asked per run, folder and file: one login; a folder
// the run makes below one that is there is made with one MKD and entered,
// not walked down from the top, asked for its path or listed; every file
// goes up once under its temporary name and is renamed once. A second run
// lists each folder with files once and takes times and sizes from the
// listing.
TEST_F(FtpRun, CommandsPerFolderAndFile)
{
    ASSERT_TRUE(StartServer());
    Write("src/sub/deep/d.txt", "delta");
    const QStringList files = {"a.txt", "big.bin", "Mixed Case.TXT", "sub/b.txt", "sub/deep/c.txt", "sub/deep/d.txt"};
    // Commands on the folders below src (sub, sub/deep, empty): src itself
    // is made with the levels above it.
    const QString below = "/backup" + Path("src") + '/';
    const auto inside = [&](const QString &Verb) {
        int n = 0;
        for (const QString &Line : Received())
            n += Line.startsWith(Verb + ' ' + below) && !Line.mid(Verb.size() + 1 + below.size()).contains('.');
        return n;
    };
    constexpr int Folders = 3;
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    for (const QString &f : files)
        EXPECT_EQ(ReadFile(Served(f)), ReadFile(Path("src/" + f))) << f.toStdString();
    EXPECT_EQ(Count("USER"), 1);
    EXPECT_EQ(Count("STOR"), files.size()) << "each stored once, the connection's first too";
    // Each upload's size (the first's with the server's mode) from one
    // listing of its folder after its uploads: none of the empty folder.
    EXPECT_EQ(Count("MLST") + Count("SIZE"), 0);
    // The folders the run made below src: those with files (sub,
    // sub/deep) are listed once, after their uploads.
    EXPECT_EQ(inside("MLSD"), Folders - 1) << Received().join('\n').toStdString();
    EXPECT_EQ(Count("RNFR"), files.size());
    EXPECT_EQ(Count("RNTO"), files.size());
    for (const QString &Line : Received()) {
        if (Line.startsWith("STOR ")) {
            EXPECT_TRUE(Line.endsWith(".tmp")) << Line.toStdString();
        }
    }
    EXPECT_EQ(inside("MKD"), Folders);
    EXPECT_EQ(inside("LIST"), 0);
    // Each: looked for, made, entered; entered again for its files.
    EXPECT_LE(inside("CWD"), 4 * Folders) << Received().join('\n').toStdString();
    EXPECT_LE(Count("PWD"), 3) << Received().join('\n').toStdString();
    EXPECT_EQ(Count("MDTM") + Count("SIZE"), 0);

    QFile::remove(Path("record.txt"));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("USER"), 1);
    EXPECT_EQ(Count("STOR") + Count("RNFR") + Count("MKD"), 0);
    // src, sub, sub/deep: empty holds no file to compare.
    EXPECT_EQ(Count("MLSD"), 3) << Received().join('\n').toStdString();
    EXPECT_EQ(Count("MDTM") + Count("SIZE"), 0);
    EXPECT_LE(inside("CWD"), 2 * Folders) << Received().join('\n').toStdString();
}

// Small files go up in the run's own thread: a cancel that comes while the
// server holds the first of them ends the run with that file, which stands
// complete under its name or not at all, and nothing else goes up.
TEST_F(FtpRun, ACancelWhileTheServerHoldsAnUploadEndsTheRun)
{
    ASSERT_TRUE(QFile::remove(Path("src/big.bin")));
    ASSERT_TRUE(StartServer({"--stor-delay", "5"}));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Count("STOR") > 0)
            Sink.RunControl().Cancel();
    });
    poll.start(10);
    EXPECT_EQ(RunTask(), 5) << Log().join('\n').toStdString();
    poll.stop();
    Sink.RunControl().Reset();
    EXPECT_TRUE(LogHas("Canceled by user")) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), 1);
    QStringList stored;
    for (const QString &f : Files(Path("served")))
        if (!f.endsWith(".tmp"))
            stored << f;
    EXPECT_LE(stored.size(), 1) << stored.join(' ').toStdString();
    EXPECT_EQ(Count("RNFR"), stored.size());
    for (const QString &f : stored)
        EXPECT_EQ(ReadFile(Path("served") + f), ReadFile(f.mid(QStringLiteral("/backup").size()))) << f.toStdString();
}

// A server that stops answering uploads after the first file, its time-out
// met by the client's read or by the run's copy time-out: each file keeps
// its retries, but the run does not try all twenty, it ends with an error
// (exit 4) naming the server once two transfers in a row timed out.
TEST_F(FtpRun, AServerThatStopsAnsweringUploadsEndsTheRun)
{
    const struct
    {
        const char *Name;
        int ResponseMs;
        int CopyTimeoutSecs;
        int MaxHeld; // uploads of the files that timed out
    } Rows[] = {
        {"read time-out", 1500, 0, TExtFtp::StalledTransfers * (TExtFtp::MaxReconnects + 1)},
        // The client is left to the worker and a new one goes on counting
        // (a private file's first upload on it would be an empty one).
        {"copy time-out", 10000, 2, 1 + TExtFtp::MaxReconnects + 1},
    };
    QDir(Path("src")).removeRecursively();
    for (int i = 0; i < 20; ++i)
        Write(QStringLiteral("src/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), RandomBytes(100 + i, unsigned(i)));
    for (const auto &row : Rows) {
        SCOPED_TRACE(row.Name);
        QDir(Path("served")).removeRecursively();
        MkDir("served");
        QFile::remove(Path("record.txt"));
        // The first copy goes up; every later upload is held.
        ASSERT_TRUE(StartServer({"--hold", "STOR", "--hold-name", ".txt", "--hold-skip", "1", "--hold-every", "--held",
                                 Path("held")}));
        Setup.FtpPar.ResponseTimeOut = row.ResponseMs;
        Setup.CopyTimeout = row.CopyTimeoutSecs;
        Setup.TimeOutMax = 20;
        Dirty = true;
        // An error of the run, not a cancel.
        EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();
        const QString server = QStringLiteral("The FTP server 127.0.0.1:%1 stopped answering").arg(Server->Port());
        EXPECT_TRUE(LogHas("*** " + server)) << Log().join('\n').toStdString();
        EXPECT_TRUE(LogHas("Status: " + server)) << Log().join('\n').toStdString();
        // The first file stands whole on the server; nothing else does.
        const QStringList stored = Files(Path("served"));
        ASSERT_EQ(stored.size(), 1) << stored.join(' ').toStdString();
        EXPECT_EQ(ReadFile(Path("served") + stored.first()),
                  ReadFile(stored.first().mid(QStringLiteral("/backup").size())));
        // Two files were tried after it, each with its retries.
        const QString first = QFileInfo(stored.first()).fileName();
        QSet<QString> tried;
        int held = 0;
        for (const QString &line : Received()) {
            if (!line.startsWith("STOR ") || line.contains('/' + first + '.'))
                continue;
            ++held;
            tried.insert(line);
        }
        EXPECT_EQ(tried.size(), TExtFtp::StalledTransfers) << Received().join('\n').toStdString();
        EXPECT_LE(held, row.MaxHeld) << Received().join('\n').toStdString();
        Server.reset();
    }
}

// Servers that break every upload of one file, refuse every rename,
// refuse a rename onto a present name, or keep less of an upload than was
// sent and confirm it: each name keeps the complete old copy
// or holds the complete new one, and a failed replace is an error of the run.
TEST_F(FtpRun, AFailedReplaceKeepsACompleteCopy)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    struct TCase
    {
        const char *Name;
        QStringList Server;
        bool Replaced;   // the new copy is in place
        bool UploadKept; // under its upload name
    };
    const TCase Cases[] = {
        {"broken uploads",
         {"--drop", "STOR", "--drop-count", "-1", "--drop-after", "1000", "--drop-name", "big.bin"},
         false,
         false},
        {"renames refused", {"--refuse", "RNFR,RNTO"}, false, true},
        {"no rename onto a present name", {"--rnto-no-replace"}, true, false},
        // The server keeps a third of the upload and confirms it all.
        {"upload kept short", {"--short-stor", "100000"}, false, false},
        {"upload kept short, LIST only", {"--short-stor", "100000", "--shape", "list"}, false, false},
    };
    unsigned seed = 10;
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QByteArray before = ReadFile(Served("big.bin"));
        const QByteArray next = RandomBytes(300000, seed++);
        Write("src/big.bin", next);
        SetMTime("src/big.bin", 1600001000 + 100 * seed);
        ASSERT_TRUE(StartServer(C.Server));
        QFile::remove(Path("logs/run.log"));
        const int code = RunTask();
        if (C.Replaced) {
            EXPECT_EQ(code, 0) << Log().join('\n').toStdString();
            EXPECT_EQ(ReadFile(Served("big.bin")), next);
        } else {
            EXPECT_EQ(code, 4) << Log().join('\n').toStdString();
            EXPECT_EQ(ReadFile(Served("big.bin")), before);
            EXPECT_TRUE(LogHas("*** ") && LogHas("big.bin")) << Log().join('\n').toStdString();
        }
        // No failed upload is left beside the copies; a whole one refused
        // its name waits for the next run.
        const QStringList uploads =
            QDir(Path("served/backup") + Path("src")).entryList({"big.bin.*"}, QDir::Files | QDir::Hidden);
        EXPECT_EQ(uploads.size(), C.UploadKept ? 1 : 0) << uploads.join(' ').toStdString();
        // The other files are all there, complete.
        EXPECT_EQ(ReadFile(Served("a.txt")), "alpha");
        EXPECT_EQ(ReadFile(Served("sub/b.txt")), "bravo bravo");
    }
    // A sound server again: the leftovers of the failures go, the new copy
    // comes.
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Served("big.bin")), ReadFile(Path("src/big.bin")));
    QStringList left = QDir(Path("served/backup") + Path("src")).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"Mixed Case.TXT", "a.txt", "big.bin"})) << left.join(' ').toStdString();
}

// An upload takes its name only once its size on the server is the size
// sent, told by the listing of its folder after its uploads, or asked for
// by itself (MLST, SIZE where the server lists with LIST only) where that
// listing leaves it out or gives it no size, and where the folder listed
// more files than such a listing is worth. A short upload never takes the
// name: it is removed once, by its name, and the old copy stays.
TEST_F(FtpRun, AnUploadsSizeIsToldBeforeItTakesItsName)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QString remote = "/backup" + Path("src/big.bin");
    const QString upload = remote + ".<tag>.tmp";
    const QString folder = Path("served/backup") + Path("src");
    constexpr int ManyListed = 4097; // more files than a listing after the uploads is worth
    struct TCase
    {
        const char *Name;
        QStringList Server;
        int Padding; // other files in the folder
        QStringList Steps;
    };
    const QStringList omitted{"--listing-omits", ".tmp"};
    const QStringList list{"--shape", "list"};
    const QStringList shortStor{"--short-stor", "100000"};
    const QStringList renamed{"MFMT " + upload, "RNFR " + upload, "RNTO " + remote};
    const TCase Cases[] = {
        {"listed after the uploads", {}, 0, QStringList{"STOR " + upload, "MLSD"} + renamed},
        {"left out of the listing", omitted, 0, QStringList{"STOR " + upload, "MLSD", "MLST " + upload} + renamed},
        {"listed without its size",
         {"--listing-unsized", ".tmp"},
         0,
         QStringList{"STOR " + upload, "MLSD", "MLST " + upload} + renamed},
        {"left out of a LIST", omitted + list, 0, QStringList{"STOR " + upload, "LIST", "SIZE " + upload} + renamed},
        {"in a folder of many files", {}, ManyListed, QStringList{"STOR " + upload, "MLST " + upload} + renamed},
        {"left out of the listing, kept short",
         omitted + shortStor,
         0,
         {"STOR " + upload, "MLSD", "MLST " + upload, "DELE " + upload}},
        {"left out of a LIST, kept short",
         omitted + list + shortStor,
         0,
         {"STOR " + upload, "LIST", "SIZE " + upload, "DELE " + upload}},
        {"in a folder of many files, kept short",
         shortStor,
         ManyListed,
         {"STOR " + upload, "MLST " + upload, "DELE " + upload}},
    };
    unsigned seed = 40;
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const QString &f : QDir(folder).entryList({"pad-*"}, QDir::Files))
            QFile::remove(folder + '/' + f);
        for (int i = 0; i < C.Padding; ++i)
            Write("served/backup" + Path("src") + QStringLiteral("/pad-%1").arg(i, 4, 10, QLatin1Char('0')), "p");
        const QByteArray before = ReadFile(Served("big.bin"));
        const QByteArray next = RandomBytes(300000, ++seed);
        Write("src/big.bin", next);
        SetMTime("src/big.bin", 1600003000 + 100 * seed);
        ASSERT_TRUE(StartServer(C.Server));
        QFile::remove(Path("record.txt"));
        const bool whole = C.Steps.last().startsWith("RNTO");
        EXPECT_EQ(RunTask(), whole ? 0 : 4) << Log().join('\n').toStdString();
        EXPECT_EQ(ReadFile(Served("big.bin")), whole ? next : before);
        if (whole) {
            EXPECT_EQ(MTime(Served("big.bin")), 1600003000 + 100 * seed);
        } else {
            EXPECT_TRUE(LogHas("does not fit the data sent (100000 / 300000)")) << Log().join('\n').toStdString();
        }
        EXPECT_EQ(QDir(folder).entryList({"big.bin*"}, QDir::Files | QDir::Hidden), QStringList{"big.bin"});
        QStringList steps = StepsOf(remote);
        // A SIZE refused in the listing's ASCII type is asked again in
        // binary: one question.
        steps.erase(std::unique(steps.begin(), steps.end(),
                                [](const QString &A, const QString &B) { return A == B && A.startsWith("SIZE "); }),
                    steps.end());
        EXPECT_EQ(steps, C.Steps) << steps.join('\n').toStdString();
    }
    for (const QString &f : QDir(folder).entryList({"pad-*"}, QDir::Files))
        QFile::remove(folder + '/' + f);
}

// A replaced copy gets its time while it still has its upload name, so no
// copy ever stands under its name with the time of its upload, and takes
// the name straight from the old copy where the server renames onto a
// present name: the name never lacks a whole copy. A server that stamps
// only the final name has the time meant for the upload recorded first.
// A server that keeps a present name is told by its first refusal: the old
// copy steps aside until the new one has the name.
TEST_F(FtpRun, AReplacedCopyHasItsTimeBeforeItTakesItsName)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QString remote = "/backup" + Path("src/big.bin");
    const QString upload = remote + ".<tag>.tmp";
    const QString aside = remote + ".<tag>.~old";
    struct TCase
    {
        const char *Name;
        QStringList Server;
        QStringList Steps;
    };
    // Each case on a new connection, its one upload stored once: the
    // listing of its folder after the upload tells its size (it takes the
    // name only whole), the mode the server gives a new file and, where the
    // server would not stamp it, its time.
    const TCase Cases[] = {
        {"stamped as an upload",
         {},
         {"STOR " + upload, "MLSD", "MFMT " + upload, "RNFR " + upload, "RNTO " + remote}},
        {"stamped under its name only",
         {"--refuse", "MFMT", "--refuse-name", ".tmp"},
         {"STOR " + upload, "MLSD", "MFMT " + upload, "RNFR " + upload, "RNTO " + remote, "MFMT " + remote}},
        {"no rename onto a present name",
         {"--rnto-no-replace"},
         {"STOR " + upload, "MLSD", "MFMT " + upload, "RNFR " + upload, "RNTO " + remote, "RNFR " + remote,
          "RNTO " + aside, "RNFR " + upload, "RNTO " + remote, "DELE " + aside}},
    };
    unsigned seed = 20;
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Write("src/big.bin", RandomBytes(300000, ++seed));
        SetMTime("src/big.bin", 1600002000 + 100 * seed);
        ASSERT_TRUE(StartServer(C.Server));
        QFile::remove(Path("record.txt"));
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        EXPECT_EQ(ReadFile(Served("big.bin")), ReadFile(Path("src/big.bin")));
        EXPECT_EQ(MTime(Served("big.bin")), 1600002000 + 100 * seed);
        // The steps that change big.bin; the listings after its upload.
        const QStringList steps = StepsOf(remote);
        EXPECT_EQ(steps, C.Steps) << steps.join('\n').toStdString();
    }
}

// Each copy takes its source's mode on the server (as a local copy does)
// before it takes its name, and a private one before its data arrives (an
// empty upload takes the mode, the data follows); a copy whose mode is the
// one the server gives a new file asks for none. A server that keeps no
// modes is asked once, one line tells it, and the run goes on.
TEST_F(FtpRun, CopiesTakeTheirModesBeforeTheirNames)
{
    const mode_t oldUmask = ::umask(S_IWGRP | S_IWOTH);
    const auto restoreUmask = qScopeGuard([oldUmask] { ::umask(oldUmask); });
    constexpr mode_t Private = S_IRUSR | S_IWUSR;
    constexpr mode_t Script = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    Write("src/private.txt", "secret");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/private.txt")).constData(), Private), 0);
    Write("src/run.sh", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/run.sh")).constData(), Script), 0);
    const auto modeOf = [](const QString &File) {
        struct stat st {};
        return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? mode_t(st.st_mode & ALLPERMS) : mode_t(-1);
    };
    struct TCase
    {
        const char *Name;
        QStringList Server;
        bool KeepsModes;
    };
    const TCase Cases[] = {
        {"MLSD", {}, true},
        {"LIST only", {"--no-mlst"}, true},
        {"SITE CHMOD unknown", {"--no-site-chmod"}, false},
        {"SITE CHMOD refused (550)", {"--refuse", "SITE"}, false},
    };
    const auto uploadModes = [this] {
        return int(Received().filter(QRegularExpression("^SITE CHMOD .*\\.tmp$")).size());
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        QDir(Path("served/backup")).removeRecursively();
        ASSERT_TRUE(StartServer(C.Server));
        QFile::remove(Path("record.txt"));
        QFile::remove(Path("logs/run.log"));
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        EXPECT_EQ(ReadFile(Served("private.txt")), "secret");
        const QStringList told = Log().filter("SITE CHMOD");
        if (!C.KeepsModes) {
            EXPECT_EQ(Count("SITE"), 1) << "asked once: " << Received().join('\n').toStdString();
            EXPECT_EQ(told.size(), 1) << Log().join('\n').toStdString();
            continue;
        }
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        // private.txt and run.sh: every other file has the server's mode
        // (folders take theirs at the end of each folder).
        EXPECT_EQ(uploadModes(), 2) << Received().join('\n').toStdString();
        EXPECT_EQ(modeOf(Served("private.txt")), Private);
        EXPECT_EQ(modeOf(Served("run.sh")), Script);
        EXPECT_EQ(modeOf(Served("a.txt")), modeOf(Path("src/a.txt")) & ~mode_t(S_IWGRP | S_IWOTH));
        // The steps of private.txt, in order: its mode and time before its name.
        const QString remote = "/backup" + Path("src/private.txt");
        static const QRegularExpression time("^MFMT [0-9]+ ");
        static const QRegularExpression tag("\\.vx[0-9]+-[0-9a-f]{8}\\.");
        QStringList steps;
        for (QString line : Received())
            if (line.contains(remote) && QRegularExpression("^(STOR|APPE|SITE|MFMT|RNFR|RNTO) ").match(line).hasMatch())
                steps << line.replace(time, "MFMT ").replace(tag, ".<tag>.");
        const QString upload = remote + ".<tag>.tmp";
        EXPECT_EQ(steps, (QStringList{"STOR " + upload, "SITE CHMOD 600 " + upload, "APPE " + upload,
                                      "MFMT " + upload, "RNFR " + upload, "RNTO " + remote}))
            << steps.join('\n').toStdString();
    }

    // A server that takes no data after the mode (APPE refused): the data
    // replaces the empty file and the mode is set again after it; one line
    // of the run tells that a private file is readable while its data
    // arrives there.
    QDir(Path("served/backup")).removeRecursively();
    ASSERT_TRUE(StartServer({"--refuse", "APPE"}));
    QFile::remove(Path("logs/run.log"));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Served("private.txt")), "secret");
    EXPECT_EQ(modeOf(Served("private.txt")), Private);
    EXPECT_EQ(modeOf(Served("run.sh")), Script);
    EXPECT_EQ(Log().filter("APPE").size(), 1) << Log().join('\n').toStdString();

    // A SITE CHMOD the server never answers (the connection is given up):
    // the mode is asked for again before the copy takes its name.
    QDir(Path("served/backup")).removeRecursively();
    Setup.FtpPar.ResponseTimeOut = 10000;
    ASSERT_TRUE(StartServer({"--hold", "SITE", "--held", Path("held.txt"), "--hold-name", "private.txt"}));
    QFile::remove(Path("record.txt"));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_TRUE(Exists("held.txt"));
    EXPECT_EQ(uploadModes(), 3) << Received().join('\n').toStdString();
    EXPECT_EQ(modeOf(Served("private.txt")), Private);
    EXPECT_EQ(modeOf(Served("run.sh")), Script);
}

// A server without MLSD lists a copy's minute, or only its day: the run
// asks for the second (MDTM) of each copy it compares, and a copy that is up
// to date stays; a change of the same size the same day still goes up.
TEST_F(FtpRun, CopiesListedWithoutTheirSecondAreComparedToTheSecond)
{
    ASSERT_TRUE(StartServer({"--shape", "list"}));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const int files = Count("STOR");
    ASSERT_GT(files, 0);
    EXPECT_EQ(Count("MDTM"), 0) << "nothing to compare yet";
    QFile::remove(Path("record.txt"));
    QFile::remove(Path("logs/run.log"));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), 0) << Received().join('\n').toStdString();
    EXPECT_GT(Count("MDTM"), 0);
    EXPECT_LE(Count("MDTM"), files) << Received().join('\n').toStdString();

    QByteArray changed = ReadFile(Path("src/a.txt"));
    changed[0] = changed[0] == 'x' ? 'y' : 'x';
    Write("src/a.txt", changed);
    SetMTime("src/a.txt", 1600000000 + 60);
    QFile::remove(Path("record.txt"));
    QFile::remove(Path("logs/run.log"));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), 1) << "stored once, as the first upload of the connection too\n"
                                << Received().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Served("a.txt")), changed);
}

// A plain copy listed with another size than its source is a change, even
// within the time tolerance; a packed copy's size tells nothing.
TEST_F(FtpRun, APlainCopyOfAnotherSizeIsUploadedWithinTheTimeTolerance)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const int stored = Count("STOR");
    Write("src/a.txt", "alpha, longer");
    SetMTime("src/a.txt", 1600000001);
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), stored + 1) << "stored once, as the first upload of the connection too";
    EXPECT_EQ(ReadFile(Served("a.txt")), "alpha, longer");
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Count("STOR"), stored + 1) << "the same size again is current";
}

// What killed runs left on the server: the next run removes the uploads of
// processes of this machine that are gone, gives an aside copy its name
// back where none has it and uploads again a copy it found beside one (its
// time may be its upload's). A running process's names, another machine's
// and a stored file of such a name stay.
TEST_F(FtpRun, LeftoversOfKilledRunsGoWithTheNextRun)
{
    ASSERT_TRUE(StartServer());
    Write("src/d.txt", "delta");
    Write("src/e.txt.vx4194305-" + FtpMachineMark() + ".tmp", "a source file of that name");
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QString gone = QStringLiteral(".vx4194305-") + FtpMachineMark(); // beyond the largest process id
    const QString live = QStringLiteral(".vx1-") + FtpMachineMark(); // process 1 runs
    const QString other = QStringLiteral(".vx4194305-12345678");
    // a.txt: killed between its renames; sub/b.txt: before its aside copy
    // went, its copy holding the upload's time.
    ASSERT_TRUE(QFile::rename(Served("a.txt"), Served("a.txt") + gone + ".~old"));
    Write("src/sub/b.txt", "bravo, changed");
    SetMTime("src/sub/b.txt", 1600000500);
    WriteFile(Served("sub/b.txt") + gone + ".~old", "bravo bravo");
    WriteFile(Served("sub/b.txt"), "bravo, upload!"); // the size of the change
    const timespec uploaded[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Served("sub/b.txt")).constData(), uploaded, 0), 0);
    const QStringList leftovers{Served("big.bin") + gone + ".tmp", Served("sub/deep/c.txt") + gone + "-2.tmp"};
    const QStringList kept{Served("d.txt") + live + ".tmp", Served("d.txt") + other + ".~old"};
    for (const QString &f : leftovers + kept)
        WriteFile(f, "left");
    QFile::remove(Path("record.txt"));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Served("a.txt")), "alpha");
    EXPECT_EQ(MTime(Served("a.txt")), 1600000000);
    EXPECT_EQ(ReadFile(Served("sub/b.txt")), "bravo, changed");
    EXPECT_EQ(MTime(Served("sub/b.txt")), 1600000500);
    for (const QString &f : leftovers)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Served("sub/b.txt") + gone + ".~old"));
    for (const QString &f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_EQ(ReadFile(Served("e.txt" + gone + ".tmp")), "a source file of that name");
    // Only b.txt went up again, once (its upload tells the mode the server
    // gives a new file).
    EXPECT_EQ(Count("STOR"), 1) << Received().join('\n').toStdString();
}

// The zip methods: the served folder holds the archives a local run writes,
// under the same names and in the same folders; the tools accept them (a
// split set once joined) and they extract to what the local archives hold.
// A second run replaces them the same way and leaves nothing beside them.
TEST_F(FtpRun, ZipMethodsLeaveWhatALocalRunLeaves)
{
    struct TMethod
    {
        const char *Name;
        int Method;
        qint64 VolumeSize;
        bool Encrypt;
    };
    const TMethod Methods[] = {
        {"one archive, AES, split", DestModeZipAll, 64 * 1024, true},
        {"archive per source folder", DestModeZipByRootDir, 0, false},
        {"archives per drive and folder", DestModeZipByDriveAndSubdir, 0, false},
        {"archives per folder, split in two", DestModeZipBySubdir, 256 * 1024, false},
    };
    // Folders and entries of names with blanks and bytes that are no UTF-8.
    Write("src/with blank/w b.txt", "blank");
    WriteFile(BytesToName(NameToBytes(Path("src/with blank/")) + QByteArray("latin\xE9.txt")), "latin");
    ASSERT_TRUE(StartServer());
    for (const TMethod &M : Methods) {
        SCOPED_TRACE(M.Name);
        for (const char *Dir : {"served/backup", "local", "out"})
            QDir(Path(Dir)).removeRecursively();
        ZipTask(M.Method, M.VolumeSize);
        Setup.cbEncrypt = Setup.cbFixPwd = M.Encrypt;
        Setup.CryptPwd = M.Encrypt ? CryptPassword : QByteArray();
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(RunLocal(), 0) << Log().join('\n').toStdString();
            ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
            const QStringList local = Files(Path("local"));
            ASSERT_FALSE(local.filter(".zip").isEmpty());
            EXPECT_EQ(Files(Path("served/backup")), local);
            if (M.VolumeSize > 0) {
                EXPECT_FALSE(local.filter(".z01").isEmpty()) << "split into volumes";
            }
            QDir(Path("out")).removeRecursively();
            const QByteArray pwd = M.Encrypt ? CryptPassword : QByteArray();
            ASSERT_TRUE(ExtractArchives(Path("served/backup"), Path("out/served"), pwd)) << Output.constData();
            ASSERT_TRUE(ExtractArchives(Path("local"), Path("out/local"), pwd)) << Output.constData();
            EXPECT_EQ(Tool("diff", {"-r", Path("out/local"), Path("out/served")}), 0) << Output.constData();
            EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
        }
        if (M.Method == DestModeZipAll) {
            EXPECT_EQ(Tool("diff", {"-r", Path("src"), Path("out/served/backup.zip") + Path("src")}), 0)
                << Output.constData();
        }
    }
}

// A split archive whose second part cannot be uploaded: the previous set
// stays as it was (and passes the tools), nothing of the failed upload
// remains, the run ends with exit code 4 and the designed line. A later,
// smaller set leaves no volume of the larger one.
TEST_F(FtpRun, AFailedPartKeepsThePreviousSplitSet)
{
    ZipTask(DestModeZipAll, 64 * 1024);
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QString served = Path("served/backup/backup.zip");
    ASSERT_TRUE(QFileInfo::exists(Path("served/backup/backup.z03")));
    const auto before = Snapshot(Path("served/backup"));

    Write("src/sub/new.txt", RandomBytes(50000, 9));
    ASSERT_TRUE(StartServer({"--drop", "STOR", "--drop-count", "-1", "--drop-after", "1000", "--drop-name", "z02"}));
    QFile::remove(Path("logs/run.log"));
    EXPECT_EQ(RunTask(), 4);
    EXPECT_TRUE(LogHas("*** Error writing to FTP server: backup.zip (")) << Log().join('\n').toStdString();
    EXPECT_EQ(Snapshot(Path("served/backup")), before);
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
    EXPECT_EQ(Tool("7z", {"t", served}), 0) << Output.constData();

    Setup.MaxZipSize = 256 * 1024;
    Dirty = true;
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"backup.z01", "backup.zip"}));
    ASSERT_EQ(Tool("zip", {"-q", "-s", "0", served, "--out", Path("joined.zip")}), 0) << Output.constData();
    EXPECT_EQ(Tool("unzip", {"-tq", Path("joined.zip")}), 0) << Output.constData();
}

// A server that refuses renames onto present names, one that refuses every
// rename, and one that refuses the renames of the last part only (after the
// volumes took their names): the set in place is always complete.
TEST_F(FtpRun, ArchivePartsReplaceTheOldSetWhateverTheRenamesDo)
{
    ZipTask(DestModeZipAll, 64 * 1024);
    ASSERT_TRUE(StartServer({"--rnto-no-replace"}));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    Write("src/sub/new.txt", "new");
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_TRUE(Leftovers(Path("served/backup")).isEmpty());
    EXPECT_EQ(Tool("7z", {"t", Path("served/backup/backup.zip")}), 0) << Output.constData();
    EXPECT_EQ(Tool("7z", {"l", Path("served/backup/backup.zip")}), 0);
    EXPECT_TRUE(Output.contains("new.txt"));

    const auto before = Snapshot(Path("served/backup"));
    Write("src/sub/newer.txt", "newer");
    for (const QStringList &Refused : {QStringList{"--refuse", "RNTO"},
                                       QStringList{"--refuse", "RNTO", "--refuse-name", "backup.zip"}}) {
        SCOPED_TRACE(Refused.join(' ').toStdString());
        QFile::remove(Path("record.txt"));
        ASSERT_TRUE(StartServer(Refused));
        EXPECT_EQ(RunTask(), 4);
        EXPECT_EQ(Snapshot(Path("served/backup")), before);
    }
    // The volumes had taken their names and were put back.
    EXPECT_FALSE(Received().filter(QRegularExpression("^RNTO .*/backup\\.z01\\.tmp$")).isEmpty())
        << Received().join('\n').toStdString();
}

// Deleting sources waits for the upload: a failed upload deletes nothing,
// an uploaded archive lets the sources go.
TEST_F(FtpRun, SourcesGoOnlyOnceTheirArchiveIsOnTheServer)
{
    // Deleted sources go to a trash of the test's own.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    MkDir("xdg");
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path("xdg")));
    ZipTask(DestModeZipByRootDir, 0);
    Setup.cbSourceDelete = true;
    ASSERT_TRUE(StartServer({"--refuse", "STOR"}));
    EXPECT_EQ(RunTask(), 4);
    EXPECT_EQ(ReadFile(Path("src/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Path("src/sub/b.txt")), "bravo bravo");
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("src/a.txt")));
    ASSERT_EQ(Tool("unzip", {"-p", Path("served/backup/src.zip"), "a.txt"}), 0);
    EXPECT_EQ(Output, "alpha");
}

// A folder whose name no FTP command can carry: its archive is an error of
// the run, every other folder's archive goes up.
TEST_F(FtpRun, AFolderNameWithALineBreakIsAnErrorOfItsArchive)
{
    Write("src/line\nbreak/x.txt", "newline");
    ZipTask(DestModeZipBySubdir, 0);
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(RunTask(), 4);
    EXPECT_FALSE(QFileInfo::exists(Served("line\nbreak/backup.zip")));
    for (const char *Dir : {"", "sub/", "sub/deep/"})
        EXPECT_EQ(Tool("unzip", {"-tq", Served(QString(Dir) + "backup.zip")}), 0) << Dir << Output.constData();
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
}

// An archive of the run that cannot be uploaded is kept where the user
// chooses when the run may ask; a folder that cannot take it is told and
// the choice comes again; without anybody to ask it is deleted.
TEST_F(FtpRun, TheUnsentArchiveIsSavedWhereTheUserChooses)
{
    struct TYes : THeadlessMessageHandler
    {
        TModalResult ShowMsgDialog(QPoint, const QString &Text, int, TMsgDialogType, TMsgDlgBtn,
                                   TDefaultMonitor) override
        {
            Asked << Text;
            return mrYes;
        }
        QStringList Asked;
    } yes;
    // Gives the folders in turn, then gives up.
    struct TChooser : TFolderChooser
    {
        bool ChooseFolder(const QString &, const QString &, QString &Dir) override
        {
            if (Folders.isEmpty())
                return false;
            Dir = Folders.takeFirst();
            return true;
        }
        QStringList Folders;
    } chooser;
    chooser.Folders = {Path("missing/"), Path("saved/")};
    MkDir("saved");
    ZipTask(DestModeZipAll, 64 * 1024);
    ASSERT_TRUE(StartServer({"--refuse", "STOR"}));
    SetMessageHandler(&yes);
    SetFolderChooser(&chooser);
    IaMode = iaPrompt;
    int code = RunTask();
    EXPECT_EQ(code, 4);
    EXPECT_EQ(yes.Asked.filter("Save temporary zip archive?").size(), 1);
    EXPECT_EQ(yes.Asked.filter("Error writing to \"" + Path("missing/backup.zip") + "\"").size(), 1)
        << yes.Asked.join('\n').toStdString();
    EXPECT_TRUE(chooser.Folders.isEmpty());
    EXPECT_TRUE(LogHas("Temporary zip archive saved as \"" + Path("saved/backup.zip") + "\" (")) << Log().join('\n').toStdString();
    EXPECT_EQ(Tool("7z", {"t", Path("saved/backup.zip")}), 0) << Output.constData();
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();

    // The user gives up after a folder that cannot take it.
    chooser.Folders = {Path("missing/")};
    code = RunTask();
    SetMessageHandler(nullptr);
    SetFolderChooser(nullptr);
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();

    IaMode = iaQuiet;
    EXPECT_EQ(RunTask(), 4);
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
}

// Names with blanks and bytes that are no UTF-8 go up as they are; a name
// with a line break cannot be sent and is an error of that file alone.
TEST_F(FtpRun, OddNamesGoUpOrAreErrorsOfTheirOwn)
{
    ASSERT_TRUE(StartServer());
    Write("src/with blank.txt", "blank");
    WriteFile(BytesToName(NameToBytes(Path("src/")) + QByteArray("latin\xE9.txt")), "latin");
    Write("src/line\nbreak.txt", "newline");
    EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Served("with blank.txt")), "blank");
    EXPECT_EQ(ReadFile(BytesToName(NameToBytes(Served("")) + QByteArray("latin\xE9.txt"))), "latin");
    EXPECT_FALSE(QFileInfo::exists(Served("line\nbreak.txt")));
    EXPECT_EQ(ReadFile(Served("a.txt")), "alpha");
}

// A copy whose name the server cannot keep (a 253-byte name and ".gz"):
// the line names the user's file, not only the short name it went up under.
TEST_F(FtpRun, AnUploadThatCannotTakeItsNameNamesTheUsersFile)
{
    ASSERT_TRUE(StartServer());
    const QString name = QString(250, 'n') + ".tx";
    QDir(Path("src")).removeRecursively();
    Write("src/sub/" + name, "too long with .gz");
    Write("src/short.txt", "short");
    Setup.cbCompress = true;
    Dirty = true;
    EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(Served("short.txt.gz")));
    const QStringList lines = Log().filter("Could not rename temporary file");
    ASSERT_EQ(lines.size(), 1) << Log().join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("\"sub/" + name + "\" (uploaded as \"")) << lines[0].toStdString();
}

// A time stamp the server does not take for some names (501, "cannot
// decode") is a warning of those files only: whatever the order of the
// folder, every other copy keeps its source's time.
TEST_F(FtpRun, AStampRefusedForOneNameLeavesTheOtherFilesStamped)
{
    const QString odd = QStringLiteral("\u00e4");
    ASSERT_TRUE(StartServer({"--refuse", "MFMT", "--refuse-name", odd, "--refuse-reply", "501 Can't decode path."}));
    QDir(Path("src")).removeRecursively();
    QStringList plain;
    for (int i = 0; i < 3; ++i)
        Write("src/" + odd + QString::number(i) + ".txt", "odd");
    for (int i = 0; i < 8; ++i) {
        plain << QStringLiteral("p%1.txt").arg(i);
        Write("src/" + plain.last(), "plain");
    }
    QDirIterator it(Path("src"), QDir::Files);
    while (it.hasNext())
        SetMTime(it.next().mid(Path("").size()), 1600000000);
    RunTask();
    EXPECT_EQ(Log().filter("Timestamp could not be set").size(), 3) << Log().join('\n').toStdString();
    for (const QString &name : plain)
        EXPECT_EQ(MTime(Served(name)), 1600000000) << name.toStdString();
}

// The time-stamp file holds the run's start; links to folders are stored as
// description files named after the whole link name.
TEST_F(FtpRun, TimeStampFileAndLinkDescriptions)
{
    ASSERT_TRUE(StartServer());
    MkDir("target");
    ASSERT_TRUE(QFile::link(Path("target"), Path("src/my.dir")));
    ASSERT_TRUE(QFile::link(Path("target"), Path("src/my.doc")));
    Setup.WriteTsFile = true;
    Setup.UseJunctions = false;
    Setup.IgnoreJunctions = false;
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QByteArray stamp = ReadFile(Path("served/backup/") + TimestampFileName);
    ASSERT_EQ(stamp.size(), 8);
    quint64 bits = 0;
    std::memcpy(&bits, stamp.constData(), 8);
    const TDateTime start = std::bit_cast<TDateTime>(qFromLittleEndian(bits));
    EXPECT_NEAR(start, Now(), 1.0 / 24);
    for (const char *Link : {"my.dir", "my.doc"}) {
        const QString info = Served(QString(Link) + ".vxlink");
        EXPECT_EQ(ReadFile(info), MakeJunctionInfo(Path("target"), 2)) << Link;
    }
}

// A file replaced five times with three numbered security copies: the
// copies hold the three versions before the current one, newest first, and
// no fourth is left; also on a server that refuses a rename onto a present
// name and on one that drops the connection at the first rename of a run.
TEST_F(FtpRun, SecurityCopiesHoldThePreviousVersionsInOrder)
{
    struct TCase
    {
        const char *Name;
        TSecDirMode Mode;
        QStringList Server;
        QString Folder; // where the copies are, below the file's folder
    };
    const TCase Cases[] = {
        {"beside the file", sdNone, {}, ""},
        {"no rename onto a present name", sdNone, {"--rnto-no-replace"}, ""},
        {"in a subfolder, connection dropped at a rename", sdSubDir, {"--close-on", "RNTO"}, "~bak/"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        QDir(Path("served/backup")).removeRecursively();
        Setup.KeepBakCB = true;
        Setup.BakSec.DirMode = C.Mode;
        Setup.BakSec.DirPrefix = QStringLiteral("~bak");
        Setup.BakSec.FileSuffix = QStringLiteral("#");
        Setup.BakSec.MaxHist = 3;
        Dirty = true;
        QList<QByteArray> versions;
        for (int i = 0; i < 6; ++i) {
            versions << "version " + QByteArray::number(i);
            Write("src/a.txt", versions.last());
            SetMTime("src/a.txt", 1600000000 + 1000 * i);
            ASSERT_TRUE(StartServer(C.Server));
            ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        }
        EXPECT_EQ(ReadFile(Served("a.txt")), versions[5]);
        QStringList copies;
        for (int n = 1; n <= 3; ++n) {
            const QString copy = C.Folder + "a." + QString::number(n) + ".txt";
            copies << copy;
            EXPECT_EQ(ReadFile(Served(copy)), versions[5 - n]) << copy.toStdString();
        }
        // Nothing else is left of the replacements.
        QStringList expected = QStringList{"Mixed Case.TXT", "a.txt", "big.bin", "sub/b.txt", "sub/deep/c.txt"} + copies;
        expected.sort();
        QStringList found;
        for (const QString &F : Files(Path("served/backup") + Path("src")))
            found << F.mid(1);
        EXPECT_EQ(found, expected) << found.join(' ').toStdString();
    }
}

// The run's archive, split into volumes, with three numbered security
// copies: after five runs the archive and its copies hold the last four
// versions, newest first, each set whole, under the names a local run
// gives them; also in a subfolder on a server that refuses renames onto
// present names.
TEST_F(FtpRun, TheRunArchiveKeepsSecurityCopiesAsALocalRunDoes)
{
    struct TCase
    {
        const char *Name;
        TSecDirMode Mode;
        QStringList Server;
        QString Folder; // where the copies are, beside the archive
    };
    const TCase Cases[] = {
        {"beside the archive", sdNone, {}, ""},
        {"in a subfolder, no rename onto a present name", sdSubDir, {"--rnto-no-replace"}, "~bak/"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const char *Dir : {"served/backup", "local"})
            QDir(Path(Dir)).removeRecursively();
        ZipTask(DestModeZipAll, 64 * 1024);
        Setup.KeepBakCB = true;
        Setup.BakSec.DirMode = C.Mode;
        Setup.BakSec.DirPrefix = QStringLiteral("~bak");
        Setup.BakSec.FileSuffix = QStringLiteral("#");
        Setup.BakSec.MaxHist = 3;
        QList<QByteArray> versions;
        for (int i = 0; i < 5; ++i) {
            versions << "version " + QByteArray::number(i);
            Write("src/a.txt", versions.last());
            ASSERT_TRUE(StartServer(C.Server));
            ASSERT_EQ(RunLocal(), 0) << Log().join('\n').toStdString();
            ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        }
        const QStringList served = Files(Path("served/backup"));
        EXPECT_EQ(served, Files(Path("local")));
        EXPECT_TRUE(served.contains("/" + C.Folder + "backup.01.z01")) << served.join(' ').toStdString();
        EXPECT_FALSE(served.contains("/" + C.Folder + "backup.04.zip")) << served.join(' ').toStdString();
        EXPECT_TRUE(Leftovers(Path("served/backup")).isEmpty());
        for (int n = 0; n <= 3; ++n) {
            const QString zip = Path("served/backup/")
                                + (n == 0 ? QString("backup.zip") : C.Folder + QString("backup.0%1.zip").arg(n));
            const QString out = Path("out/%1").arg(n);
            QDir(out).removeRecursively();
            ASSERT_EQ(Tool("7z", {"x", "-y", "-o" + out, zip}), 0) << zip.toStdString() << Output.constData();
            EXPECT_EQ(ReadFile(out + Path("src/a.txt")), versions[4 - n]) << n;
            EXPECT_EQ(ReadFile(out + Path("src/big.bin")), ReadFile(Path("src/big.bin"))) << n;
        }
    }
}

// A server that refuses to give the old set its copy's name: the new
// archive is in place, the old set stays whole under its aside names, the
// run ends with exit code 4.
TEST_F(FtpRun, AnArchiveCopyThatCannotBeNamedKeepsTheOldSet)
{
    ZipTask(DestModeZipAll, 64 * 1024);
    Setup.KeepBakCB = true;
    Setup.BakSec.DirMode = sdNone;
    Setup.BakSec.FileSuffix = QStringLiteral("#");
    Setup.BakSec.MaxHist = 3;
    Write("src/a.txt", "first");
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    Write("src/a.txt", "second");
    ASSERT_TRUE(StartServer({"--refuse", "RNTO", "--refuse-name", "backup.01.zip"}));
    EXPECT_EQ(RunTask(), 4);
    EXPECT_TRUE(LogHas("Error renaming File: \"backup.zip.~old\" to \"backup.01.zip\"")) << Log().join('\n').toStdString();
    const auto extractsTo = [&](const QString &Zip, const QByteArray &A) {
        QDir(Path("out")).removeRecursively();
        return Tool("7z", {"x", "-y", "-o" + Path("out"), Path("served/backup/" + Zip)}) == 0
               && ReadFile(Path("out") + Path("src/a.txt")) == A;
    };
    EXPECT_TRUE(extractsTo("backup.zip", "second")) << Output.constData();
    QStringList aside = Leftovers(Path("served/backup"));
    EXPECT_FALSE(aside.isEmpty());
    for (const QString &Part : aside)
        EXPECT_TRUE(Part.endsWith(".~old")) << Part.toStdString();
    // The old set under its aside names is whole.
    MkDir("old");
    for (const QString &Part : aside)
        ASSERT_TRUE(QFile::copy(Path("served/backup") + Part, Path("old") + Part.chopped(5)));
    EXPECT_EQ(Tool("7z", {"t", Path("old/backup.zip")}), 0) << Output.constData();
}

// The served tree of src: every file and folder with its bytes.
QMap<QString, QByteArray> ServedTree(const QString &Root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(Root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        tree.insert(f.mid(Root.size()), QFileInfo(f).isDir() ? QByteArray("<dir>") : ReadFile(f));
    }
    return tree;
}

// Synchronisation on the server in each mode, with remote names in lower
// case by the server's rule or by the task's: exactly the entries whose
// source is gone leave; the run's own files, link descriptions and the copy
// of every present source (mixed case, blanks, bytes that are no UTF-8)
// stay.
TEST_F(FtpRun, SynchronisationRemovesExactlyTheStaleEntries)
{
    struct TCase
    {
        const char *Name;
        int Mode;
        TTextChange ServerCase;
        TTextChange TaskCase;
    };
    const TCase Cases[] = {
        {"all files, server lower case", SyncModeAll, tcLower, tcNone},
        {"selected, retain other", SyncModeSelectedRetain, tcLower, tcNone},
        {"selected, delete other", SyncModeSelectedDelete, tcLower, tcNone},
        {"all files, task lower case", SyncModeAll, tcNone, tcLower},
        {"selected, delete other, task lower case", SyncModeSelectedDelete, tcNone, tcLower},
    };
    Write("src/Sub Dir/Deep Name.TXT", "deep");
    const QByteArray latin = "Latin\xC9.TXT";
    WriteFile(BytesToName(NameToBytes(Path("src/")) + latin), "latin");
    ASSERT_TRUE(StartServer());
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString root = FreshServedRoot(C.ServerCase);
        Setup.FnMode = C.TaskCase;
        Setup.SyncMode = SyncModeOff;
        Dirty = true;
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        ASSERT_EQ(ReadFile(root + "/mixed case.txt"), "mixed");
        ASSERT_EQ(ReadFile(root + "/sub dir/deep name.txt"), "deep");
        const QMap<QString, QByteArray> backedUp = ServedTree(root);
        // What must stay besides: the run's own files and link descriptions.
        for (const char *Kept : {"/$TimeStamp.vxu", "/VssBackupDoc.xml", "/gone.vxlink", "/sub/other.vxlink"})
            WriteFile(root + Kept, "kept");
        // What has no source: files, a folder tree, odd names.
        for (const char *Stale : {"/old copy.txt", "/sub/Gone.TXT", "/gone dir/x.txt", "/gone dir/inner/y.txt",
                                  "/sub dir/deep name.txt.gz"})
            WriteFile(root + Stale, "stale");
        WriteFile(BytesToName(NameToBytes(root) + "/gone\xE8.txt"), "stale");
        // The upload of a run still working (process 1 runs) stays; a gone
        // process's goes.
        WriteFile(root + "/a.txt.vx1-" + FtpMachineMark() + ".tmp", "kept");
        WriteFile(root + "/a.txt.vx4194305-" + FtpMachineMark() + ".~old", "stale");
        const QMap<QString, QByteArray> kept = [&] {
            QMap<QString, QByteArray> t = ServedTree(root);
            for (const QString &F : t.keys()) {
                if (t.value(F) == "stale" || F.startsWith("/gone dir"))
                    t.remove(F);
            }
            return t;
        }();
        Setup.SyncMode = C.Mode;
        Dirty = true;
        QFile::remove(Path("logs/run.log"));
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        EXPECT_EQ(ServedTree(root), kept) << Log().join('\n').toStdString();
        for (const QString &F : backedUp.keys())
            EXPECT_EQ(ServedTree(root).value(F), backedUp.value(F)) << F.toStdString();
    }
}

// A listed name longer than any local name cannot be judged against the
// source: the synchronisation keeps it and says so, one line per name.
TEST_F(FtpRun, ListedNamesTooLongForALocalNameAreNamedBySynchronisation)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QString root = Path("served/backup") + Path("src");
    const QString longA = QString(300, 'a'), longB = QString(256, 'b');
    WriteFile(Path("listing.txt"), ("type=file;size=5;modify=20200101000000; " + longA.toUtf8()
                                    + "\r\ntype=file;size=5;modify=20200101000000; " + longB.toUtf8()
                                    + "\r\ntype=file;size=5;modify=20200101000000; stale.txt\r\n"));
    ASSERT_TRUE(StartServer({"--mlsd-file", Path("listing.txt"), "--canned-dir", "/backup" + Path("src")}));
    Setup.SyncMode = SyncModeAll;
    Dirty = true;
    QFile::remove(Path("logs/run.log"));
    RunTask();
    const QStringList log = Log();
    for (const QString &name : {longA, longB})
        EXPECT_EQ(log.filter(name).filter("Invalid name").size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + "/a.txt"));
}

// A source folder that is not there (renamed away) leaves the server as it
// is; so does a server that refuses or drops the deletes and renames of a
// synchronisation: what is not stale is all there.
TEST_F(FtpRun, SynchronisationWithoutItsSourceOrServerChangesNothingElse)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QString root = Path("served/backup") + Path("src");
    WriteFile(root + "/stale.txt", "stale");
    WriteFile(root + "/stale dir/x.txt", "stale");
    const QMap<QString, QByteArray> before = ServedTree(root);
    Setup.SyncMode = SyncModeAll;
    Dirty = true;

    ASSERT_TRUE(QDir().rename(Path("src"), Path("src-away")));
    EXPECT_EQ(RunTask(), 3) << Log().join('\n').toStdString();
    EXPECT_EQ(ServedTree(root), before);
    ASSERT_TRUE(QDir().rename(Path("src-away"), Path("src")));

    struct TCase
    {
        const char *Name;
        QStringList Server;
    };
    const TCase Cases[] = {
        {"deletes refused", {"--refuse", "DELE,RMD"}},
        {"connection dropped at a delete", {"--close-on", "DELE,RMD"}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(StartServer(C.Server));
        QFile::remove(Path("logs/run.log"));
        RunTask();
        const QMap<QString, QByteArray> after = ServedTree(root);
        for (const QString &F : before.keys()) {
            if (before.value(F) != "stale" && !F.startsWith("/stale dir")) {
                EXPECT_EQ(after.value(F), before.value(F)) << F.toStdString();
            }
        }
    }
}

// A server that answers an over-long command with two replies, and
// refuses to delete one file: the synchronisation deletes exactly what the
// server confirmed, and its log says that file by file and in its count.
TEST_F(FtpRun, SynchronisationAfterTwoRepliesToOneCommandLogsWhatWasDeleted)
{
    // Names in order: the over-long command comes first, then a delete that
    // is done, one that is refused, one that is done.
    const QString over = "b" + QString(240, 'x') + ".txt";
    ASSERT_TRUE(StartServer({"--line-limit", "200", "--sorted", "--refuse", "DELE", "--refuse-name", "d_kept"}));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QString root = Path("served/backup") + Path("src");
    ASSERT_LT(root.size() - Path("served").size() + 16, 200) << "the other commands must fit the line limit";
    for (const QString &Stale : {over, QString("c_gone.txt"), QString("d_kept.txt"), QString("e_gone.txt")})
        WriteFile(root + "/" + Stale, "stale");
    Setup.SyncMode = SyncModeAll;
    Dirty = true;
    QFile::remove(Path("logs/run.log"));
    RunTask();

    const QString log = Log().join('\n');
    struct TCase
    {
        QString Name;
        bool Gone;
    };
    const TCase Cases[] = {{over, false}, {"c_gone.txt", true}, {"d_kept.txt", false}, {"e_gone.txt", true}};
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name.left(20).toStdString());
        EXPECT_EQ(!QFileInfo::exists(root + "/" + C.Name), C.Gone);
        EXPECT_EQ(log.contains("File was deleted: \"" + C.Name + "\""), C.Gone) << log.toStdString();
        EXPECT_EQ(log.contains("Error deleting file: \"" + C.Name + "\""), !C.Gone) << log.toStdString();
    }
    EXPECT_TRUE(log.contains("2 files deleted")) << log.toStdString();
    // The copies of the sources stay.
    EXPECT_EQ(ReadFile(root + "/a.txt"), "alpha");
}

// A server that answers an over-long upload command twice, in the middle
// of the run's uploads: every later command is judged by its own reply,
// so every other file goes up whole and without an error.
TEST_F(FtpRun, UploadsAfterTwoRepliesToOneCommandAreJudgedByTheirOwn)
{
    // The subfolder's files go first, its parent's after them.
    const QString over = "b" + QString(240, 'x') + ".txt";
    Write("src/sub/deep/" + over, "over");
    Write("src/sub/deep/d.txt", "delta");
    ASSERT_TRUE(StartServer({"--line-limit", "200"}));
    const QString root = Path("served/backup") + Path("src");
    ASSERT_LT(root.size() - Path("served").size() + 40, 200) << "the other commands must fit the line limit";
    EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();

    const QString log = Log().join('\n');
    // The one error is the over-long name's, with the server's reply.
    EXPECT_TRUE(log.contains("Reported error: 500 Command too long.")) << log.toStdString();
    EXPECT_EQ(int(Log().filter("*** ").size()), 1) << log.toStdString();
    EXPECT_TRUE(Received().contains("TOO-LONG")) << Received().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/sub/deep/" + over));
    for (const QString rel : {"a.txt", "big.bin", "Mixed Case.TXT", "sub/deep/c.txt", "sub/deep/d.txt"}) {
        SCOPED_TRACE(rel.toStdString());
        EXPECT_EQ(ReadFile(root + "/" + rel), ReadFile(Path("src/" + rel)));
        EXPECT_TRUE(log.contains("Copied: \"" + rel + '"')) << log.toStdString();
    }
    // Nothing is left of the uploads.
    EXPECT_EQ(Leftovers(Path("served")), QStringList());
}

// Synchronisation copies instead of deletes: every stale file and folder
// stays on the server under another name, and the next synchronisation
// leaves those copies alone.
TEST_F(FtpRun, SynchronisationCopiesKeepWhatTheyReplace)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QString root = Path("served/backup") + Path("src");
    const QStringList stale = {"/old copy.txt", "/sub/gone.txt", "/gone dir/x.txt"};
    for (const QString &F : stale)
        WriteFile(root + F, "stale " + F.toUtf8());
    const QMap<QString, QByteArray> before = ServedTree(root);
    Setup.SyncMode = SyncModeAll;
    Setup.KeepSyncCB = true;
    Setup.SyncSec.DirMode = sdNone;
    Setup.SyncSec.DirPrefix = QStringLiteral("~");
    Setup.SyncSec.FileSuffix = QStringLiteral("sync");
    Dirty = true;
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    const QMap<QString, QByteArray> after = ServedTree(root);
    // Every file's bytes are there still; the stale ones under new names.
    QList<QByteArray> contents = after.values(), expected = before.values();
    std::sort(contents.begin(), contents.end());
    std::sort(expected.begin(), expected.end());
    contents.removeAll("<dir>");
    expected.removeAll("<dir>");
    EXPECT_EQ(contents, expected) << Log().join('\n').toStdString();
    for (const QString &F : stale)
        EXPECT_FALSE(after.contains(F)) << F.toStdString();
    for (const QString &F : before.keys()) {
        if (!before.value(F).startsWith("stale") && !F.startsWith("/gone dir")) {
            EXPECT_EQ(after.value(F), before.value(F)) << F.toStdString();
        }
    }
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(ServedTree(root), after);
}

// A source file whose name only looks like a numbered security copy of
// another ("report.2.txt" beside no "report.txt"): synchronisation keeps
// its copy, and the copies of a replaced file; the server ends as the
// local destination does, a stale file and its copy gone from both.
TEST_F(FtpRun, SynchronisationKeepsAFileThatOnlyLooksLikeASecurityCopy)
{
    Write("src/report.2.txt", "own file");
    Setup.KeepBakCB = true;
    Setup.BakSec.DirMode = sdNone;
    Setup.BakSec.FileSuffix = QStringLiteral("#");
    Setup.BakSec.MaxHist = 3;
    Setup.SyncMode = SyncModeAll;
    Dirty = true;
    ASSERT_TRUE(StartServer());
    for (int i = 0; i < 3; ++i) {
        Write("src/a.txt", "version " + QByteArray::number(i));
        SetMTime("src/a.txt", 1600000000 + 1000 * i);
        ASSERT_EQ(RunLocal(), 0) << Log().join('\n').toStdString();
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    }
    const QString served = Path("served/backup") + Path("src");
    const QString local = Path("local") + Path("src");
    for (const QString &Root : {served, local}) {
        WriteFile(Root + "/gone.txt", "stale");
        WriteFile(Root + "/gone.1.txt", "stale copy");
    }
    ASSERT_EQ(RunLocal(), 0) << Log().join('\n').toStdString();
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(served + "/report.2.txt"), "own file");
    EXPECT_EQ(ReadFile(served + "/a.1.txt"), "version 1");
    EXPECT_EQ(ReadFile(served + "/a.2.txt"), "version 0");
    EXPECT_FALSE(QFileInfo::exists(served + "/gone.txt"));
    EXPECT_EQ(Files(Path("served/backup")), Files(Path("local")));
}

// A run from a snapshot leaves the snapshot's document in its remote
// folder; the next run's replaces it.
TEST_F(FtpRun, ShadowCopyDocumentInTheRemoteFolder)
{
    auto backend = std::make_shared<TRecordingShadowCopyBackend>();
    // The snapshot is the volume itself: the files are read where they are.
    backend->DeviceName = ExcludeTrailingDelimiter(AddTrailingDelimiter(GetVolumeMountPoint(Path("src"))));
    SetShadowCopyBackend(backend);
    Setup.UseVss = true;
    Dirty = true;
    ASSERT_TRUE(StartServer());
    const QString doc = Path("served/backup/VssBackupDoc.xml");
    for (const char *Document : {"<First/>", "<Second/>"}) {
        backend->Document = QString::fromLatin1(Document);
        EXPECT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(ReadFile(doc).constData()),
                                     ReadFile(doc).size() / 2),
                  QString::fromLatin1(Document));
    }
    EXPECT_EQ(ReadFile(Served("a.txt")), "alpha");
    EXPECT_EQ(QDir(Path("served/backup")).entryList({"VssBackupDoc*"}, QDir::Files), QStringList{"VssBackupDoc.xml"});
    SetShadowCopyBackend(nullptr);
}

// A run without a server: exit code 2, the reason in the log.
TEST_F(FtpRun, FailuresBeforeTheFilesEndWithExitCodeTwo)
{
    Setup.FtpPar.Host = QStringLiteral("127.0.0.1");
    Setup.FtpPar.Port = 1;
    EXPECT_EQ(RunTask(), 2);
    EXPECT_TRUE(LogHas("*** Connection to FTP server failed (")) << Log().join('\n').toStdString();
}

// The HOST command the task asks for is left out: the task log says so and
// why, and the run goes on.
TEST_F(FtpRun, TheHostCommandLeftOutIsToldInTheTaskLog)
{
    ASSERT_TRUE(StartServer());
    Setup.FtpPar.UseHost = true;
    EXPECT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_TRUE(LogHas("=> HOST is not sent: it must come before the login, which the FTP library sends by itself"))
        << Log().join('\n').toStdString();
}

// A differential run empties the remote folder of its source folder once a
// day before it writes: what was there goes, the time-stamp file tells the
// next run of the day to add to it.
TEST_F(FtpRun, ADifferentialRunEmptiesTheRemoteFolderOncePerDay)
{
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    WriteFile(Served("stale.txt"), "stale");
    WriteFile(Served("sub/deep/stale.txt"), "stale");
    ASSERT_EQ(RunTask(BackupModeDiff), 0) << Log().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Served("stale.txt")));
    EXPECT_FALSE(QFileInfo::exists(Served("sub/deep/stale.txt")));
    EXPECT_TRUE(QFileInfo(Served("empty")).isDir());
    EXPECT_EQ(ReadFile(Served("sub/deep/c.txt")), "charlie");
    EXPECT_EQ(ReadFile(Path("served/backup/") + TimestampFileName).size(), 8);
    EXPECT_TRUE(LogHas("Contents of directory was deleted: ")) << Log().join('\n').toStdString();
    WriteFile(Served("later.txt"), "later");
    ASSERT_EQ(RunTask(BackupModeDiff), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Served("later.txt")), "later");
}

// A folder of the command line below the task's folder; an absolute one is
// refused and the task's folder used.
TEST_F(FtpRun, CommandLineFolders)
{
    ASSERT_TRUE(StartServer());
    PrepareTask = [](TBuTask &Task) { Task.BuDir = QStringLiteral("/elsewhere"); };
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_TRUE(LogHas("*** Invalid FTP destination directory: /elsewhere"));
    EXPECT_EQ(ReadFile(Served("a.txt")), "alpha");
    PrepareTask = [](TBuTask &Task) { Task.BuDir = QStringLiteral("daily"); };
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("served/backup/daily") + Path("src/a.txt")), "alpha");
}

// Entries that meet under one remote name by the task's name rules or the
// server's (folders "Same/" and "same/", a file "A" and a folder "a/"): the
// first keeps it as in a local run, the others are errors naming both, and
// synchronisation deletes nothing the runs made, run after run.
TEST_F(FtpRun, EntriesMeetingUnderOneRemoteNameAreErrors)
{
    struct TCase
    {
        const char *Name;
        TTextChange ServerCase;
        TTextChange TaskCase;
    };
    const TCase Cases[] = {
        {"task lower case", tcNone, tcLower},
        {"server lower case", tcLower, tcNone},
    };
    QDir(Path("src")).removeRecursively();
    Write("src/Same/a.txt", "upper");
    Write("src/same/a.txt", "lower");
    Write("src/same/only.txt", "only in the second");
    Write("src/Same/deep/c.txt", "upper deep");
    Write("src/same/deep/c.txt", "lower deep");
    Write("src/Both", "the file");
    Write("src/both/x.txt", "in the folder");
    Write("src/keep.txt", "keep");
    ASSERT_TRUE(StartServer());
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString root = FreshServedRoot(C.ServerCase);
        Setup.FnMode = C.TaskCase;
        Setup.SyncMode = SyncModeAll;
        Dirty = true;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            QFile::remove(Path("logs/run.log"));
            EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();
            EXPECT_EQ(ReadFile(root + "/same/a.txt"), "upper");
            EXPECT_EQ(ReadFile(root + "/same/deep/c.txt"), "upper deep");
            EXPECT_FALSE(QFileInfo::exists(root + "/same/only.txt"));
            EXPECT_EQ(ReadFile(root + "/both/x.txt"), "in the folder");
            EXPECT_EQ(ReadFile(root + "/keep.txt"), "keep");
            const QStringList errors = Log().filter("has the same destination name");
            ASSERT_EQ(errors.size(), 2) << Log().join('\n').toStdString();
            EXPECT_EQ(errors.filter("\"same/\" has the same destination name \"same/\" as \"Same/\"").size(), 1)
                << errors.join('\n').toStdString();
            EXPECT_EQ(errors.filter("\"Both\" has the same destination name \"both\" as \"both/\"").size(), 1)
                << errors.join('\n').toStdString();
            EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
            EXPECT_TRUE(run == 0 || Log().filter("Copied:").isEmpty()) << Log().join('\n').toStdString();
        }
    }
}

// Files of one folder that meet only as the server names them (its case
// rule, its escapes): the first by name keeps the remote copy, the other
// is an error naming both, and synchronisation deletes neither's copy.
TEST_F(FtpRun, FilesMeetingUnderOneRemoteNameAreErrors)
{
    struct TCase
    {
        const char *Name;
        TTextChange ServerCase;
        const char *Escaped;
        QMap<QString, QByteArray> Remote; // remote name -> content
        QString Error;
    };
    const TCase Cases[] = {
        {"server lower case", tcLower, "",
         {{"note.txt", "upper"}, {"a:b.txt", "colon"}, {"a%003ab.txt", "escaped"}},
         R"("note.txt" has the same destination name "note.txt" as "Note.txt")"},
        {"server escapes", tcNone, ":",
         {{"Note.txt", "upper"}, {"note.txt", "lower"}, {"a%003Ab.txt", "escaped"}},
         R"("a:b.txt" has the same destination name "a%003Ab.txt" as "a%003Ab.txt")"},
    };
    QDir(Path("src")).removeRecursively();
    Write("src/note.txt", "lower");
    Write("src/Note.txt", "upper");
    Write("src/a:b.txt", "colon");
    Write("src/a%003Ab.txt", "escaped");
    Write("src/keep.txt", "keep");
    ASSERT_TRUE(StartServer());
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString root = FreshServedRoot(C.ServerCase);
        Setup.FtpPar.InvalidChars = QString::fromLatin1(C.Escaped);
        Setup.SyncMode = SyncModeAll;
        Dirty = true;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            QFile::remove(Path("logs/run.log"));
            EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();
            QMap<QString, QByteArray> remote;
            for (const QString &name : QDir(root).entryList(QDir::Files))
                if (name != TimestampFileName)
                    remote.insert(name, ReadFile(root + '/' + name));
            QMap<QString, QByteArray> expected = C.Remote;
            expected.insert("keep.txt", "keep");
            EXPECT_EQ(remote, expected);
            const QStringList errors = Log().filter("has the same destination name");
            ASSERT_EQ(errors.size(), 1) << Log().join('\n').toStdString();
            EXPECT_TRUE(errors.first().contains("*** Not copied: " + C.Error)) << errors.first().toStdString();
            EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
            EXPECT_TRUE(run == 0 || Log().filter("Copied:").isEmpty()) << Log().join('\n').toStdString();
        }
    }
    Setup.FtpPar.InvalidChars.clear();
}

// A new copy removes its file's other stored forms, never another file's
// copy that one of them meets on the server: "a:b.txt" is stored as
// "a%003Ab.txt.gz", and its zip form "a:b.txt.zip" is, as the server names
// it, the plain copy of "a%003Ab.txt.zip".
TEST_F(FtpRun, ReplacedFormsSpareCopiesTheyMeetOnTheServer)
{
    QDir(Path("src")).removeRecursively();
    Write("src/a:b.txt", "first");
    SetMTime("src/a:b.txt", 1600000000);
    Write("src/a%003Ab.txt.zip", "not a zip");
    ASSERT_TRUE(StartServer());
    Setup.FtpPar.InvalidChars = QStringLiteral(":");
    Setup.cbCompress = true;
    Setup.AktNoComp = QStringList{QStringLiteral("zip")};
    Dirty = true;
    const QString root = Path("served/backup") + Path("src");
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    ASSERT_EQ(ReadFile(root + "/a%003Ab.txt.zip"), "not a zip");
    ASSERT_TRUE(QFileInfo::exists(root + "/a%003Ab.txt.gz"));
    Write("src/a:b.txt", "second");
    QFile::remove(Path("logs/run.log"));
    ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Log().filter("Copied:").size(), 1) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(root + "/a%003Ab.txt.zip"), "not a zip") << Log().join('\n').toStdString();
    Setup.FtpPar.InvalidChars.clear();
}

// Source folders whose copies meet on a server that lowers names: two
// source folders of one remote folder, and with one folder for all, their
// files below subfolders that merge there. The first in task order keeps
// its copies; the other is an error naming both, run after run.
TEST_F(FtpRun, SourceFoldersMeetingOnTheServerAreErrors)
{
    Write("one/Docs/a.txt", "upper");
    Write("one/docs/a.txt", "lower");
    Write("one/docs/only.txt", "only in the second");
    Write("two/a/Sub/f.txt", "first");
    Write("two/b/sub/f.txt", "second");
    Write("two/b/sub/y.txt", "y");
    struct TCase
    {
        const char *Name;
        int Method;
        const char *First, *Second;
    };
    const TCase Cases[] = {
        {"full path", DestModeFullPath, "one/Docs", "one/docs"},
        {"one folder", DestModeOneDir, "two/a", "two/b"},
    };
    ASSERT_TRUE(StartServer());
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        QDir(Path("served/backup")).removeRecursively();
        SetSource(Path(C.First));
        Setup.DirList.resize(1);
        AddSource(Path(C.Second));
        Setup.DestMode = C.Method;
        Setup.FtpPar.CaseMode = tcLower;
        Setup.SyncMode = C.Method == DestModeOneDir ? SyncModeOff : SyncModeAll;
        Dirty = true;
        const QString root = Path("served/backup") + (C.Method == DestModeOneDir ? QString() : Path("one/docs").toLower());
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            QFile::remove(Path("logs/run.log"));
            EXPECT_EQ(RunTask(), 4) << Log().join('\n').toStdString();
            if (C.Method == DestModeOneDir) {
                EXPECT_EQ(ReadFile(root + "/sub/f.txt"), "first");
                EXPECT_EQ(ReadFile(root + "/sub/y.txt"), "y");
            } else {
                EXPECT_EQ(ReadFile(root + "/a.txt"), "upper");
                EXPECT_FALSE(QFileInfo::exists(root + "/only.txt"));
            }
            const QStringList errors = Log().filter("has the same destination name");
            ASSERT_EQ(errors.size(), 1) << Log().join('\n').toStdString();
            EXPECT_TRUE(errors.front().contains(Path(C.Second)) && errors.front().contains(Path(C.First)))
                << errors.front().toStdString();
            EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
            EXPECT_TRUE(run == 0 || Log().filter("Copied:").isEmpty()) << Log().join('\n').toStdString();
        }
    }
}

} // namespace

// A server that cannot keep a name's bytes gives it back with U+FFFD:
// synchronisation must take that name for the source's copy (never delete
// the copy the run has just made), and delete it once the source is gone.
TEST_F(FtpRun, NamesTheServerCouldNotKeepAreKeptWithTheirSource)
{
    QDir(Path("src")).removeRecursively();
    Write("src/keep.txt", "keep");
    // Written by its bytes: a QFile would store the name as UTF-8.
    const QByteArray latin = NameToBytes(Path("src/")) + QByteArray("CAF\xE9.TXT");
    {
        std::ofstream out(latin.toStdString(), std::ios::binary);
        out << "latin";
    }
    ASSERT_TRUE(StartServer());
    // The server's own rule, lower case, as FTP tasks have it by default.
    Setup.FtpPar.CaseMode = tcLower;
    Setup.cbCompress = true;
    Setup.cbZipCompress = true;
    Setup.SyncMode = SyncModeAll;
    Dirty = true;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QFile::remove(Path("logs/run.log"));
        EXPECT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        EXPECT_TRUE(Log().filter("was deleted").isEmpty()) << Log().join('\n').toStdString();
        QStringList kept;
        QDirIterator it(Path("served/backup"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            kept << it.next();
        EXPECT_EQ(kept.size(), 2) << kept.join('\n').toStdString();
        EXPECT_EQ(kept.filter(QChar(QChar::ReplacementCharacter)).size(), 1) << kept.join('\n').toStdString();
    }
    // Its source gone, the copy goes.
    ASSERT_EQ(::unlink(latin.constData()), 0);
    QFile::remove(Path("logs/run.log"));
    EXPECT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    EXPECT_EQ(Log().filter("was deleted").size(), 1) << Log().join('\n').toStdString();
    QDirIterator it(Path("served/backup"), QDir::Files, QDirIterator::Subdirectories);
    QStringList left;
    while (it.hasNext())
        left << it.next();
    EXPECT_EQ(left.filter(QChar(QChar::ReplacementCharacter)), QStringList()) << left.join('\n').toStdString();
}
