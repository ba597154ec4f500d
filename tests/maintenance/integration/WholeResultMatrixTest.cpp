// The whole result of a run, looked at in every stored form, place and
// operation: the built program Voskarex backs a small tree up (in New York
// time) and then restores, verifies or cleans it up (in Berlin time). One
// invariant holds for every cell: nothing the source or the user still has
// is deleted or overwritten with other bytes, every file is back or named
// in the log, folders keep their modes, and the exit code says so.
//
// The cells come from the lists of forms, places, operations and case rules
// below: CI runs a pair cover of them plus the cells faults were found in;
// VX_FULL_MATRIX=1 runs the full product (run the test program itself with
// it, sharded: ctest keeps the list of tests it discovered first).
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/transfer/Crypt.h"
#include "maintenance/CleanupTask.h"
#include "maintenance/RestoreTask.h"
#include "maintenance/VerifyTask.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestMatrix.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

const QString BackupZone = QStringLiteral("America/New_York");
const QString WorkZone = QStringLiteral("Europe/Berlin");
const QByteArray Secret = "matrix secret";

constexpr mode_t ReadOnlyFolder = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH; // dr-xr-xr-x
// The source files' time: an hour off a whole day, so a time taken in the
// wrong zone shows.
constexpr std::int64_t SourceTime = 1700003600;
// The user's older tree is this much older than the source: less than the
// zones lie apart, so a time read in the wrong zone turns the comparison.
constexpr std::int64_t OlderBy = 3 * 3600;
constexpr std::int64_t Day = 24 * 3600;

enum class TLayout { Separate, OneArchive, PerFolder };

// A stored form: the backup task's [Global] keys ("{secret}" stands for the
// stored password).
struct TForm
{
    const char *Id;
    const char *Keys;
    TLayout Layout;
    bool Encrypted;
    bool HoldsName; // a copy holds the file's own name (gzip header, zip entry)
};

const TForm Forms[] = {
    {"plain", "DestMode=2\nCompress=0\nCompressAsZip=0", TLayout::Separate, false, false},
    {"gzip", "DestMode=2\nCompress=1\nCompressAsZip=0", TLayout::Separate, false, true},
    {"aes", "DestMode=2\nCompress=0\nEncrypt=1\nFixPassword=1\nPassword={secret}", TLayout::Separate, true, false},
    {"gzipAes", "DestMode=2\nCompress=1\nCompressAsZip=0\nEncrypt=1\nFixPassword=1\nPassword={secret}",
     TLayout::Separate, true, true},
    {"zip", "DestMode=2\nCompress=1\nCompressAsZip=1", TLayout::Separate, false, true},
    {"aesZip", "DestMode=2\nCompress=1\nCompressAsZip=1\nEncrypt=1\nFixPassword=1\nPassword={secret}",
     TLayout::Separate, true, true},
    {"archive", "DestMode=4\nZipName=VX\nCompress=1", TLayout::OneArchive, false, true},
    {"aesArchive", "DestMode=4\nZipName=VX\nCompress=1\nEncrypt=1\nFixPassword=1\nPassword={secret}",
     TLayout::OneArchive, true, true},
    {"splitArchive", "DestMode=4\nZipName=VX\nCompress=1\nZipSize=65536", TLayout::OneArchive, false, true},
    {"perFolder", "DestMode=7\nZipName=VX\nCompress=1", TLayout::PerFolder, false, true},
    {"datedArchive", "DestMode=4\nZipName=VX-%date%\nCompress=1", TLayout::OneArchive, false, true},
};

// A place: local, or a loopback server of one of the kinds met in the
// field (ftp_server.py --shape).
struct TPlace
{
    const char *Id;
    const char *Shape; // "" local
};

const TPlace Places[] = {{"local", ""}, {"full", "full"}, {"listOnly", "list"}, {"noTimes", "nostamp"}};

enum class TOpKind { Restore, Verify, Cleanup };

// An operation: the keys it sets in its task's own section ("{src}" stands
// for the source folder).
struct TOperation
{
    const char *Id;
    TOpKind Kind;
    const char *Keys;
    bool OverOlderTree;  // the target holds the user's older tree
    bool SourcesRemoved; // two source files are removed before the run
};

const TOperation Operations[] = {
    {"restoreIntoEmpty", TOpKind::Restore, "Overwrite=0", false, false},
    {"restoreOverOlder", TOpKind::Restore, "Overwrite=1", true, false},
    {"syncRestore", TOpKind::Restore, "Overwrite=0\nSyncMode=1", true, false},
    {"verify", TOpKind::Verify, "", false, false},
    {"cleanupByAge", TOpKind::Cleanup, "Mode=1\nTimeCount=30\nSync=0", false, false},
    {"syncCleanupFolder", TOpKind::Cleanup, "Mode=0\nTimeCount=1\nSync=2\nSyncDir={src}", false, false},
    {"syncCleanupFolderRemoved", TOpKind::Cleanup, "Mode=0\nTimeCount=1\nSync=2\nSyncDir={src}", false, true},
    {"syncCleanupOrigin", TOpKind::Cleanup, "Mode=0\nTimeCount=1\nSync=1", false, false},
    {"syncCleanupOriginRemoved", TOpKind::Cleanup, "Mode=0\nTimeCount=1\nSync=1", false, true},
};

struct TCaseRule
{
    const char *Id;
    int Rule; // ChangeNames of the backup: 0 none, 1 lower case
};

const TCaseRule CaseRules[] = {{"noRule", 0}, {"lowerCase", 1}};

// The source tree of every cell: a few files, one read-only folder, one
// name a case rule changes; big.bin fills more than one part of a split
// archive; recent.txt is younger than the age limit of the cleanup;
// logs.tar.gz is the user's own gzip file (its header names "logs.tar"),
// named like a compressed copy.
struct TSourceFile
{
    const char *Rel;
    QByteArray Data;
    bool Recent;
};

const std::vector<TSourceFile> &SourceFiles()
{
    static const std::vector<TSourceFile> files = {
        {"a.txt", "alpha", false},
        {"Solo.TXT", "solo", false},
        {"sub/b.txt", "bravo", false},
        {"ro/r.txt", "read only", false},
        {"big.bin", vxtest::RandomBytes(100000, 7), false},
        {"recent.txt", "recent", true},
        {"logs.tar.gz",
         QByteArray("\x1f\x8b\x08\x08\x00\xf1\x53\x65\x02\xff\x6c\x6f\x67\x73\x2e\x74\x61\x72\x00\x2b\x49\x2c"
                    "\x52\x48\xaa\x2c\x49\x2d\x56\x28\xc1\xc2\x02\x00\xe7\x4b\x6e\x42\x1e\x00\x00\x00",
                    42),
         false},
    };
    return files;
}
// The source files removed before a cleanup that synchronises after removal.
const QStringList RemovedSources = {"a.txt", "sub/b.txt"};

// The user's older tree below the restore target: older versions of source
// files (a restore may replace them with the source's bytes), and files the
// user made after the backup (they keep their bytes; a synchronised restore
// may delete them). SOLO.txt is a case twin of Solo.TXT; ro/ is read-only.
struct TUserFile
{
    const char *Rel;
    const char *Data;
    bool Later;
};

const TUserFile UserFiles[] = {
    {"a.txt", "older alpha", false},      {"Solo.TXT", "older solo", false},
    {"sub/b.txt", "older bravo", false},  {"ro/r.txt", "older read only", false},
    {"SOLO.txt", "the user's later SOLO", true}, {"later.txt", "the user's later file", true},
    {"ro/mine.txt", "the user's own in ro", true},
};

// The number Key is set to in Keys ("Key=Value" lines); 0 when unset.
int KeyValue(const char *Keys, const char *Key)
{
    for (const QString &line : QString::fromLatin1(Keys).split('\n'))
        if (line.section('=', 0, 0) == QLatin1String(Key))
            return line.section('=', 1).toInt();
    return 0;
}

// One cell: an index into each list.
struct TCell
{
    const TForm *Form;
    const TPlace *Place;
    const TOperation *Op;
    const TCaseRule *Rule;

    bool OnServer() const { return *Place->Shape != 0; }
    bool Archive() const { return Form->Layout != TLayout::Separate; }
    bool Restores() const { return Op->Kind == TOpKind::Restore; }
    // The cleanup's synchronisation: 0 none, 1 with the source folders, 2
    // with the folder SyncDir.
    int CleanupSync() const { return Op->Kind == TOpKind::Cleanup ? KeyValue(Op->Keys, "Sync") : 0; }
};

std::string CellName(const TCell &C)
{
    return std::string(C.Form->Id) + "_" + C.Place->Id + "_" + C.Op->Id + "_" + C.Rule->Id;
}

void PrintTo(const TCell &C, std::ostream *Out)
{
    *Out << CellName(C);
}

// Cells left out of CI while the fault that makes them fail is open: one
// list, each with the fault it waits for. VX_MATRIX_OPEN_FAULTS=1 runs them.
struct TOpenFault
{
    const char *Fault;
    std::function<bool(const TCell &)> Hits;
};

const std::vector<TOpenFault> &OpenFaults()
{
    static const std::vector<TOpenFault> faults = {};
    return faults;
}

const TOpenFault *OpenFaultOf(const TCell &C)
{
    const char *all = std::getenv("VX_MATRIX_OPEN_FAULTS");
    if (all && all[0] == '1')
        return nullptr;
    for (const TOpenFault &f : OpenFaults())
        if (f.Hits(C))
            return &f;
    return nullptr;
}

template <typename T, std::size_t N>
int IndexOf(const T (&List)[N], const char *Id)
{
    for (std::size_t i = 0; i < N; ++i)
        if (QLatin1String(List[i].Id) == QLatin1String(Id))
            return int(i);
    return -1;
}

using TCellIds = std::vector<const char *>; // form, place, operation, case rule

// The cells faults were found in, always run beside the cover: a
// synchronising cleanup over archives, and over plain copies of the user's
// own gzip file; a restore over a read-only folder from every kind of
// server; a restore over case twins; archives per folder under a case rule.
std::vector<TCellIds> NamedCells()
{
    std::vector<TCellIds> cells;
    for (const char *form : {"archive", "perFolder"})
        for (const char *op : {"syncCleanupFolder", "syncCleanupOrigin"})
            for (const char *place : {"local", "full", "listOnly"})
                cells.push_back({form, place, op, "noRule"});
    for (const char *place : {"local", "full", "listOnly", "noTimes"})
        for (const char *op : {"syncCleanupFolder", "syncCleanupOrigin"})
            cells.push_back({"plain", place, op, "noRule"});
    for (const char *form : {"plain", "gzip", "aes", "zip"})
        for (const char *place : {"full", "listOnly", "noTimes"})
            cells.push_back({form, place, "restoreOverOlder", "noRule"});
    for (const char *form : {"plain", "gzip", "zip"})
        for (const char *place : {"local", "full"})
            for (const char *op : {"restoreOverOlder", "syncRestore"})
                cells.push_back({form, place, op, "lowerCase"});
    // Copies that hold their own names, from a server that lists only.
    for (const char *form : {"gzip", "zip", "aesZip"})
        cells.push_back({form, "listOnly", "restoreOverOlder", "lowerCase"});
    // Archives per folder in the folders the case rule named.
    for (const char *place : {"local", "full"})
        for (const char *op : {"restoreOverOlder", "verify"})
            cells.push_back({"perFolder", place, op, "lowerCase"});
    return cells;
}

std::vector<TCell> MatrixCells()
{
    const std::vector<int> sizes = {int(std::size(Forms)), int(std::size(Places)), int(std::size(Operations)),
                                    int(std::size(CaseRules))};
    std::vector<vxtest::MatrixRow> rows = vxtest::MatrixRows(sizes);
    for (const TCellIds &ids : NamedCells())
        rows.push_back({IndexOf(Forms, ids[0]), IndexOf(Places, ids[1]), IndexOf(Operations, ids[2]),
                        IndexOf(CaseRules, ids[3])});
    std::set<vxtest::MatrixRow> seen;
    std::vector<TCell> cells;
    for (const vxtest::MatrixRow &r : rows)
        if (seen.insert(r).second)
            cells.push_back({&Forms[r[0]], &Places[r[1]], &Operations[r[2]], &CaseRules[r[3]]});
    return cells;
}

// What a tree holds: files by their bytes, folders by their modes.
struct TTree
{
    QMap<QString, QByteArray> Files;
    QMap<QString, mode_t> Folders;
};

TTree Snapshot(const QString &Root)
{
    TTree tree;
    QDirIterator it(Root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(Root.size() + 1);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            tree.Folders.insert(rel, st.st_mode & ALLPERMS);
        else
            tree.Files.insert(rel, vxtest::ReadFile(path));
    }
    return tree;
}

QString Describe(const TTree &Tree)
{
    QStringList lines;
    for (auto it = Tree.Folders.cbegin(); it != Tree.Folders.cend(); ++it)
        lines << QStringLiteral("%1/ %2").arg(it.key()).arg(it.value(), 0, 8);
    for (auto it = Tree.Files.cbegin(); it != Tree.Files.cend(); ++it)
        lines << QStringLiteral("%1 (%2 bytes)").arg(it.key()).arg(it.value().size());
    return lines.join(QStringLiteral(", "));
}

// Writes Keys ("Key=Value" lines, placeholders replaced) into Section of
// the task file Task.
void SetKeys(const QString &Task, const QString &Section, const QString &Keys)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Task, false);
    for (const QString &line : Keys.split('\n', Qt::SkipEmptyParts))
        ini.WriteString(Section, line.section('=', 0, 0), line.section('=', 1));
    ini.UpdateFile();
}

// An error line of the log ("***") names Name, on it or on the line below.
bool NamedAsError(const QString &Log, const QString &Name)
{
    const QStringList lines = Log.split(QRegularExpression("\\r?\\n"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(Name, Qt::CaseInsensitive)
            && (lines[i].contains(QLatin1String("***")) || (i > 0 && lines[i - 1].contains(QLatin1String("***")))))
            return true;
    return false;
}

class WholeResultMatrixTest : public vxtest::VoskarexProgramTest, public ::testing::WithParamInterface<TCell>
{
protected:
    WholeResultMatrixTest() : VoskarexProgramTest("matrix") {}

    void SetUp() override
    {
        VoskarexProgramTest::SetUp();
        if (const TOpenFault *fault = OpenFaultOf(GetParam()))
            GTEST_SKIP() << "open fault: " << fault->Fault;
        StoredSecret = QString::fromLatin1(
            EncryptPassword(GetStorageKeyOf(QString()), Secret, StoredPasswordLength, false));
    }
    void TearDown() override
    {
        // Read-only folders stay removable.
        vxtest::RunTool("/bin/chmod", {"-R", "u+w", Dir.path()});
        if (Ftp.Server)
            Ftp.Stop();
    }

    const TCell &Cell() const { return GetParam(); }
    QString Expand(const QString &Keys) const
    {
        return QString(Keys).replace("{secret}", StoredSecret).replace("{src}", Path("src"));
    }
    static void SetTime(const QString &File, std::int64_t Secs)
    {
        const timeval t[2] = {{time_t(Secs), 0}, {time_t(Secs), 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(File).constData(), t), 0) << File.toStdString();
    }

    void WriteSource()
    {
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        for (const TSourceFile &f : SourceFiles()) {
            vxtest::WriteFile(Path("src/") + f.Rel, f.Data);
            SetTime(Path("src/") + f.Rel, f.Recent ? now - Day : SourceTime);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(Path("src/ro")).constData(), ReadOnlyFolder), 0);
    }
    // The user's older tree at Root.
    void WriteOlderTree(const QString &Root)
    {
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        for (const TUserFile &f : UserFiles) {
            vxtest::WriteFile(Root + "/" + f.Rel, f.Data);
            SetTime(Root + "/" + f.Rel, f.Later ? now : SourceTime - OlderBy);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(Root + "/ro").constData(), ReadOnlyFolder), 0);
    }

    // The backup task. AsLocalCopy: the same backup as it lies in the
    // server's folder, read as a local folder (a restore or verify of
    // archives takes them from a copy: from a server only separate files
    // are restored).
    QString BackupTask(bool AsLocalCopy) const
    {
        const bool server = Cell().OnServer() && !AsLocalCopy;
        QString global = Expand(Cell().Form->Keys) + QStringLiteral("\nChangeNames=%1").arg(Cell().Rule->Rule);
        global += QStringLiteral("\nDestination=%1\nLogFile=3\nLogName=%2\nDirCount=1")
                      .arg(Cell().OnServer() ? Path("served/bak") : Path("dest"), Path("backup.log"));
        if (server)
            global += "\nFtpBackup=1";
        QString text = "[Global]\n" + global + "\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=" + Path("src") + "\n";
        if (server)
            text += QStringLiteral("[Ftp]\nHost=127.0.0.1\nPort=%1\nSubDir=/bak\nChangeNames=%2\n")
                        .arg(Ftp.Server->Port())
                        .arg(Cell().Rule->Rule);
        const QString file = Path(AsLocalCopy ? "copy.buj" : "backup.buj");
        vxtest::WriteFile(file, text.replace('\n', "\r\n").toUtf8());
        return file;
    }
    QString Stored() const { return Cell().OnServer() ? Path("served/bak") : Path("dest"); }
    // Where the restore puts src/: one archive keeps the source's full path.
    QString RestoreRoot() const
    {
        return Cell().Form->Layout == TLayout::OneArchive ? Path("tgt") + Path("src") : Path("tgt");
    }

    static bool Save(TRestoreTask &T, const QString &File) { return T.SaveTask(File); }
    static bool Save(TVerifyTask &T, const QString &File) { return T.SaveTask(File); }
    static bool Save(TCleanupTask &T, const QString &File) { return T.SaveCleanupTask(File); }
    // The task a user makes from the backup task, Adjust-ed, with a verbose
    // log of its own, saved as File.
    template <typename TTask, typename TAdjust>
    QString TaskFrom(const QString &BackupTask, const QString &File, TAdjust Adjust) const
    {
        TTask t;
        t.PrepareFromBackupTask(BackupTask);
        t.ProtMode = 3;
        t.TaskLogName = Path("op.log");
        Adjust(t);
        EXPECT_TRUE(Save(t, File));
        return File;
    }

    // Runs the cell's operation: its exit code.
    int RunOperation()
    {
        const TOperation &op = *Cell().Op;
        const QString backup = Cell().OnServer() && Cell().Archive() && op.Kind != TOpKind::Cleanup
                                   ? BackupTask(true)
                                   : Path("backup.buj");
        QString task, option, section;
        switch (op.Kind) {
        case TOpKind::Restore:
            task = TaskFrom<TRestoreTask>(backup, Path("op.rsj"), [this](TRestoreTask &T) {
                T.Origin = false;
                T.DestDir = Path("tgt");
                T.GzUnpack = T.ZipUnpack = true;
            });
            option = "-restore", section = RestoreSection;
            break;
        case TOpKind::Verify:
            task = TaskFrom<TVerifyTask>(backup, Path("op.vfj"), [this](TVerifyTask &T) {
                if (T.VerifyMode == vmSeparateFiles) {
                    T.Origin = false;
                    T.DestDir = Path("src");
                }
                T.Unpack = true;
            });
            option = "-verify", section = VerifySection;
            break;
        case TOpKind::Cleanup:
            task = TaskFrom<TCleanupTask>(backup, Path("op.cuj"), [](TCleanupTask &) {});
            option = "-clean", section = CleanupSection;
            break;
        }
        QString keys = Expand(op.Keys);
        if (Cell().Form->Encrypted && op.Kind != TOpKind::Cleanup)
            keys += "\nPassword=" + StoredSecret;
        SetKeys(task, section, keys);
        Zone = WorkZone;
        return Run({option, task});
    }

    // The invariant's parts, each a list of what broke it.
    QStringList SourceKept(const TTree &Before) const
    {
        const TTree after = Snapshot(Path("src"));
        if (after.Files == Before.Files && after.Folders == Before.Folders)
            return {};
        return {"the source changed: " + Describe(after)};
    }
    QStringList RestoreViolations(const TTree &Before, int Exit, const QString &Log) const
    {
        QStringList broken;
        const TTree after = Snapshot(RestoreRoot());
        const bool rule = Cell().Rule->Rule != 0;
        const bool sync = KeyValue(Cell().Op->Keys, "SyncMode") != 0;
        const auto sameName = [rule](const QString &A, const QString &B) {
            return A.compare(B, rule ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
        };
        const auto sourceOf = [&](const QString &Rel) -> const TSourceFile * {
            for (const TSourceFile &f : SourceFiles())
                if (sameName(Rel, QString::fromUtf8(f.Rel)))
                    return &f;
            return nullptr;
        };
        // The user's files: kept, or an older version given the source's bytes.
        for (const TUserFile &u : UserFiles) {
            if (!Before.Files.contains(u.Rel))
                continue;
            const QByteArray was = Before.Files.value(u.Rel);
            if (!after.Files.contains(u.Rel)) {
                if (!(sync && u.Later))
                    broken << QStringLiteral("the user's %1 was deleted").arg(u.Rel);
                continue;
            }
            const QByteArray now = after.Files.value(u.Rel);
            const TSourceFile *source = u.Later ? nullptr : sourceOf(u.Rel);
            if (now != was && !(source && now == source->Data))
                broken << QStringLiteral("the user's %1 was overwritten with other bytes (%2)")
                              .arg(u.Rel, QString::fromUtf8(now.left(40)));
        }
        // Every source file back, or named.
        bool allBack = true;
        for (const TSourceFile &f : SourceFiles()) {
            bool back = false;
            for (auto it = after.Files.cbegin(); it != after.Files.cend() && !back; ++it)
                back = sameName(it.key(), f.Rel) && it.value() == f.Data;
            if (back)
                continue;
            allBack = false;
            const QString name = QString::fromUtf8(f.Rel).section('/', -1);
            if (!NamedAsError(Log, name) || Exit == 0)
                broken << QStringLiteral("%1 is neither back nor named as an error (exit %2)").arg(f.Rel).arg(Exit);
        }
        // Nothing else appears but the source's own files.
        for (auto it = after.Files.cbegin(); it != after.Files.cend(); ++it) {
            if (Before.Files.contains(it.key()))
                continue;
            const TSourceFile *source = sourceOf(it.key());
            if (!source || source->Data != it.value())
                broken << QStringLiteral("%1 appeared (%2 bytes)").arg(it.key()).arg(it.value().size());
        }
        // Folders keep their modes; those a restore makes get the source's
        // (through a server with the owner's write bit, as a file's copy).
        // Archives per folder keep a folder's mode in the backup's folder,
        // which a server does not keep.
        const bool madeFoldersKnown = !(Cell().OnServer() && Cell().Form->Layout == TLayout::PerFolder);
        const TTree source = Snapshot(Path("src"));
        for (auto it = after.Folders.cbegin(); it != after.Folders.cend(); ++it) {
            mode_t expected = 0;
            if (Before.Folders.contains(it.key())) {
                expected = Before.Folders.value(it.key());
            } else if (madeFoldersKnown) {
                for (auto s = source.Folders.cbegin(); s != source.Folders.cend(); ++s)
                    if (sameName(s.key(), it.key()))
                        expected = s.value() | (Cell().OnServer() && !Cell().Archive() ? S_IWUSR : 0);
            }
            if (expected != 0 && it.value() != expected)
                broken << QStringLiteral("the folder %1 has the mode %2, not %3")
                              .arg(it.key())
                              .arg(it.value(), 0, 8)
                              .arg(expected, 0, 8);
        }
        for (auto it = Before.Folders.cbegin(); it != Before.Folders.cend(); ++it)
            if (!after.Folders.contains(it.key()))
                broken << QStringLiteral("the user's folder %1 was deleted").arg(it.key());
        if (allBack && Exit != 0 && !Log.contains("***"))
            broken << QStringLiteral("exit %1 without an error in the log").arg(Exit);
        if (!broken.isEmpty())
            broken << "target: " + Describe(after);
        return broken;
    }
    QStringList BackupKept(const TTree &Before) const
    {
        const TTree after = Snapshot(Stored());
        if (after.Files == Before.Files)
            return {};
        return {"the backup changed: " + Describe(after)};
    }
    QStringList VerifyViolations(int Exit, const QString &Log) const
    {
        const QString ok = QStringLiteral("Status: OK (%1 files verified").arg(SourceFiles().size());
        if (Exit == 0 && Log.contains(ok))
            return {};
        return {QStringLiteral("the verify of an unchanged backup ends with exit %1, not \"%2\"").arg(Exit).arg(ok)};
    }
    // The source file a stored file is the copy of (its stored name, or
    // that name with the form's extension dropped), or "" for an archive or
    // another file.
    QString SourceOfCopy(const QString &Rel) const
    {
        if (Cell().Archive())
            return QString();
        const QString unpacked = QString(Rel).remove(QRegularExpression("\\.(gz|gze|enc|zip)$"));
        for (const QString &name : {Rel, unpacked})
            for (const TSourceFile &f : SourceFiles())
                if (name.compare(QString::fromUtf8(f.Rel), Qt::CaseInsensitive) == 0)
                    return QString::fromUtf8(f.Rel);
        return QString();
    }
    QStringList CleanupViolations(const TTree &Before, int Exit, const QString &Log) const
    {
        QStringList broken;
        const TTree after = Snapshot(Stored());
        const bool removedRun = Cell().Op->SourcesRemoved;
        for (auto it = Before.Files.cbegin(); it != Before.Files.cend(); ++it) {
            const QString source = SourceOfCopy(it.key());
            const bool gone = !after.Files.contains(it.key());
            if (!gone && after.Files.value(it.key()) != it.value()) {
                broken << QStringLiteral("%1 was changed").arg(it.key());
                continue;
            }
            if (source.isEmpty()) {
                if (gone)
                    broken << QStringLiteral("%1 (an archive or no copy of a source file) was deleted").arg(it.key());
                continue;
            }
            const bool sourceThere = QFileInfo::exists(Path("src/" + source));
            const bool youngerThanLimit = Cell().CleanupSync() == 0
                                          && std::any_of(SourceFiles().begin(), SourceFiles().end(),
                                                         [&](const TSourceFile &f) { return f.Recent && source == f.Rel; });
            if (gone && ((Cell().CleanupSync() != 0 && sourceThere) || youngerThanLimit))
                broken << QStringLiteral("%1 was deleted though its source %2 is there%3")
                              .arg(it.key(), source, youngerThanLimit ? " and younger than the limit" : "");
            // Synchronised with the source after removal: the copies of the
            // removed files go, where the run could compare.
            if (!gone && removedRun && !sourceThere && Exit == 0)
                broken << QStringLiteral("%1 stays though its source is gone").arg(it.key());
        }
        if (Exit != 0 && !Log.contains("***"))
            broken << QStringLiteral("exit %1 without an error in the log").arg(Exit);
        if (!broken.isEmpty())
            broken << "backup after: " + Describe(after);
        return broken;
    }

    vxtest::TTaskFtpServer Ftp;
    QString StoredSecret;
};

TEST_P(WholeResultMatrixTest, NothingTheUserHasIsLostAndEveryFileIsBackOrNamed)
{
    WriteSource();
    if (Cell().OnServer()) {
        ASSERT_TRUE(QDir().mkpath(Path("served/bak")));
        ASSERT_TRUE(Ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", Cell().Place->Shape}));
    }
    Zone = BackupZone;
    ASSERT_EQ(Run({"-force", BackupTask(false)}), 0) << Output.toStdString() << LogOf("backup").toStdString();

    const TTree stored = Snapshot(Stored());
    ASSERT_FALSE(stored.Files.isEmpty()) << LogOf("backup").toStdString();
    const TOperation &op = *Cell().Op;
    if (op.Kind == TOpKind::Restore) {
        ASSERT_TRUE(QDir().mkpath(RestoreRoot()));
        if (op.OverOlderTree)
            WriteOlderTree(RestoreRoot());
    }
    if (op.SourcesRemoved) {
        for (const QString &rel : RemovedSources)
            ASSERT_TRUE(QFile::remove(Path("src/" + rel)));
    }
    const TTree source = Snapshot(Path("src"));
    const TTree target = Snapshot(RestoreRoot());

    const int exit = RunOperation();
    const QString log = LogOf("op");
    QStringList broken = SourceKept(source);
    switch (op.Kind) {
    case TOpKind::Restore:
        broken << BackupKept(stored) << RestoreViolations(target, exit, log);
        break;
    case TOpKind::Verify:
        broken << BackupKept(stored) << VerifyViolations(exit, log);
        break;
    case TOpKind::Cleanup:
        broken << CleanupViolations(stored, exit, log);
        break;
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString() << "\n---- log of the operation (exit " << exit
                                  << ")\n" << log.toStdString() << "\n---- output\n" << Output.toStdString()
                                  << "\n---- backup log\n" << LogOf("backup").toStdString()
                                  << "\n---- stored: " << Describe(stored).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cells, WholeResultMatrixTest, ::testing::ValuesIn(MatrixCells()),
                         [](const ::testing::TestParamInfo<TCell> &Info) { return CellName(Info.param); });

} // namespace
