#include "net/FtpStampRecord.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Version 1 held the meant time in seconds and no mode; it is still read.
const QByteArray Header = "voskara ftp times 2\n";
const QByteArray HeaderV1 = "voskara ftp times 1\n";
const QByteArray NoMode = "-";
const QString NewSuffix = QStringLiteral(".new");
// Two runs of this machine write a record in turn; either holds it only
// while it writes.
constexpr int LockWaitMs = 30000;
constexpr int LockPollMs = 10;
const QByteArray LockSuffix = ".lock";
constexpr qint64 MsPerSecond = 1000;
constexpr int ModeBase = 8;
constexpr mode_t ModeBits = ALLPERMS;
constexpr mode_t FolderMode = S_IRWXU;
constexpr mode_t RecordMode = S_IRUSR | S_IWUSR;
constexpr mode_t OthersBits = S_IRWXG | S_IRWXO;
// No entry is longer (a name of a few hundred bytes, percent-encoded):
// a longer line is damage, skipped without being held.
constexpr int MaxLine = 16 * 1024;
constexpr int ChunkSize = 64 * 1024;
// A folder's staged changes are written once this many wait.
constexpr int StagedPerWrite = 1000;
// The error of a record that is no regular file (a folder, a pipe, a
// device): no errno says that.
constexpr int NotRegular = -1;

// By its bytes: a name that is no UTF-8 is kept as itself.
QByteArray EncodeName(const QString &Name)
{
    return NameToBytes(Name).toPercentEncoding();
}

QString DecodeName(const QByteArray &Encoded)
{
    return BytesToName(QByteArray::fromPercentEncoding(Encoded));
}

// A mode field: octal permission bits, or "-" for none.
bool DecodeMode(const QByteArray &Field, std::optional<mode_t> &Mode)
{
    Mode.reset();
    if (Field == NoMode)
        return true;
    bool ok = false;
    const uint bits = Field.toUInt(&ok, ModeBase);
    if (!ok || (bits & ~uint(ModeBits)) != 0)
        return false;
    Mode = mode_t(bits);
    return true;
}

QString ReasonOf(int Error)
{
    if (Error == ELOOP)
        return Tr("It is a symbolic link");
    if (Error == NotRegular)
        return Tr("It is no regular file");
    return qt_error_string(Error);
}

QString DamagedText(int Lines)
{
    return SafeFormat(Tr("%d of its lines are damaged"), {Lines});
}

} // namespace

namespace {

// Reads a record's lines, each without its "\n", up to the size the file
// had when it was opened; a line longer than MaxLine is skipped whole and
// one the file ends in without "\n" (a cut) is no line.
class TLineReader
{
public:
    TLineReader(int Fd, qint64 Size) : FFd(Fd), FLeft(Size) {}
    // The next line: true; false at the end or on an error (Error()).
    bool Next(QByteArray &Line)
    {
        for (;;) {
            const qsizetype end = FBuffer.indexOf('\n', FPos);
            if (end >= 0) {
                const bool skipped = FSkipping;
                FSkipping = false;
                Line = FBuffer.mid(FPos, end - FPos);
                FPos = end + 1;
                if (skipped) {
                    ++FDamaged;
                    continue;
                }
                return true;
            }
            FBuffer.remove(0, FPos);
            FPos = 0;
            if (FBuffer.size() > MaxLine) {
                FSkipping = true;
                FBuffer.clear();
            }
            if (FLeft <= 0 || !Fill()) {
                if (!FBuffer.isEmpty() || FSkipping)
                    ++FDamaged;
                FBuffer.clear();
                FSkipping = false;
                return false;
            }
        }
    }
    int Error() const { return FError; }
    // Lines too long or cut at the end.
    int Damaged() const { return FDamaged; }

private:
    bool Fill()
    {
        const qsizetype old = FBuffer.size();
        const qsizetype want = qsizetype(std::min<qint64>(FLeft, ChunkSize));
        FBuffer.resize(old + want);
        ssize_t n = 0;
        do
            n = ::read(FFd, FBuffer.data() + old, size_t(want));
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            FBuffer.resize(old);
            FError = n < 0 ? errno : 0;
            FLeft = 0;
            return false;
        }
        FBuffer.resize(old + n);
        FLeft -= n;
        return true;
    }

    int FFd;
    qint64 FLeft;
    QByteArray FBuffer;
    qsizetype FPos = 0;
    bool FSkipping = false;
    int FError = 0;
    int FDamaged = 0;
};

// A file descriptor closed when it goes.
class TFd
{
public:
    explicit TFd(int Fd = -1) : FFd(Fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }

private:
    int FFd;
};

// A record's writer holds the lock of its lock file beside it. The system
// lets it go when the process ends, even killed, so no stale lock is ever
// guessed at; and the file holds nothing, so nothing of it is synced.
class TRecordLock
{
public:
    TRecordLock(int DirFd, const QByteArray &RecordName) : FFd(Open(DirFd, RecordName + LockSuffix)) {}
    // Waits up to WaitMs for a writer of another process.
    bool Take(int WaitMs)
    {
        if (!FFd.Valid())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (::flock(FFd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= WaitMs)
                return false;
            QThread::msleep(LockPollMs);
        }
        return true;
    }

private:
    // Only a regular file, never through a link or blocked by a pipe.
    static int Open(int DirFd, const QByteArray &Name)
    {
        const int fd = ::openat(DirFd, Name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                RecordMode);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    TFd FFd;
};

// The folder of the records, never through a link planted in its place:
// its descriptor, or -1 with errno. Create: made private where missing, and
// made private where it was not.
int OpenFolder(const QString &Dir, bool Create)
{
    const QByteArray path = NameToBytes(Dir);
    if (Create) {
        QDir().mkpath(QFileInfo(Dir).absolutePath());
        if (::mkdir(path.constData(), FolderMode) != 0 && errno != EEXIST)
            return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (Create && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & OthersBits) != 0)
        ::fchmod(fd, FolderMode);
    return fd;
}

// A record of the folder DirFd, opened without following a link or
// waiting for a writer of a pipe: its descriptor and size, or -1 with
// Error (ENOENT for none, ELOOP for a link, NotRegular).
int OpenRecordFile(int DirFd, const QByteArray &Name, qint64 &Size, int &Error)
{
    const int fd = ::openat(DirFd, Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Error = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Error = S_ISREG(st.st_mode) ? errno : NotRegular;
        ::close(fd);
        return -1;
    }
    Error = 0;
    Size = st.st_size;
    return fd;
}

// One line of a record of version V1 or 2: its name and what is stored.
template <typename TStored>
bool ParseLine(const QByteArray &Line, bool V1, QString &Name, TStored &Stored)
{
    const QList<QByteArray> f = Line.split('\t');
    if (f.size() != (V1 ? 3 : 4))
        return false;
    bool ok1 = false;
    bool ok2 = false;
    Stored.Seen = f.at(1).toLongLong(&ok1);
    const qint64 meant = f.at(2).toLongLong(&ok2);
    // A time no clock gives is damage, never a number that wraps.
    if (!ok1 || !ok2 || __builtin_mul_overflow(meant, qint64(V1 ? MsPerSecond : 1), &Stored.Entry.MeantMs)
        || (!V1 && !DecodeMode(f.at(3), Stored.Entry.Mode)))
        return false;
    if (V1)
        Stored.Entry.Mode.reset();
    Name = DecodeName(f.at(0));
    return true;
}

template <typename TStored>
QByteArray FormatLine(const QString &Name, const TStored &Stored)
{
    const std::optional<mode_t> &mode = Stored.Entry.Mode;
    return EncodeName(Name) + '\t' + QByteArray::number(Stored.Seen) + '\t' + QByteArray::number(Stored.Entry.MeantMs)
         + '\t' + (mode ? QByteArray::number(uint(*mode & ModeBits), ModeBase) : NoMode) + '\n';
}

// Writes Data whole: 0 or errno.
int WriteAll(int Fd, const QByteArray &Data)
{
    qsizetype done = 0;
    while (done < Data.size()) {
        const ssize_t n = ::write(Fd, Data.constData() + done, size_t(Data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

} // namespace

TFtpStampRecord::TFtpStampRecord(const QString &Dir, const QString &Server) : FDir(Dir), FServer(Server) {}

TFtpStampRecord::~TFtpStampRecord()
{
    Flush();
}

QString TFtpStampRecord::FolderOf(const QString &SettingsDir)
{
    return QDir(SettingsDir).filePath(QStringLiteral("FtpTimes"));
}

TFtpStampRecord TFtpStampRecord::Of(const QString &SettingsDir, const TFtpParams &Par)
{
    const QString server = QStringLiteral("%1@%2:%3").arg(Par.Username, Par.Host, QString::number(Par.Port));
    return TFtpStampRecord(SettingsDir.isEmpty() ? QString() : FolderOf(SettingsDir), server);
}

QString TFtpStampRecord::Key(const QString &RemoteDir)
{
    QString dir = RemoteDir;
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString TFtpStampRecord::FileOf(const QString &RemoteDir) const
{
    const QByteArray key = FServer.toUtf8() + '\n' + NameToBytes(Key(RemoteDir));
    return QDir(FDir).filePath(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex())
                               + QStringLiteral(".txt"));
}

void TFtpStampRecord::Note(const QString &Path, const QString &Reason, bool Writing)
{
    if (FNoted.contains(Path))
        return;
    FNoted.insert(Path);
    FProblems.append({Path, Reason, Writing});
}

QList<TFtpStampProblem> TFtpStampRecord::TakeProblems()
{
    return std::exchange(FProblems, {});
}

void TFtpStampRecord::Read(const QString &RemoteDir, const QSet<QString> &Names)
{
    Load(RemoteDir, [&Names] { return Names; });
}

void TFtpStampRecord::Read(const QString &RemoteDir, const std::function<QSet<QString>()> &Names)
{
    Load(RemoteDir, Names);
}

void TFtpStampRecord::Load(const QString &RemoteDir, const std::function<QSet<QString>()> &Names)
{
    FLoaded = true;
    FLoadedDir = Key(RemoteDir);
    // Where the folder has no record, no name is left unread.
    FLoadedNames.reset();
    FEntries.clear();
    if (FDir.isEmpty())
        return;
    const TFd dir(OpenFolder(FDir, false));
    if (!dir.Valid()) {
        if (errno != ENOENT)
            Note(FDir, ReasonOf(errno), false);
        return;
    }
    const QString path = FileOf(RemoteDir);
    qint64 size = 0;
    int error = 0;
    const TFd file(OpenRecordFile(dir.Get(), NameToBytes(QFileInfo(path).fileName()), size, error));
    if (!file.Valid()) {
        if (error != ENOENT)
            Note(path, ReasonOf(error), false);
        return;
    }
    if (Names)
        FLoadedNames = Names();
    TLineReader reader(file.Get(), size);
    QByteArray line;
    if (!reader.Next(line)) {
        Note(path, reader.Error() != 0 ? qt_error_string(reader.Error()) : Tr("It holds no record of times"), false);
        return;
    }
    const bool v1 = line + '\n' == HeaderV1;
    if (!v1 && line + '\n' != Header) {
        Note(path, Tr("It holds no record of times"), false);
        return; // not ours: nothing is taken from it
    }
    int damaged = 0;
    while (reader.Next(line)) {
        QString name;
        TStored stored;
        if (!ParseLine(line, v1, name, stored))
            ++damaged;
        else if (!FLoadedNames || FLoadedNames->contains(name))
            FEntries[name].append(stored);
    }
    if (reader.Error() != 0)
        Note(path, qt_error_string(reader.Error()), false);
    else if (damaged + reader.Damaged() > 0)
        Note(path, DamagedText(damaged + reader.Damaged()), false);
}

std::optional<TFtpStampEntry> TFtpStampRecord::Meant(const QString &RemoteDir, const QString &Name, qint64 Listed)
{
    if (FDir.isEmpty())
        return std::nullopt;
    const QString dir = Key(RemoteDir);
    // What this run staged describes the copy as it stands now.
    if (const auto staged = FStaged.constFind(dir); staged != FStaged.cend())
        if (const auto it = staged->constFind(Name); it != staged->cend()) {
            if (!*it || (*it)->Seen != Listed)
                return std::nullopt;
            return (*it)->Entry;
        }
    if (!FLoaded || FLoadedDir != dir || (FLoadedNames && !FLoadedNames->contains(Name)))
        Load(dir, {}); // a name not read before: the whole folder's
    const auto it = FEntries.constFind(Name);
    if (it == FEntries.cend())
        return std::nullopt;
    // The copy that bears the time. An upload made in the same second as
    // the copy it was to replace, by a run that ended before the rename,
    // bears that time too: entries of the time that disagree cannot tell
    // which copy stands under the name, and hold for neither.
    std::optional<TFtpStampEntry> Found;
    for (const TStored &e : *it) {
        if (e.Seen != Listed)
            continue;
        if (Found && (Found->MeantMs != e.Entry.MeantMs || Found->Mode != e.Entry.Mode))
            return std::nullopt;
        Found = e.Entry;
    }
    return Found;
}

bool TFtpStampRecord::Add(const QString &RemoteDir, const QString &Name, qint64 Seen, const TFtpStampEntry &Entry)
{
    if (FDir.isEmpty())
        return false;
    const TStored stored{Seen, Entry};
    if (!Append(RemoteDir, FormatLine(Name, stored))) {
        // No sound record to add to: one is written with the entries it
        // has and this one.
        if (!Write(RemoteDir, {}, FormatLine(Name, stored)))
            return false;
    }
    if (FLoaded && FLoadedDir == Key(RemoteDir))
        FEntries[Name].append(stored);
    Stage(RemoteDir, Name, Seen, Entry);
    return true;
}

bool TFtpStampRecord::Append(const QString &RemoteDir, const QByteArray &Line)
{
    const QString path = FileOf(RemoteDir);
    const TFd dir(OpenFolder(FDir, false));
    if (!dir.Valid())
        return false;
    const QByteArray name = NameToBytes(QFileInfo(path).fileName());
    TRecordLock lock(dir.Get(), name);
    if (!lock.Take(LockWaitMs))
        return false;
    const TFd file(::openat(dir.Get(), name.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file.Valid() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < Header.size())
        return false;
    // Only to a record of this version whose last line is whole.
    QByteArray head(Header.size(), '\0');
    char last = 0;
    if (::pread(file.Get(), head.data(), size_t(head.size()), 0) != head.size() || head != Header
        || ::pread(file.Get(), &last, 1, st.st_size - 1) != 1 || last != '\n')
        return false;
    return WriteAll(file.Get(), Line) == 0;
}

void TFtpStampRecord::Stage(const QString &RemoteDir, const QString &Name, qint64 Seen, const TFtpStampEntry &Entry)
{
    if (FDir.isEmpty())
        return;
    TChanges &changes = FStaged[Key(RemoteDir)];
    changes.insert(Name, TStored{Seen, Entry});
    if (changes.size() >= StagedPerWrite)
        Flush();
}

void TFtpStampRecord::StageForget(const QString &RemoteDir, const QString &Name)
{
    if (FDir.isEmpty())
        return;
    TChanges &changes = FStaged[Key(RemoteDir)];
    changes.insert(Name, std::nullopt);
    if (changes.size() >= StagedPerWrite)
        Flush();
}

bool TFtpStampRecord::Flush()
{
    bool written = true;
    const QHash<QString, TChanges> staged = std::exchange(FStaged, {});
    for (auto it = staged.cbegin(); it != staged.cend(); ++it)
        if (!it->isEmpty() && !Write(it.key(), *it))
            written = false;
    return written;
}

bool TFtpStampRecord::Keep(const QString &RemoteDir, const QString &Name, qint64 Seen, const TFtpStampEntry &Entry)
{
    if (FDir.isEmpty())
        return false;
    Stage(RemoteDir, Name, Seen, Entry);
    return Flush();
}

void TFtpStampRecord::Forget(const QString &RemoteDir, const QString &Name)
{
    StageForget(RemoteDir, Name);
    Flush();
}

bool TFtpStampRecord::Write(const QString &RemoteDir, const TChanges &Changes, const QByteArray &Added)
{
    const QString path = FileOf(RemoteDir);
    // Forgetting alone makes no record where there is none.
    const bool forgetsOnly =
        Added.isEmpty() && std::none_of(Changes.cbegin(), Changes.cend(), [](const auto &C) { return C.has_value(); });
    const TFd dir(OpenFolder(FDir, !forgetsOnly));
    if (!dir.Valid()) {
        if (forgetsOnly && errno == ENOENT)
            return true;
        Note(FDir, ReasonOf(errno), true);
        return false;
    }
    const QByteArray name = NameToBytes(QFileInfo(path).fileName());
    TRecordLock lock(dir.Get(), name);
    if (!lock.Take(LockWaitMs)) {
        Note(path, Tr("Another process holds it"), true);
        return false;
    }
    const QByteArray newName = name + NewSuffix.toLatin1();
    qint64 size = 0;
    int error = 0;
    const TFd old(OpenRecordFile(dir.Get(), name, size, error));
    if (forgetsOnly && error == ENOENT)
        return true;
    ::unlinkat(dir.Get(), newName.constData(), 0); // what a killed writer left
    const TFd out(::openat(dir.Get(), newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           RecordMode));
    if (!out.Valid()) {
        Note(path, qt_error_string(errno), true);
        return false;
    }
    const auto fail = [&](int Error) {
        ::unlinkat(dir.Get(), newName.constData(), 0);
        Note(path, qt_error_string(Error), true);
        return false;
    };
    // Nothing to forget found and nothing to keep: the record stays as it is.
    bool changed = !forgetsOnly || !old.Valid();
    QByteArray data = Header;
    if (old.Valid()) {
        // Every sound entry of another copy stays; a damaged line goes.
        TLineReader reader(old.Get(), size);
        QByteArray line;
        const bool v1 = reader.Next(line) && line + '\n' == HeaderV1;
        const bool ours = v1 || line + '\n' == Header;
        while (ours && reader.Next(line)) {
            QString entryName;
            TStored stored;
            if (!ParseLine(line, v1, entryName, stored) || Changes.contains(entryName)) {
                changed = true;
                continue;
            }
            data += FormatLine(entryName, stored);
            if (data.size() >= ChunkSize) {
                if (const int rc = WriteAll(out.Get(), data); rc != 0)
                    return fail(rc);
                data.clear();
            }
        }
        if (reader.Error() != 0)
            return fail(reader.Error()); // its entries are not lost for this run's
        changed = changed || !ours || v1 || reader.Damaged() != 0;
    } else if (error != ENOENT && error != ELOOP && error != NotRegular) {
        return fail(error);
    }
    if (!changed) {
        ::unlinkat(dir.Get(), newName.constData(), 0);
        return true;
    }
    for (auto it = Changes.cbegin(); it != Changes.cend(); ++it)
        if (*it)
            data += FormatLine(it.key(), **it);
    data += Added;
    if (const int rc = WriteAll(out.Get(), data); rc != 0)
        return fail(rc);
    if (::fdatasync(out.Get()) != 0)
        return fail(errno);
    // A link or a pipe in the record's place is replaced, never followed.
    if (::renameat(dir.Get(), newName.constData(), dir.Get(), name.constData()) != 0)
        return fail(errno);
    if (FLoaded && FLoadedDir == Key(RemoteDir))
        for (auto it = Changes.cbegin(); it != Changes.cend(); ++it) {
            // The staged entry is the name's only one now.
            if (*it)
                FEntries.insert(it.key(), {**it});
            else
                FEntries.remove(it.key());
        }
    return true;
}
