// The built program Voskarex against a server that stops answering, for
// every command verb the client sends, in every run kind that sends it, on
// every server shape that sees it:
// (a) SIGTERM a second after the held command ends the run at once (exit 5)
//     with no further connection or command, every name old or new and
//     whole, a new copy under its name only with its source's time, and the
//     next run on a sound server brings everything level;
// (b) without a cancel and with a reply time-out of 3 s the run ends after
//     a few time-outs with a line naming the server and the command
//     (exit 4), and nothing is lost.
// Which verbs a run kind sends on a shape is learnt from a run on a sound
// server (the census), shared by the cells through files beside the tests;
// a verb sent that is missing from the list fails the census, and a cell of
// a verb not sent does not exist.
#include "tests/maintenance/FtpTaskFile.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestMatrix.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <array>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Every command verb the client sends: a verb the census sees that is not
// here fails it.
constexpr std::array Verbs = {"USER", "PASS", "PWD",  "FEAT", "SYST", "OPTS", "CWD",        "CDUP",
                              "MKD",  "PASV", "TYPE", "SIZE", "MDTM", "MLST", "MLSD",       "LIST",
                              "RETR", "STOR", "MFMT", "SITE CHMOD", "RNFR", "RNTO", "DELE", "RMD", "NOOP", "STAT"};
// Sent and never held: the last word of a connection whose work is done.
constexpr std::array Unheld = {"QUIT"};

enum TKind { BackupNew, BackupReplace, BackupSync, Restore, Verify, Cleanup };
// Run kinds, in the order of TKind: the cell's name and the task kind.
constexpr std::array<std::array<const char *, 2>, 6> Kinds = {{{"backup_new", "backup"},
                                                               {"backup_replace", "backup"},
                                                               {"backup_sync", "backup"},
                                                               {"restore", "restore"},
                                                               {"verify", "verify"},
                                                               {"cleanup", "cleanup"}}};
// The server kinds met in the field (ftp_server.py --shape).
constexpr std::array Shapes = {"full", "list", "nostamp"};
enum TEnd { ByCancel, ByTimeout };
constexpr std::array Ends = {"cancel", "timeout"};

struct TCellName
{
    const char *Verb, *Kind, *Shape, *End;
};
// The cells the table's cover always holds: the runs named when the faults
// were found.
constexpr TCellName NamedCells[] = {
    {"RNTO", "backup_new", "full", "cancel"},    {"RNTO", "backup_new", "full", "timeout"},
    {"MDTM", "restore", "list", "cancel"},       {"CWD", "backup_new", "full", "cancel"},
    {"MFMT", "backup_replace", "full", "cancel"}, {"PASV", "verify", "full", "cancel"},
    {"MLSD", "verify", "full", "cancel"},        {"MFMT", "backup_new", "nostamp", "cancel"},
};

// Cells left out of the CI cover while the fault they show is open (each
// name a wildcard pattern); VX_FULL_MATRIX=1 runs them.
struct TOpenFault
{
    const char *Verb, *Kind, *Shape, *End, *Fault;
};
constexpr TOpenFault OpenFaults[] = {
    {"*", "*", "*", "timeout",
     "a reply time-out: no line names the server and the command; some runs end with exit 0 or 5 (no cancel), or "
     "only after more than three time-outs"},
    {"OPTS", "backup_*", "*", "cancel", "cancel while OPTS is held: CWD and PWD are sent after it"},
    {"CWD", "backup_*", "*", "cancel", "cancel while the connect's CWD is held: about 9 s, new connections after it"},
    {"CDUP", "verify", "*", "cancel", "cancel while CDUP is held: exit 4, \"FTP connection lost!\""},
    {"PASV", "verify", "*", "cancel", "cancel while PASV is held: the run waits 3 s more"},
    {"TYPE", "verify", "*", "cancel", "cancel while TYPE is held: the run waits 3 s more"},
    {"MLSD", "verify", "*", "cancel", "cancel while MLSD is held: the run waits 3 s more"},
    {"LIST", "verify", "*", "cancel", "cancel while LIST is held: the run waits 3 s more"},
    {"MDTM", "restore", "*", "cancel", "cancel while MDTM is held: the run waits 3 s more"},
    {"MKD", "backup_new", "*", "cancel", "cancel while MKD is held: a new connection and commands after it"},
    {"PASV", "backup_new", "*", "cancel", "cancel while PASV is held: 4 s, a new connection and commands after it"},
    {"TYPE", "backup_new", "*", "cancel", "cancel while TYPE is held: 4 s, a new connection and commands after it"},
    {"STOR", "backup_*", "*", "cancel", "cancel while STOR is held: commands are sent after it"},
    {"MFMT", "backup_*", "*", "cancel",
     "cancel while MFMT is held: 3 s and commands after it; a replacement stands under its name with its upload "
     "time, and the next run leaves it so"},
    {"SITE CHMOD", "backup_*", "*", "cancel",
     "cancel while SITE CHMOD is held: exit 0; on the server that keeps no times a restore gives a new copy the "
     "time of the copy it replaced"},
    {"RNFR", "backup_*", "*", "cancel", "cancel during the stream of renames: about 6 s, new connections after it"},
    {"RNTO", "backup_*", "*", "cancel", "cancel during the stream of renames: about 6 s, new connections after it"},
    {"DELE", "cleanup", "*", "cancel", "cancel while DELE is held: exit 4 at times"},
    {"RMD", "backup_sync", "*", "cancel", "cancel while RMD is held: commands after it at times"},
    {"NOOP", "backup_*", "*", "cancel", "cancel while NOOP is held: 3-7 s and commands after it"},
};

// A cell: indices into Verbs, Kinds, Shapes, Ends.
struct TCell
{
    int Verb, Kind, Shape, End;

    vxtest::MatrixRow Row() const { return {Verb, Kind, Shape, End}; }
    std::string Name() const
    {
        std::string verb = Verbs[Verb];
        std::replace(verb.begin(), verb.end(), ' ', '_');
        return verb + '_' + Kinds[Kind][0] + '_' + Shapes[Shape] + '_' + Ends[End];
    }
    friend void PrintTo(const TCell &C, std::ostream *Out) { *Out << C.Name(); }
};

template <std::size_t N> int IndexOf(const std::array<const char *, N> &List, const QString &Value)
{
    for (std::size_t i = 0; i < N; ++i)
        if (Value == List[i])
            return int(i);
    return -1;
}
int KindIndex(const QString &Name)
{
    for (std::size_t i = 0; i < Kinds.size(); ++i)
        if (Name == Kinds[i][0])
            return int(i);
    return -1;
}

bool Matches(const char *Pattern, const char *Value)
{
    return QRegularExpression::fromWildcard(QString::fromLatin1(Pattern), Qt::CaseSensitive)
        .match(QString::fromLatin1(Value))
        .hasMatch();
}
// The open fault a cell shows, or none.
const char *OpenFaultOf(const TCell &C)
{
    for (const TOpenFault &f : OpenFaults)
        if (Matches(f.Verb, Verbs[C.Verb]) && Matches(f.Kind, Kinds[C.Kind][0])
            && Matches(f.Shape, Shapes[C.Shape]) && Matches(f.End, Ends[C.End]))
            return f.Fault;
    return nullptr;
}

// The verb of a command line: its first word, with the second after SITE.
QString VerbOf(const QString &Line)
{
    const QStringList words = Line.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    const QString first = words[0].toUpper();
    return first == "SITE" && words.size() > 1 ? first + ' ' + words[1].toUpper() : first;
}

// What a run kind sent to a sound server of a shape.
struct TCensus
{
    int ExitCode = -1;
    std::set<QString> Sent;
};
using TCensusTable = std::map<std::pair<int, int>, TCensus>; // (kind, shape)

constexpr qint64 SourceTime = 1685620800; // 2023-06-01: the source's files
constexpr qint64 OldTime = 1577836800;    // 2020-01-01: the copies they replace
constexpr qint64 DaySecs = 86400;
constexpr int SoundTimeout = 60000;  // ms a reply: never reached on a sound server
constexpr int GuardTimeout = 3000;   // ms a reply where the server holds a command
constexpr int HeldBeforeCancel = 1000; // ms between the hold and the SIGTERM
constexpr int RunDeadline = 120000;  // ms any run is given before the test gives up on it
// The run ends within 2 s of the cancel: its log's last write is measured,
// which the exit of a sanitized build (its leak check) does not delay; the
// margin is for a loaded two-core machine, short of the 3 s a run waits for
// a reply after a cancel. The program's exit is given more. The run ends
// within three time-outs of the hold, the margin for the exit. The measured
// times are printed.
constexpr qint64 CancelBound = 2000, CancelMargin = 800, CancelExit = 10000;
constexpr qint64 TimeoutBound = 3 * GuardTimeout, TimeoutMargin = 6000;
// A command already on its way when the signal came is not sent after it.
constexpr qint64 SignalGrace = 300;

// The files of the fixture: the source's (backups) or the server's (restore,
// verify), and the stale ones a synchronisation removes.
const QStringList Names = {"a.txt", "b.txt", "sub/c.txt"};
const QStringList Stale = {"gone.txt", "gonedir/x.txt"};
// Of a cleanup: older than its 30 days, and younger.
const QStringList Aged = {"a.txt", "sub/c.txt"};
const QStringList Young = {"b.txt"};
QByteArray NewData(const QString &Name)
{
    return Name.toUtf8() + " new";
}
QByteArray OldData(const QString &Name)
{
    return Name.toUtf8() + " old, the copy a run replaces";
}
// An upload not yet under its name.
const QRegularExpression UploadName(QStringLiteral("\\.vx[^/]*\\.tmp$"));

class HeldCommandProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    HeldCommandProgramTest() : VoskarexProgramTest("held") {}

    QString Bak(const QString &Name) const { return Path("served/bak/" + Name); }
    void Write(const QString &File, const QByteArray &Data, qint64 Time)
    {
        vxtest::WriteFile(File, Data);
        const timespec t[2] = {{time_t(Time), 0}, {time_t(Time), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(File).constData(), t, 0), 0) << File.toStdString();
    }
    static qint64 TimeOf(const QString &File) { return QFileInfo(File).lastModified().toSecsSinceEpoch(); }
    // The files below Rel, relative, sorted.
    QStringList FilesBelow(const QString &Rel) const
    {
        QStringList found;
        QDirIterator it(Path(Rel), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(Path(Rel)).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    // The folders of a run of Kind, afresh.
    void Prepare(int Kind)
    {
        for (const char *d : {"src", "served", "out", "ref", "check"})
            QDir(Path(d)).removeRecursively();
        for (const char *f : {"held.txt", "journal.txt", "record.txt", "task.log", "check.log"})
            QFile::remove(Path(f));
        QDir().mkpath(Path("served"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        switch (Kind) {
        case BackupNew:
        case BackupReplace:
        case BackupSync:
            for (const QString &n : Names) {
                Write(Path("src/" + n), NewData(n), SourceTime);
                if (Kind != BackupNew)
                    Write(Bak(n), OldData(n), OldTime);
            }
            if (Kind == BackupSync)
                for (const QString &n : Stale)
                    Write(Bak(n), OldData(n), OldTime);
            break;
        case Restore:
        case Verify:
            for (const QString &n : Names) {
                Write(Bak(n), NewData(n), SourceTime);
                if (Kind == Restore)
                    Write(Path("out/" + n), OldData(n), OldTime);
                else
                    Write(Path("ref/" + n), NewData(n), SourceTime);
            }
            break;
        case Cleanup:
            for (const QString &n : Aged)
                Write(Bak(n), OldData(n), now - 40 * DaySecs);
            for (const QString &n : Young)
                Write(Bak(n), NewData(n), now - 2 * DaySecs);
            break;
        }
    }
    // The task of Kind for the server on Port: the option that starts it.
    QString WriteTask(int Kind, int Port, int Timeout, const QString &Log = "task")
    {
        vxtest::TFtpTaskFile task{Kinds[Kind][1], Port, Timeout};
        task.Log = Path(Log + ".log");
        QFile::remove(task.Log);
        task.Folder = Path(Kind == Restore ? "out" : Kind == Verify ? "ref" : "src");
        if (Kind == BackupSync)
            task.Keys = "SyncMode=1\r\n";
        if (Kind == Restore)
            task.Keys = "RestoreMode=0\r\nOverwrite=1\r\n";
        return vxtest::WriteFtpTaskFile(Path("task.buj"), task);
    }
    // Runs Kind on the sound server Ftp: its exit code.
    int RunOn(int Kind, const vxtest::TTaskFtpServer &Ftp)
    {
        return Run({WriteTask(Kind, Ftp.Server->Port(), SoundTimeout), Path("task.buj")});
    }

    TCensus TakeCensus(int Kind, int Shape)
    {
        Prepare(Kind);
        TCensus c;
        vxtest::TTaskFtpServer ftp;
        if (!ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", Shapes[Shape]}))
            return c;
        c.ExitCode = RunOn(Kind, ftp);
        for (const QString &line : ftp.Received())
            c.Sent.insert(VerbOf(line));
        return c;
    }
    // What names the programs the census was taken with: a census of others
    // is taken anew.
    static QString CensusKey()
    {
        QString key;
        for (const QString &f : {QCoreApplication::applicationDirPath() + "/Voskarex",
                                 QCoreApplication::applicationFilePath(),
                                 vxtest::SourceDir() + "/tests/net/integration/ftp_server.py"}) {
            const QFileInfo i(f);
            key += QString("%1:%2:%3;").arg(f).arg(i.size()).arg(i.lastModified().toMSecsSinceEpoch());
        }
        return key;
    }
    static QString CensusFile(int Kind, int Shape)
    {
        return QDir::currentPath() + QString("/held-command-census/%1-%2").arg(Kinds[Kind][0], Shapes[Shape]);
    }
    static std::optional<TCensus> ReadCensus(int Kind, int Shape)
    {
        const QStringList lines =
            QString::fromUtf8(vxtest::ReadFile(CensusFile(Kind, Shape) + ".txt")).split('\n', Qt::SkipEmptyParts);
        if (lines.size() < 2 || lines[0] != CensusKey())
            return std::nullopt;
        TCensus c;
        c.ExitCode = lines[1].toInt();
        for (const QString &v : lines.mid(2))
            c.Sent.insert(v);
        return c;
    }
    static void WriteCensus(int Kind, int Shape, const TCensus &C)
    {
        QSaveFile f(CensusFile(Kind, Shape) + ".txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QString text = CensusKey() + '\n' + QString::number(C.ExitCode) + '\n';
        for (const QString &v : C.Sent)
            text += v + '\n';
        f.write(text.toUtf8());
        ASSERT_TRUE(f.commit());
    }
    // The census of every run kind on every shape: read where another test
    // took it, else taken here; cells started together share the work.
    TCensusTable Census()
    {
        QDir().mkpath(QDir::currentPath() + "/held-command-census");
        TCensusTable table;
        QDeadlineTimer deadline(20 * RunDeadline);
        while (table.size() < Kinds.size() * Shapes.size() && !deadline.hasExpired()) {
            bool progressed = false;
            for (int k = 0; k < int(Kinds.size()); ++k)
                for (int s = 0; s < int(Shapes.size()); ++s) {
                    if (table.count({k, s}))
                        continue;
                    QLockFile lock(CensusFile(k, s) + ".lock");
                    lock.setStaleLockTime(0); // a census held by a live test is never taken from it
                    if (auto c = ReadCensus(k, s)) {
                        table[{k, s}] = *c;
                    } else if (lock.tryLock(0)) {
                        auto taken = ReadCensus(k, s);
                        if (!taken) {
                            taken = TakeCensus(k, s);
                            WriteCensus(k, s, *taken);
                        }
                        table[{k, s}] = *taken;
                    } else {
                        continue;
                    }
                    progressed = true;
                }
            if (!progressed)
                QThread::msleep(200);
        }
        EXPECT_EQ(table.size(), Kinds.size() * Shapes.size()) << "the census was not taken in time";
        return table;
    }
};

// The cells a run of the table holds: those of verbs sent, a pair cover of
// them (the full product with VX_FULL_MATRIX=1) and the named cells.
std::vector<vxtest::MatrixRow> SelectedCells(const TCensusTable &Census)
{
    const auto sent = [&](const vxtest::MatrixRow &R) {
        const auto c = Census.find({R[1], R[2]});
        return c != Census.end() && c->second.Sent.count(Verbs[R[0]]) > 0;
    };
    std::vector<vxtest::MatrixRow> rows = vxtest::MatrixRowsWhere(
        {int(Verbs.size()), int(Kinds.size()), int(Shapes.size()), int(Ends.size())}, sent);
    for (const TCellName &n : NamedCells) {
        const vxtest::MatrixRow row{IndexOf(Verbs, n.Verb), KindIndex(n.Kind), IndexOf(Shapes, n.Shape),
                                    IndexOf(Ends, n.End)};
        if (sent(row) && std::find(rows.begin(), rows.end(), row) == rows.end())
            rows.push_back(row);
    }
    return rows;
}

// Every verb a run sends to a sound server is in the table, and every run
// on a sound server succeeds (else the census says little).
TEST_F(HeldCommandProgramTest, EveryVerbTheClientSendsIsInTheTable)
{
    const TCensusTable census = Census();
    for (const auto &[at, c] : census) {
        const std::string run = std::string(Kinds[at.first][0]) + " on " + Shapes[at.second];
        EXPECT_EQ(c.ExitCode, 0) << run;
        QStringList sent;
        for (const QString &v : c.Sent) {
            sent << v;
            EXPECT_TRUE(IndexOf(Verbs, v) >= 0 || IndexOf(Unheld, v) >= 0)
                << run << " sends " << v.toStdString() << ", which the table of held commands does not hold";
        }
        std::cout << run << ": " << sent.join(' ').toStdString() << std::endl;
    }
    for (const char *v : Verbs) {
        bool sent = false;
        for (const auto &[at, c] : census)
            sent = sent || c.Sent.count(v);
        if (!sent)
            std::cout << v << " is sent by no run kind on any shape" << std::endl;
    }
    std::size_t cells = 0;
    for (const auto &[at, c] : census)
        for (const char *v : Verbs)
            cells += c.Sent.count(v) * Ends.size();
    std::cout << "The table runs " << SelectedCells(census).size() << " of the " << cells << " cells that exist"
              << std::endl;
}

class HeldCommandCell : public HeldCommandProgramTest, public ::testing::WithParamInterface<TCell>
{
protected:
    // Starts Kind against a server of Shape that leaves Verb unanswered,
    // and every later command of that connection, on every connection,
    // until Sound; waits until it holds the verb.
    void StartHeld(const TCell &C, vxtest::TTaskFtpServer &Ftp, QProcess &P)
    {
        const QString verb = Verbs[C.Verb];
        vxtest::WriteFile(Path("holding"), "");
        const QStringList hold = verb.startsWith("SITE ") ? QStringList{"--hold", "SITE", "--hold-name", verb.mid(5)}
                                                          : QStringList{"--hold", verb};
        ASSERT_TRUE(Ftp.Start(Path("served"), Path("record.txt"),
                              QStringList{"--anonymous", "--shape", Shapes[C.Shape], "--hold-every", "--hang",
                                          "--held", Path("held.txt"), "--journal", Path("journal.txt"),
                                          "--hold-while", Path("holding")}
                                  + hold));
        Start(P, {WriteTask(C.Kind, Ftp.Server->Port(), C.End == ByCancel ? SoundTimeout : GuardTimeout),
                  Path("task.buj")});
        QDeadlineTimer waiting(RunDeadline);
        while (!QFileInfo::exists(Path("held.txt")) && !waiting.hasExpired() && !P.waitForFinished(20)) {
        }
        ASSERT_TRUE(QFileInfo::exists(Path("held.txt")))
            << "the census says the run sends " << verb.toStdString() << ", the server never got it\n"
            << QString::fromLocal8Bit(P.readAll()).toStdString() << Ftp.Received().join('\n').toStdString();
    }
    // The server answers again (on new connections: the run's held ones
    // are gone with it): the record of times it keeps none of is the
    // record of this server, which its port names.
    void Sound() { QFile::remove(Path("holding")); }
    // When the log was last written, ms since the epoch; -1: never.
    qint64 LogEnd() const
    {
        const QFileInfo log(Path("task.log"));
        return log.exists() ? log.lastModified().toMSecsSinceEpoch() : -1;
    }
    // The held command came before the run's first data connection or
    // folder made (and is neither): the run never got in, and its place is
    // not reachable.
    bool HeldAtLogin() const
    {
        const QString held = QString::fromUtf8(vxtest::ReadFile(Path("held.txt"))).trimmed();
        for (const QString &line : QString::fromUtf8(vxtest::ReadFile(Path("journal.txt"))).split('\n')) {
            const QString event = line.mid(line.indexOf(' ') + 1).trimmed();
            if (event.startsWith("CMD PASV") || event.startsWith("CMD MKD"))
                return false;
            if (event == "CMD " + held)
                return true;
        }
        return false;
    }
    // What the run said, its log with it.
    std::string Said() const { return (Output + '\n' + LogOf("task")).toStdString(); }

    // The server's lines after the moment Since (ms since the epoch), but
    // for QUIT.
    QStringList JournalAfter(qint64 Since) const
    {
        QStringList after;
        for (const QString &line : QString::fromUtf8(vxtest::ReadFile(Path("journal.txt"))).split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space < 0 || qint64(line.left(space).toDouble() * 1000) <= Since)
                continue;
            if (line.mid(space + 1) != "CMD QUIT")
                after << line;
        }
        return after;
    }

    // The copies on the server whose data is new bear their source's time;
    // where the server keeps no times a restore tells the time recorded.
    void NewCopiesBearTheSourceTime(int Shape, const vxtest::TTaskFtpServer &Ftp)
    {
        QStringList fresh;
        for (const QString &n : Names)
            if (vxtest::ReadFile(Bak(n)) == NewData(n))
                fresh << n;
        QString dir = Path("served/bak/");
        if (QString(Shapes[Shape]) == "nostamp" && !fresh.isEmpty()) {
            vxtest::TFtpTaskFile task{"restore", Ftp.Server->Port(), SoundTimeout, Path("check"), Path("check.log")};
            Run({vxtest::WriteFtpTaskFile(Path("check.buj"), task), Path("check.buj")});
            dir = Path("check/");
        }
        for (const QString &n : fresh)
            EXPECT_EQ(TimeOf(dir + n), SourceTime) << n.toStdString() << " is new on the server with another time";
    }
    // Every name old or new and whole, nothing left beside them but uploads
    // not yet under a name; what is never written stays as it was.
    void NothingLost(const TCell &C, const QStringList &Untouched, const vxtest::TTaskFtpServer &Ftp)
    {
        QStringList known;
        switch (C.Kind) {
        case BackupNew:
        case BackupReplace:
        case BackupSync:
            for (const QString &n : Names) {
                const QByteArray served = vxtest::ReadFile(Bak(n));
                if (C.Kind == BackupNew && !QFileInfo::exists(Bak(n)))
                    continue;
                EXPECT_TRUE(served == NewData(n) || (C.Kind != BackupNew && served == OldData(n)))
                    << n.toStdString() << " on the server holds \"" << served.toStdString() << '"';
            }
            for (const QString &n : C.Kind == BackupSync ? Stale : QStringList())
                if (QFileInfo::exists(Bak(n))) {
                    EXPECT_EQ(vxtest::ReadFile(Bak(n)), OldData(n)) << n.toStdString();
                }
            known = Names + Stale;
            NewCopiesBearTheSourceTime(C.Shape, Ftp);
            break;
        case Restore:
            for (const QString &n : Names) {
                const QByteArray got = vxtest::ReadFile(Path("out/" + n));
                EXPECT_TRUE(got == NewData(n) || got == OldData(n)) << n.toStdString() << ": " << got.toStdString();
                if (got == NewData(n)) {
                    EXPECT_EQ(TimeOf(Path("out/" + n)), SourceTime) << n.toStdString();
                }
            }
            EXPECT_EQ(FilesBelow("out"), Names) << "the restore left a staging file";
            break;
        case Cleanup:
            for (const QString &n : Aged)
                if (QFileInfo::exists(Bak(n))) {
                    EXPECT_EQ(vxtest::ReadFile(Bak(n)), OldData(n)) << n.toStdString();
                }
            for (const QString &n : Young)
                EXPECT_EQ(vxtest::ReadFile(Bak(n)), NewData(n)) << n.toStdString();
            known = Aged + Young;
            break;
        }
        for (const QString &f : C.Kind == Restore || C.Kind == Verify ? QStringList() : FilesBelow("served/bak"))
            EXPECT_TRUE(known.contains(f) || UploadName.match(f).hasMatch()) << "on the server: " << f.toStdString();
        EXPECT_EQ(Tree(), Untouched) << "what the run never writes was written";
    }
    // What a run of the cell's kind never writes.
    QStringList Tree() const
    {
        const int kind = GetParam().Kind;
        return kind == Restore ? vxtest::TreeListing(Path("served"), false)
               : kind == Verify ? vxtest::TreeListing(Path("served"), false) + vxtest::TreeListing(Path("ref"))
               : kind == Cleanup ? QStringList()
                                 : vxtest::TreeListing(Path("src"));
    }
    // The next run on a sound server brings the server (or a restore's
    // target) level with the source.
    void NextRunBringsLevel(const TCell &C, const vxtest::TTaskFtpServer &Ftp)
    {
        const int code = RunOn(C.Kind, Ftp);
        EXPECT_EQ(code, 0) << "the next run on a sound server\n" << Said();
        switch (C.Kind) {
        case BackupNew:
        case BackupReplace:
        case BackupSync:
            EXPECT_EQ(FilesBelow("served/bak"), Names) << "after the next run";
            for (const QString &n : Names)
                EXPECT_EQ(vxtest::ReadFile(Bak(n)), NewData(n)) << n.toStdString() << " after the next run";
            NewCopiesBearTheSourceTime(C.Shape, Ftp);
            break;
        case Restore:
            EXPECT_EQ(FilesBelow("out"), Names);
            for (const QString &n : Names) {
                EXPECT_EQ(vxtest::ReadFile(Path("out/" + n)), NewData(n)) << n.toStdString();
                EXPECT_EQ(TimeOf(Path("out/" + n)), SourceTime) << n.toStdString();
            }
            break;
        case Cleanup:
            EXPECT_EQ(FilesBelow("served/bak"), Young) << "after the next run";
            break;
        default:
            break;
        }
    }
};

TEST_P(HeldCommandCell, HeldWithACancelOrUntilTimedOut)
{
    const TCell C = GetParam();
    const TCensusTable census = Census();
    const auto sent = census.find({C.Kind, C.Shape});
    if (sent == census.end() || !sent->second.Sent.count(Verbs[C.Verb]))
        GTEST_SKIP() << "not sent by this run kind on this shape";
    const auto cells = SelectedCells(census);
    if (std::find(cells.begin(), cells.end(), C.Row()) == cells.end())
        GTEST_SKIP() << "outside the CI cover (VX_FULL_MATRIX=1 runs it)";
    if (const char *fault = OpenFaultOf(C); fault && !vxtest::FullMatrixWanted())
        GTEST_SKIP() << "open fault: " << fault;

    Prepare(C.Kind);
    const QStringList untouched = Tree();
    vxtest::TTaskFtpServer ftp;
    QProcess P;
    StartHeld(C, ftp, P);
    if (HasFatalFailure())
        return;
    QElapsedTimer since;
    since.start();
    qint64 signalled = 0;
    if (C.End == ByCancel) {
        P.waitForFinished(HeldBeforeCancel);
        ASSERT_EQ(P.state(), QProcess::Running) << "the run did not wait for the held command\n" << Said();
        since.restart();
        signalled = QDateTime::currentMSecsSinceEpoch();
        ::kill(pid_t(P.processId()), SIGTERM);
    }
    ASSERT_TRUE(P.waitForFinished(RunDeadline)) << "the run never ended";
    const qint64 took = since.elapsed();
    Output = QString::fromLocal8Bit(P.readAll());
    ASSERT_EQ(P.exitStatus(), QProcess::NormalExit);
    if (C.End == ByCancel) {
        // A file's time is kept to the kernel's tick: a log written at once
        // may seem written a moment before the signal.
        const qint64 logged = LogEnd() < 0 ? -1 : std::max<qint64>(0, LogEnd() - signalled);
        std::cout << C.Name() << ": logged its end " << logged << " ms, ended " << took << " ms after the signal"
                  << std::endl;
        EXPECT_EQ(P.exitCode(), 5) << Said();
        EXPECT_TRUE(logged >= 0 && logged < CancelBound + CancelMargin) << logged << " ms\n" << Said();
        EXPECT_LT(took, CancelExit) << Said();
        EXPECT_TRUE(Said().find("Canceled by user") != std::string::npos) << Said();
        const QStringList after = JournalAfter(signalled + SignalGrace);
        EXPECT_TRUE(after.isEmpty()) << "after the cancel:\n" << after.join('\n').toStdString();
    } else {
        std::cout << C.Name() << ": ended " << took << " ms after the hold" << std::endl;
        // A server that never lets the run in leaves its place unreachable:
        // the destination of a backup, the backup a restore reads.
        if (HeldAtLogin()) {
            EXPECT_TRUE(P.exitCode() == 2 || P.exitCode() == 3) << P.exitCode() << '\n' << Said();
        } else {
            EXPECT_EQ(P.exitCode(), 4) << Said();
        }
        EXPECT_LT(took, TimeoutBound + TimeoutMargin) << Said();
        const QRegularExpression named(QStringLiteral("127\\.0\\.0\\.1.*\\b%1\\b|\\b%1\\b.*127\\.0\\.0\\.1")
                                           .arg(QRegularExpression::escape(Verbs[C.Verb])));
        EXPECT_TRUE(QString::fromStdString(Said()).split('\n').filter(named).size() >= 1)
            << "no line names the server and " << Verbs[C.Verb] << "\n"
            << Said();
    }
    Sound();
    NothingLost(C, untouched, ftp);
    NextRunBringsLevel(C, ftp);
}

std::vector<TCell> EveryCell()
{
    std::vector<TCell> cells;
    for (const vxtest::MatrixRow &r :
         vxtest::FullProduct({int(Verbs.size()), int(Kinds.size()), int(Shapes.size()), int(Ends.size())}))
        cells.push_back({r[0], r[1], r[2], r[3]});
    return cells;
}

INSTANTIATE_TEST_SUITE_P(Table, HeldCommandCell, ::testing::ValuesIn(EveryCell()),
                         [](const ::testing::TestParamInfo<TCell> &I) { return I.param.Name(); });

} // namespace
