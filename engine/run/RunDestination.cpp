#include "engine/run/RunDestination.h"

#include "engine/run/ArchiveCopies.h"

#include "core/text/DateTimeFormat.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/NumberUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/SecSuffix.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/sys/WinNet.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipFiles.h"
#include "engine/run/BackupRun.h"
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/BuSync.h"
#include "engine/task/BuTask.h"
#include "net/FtpUtils.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString NotePrefix = QStringLiteral("  ->  ");
const QString ModePlaceholder = QStringLiteral("%mode%");

// The day a run counts from: its start date, or today outside a run.
TDateTime RunDay(const TBackupRun &Run)
{
    return std::floor(Run.Heute > 0 ? Run.Heute : Now());
}


// A folder itself (no link to one) that is not write-protected: what the
// dated security-copy folders are.
bool IsPlainDir(const QString &Path)
{
    struct stat st {};
    return ::lstat(NameToBytes(Path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

// ---- Archives with their volumes ----

bool Exists(const QString &Path)
{
    struct stat st {};
    return ::lstat(NameToBytes(Path).constData(), &st) == 0;
}

int SegmentCount(const QString &ZipName)
{
    return Exists(ZipName) ? GetZipSegmentCount(ZipName) : 0;
}

// Deletes ZipName, then its volumes: as many as its end record names (at
// least MinSegments) and any further ones that follow without a gap, so
// that no stale volume is left under the name. A volume without its
// archive is removed as well. False when a deletion failed (logged); an
// archive that cannot be deleted keeps its volumes.
bool DeleteArchive(TBackupRun &Run, const QString &Dir, const QString &ZipName, int MinSegments = 0)
{
    const int count = std::max(SegmentCount(ZipName), MinSegments);
    if (!Run.FileDelete(Dir, ZipName))
        return false;
    bool ok = true;
    for (int i = 0; i < count || Exists(GetZipSegmentName(ZipName, i)); ++i)
        ok = Run.FileDelete(Dir, GetZipSegmentName(ZipName, i)) && ok;
    return ok;
}

// Moves From with its volumes to To (whose names must be free). A failed
// move puts the volumes moved so far back, so an archive is never torn
// apart. True when all moved.
bool MoveArchive(TBackupRun &Run, const QString &Dir, const QString &From, const QString &To, int &ErrorCount,
                 int &WarningCount)
{
    const int count = SegmentCount(From);
    const auto undo = [&](int Moved) {
        for (int i = 0; i < Moved; ++i)
            XlMoveFile(GetZipSegmentName(To, i), GetZipSegmentName(From, i));
    };
    for (int i = 0; i < count; ++i) {
        if (Run.FileRename(Dir, GetZipSegmentName(From, i), GetZipSegmentName(To, i), ErrorCount, WarningCount)
            > 0) {
            undo(i);
            return false;
        }
    }
    if (Run.FileRename(Dir, From, To, ErrorCount, WarningCount) > 0) {
        undo(count);
        return false;
    }
    return true;
}

} // namespace

// ---- Time-stamp file ----

namespace {

QByteArray TimestampBytes(TDateTime Time)
{
    const quint64 bits = qToLittleEndian(std::bit_cast<quint64>(Time));
    return QByteArray(reinterpret_cast<const char *>(&bits), sizeof bits);
}

TDateTime TimestampValue(QIODevice &Stream)
{
    char data[8] = {};
    if (Stream.read(data, sizeof data) <= 0)
        return 0;
    quint64 bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    return std::bit_cast<TDateTime>(qFromLittleEndian(bits));
}

} // namespace

void WriteTimestampFile(const QString &Dir, TDateTime Time)
{
    const QString path = JoinPath(Dir, TimestampFileName);
    // An old file that could not be deleted stays as it is: write-protected,
    // a folder of that name, or a folder that allows no removal.
    struct stat st {};
    if (::lstat(NameToBytes(path).constData(), &st) == 0
        && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0
            || ::access(NameToBytes(Dir.isEmpty() ? QStringLiteral(".") : Dir).constData(), W_OK | X_OK) != 0))
        return;

    const QByteArray data = TimestampBytes(Time);
    // Written beside and renamed into place: a reader never sees a short
    // file, and a failed write leaves the old one.
    QSaveFile file(path);
    errno = 0;
    bool ok = file.open(QIODevice::WriteOnly);
    ok = ok && file.write(data) == data.size();
    // A failed flush must stop the commit: it would put a short file in place.
    ok = ok && file.flush() && file.commit();
    if (!ok) {
        const int err = errno;
        file.cancelWriting();
        throw EInOutError(SafeFormat(Tr("Error writing to \"%s\""), {path}),
                          err != 0 ? int(ErrnoToSystemError(err, path)) : int(ERROR_WRITE_FAULT));
    }
    SetLocalFileTime(path, DateTimeToFileTime(Time), true);
}


TDateTime ReadTimestampFile(const QString &Dir)
{
    QFile file(JoinPath(Dir, TimestampFileName));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return TimestampValue(file);
}

bool WriteFtpTimestampFile(TExtFtp &Ftp, const QString &Dir, TDateTime Time)
{
    if (!Dir.isEmpty() && !Ftp.ChangeToDir(Dir))
        return false;
    QByteArray data = TimestampBytes(Time);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return Ftp.Flush(&buffer, TimestampFileName, false) == 0;
}

TDateTime ReadFtpTimestampFile(TExtFtp &Ftp)
{
    if (!Ftp.FtpFileExists(TimestampFileName))
        return 0;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // Whole as listed, or no time at all.
    if (Ftp.Fill(TimestampFileName, &buffer, Ftp.GetSize(TimestampFileName)) != 0)
        return 0;
    buffer.seek(0);
    return TimestampValue(buffer);
}

// ---- Destination checks ----

bool IsDestDirEmpty(const QString &Dir)
{
    DIR *d = ::opendir(NameToBytes(Dir).constData());
    if (!d)
        return errno == ENOENT || errno == ENOTDIR;
    bool empty = true;
    while (const dirent *e = ::readdir(d)) {
        const QString name = BytesToName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (name != TimestampFileName) {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

bool CheckDestWriteAccess(const TBuTask &Task, const QString &DestDir, const QString &SourceDir, int *Error)
{
    // Paths here have no drive part: the source path below the root is
    // what a drive-relative path is elsewhere, and the per-drive folder of
    // DestModeByDrive and DestModeZipByDriveAndSubdir has no name. "." and ".." of the source are resolved,
    // so the folder tested never lies outside DestDir.
    QString target;
    switch (Task.DestMode) {
    case DestModeFullPath:
    case DestModeByRootDir:
    case DestModeZipBySubdir:
        target = MakeDestDirName(Task.DestMode, Task.DriveId, DestDir, SourceDir);
        break;
    case DestModeOneDir:
    case DestModeZipAll:
    case DestModeZipByRootDir:
        target = DestDir;
        break;
    default:
        target = JoinPath(DestDir, MakeDriveDirName(Task.DriveId, QString()));
        break;
    }
    target = ExcludeTrailingDelimiter(target);
    if (target.isEmpty()) {
        if (Error)
            *Error = EINVAL;
        return false;
    }

    // The test leaves nothing behind: the folders made for it above the
    // tested one go again, as far as they are still empty.
    QString existing = target;
    while (!QFileInfo(existing).isDir()) {
        const QString parent = GetParentDir(existing);
        if (parent == existing)
            break;
        existing = parent;
    }
    // Here the target is the copy of the first source folder: read-only
    // where that folder is or was, and the run opens it for its owner, so
    // the test does too and gives it its bits back.
    const bool copyOfSource = Task.DestMode == DestModeFullPath || Task.DestMode == DestModeByRootDir
                              || Task.DestMode == DestModeZipBySubdir;
    const std::optional<mode_t> held = copyOfSource ? FolderModeOf(target) : std::nullopt;
    const bool opened = held && GiveOwnerFolderAccess(target);
    const bool ok = CheckWriteAccess(target, Error);
    if (opened)
        SetFolderMode(target, *held);
    if (existing != target)
        for (QString d = GetParentDir(target); d != existing && IsParentPath(existing, d); d = GetParentDir(d))
            if (::rmdir(NameToBytes(d).constData()) != 0)
                break;
    return ok;
}

bool NoEarlierSourceInside(const TBuTask &Task, const QString &SourceDir, int Index)
{
    const int n = std::min(Index, int(Task.DirList.size()) - 1);
    for (int i = 0; i < n; ++i)
        if (IsParentPath(SourceDir, Task.DirList[size_t(i)]->SPath))
            return false;
    return true;
}

// ---- Security copies ----

QStringList SecurityDateDirParents(const QString &BaseDir, const QString &FolderDest)
{
    const QString base = ExcludeTrailingDelimiter(BaseDir);
    const QString dest = ExcludeTrailingDelimiter(FolderDest);
    if (!IsParentPath(base, dest))
        return {};
    if (dest != base) {
        const QString rel = MakeRelativePath(base, dest);
        return {JoinPath(base, rel.section(PathDelimiter, 0, 0))};
    }
    // Copies of the folder's own files go directly below the root, those of
    // its subfolders below each subfolder's first level.
    QStringList result{base};
    QStringList names;
    int error = 0;
    ListNames(base, names, error);
    for (const QString &name : std::as_const(names))
        if (IsPlainDir(JoinPath(base, name)))
            result.append(JoinPath(base, name));
    return result;
}

int CleanupSecurityDirs(TBackupRun &Run, const QString &Dir)
{
    return CleanupSecurityDirs(Run, QStringList{Dir});
}

int CleanupSecurityDirs(TBackupRun &Run, const QStringList &Dirs)
{
    TBuTask &task = Run.Task;
    const TSecSettings &sec = task.BakSec;
    if (sec.AgeInWeeks <= 0 || sec.DirMode != sdRootDate)
        return 0;
    task.WriteToLog(llShort, QStringLiteral("    ")
                           + SafeFormat(Tr("Delete directories with security backups older than %u weeks"),
                                        {sec.AgeInWeeks}));
    const TDateTime limit = SecurityCopyAgeLimit(Run, sec.AgeInWeeks);
    // The date follows the whole prefix and suffix (either may hold "-").
    const QString head = sec.DirPrefix + sec.DirSuffix + QLatin1Char('-');
    int deleted = 0;
    int failed = 0;
    TBuSync sync(task);
    sync.Sources = Run.Sources;
    for (const QString &Dir : Dirs) {
        QStringList names;
        int error = 0;
        ListNames(Dir, names, error);
        names.sort();
        for (const QString &name : std::as_const(names)) {
            if (name.size() != head.size() + 10 || !name.startsWith(head) || name[head.size() + 4] != QLatin1Char('-')
                || name[head.size() + 7] != QLatin1Char('-'))
                continue;
            const QString path = JoinPath(Dir, name);
            TDateTime date = 0;
            if (!IsPlainDir(path) || !TryReadDate(name, int(head.size()) + 1, date) || date >= limit)
                continue;
            int files = 0;
            if (sync.RemoveDirTree(path, QString(), BackupGroup, true, true, false, files)) {
                task.WriteToLog(llLong, NotePrefix + SafeFormat(Tr("Directory was deleted: \"%s\""), {path}));
                ++deleted;
            } else {
                task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error deleting directory: \"%s\""), {path}));
                ++failed;
            }
        }
    }
    if (deleted == 0)
        task.WriteToLog(llShort, NotePrefix + Tr("No matching directories found"));
    else if ((task.ActMode & 7) == 1)
        task.WriteToLog(llShort, NotePrefix
                               + FormatCount(Tr("No directory deleted"), Tr("1 directory deleted"),
                                             Tr("%u directories deleted"), deleted, true));
    return failed;
}

TDateTime SecurityCopyAgeLimit(const TBackupRun &Run, int AgeInWeeks)
{
    return RunDay(Run) - 7.0 * AgeInWeeks;
}

void RotateArchiveSecurityCopies(TBackupRun &Run, const QString &FileName, int &ErrorCount, int &WarningCount)
{
    TBuTask &task = Run.Task;
    const TSecSettings &sec = task.BakSec;
    const QString path = GetParentDir(FileName);
    const QString name = ExtractLastDir(FileName);
    QString dir = path;
    if (sec.DirMode != sdNone) {
        dir = JoinPath(path, sec.DirPrefix + sec.DirSuffix);
        if (!task.CreateDirLogged(dir, BackupGroup, true))
            return;
    }
    const auto at = [&](const QString &Name) { return JoinPath(dir, Name); };
    const TDateTime limit = SecurityCopyAgeLimit(Run, sec.AgeInWeeks);
    TArchiveCopyStore store;
    store.Present = [&](const QString &Name, bool OrVolumes) {
        return Exists(at(Name)) || (OrVolumes && Exists(GetZipSegmentName(at(Name), 0)));
    };
    store.PastAge = [&](const QString &Name) { return XlFileAge(at(Name), false) <= limit; };
    store.Remove = [&](const QString &Name, const QString &Moving) {
        return DeleteArchive(Run, path, at(Name), Moving.isEmpty() ? 0 : SegmentCount(at(Moving)));
    };
    store.Move = [&](const QString &From, const QString &To) {
        MoveArchive(Run, path, at(From), at(To), ErrorCount, WarningCount);
    };
    RotateArchiveCopies(name, sec, store);

    if (!XlFileExists(FileName, false))
        return;
    const QString first = at(ArchiveCopyName(name, sec, 1));
    const int volumes = SegmentCount(FileName);
    if (!DeleteArchive(Run, path, first, volumes))
        return;
    // An archive in one file gets its second name by a link: it keeps its
    // own name until the new archive is renamed over it.
    if (volumes == 0 && XlLinkFile(FileName, first) == 0) {
        task.WriteToLog(llVerbose, QStringLiteral("      ")
                               + SafeFormat(Tr("%s was renamed: \"%s\" to \"%s\""),
                                            {Tr("File"), MakeRelativePath(path, FileName), MakeRelativePath(path, first)}));
        return;
    }
    MoveArchive(Run, path, FileName, first, ErrorCount, WarningCount);
}

// ---- Names ----

QString ReplaceModePlaceholder(const QString &Text, int Mode)
{
    static const char *const ModeTexts[] = {"Updt", "Full", "Diff", "Incr"};
    if (Mode < 0 || Mode > 3 || !Text.contains(ModePlaceholder, Qt::CaseInsensitive))
        return Text;
    QString result = Text;
    return result.replace(ModePlaceholder, QLatin1String(ModeTexts[Mode]), Qt::CaseInsensitive);
}

QString GetSourceVolumeName(const TBuTask &Task)
{
    if (Task.DirList.empty())
        return QString();
    const TExtensionList &first = *Task.DirList.front();
    // A folder entered by volume label (":LABEL:/rest") names it itself.
    const qsizetype end = first.VPath.startsWith(QLatin1Char(':')) ? first.VPath.indexOf(QLatin1Char(':'), 1) : -1;
    if (end > 1)
        return first.VPath.mid(1, end - 1);
    QString label;
    const QString folder = first.SPath.isEmpty() ? ExpandPathPlaceholders(first.VPath) : first.SPath;
    if (folder.isEmpty() || !GetVolumeName(folder, label))
        return QString();
    return label;
}

QString MakeZipName(const TBuTask &Task, const QString &zs)
{
    const QString name = zs.isEmpty()
        ? QStringLiteral("VX-Zip-") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now())
        : ExpandVolumeAndEnvVars(zs, GetSourceVolumeName(Task), Task.BackupCount);
    return AddExtension(name, QStringLiteral("zip"), 0);
}

QString RootZipNameSuffix(const TBuTask &Task)
{
    const qsizetype dash = Task.ZipNameEdit.indexOf(QLatin1Char('-'));
    return dash < 0 ? QString()
                    : ExpandVolumeAndEnvVars(Task.ZipNameEdit.mid(dash), GetSourceVolumeName(Task), Task.BackupCount);
}

QString GetExpandedDestination(const TBuTask &Task)
{
    return Task.BuFtp ? QString() : ExpandVolumeAndEnvVars(Task.BuZiel, GetSourceVolumeName(Task), Task.BackupCount);
}

QString WithBackupDir(const QString &Dest, const QString &BuDir)
{
    if (BuDir.isEmpty())
        return Dest;
    return IsAbsolutePath(BuDir) ? BuDir : IncludeTrailingDelimiter(Dest) + BuDir;
}
