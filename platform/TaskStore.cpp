/*
 * Keeps scheduled tasks as XML files in a folder tree under the configuration folder, and the time
 * of each trigger's last pass in small files under the state folder. Task folder paths use
 * backslashes and are turned into directories by TaskFolderDir, which listing and walking build
 * on. Writes go to a temporary file that is then renamed over the target, so a reader sees the old
 * or the new content whole. TStoreLock serves to keep processes that change the store apart. Most
 * functions report a system error code, with 0 for success.
 */
#include "platform/TaskStore.h"

#include "core/fs/PathUtils.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString TaskSuffix = QStringLiteral(".xml");
const QString StampPattern = QStringLiteral("yyyy-mm-dd hh:nn:ss");
constexpr unsigned PrivateFolderMode = S_IRWXU;
constexpr unsigned PrivateFileMode = S_IRUSR | S_IWUSR;
constexpr int TempNameTries = 100;

QString XdgDir(const char *Variable, const char *Fallback)
{
    return GetXdgDir(Variable, Fallback);
}

bool HasControlChar(const QString &Text)
{
    return std::any_of(Text.begin(), Text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Takes both separators and drops empty parts, so "\Jobs//Daily/" gives Jobs and Daily. Ok turns
// false for "." and "..", which could lead out of the store, and for control characters.
QStringList FolderParts(const QString &FolderPath, bool &Ok)
{
    Ok = true;
    QStringList parts = QString(FolderPath).replace(u'/', u'\\').split(u'\\', Qt::SkipEmptyParts);
    for (const QString &p : parts)
        if (p == QLatin1String(".") || p == QLatin1String("..") || HasControlChar(p))
            Ok = false;
    return parts;
}

// To be called straight after the failing call, before anything else can change errno.
std::uint32_t LastError(const QString &Path)
{
    return ErrnoToSystemError(errno, Path);
}

bool VisitFolder(const QString &FolderPath, const std::function<bool(const QString &, const QString &)> &Visit)
{
    QStringList tasks;
    QStringList folders;
    std::uint32_t error = 0;
    // A folder that cannot be listed is passed over with all below it, and the walk goes on. The
    // result false is kept for a Visit that asked to stop, and it ends the walk at every level.
    if (!ListTaskFolder(TaskFolderDir(FolderPath), tasks, folders, error))
        return true;
    for (const QString &name : tasks)
        if (!Visit(FolderPath, name))
            return false;
    // The root is itself a backslash, so no second one is added: "\" and Jobs give "\Jobs", and
    // that with Daily gives "\Jobs\Daily".
    for (const QString &folder : folders)
        if (!VisitFolder(FolderPath == QLatin1String("\\") ? u'\\' + folder : FolderPath + u'\\' + folder, Visit))
            return false;
    return true;
}

} // namespace

QString TaskStoreRoot()
{
    return XdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Voskara6/scheduler");
}

QString LastPassFolder()
{
    return XdgDir("XDG_STATE_HOME", ".local/state") + QStringLiteral("/voskara/sched");
}

QString TaskFolderDir(const QString &FolderPath)
{
    bool ok = false;
    const QStringList parts = FolderParts(FolderPath, ok);
    // Callers get an empty path for a bad folder path; opening it fails, so ListTaskFolder reports
    // an error and lists nothing.
    if (!ok)
        return QString();
    return parts.isEmpty() ? TaskStoreRoot() : TaskStoreRoot() + u'/' + parts.join(u'/');
}

QString NormalTaskFolderPath(const QString &FolderPath)
{
    // Only respells the path, so ok is not looked at; "Jobs//Daily/" becomes "\Jobs\Daily" and an
    // empty path becomes the root.
    bool ok = false;
    return u'\\' + FolderParts(FolderPath, ok).join(u'\\');
}

QString TaskFileName(const QString &Dir, const QString &TaskName)
{
    return Dir + u'/' + TaskName + TaskSuffix;
}

bool TaskNameLess(const QString &A, const QString &B)
{
    // One collator per thread, since a QCollator must not be used by several threads at once and
    // is costly to build for each comparison.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int order = collator.compare(A, B);
    if (order != 0)
        return order < 0;
    // Names that the collator holds equal are told apart here, so different names never tie and
    // the sorted order is stable between listings. "Job" and "job" tie twice and are settled by
    // code unit, "Job" first.
    const int folded = A.compare(B, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : A < B;
}

void ForEachStoredTask(const std::function<bool(const QString &, const QString &)> &Visit)
{
    VisitFolder(QStringLiteral("\\"), Visit);
}

std::optional<QString> FindNameIgnoringCase(const QStringList &List, const QString &Name)
{
    for (const QString &n : List)
        if (n.compare(Name, Qt::CaseInsensitive) == 0)
            return n;
    return std::nullopt;
}

bool ListTaskFolder(const QString &Dir, QStringList &Tasks, QStringList &Folders, std::uint32_t &Error)
{
    Tasks.clear();
    Folders.clear();
    Error = 0;
    const QByteArray dirBytes = NameToBytes(Dir);
    // O_NOFOLLOW refuses a link in place of the folder itself, which keeps a walk from leaving the
    // tree or running in circles.
    const int fd = ::open(dirBytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Error = LastError(Dir);
        return false;
    }
    // From here the stream owns fd and closedir closes it; only when fdopendir fails does fd still
    // have to be closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        Error = LastError(Dir);
        ::close(fd);
        return false;
    }
    errno = 0;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString name = BytesToName(raw);
        // The entry was examined without following links, so links and special files match neither
        // branch. "Daily.xml" is listed as Daily, while a file named just ".xml" would have an
        // empty task name and is left out.
        if (S_ISDIR(st.st_mode))
            Folders << name;
        else if (S_ISREG(st.st_mode) && name.endsWith(TaskSuffix) && name.size() > TaskSuffix.size())
            Tasks << name.chopped(TaskSuffix.size());
        errno = 0;
    }
    // Saved first because closedir may overwrite it. On failure the lists may hold a part of the
    // folder, unsorted.
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        Error = ErrnoToSystemError(err, Dir);
        return false;
    }
    std::sort(Tasks.begin(), Tasks.end(), TaskNameLess);
    std::sort(Folders.begin(), Folders.end(), TaskNameLess);
    return true;
}

std::uint32_t WriteFileReplacing(const QString &FileName, const QByteArray &Data, unsigned Mode)
{
    // The temporary file lies in the target's own folder, because rename replaces a file in one
    // step only within a file system.
    const QFileInfo info(FileName);
    std::random_device random;
    QByteArray temp;
    int fd = -1;
    for (int i = 0; i < TempNameTries && fd < 0; ++i) {
        // For Daily.xml and the random number 0xBEEF this is ".Daily.xml.0000beef.tmp". The ending
        // keeps a leftover file from being listed as a task.
        temp = NameToBytes(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                           QStringLiteral(".%1.tmp").arg(random(), 8, 16, QChar(u'0')));
        // O_EXCL makes sure the file is new, so a name in use is never overwritten; it leads to
        // another try, up to 100. Other errors would recur and end the loop at once.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
        if (fd < 0 && errno != EEXIST)
            return LastError(FileName);
    }
    if (fd < 0)
        return LastError(FileName);
    qsizetype done = 0;
    while (done < Data.size()) {
        const ssize_t n = ::write(fd, Data.constData() + done, size_t(Data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported in its place.
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temp.constData());
            return ErrnoToSystemError(err, FileName);
        }
        // A write may take only a part of the data; the next round goes on from there.
        done += n;
    }
    // The umask may have taken bits from the mode given to open, so it is set again. The data is
    // flushed before the rename, or a crash could leave the new name with incomplete content.
    if (::fchmod(fd, Mode) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return ErrnoToSystemError(err, FileName);
    }
    ::close(fd);
    if (::rename(temp.constData(), NameToBytes(FileName).constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return ErrnoToSystemError(err, FileName);
    }
    return 0;
}

std::uint32_t ReadRegularFile(const QString &FileName, QByteArray &Data)
{
    Data.clear();
    const int fd = ::open(NameToBytes(FileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // ELOOP is what O_NOFOLLOW gives for a link, and a link is treated as no file at all.
    if (fd < 0)
        return errno == ELOOP ? ERROR_FILE_NOT_FOUND : LastError(FileName);
    struct stat st {};
    // Tests the opened descriptor and not the path, so the file that was checked is the one that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::uint32_t error = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        ::close(fd);
        return error;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::uint32_t error = LastError(FileName);
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        Data.append(buffer, n);
    }
    ::close(fd);
    return 0;
}

std::uint32_t RemoveFileIfExists(const QString &FileName)
{
    // A file that is already gone counts as removed.
    if (::unlink(NameToBytes(FileName).constData()) != 0 && errno != ENOENT)
        return LastError(FileName);
    return 0;
}

std::uint32_t MakePrivateFolder(const QString &Dir)
{
    QString path;
    for (const QString &part : Dir.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        // Parents are made before children. An existing folder is accepted and keeps its mode;
        // only new ones are private to the user.
        if (::mkdir(NameToBytes(path).constData(), PrivateFolderMode) != 0 && errno != EEXIST)
            return ErrnoToObjectError(errno, path);
    }
    struct stat st {};
    if (::stat(NameToBytes(Dir).constData(), &st) != 0)
        return LastError(Dir);
    // EEXIST above also covers a plain file of that name, so the last level is checked here. stat
    // follows links, so a link to a folder will do.
    return S_ISDIR(st.st_mode) ? 0 : ERROR_DIRECTORY;
}

QString LastPassFileName(const QString &Base, int Index)
{
    return LastPassFolder() + u'/' + Base + QStringLiteral("-t") + QString::number(Index) + QStringLiteral(".last");
}

TDateTime ReadLastPass(const QString &Base, int Index)
{
    QByteArray data;
    TDateTime time = 0;
    // A missing, unreadable or malformed record all give 0, which stands for no known last pass.
    // trimmed removes the newline that WriteLastPass adds.
    if (ReadRegularFile(LastPassFileName(Base, Index), data) != 0 ||
        !TryStrToDateTime(QString::fromUtf8(data).trimmed(), StampPattern, time))
        return 0;
    return time;
}

std::uint32_t WriteLastPass(const QString &Base, int Index, TDateTime Time)
{
    if (const std::uint32_t error = MakePrivateFolder(LastPassFolder()))
        return error;
    return WriteFileReplacing(LastPassFileName(Base, Index), (FormatDateTime(StampPattern, Time) + u'\n').toUtf8(),
                              PrivateFileMode);
}

TStoreLock::TStoreLock() = default;
TStoreLock::~TStoreLock() = default;

std::uint32_t TStoreLock::Acquire()
{
    const QString root = TaskStoreRoot();
    if (const std::uint32_t error = MakePrivateFolder(root))
        return error;
    // Replacing FLock destroys an earlier QLockFile, which gives up its lock, so a second Acquire
    // does not wait for its own first one.
    FLock = std::make_unique<QLockFile>(root + QStringLiteral("/.lock"));
    if (FLock->tryLock(StoreLockWaitMs))
        return 0;
    // Another holder that outlasts StoreLockWaitMs is reported as a lock violation, as is any
    // failure other than missing rights.
    return FLock->error() == QLockFile::PermissionError ? ERROR_ACCESS_DENIED : ERROR_LOCK_VIOLATION;
}
