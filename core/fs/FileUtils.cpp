// Directory scans, attributes, the file stream, copies and tree walks.

#include "core/fs/FileUtils.h"
#include "core/fs/FileUtilsPrivate.h"
#include "core/fs/FolderHandle.h"
#include "core/fs/PrivateFolder.h"
#include "core/fs/FolderHandover.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <optional>
#include <vector>

using namespace fsdetail;

// --- Directory scans -------------------------------------------------------------

struct TFindHandle
{
    DIR *Dir = nullptr;
    // A scan over names read at its start or by an earlier scan: the names,
    // the next one, and the folder opened for their status reads.
    std::shared_ptr<TFolderHandle> Folder;
    std::vector<TFolderNames::TEntry> Names;
    std::size_t Next = 0;
    bool ByNames = false;
    bool Reused = false; // the names were listed by an earlier scan
    QString Path;      // the folder's, with trailing "/" or empty (current folder)
    QByteArray Mask;
    bool Special = false; // also FIFOs, sockets and device nodes
    bool DirsOnly = false; // entries that are plainly no folder are passed over unread
    bool ReadArchive = true;
    bool Dots = true; // "." and ".." listed
    ~TFindHandle()
    {
        if (Dir)
            ::closedir(Dir);
    }
};

namespace {

constexpr int ExcludableAttr = faHidden | faSysFile | faVolumeID | faDirectory;

bool HasWildcards(const QString &Mask)
{
    return Mask.contains(QLatin1Char('*')) || Mask.contains(QLatin1Char('?'));
}

// The platform's wildcard rule: "*" and "?"; "x.*" also matches "x".
bool MatchesScanMask(const QByteArray &Mask, const char *Name)
{
    if (Mask == "*" || Mask == "*.*")
        return true;
    if (::fnmatch(Mask.constData(), Name, FNM_NOESCAPE) == 0)
        return true;
    return Mask.endsWith(".*") && !std::strchr(Name, '.')
        && ::fnmatch(Mask.left(Mask.size() - 2).constData(), Name, FNM_NOESCAPE) == 0;
}

// Regular files, folders and links (a link to a special file is special).
bool IsListable(const QByteArray &Path, const TStat &St)
{
    if (S_ISREG(St.Mode) || S_ISDIR(St.Mode))
        return true;
    if (!S_ISLNK(St.Mode))
        return false;
    struct stat target;
    if (::stat(Path.constData(), &target) != 0)
        return true; // dangling: listed as the link it is
    return S_ISREG(target.st_mode) || S_ISDIR(target.st_mode);
}

void FillSearchRec(const QString &Name, const TStat &St, std::uint32_t Attr, TSearchRec &F)
{
    TWin32FindData &d = F.FindData;
    d.dwFileAttributes = Attr;
    d.ftCreationTime = St.Birth;
    d.ftLastAccessTime = St.Access;
    d.ftLastWriteTime = St.Write;
    const std::uint64_t size = (S_ISREG(St.Mode)) ? std::uint64_t(St.Size) : 0;
    d.nFileSizeHigh = std::uint32_t(size >> 32);
    d.nFileSizeLow = std::uint32_t(size);
    d.dwReserved0 = S_ISLNK(St.Mode) ? IO_REPARSE_TAG_SYMLINK : 0;
    d.dwReserved1 = 0;
    d.cFileName = Name;
    F.Name = Name;
    F.Attr = int(Attr);
    F.Size = std::int64_t(size);
    F.Mode = std::uint32_t(St.Mode & ALLPERMS);
}

// One entry of a scan, by one status read. Taken: it passes the filters, or
// its status cannot be read and the scan reports such entries (Special).
// The errno of the status read, or 0. A scan reads the entry by NativeName
// in its open folder DirFd, so the kernel walks no path; the full path is
// made only where a link, the archive bit or an error needs it.
int ReadEntry(const QString &Folder, const QString &Name, int ExcludeAttr, bool Special, bool ReadArchive,
              TSearchRec &F, bool &Taken, int DirFd = -1, const char *NativeName = nullptr)
{
    const bool inFolder = DirFd >= 0 && NativeName;
    QString path;
    QByteArray native;
    if (!inFolder) {
        path = JoinPath(Folder, Name);
        native = Native(path);
    }
    TStat st;
    F.Error = 0;
    Taken = false;
    const int statErr = inFolder ? StatAt(DirFd, NativeName, false, st) : StatPath(native, false, st);
    if (inFolder && (statErr != 0 || S_ISLNK(st.Mode) || ReadArchive)) {
        path = JoinPath(Folder, Name);
        native = Native(path);
    }
    if (const int err = statErr) {
        if (Special) {
            // Unreadable is not gone: the scan that reports entries gets it.
            FillSearchRec(Name, TStat(), 0, F);
            F.Error = ErrorFromErrno(err, path);
            Taken = true;
        }
        return err;
    }
    const bool listable = IsListable(native, st);
    if (!Special && !listable)
        return 0;
    std::uint32_t attr = AttrOf(native, Name, st, false, ReadArchive);
    if (!listable)
        attr = (attr & ~faNormal) | faDevice;
    if (attr & std::uint32_t(ExcludeAttr))
        return 0;
    FillSearchRec(Name, st, attr, F);
    Taken = true;
    return 0;
}

// Folder opened to be listed (links followed), as a directory stream opens
// it; -1 with errno when it is no folder or cannot be read.
int OpenListing(const char *Folder)
{
    return ::open(Folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}

// Reads the listing of the open folder Fd into Names, straight from the
// kernel: a directory stream would first read the folder's status. A read
// that fails ends the names as the stream's end would.
void ReadNames(int Fd, TFolderNames &Names)
{
    Names.Entries.clear();
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(Fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
            Names.Entries.push_back({QByteArray(e->d_name), e->d_type});
            at += e->d_reclen;
        }
    }
    Names.Read = true;
}

// Whether a scan may go into a folder below: a name listed as a folder, a
// link or of a kind the listing does not tell.
bool MayHoldFolders(const TFolderNames &Names)
{
    return std::any_of(Names.Entries.begin(), Names.Entries.end(), [](const TFolderNames::TEntry &E) {
        if (E.Type == DT_DIR)
            return E.Name != "." && E.Name != "..";
        return E.Type == DT_LNK || E.Type == DT_UNKNOWN;
    });
}

int FindFirstEx(const QString &Path, int Attr, TSearchRec &F, bool Special, bool DirsOnly = false,
                bool ReadArchive = true, bool Dots = true, TFolderNames *Names = nullptr)
{
    FindClose(F);
    F.ExcludeAttr = ~Attr & ExcludableAttr;
    // No name holds a NUL: its bytes would list the folder before it, and a
    // walk joining the names found to it would never end.
    if (Path.contains(QChar(0)))
        return int(ERROR_INVALID_NAME);
    const QString folder = DirPart(Path);
    const QString mask = Path.mid(folder.size());
    if (mask.isEmpty())
        return int(ERROR_FILE_NOT_FOUND);
    if (!HasWildcards(mask)) {
        // One named entry.
        bool taken = false;
        if (const int err = ReadEntry(folder, mask, F.ExcludeAttr, Special, ReadArchive, F, taken))
            return ErrorFromErrno(err, Path);
        return taken ? 0 : int(ERROR_FILE_NOT_FOUND);
    }
    auto handle = std::make_shared<TFindHandle>();
    handle->Path = folder;
    handle->Mask = Native(mask);
    handle->Special = Special;
    handle->DirsOnly = DirsOnly;
    handle->ReadArchive = ReadArchive;
    handle->Dots = Dots;
    const QByteArray native = folder.isEmpty() ? QByteArrayLiteral(".") : Native(folder);
    if (Names && Names->Read) {
        if (Names->Opened) {
            handle->Folder = Names->Opened;
        } else if (const int fd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            handle->Folder = TFolderHandle::Adopt(fd);
        }
        handle->Names = Names->Entries;
        handle->ByNames = true;
        handle->Reused = true;
    } else if (Names) {
        int fd = TFolderHandover::Take(native);
        if (fd < 0)
            fd = OpenListing(native.constData());
        if (fd >= 0) {
            handle->Folder = TFolderHandle::Adopt(fd);
            ReadNames(fd, *Names);
            handle->Names = Names->Entries;
            handle->ByNames = true;
            // The next scan of these names reads their status here, unless
            // the walk goes into folders below first.
            if (!MayHoldFolders(*Names))
                Names->Opened = handle->Folder;
        }
    } else {
        handle->Dir = ::opendir(native.constData());
    }
    if (!handle->Dir && !handle->Folder) {
        const int err = errno;
        return err == ENOENT || err == ENOTDIR ? int(ERROR_PATH_NOT_FOUND) : ErrorFromErrno(err, folder);
    }
    F.FindHandle = handle;
    const int rc = FindNext(F);
    if (rc == int(ERROR_NO_MORE_FILES)) {
        FindClose(F);
        return int(ERROR_FILE_NOT_FOUND);
    }
    return rc;
}

} // namespace

bool ListNames(const QString &Dir, QStringList &Names, int &Error)
{
    DIR *d = ::opendir(Native(Dir).constData());
    if (!d) {
        Error = LastError(Dir);
        return false;
    }
    int err = 0;
    for (;;) {
        // Only errno tells the end of the listing from a failed read.
        errno = 0;
        const dirent *e = ::readdir(d);
        if (!e) {
            err = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            Names.append(FromNative(e->d_name));
    }
    ::closedir(d);
    Error = err != 0 ? ErrorFromErrno(err, Dir) : 0;
    return err == 0;
}

bool ListFolderNames(const QString &Dir, TFolderNames &Names)
{
    Names = {};
    const int fd = OpenListing(Native(Dir).constData());
    if (fd < 0)
        return false;
    ReadNames(fd, Names);
    ::close(fd);
    return true;
}

TDateTime TSearchRec::TimeStamp() const
{
    return FileTimeToLocalDateTime(FindData.ftLastWriteTime);
}

TDateTime TSearchRec::UtcTimeStamp() const
{
    return FileTimeToDateTime(FindData.ftLastWriteTime);
}

int TSearchRec::DosTime() const
{
    return FileTimeToLocalFileDate(FindData.ftLastWriteTime);
}

int FindFirst(const QString &Path, int Attr, TSearchRec &F, bool ReadArchive)
{
    return FindFirstEx(Path, Attr, F, false, false, ReadArchive);
}

int FindFirstDir(const QString &Path, int Attr, TSearchRec &F, bool WithDots, TFolderNames *Names)
{
    return FindFirstEx(Path, Attr, F, false, true, true, WithDots, Names);
}

namespace {

// One entry of a scan, by name and the kind the listing gave: 0 when the
// scan takes it, else -1.
int NextEntry(TFindHandle &H, TSearchRec &F, const char *Name, unsigned char Type, int DirFd)
{
    if (!MatchesScanMask(H.Mask, Name))
        return -1;
    if (!H.Dots && (std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0))
        return -1;
    // The listing says what it is: a file or special file is no folder.
    if (H.DirsOnly && Type != DT_DIR && Type != DT_LNK && Type != DT_UNKNOWN)
        return -1;
    bool taken = false;
    const int err = ReadEntry(H.Path, FromNative(Name), F.ExcludeAttr, H.Special, H.ReadArchive, F, taken, DirFd,
                              Name);
    // Listed by an earlier scan and gone since: as if it had not been listed.
    if (H.Reused && err == ENOENT)
        return -1;
    return taken ? 0 : -1;
}

} // namespace

int FindNext(TSearchRec &F)
{
    TFindHandle *h = F.FindHandle.get();
    if (!h)
        return int(ERROR_NO_MORE_FILES);
    if (h->ByNames) {
        const int fd = h->Folder->Fd();
        while (h->Next < h->Names.size()) {
            const TFolderNames::TEntry &e = h->Names[h->Next++];
            if (NextEntry(*h, F, e.Name.constData(), e.Type, fd) == 0)
                return 0;
        }
        return int(ERROR_NO_MORE_FILES);
    }
    if (!h->Dir)
        return int(ERROR_NO_MORE_FILES);
    while (dirent *e = ::readdir(h->Dir))
        if (NextEntry(*h, F, e->d_name, e->d_type, ::dirfd(h->Dir)) == 0)
            return 0;
    return int(ERROR_NO_MORE_FILES);
}

bool IsListingError(int FindResult)
{
    return FindResult != 0 && FindResult != int(ERROR_FILE_NOT_FOUND) && FindResult != int(ERROR_NO_MORE_FILES);
}

QStringList SubDirNames(const QString &Dir)
{
    QStringList names;
    TSearchRec f;
    for (int rc = FindFirstDir(JoinPath(Dir, QStringLiteral("*")), faFullScan, f, false); rc == 0; rc = FindNext(f))
        if ((f.Attr & int(faDirectory)) != 0 && IsRealDirName(f.Name))
            names.append(f.Name);
    FindClose(f);
    return names;
}

int FindFirstAll(const QString &Path, int Attr, TSearchRec &F, bool ReadArchive, bool WithDots, TFolderNames *Names)
{
    return FindFirstEx(Path, Attr, F, true, false, ReadArchive, WithDots, Names);
}

void FindClose(TSearchRec &F)
{
    F.FindHandle.reset();
}

// --- Attributes ---------------------------------------------------------------------

int FileGetAttr(const QString &FileName, bool FollowLink)
{
    const QByteArray native = Native(FileName);
    TStat st;
    if (StatPath(native, FollowLink, st) != 0)
        return -1;
    return int(AttrOf(native, ExtractLastDir(FileName), st, FollowLink));
}

int FileSetAttr(const QString &FileName, int Attr, bool FollowLink)
{
    const QByteArray native = Native(FileName);
    // A followed link is no link: ApplyAttr's own status read serves.
    if (FollowLink)
        return ApplyAttr(native, std::uint32_t(Attr), FileName);
    TStat st;
    if (int e = StatPath(native, FollowLink, st))
        return ErrorFromErrno(e, FileName);
    if (S_ISLNK(st.Mode))
        return 0; // a link has no bits of its own here
    return ApplyAttr(native, std::uint32_t(Attr));
}

int NewFileSetAttrAt(int DirFd, const QString &FileName, int Attr)
{
    if (DirFd < 0 || (Attr & int(faArchive)) == 0)
        return FileSetAttr(FileName, Attr, true);
    const QByteArray leaf = NativeLeaf(FileName);
    struct stat st;
    if (::fstatat(DirFd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError(FileName);
    if (!S_ISREG(st.st_mode))
        return FileSetAttr(FileName, Attr, false); // never through a link put there since
    // As FileSetAttr: the archive bit stands, only the read-only bit may change.
    const mode_t perm = st.st_mode & 07777;
    const mode_t finalMode = ModeWithReadOnly(perm, Attr & faReadOnly);
    if (finalMode != perm && ::fchmodat(DirFd, leaf.constData(), finalMode, 0) != 0)
        return LastError(FileName);
    return 0;
}

int NewOpenFileSetAttr(int Fd, const QString &FileName, int Attr)
{
    if (Fd < 0 || (Attr & int(faArchive)) == 0)
        return -1;
    struct stat st;
    if (::fstat(Fd, &st) != 0)
        return LastError(FileName);
    if (!S_ISREG(st.st_mode))
        return -1;
    const mode_t perm = st.st_mode & 07777;
    const mode_t finalMode = ModeWithReadOnly(perm, Attr & faReadOnly);
    if (finalMode != perm && ::fchmod(Fd, finalMode) != 0)
        return LastError(FileName);
    return 0;
}

int OpenUnnamedFileAt(int DirFd)
{
    // Private: the copy sets its own mode before it is linked to a name.
    return ::openat(DirFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

int LinkOpenFileAt(int Fd, int DirFd, const QString &FileName)
{
    const QByteArray leaf = NativeLeaf(FileName);
    // By the handle itself where the system lets this process; else by the
    // handle's entry in /proc, which any owner of the handle may link.
    if (::linkat(Fd, "", DirFd, leaf.constData(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return LastError(FileName);
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(Fd);
    if (::linkat(AT_FDCWD, proc.constData(), DirFd, leaf.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    return LastError(FileName);
}

int ChangeFileAttr(const QString &FileName, std::uint32_t Attr, bool Remove, bool FollowLink)
{
    const int current = FileGetAttr(FileName, FollowLink);
    if (current == -1)
        return int(ERROR_FILE_NOT_FOUND);
    const std::uint32_t value = Remove ? (std::uint32_t(current) & ~Attr) : (std::uint32_t(current) | Attr);
    if (value == std::uint32_t(current))
        return 0;
    return FileSetAttr(FileName, int(value), FollowLink);
}

int GetArchiveStamp(const QString &FileName, TArchiveStamp &Stamp)
{
    TStat st;
    if (int e = StatPath(Native(FileName), true, st))
        return ErrorFromErrno(e, FileName);
    Stamp = StampOf(st);
    return 0;
}

int GetOpenArchiveStamp(int Fd, TArchiveStamp &Stamp)
{
    TStat st;
    if (int e = StatOpen(Fd, st))
        return ErrorFromErrno(e);
    Stamp = StampOf(st);
    return 0;
}

bool StampMatchesListing(const TArchiveStamp &Stamp, std::int64_t Size, const FILETIME &WriteTime)
{
    return Stamp.Size == Size && UnixNsToFileTime(Stamp.MTimeNs) == WriteTime;
}

int ClearArchiveBitAsCopied(const QString &FileName, const TArchiveStamp &Copied, bool &Cleared)
{
    Cleared = false;
    const QByteArray native = Native(FileName);
    TStat st;
    if (int e = StatPath(native, true, st))
        return ErrorFromErrno(e, FileName);
    if (!HasArchiveBit(native, st, true))
        return 0;
    bool kept = false;
    const int rc = ClearArchiveMark(native, &Copied, kept);
    Cleared = rc == 0 && !kept;
    return rc;
}

QString FileAttrToStr(std::uint32_t Attr)
{
    QString s;
    s += (Attr & faReadOnly) ? QLatin1Char('r') : QLatin1Char('-');
    s += (Attr & faArchive) ? QLatin1Char('a') : QLatin1Char('-');
    s += (Attr & faHidden) ? QLatin1Char('h') : QLatin1Char('-');
    s += (Attr & faSysFile) ? QLatin1Char('s') : QLatin1Char('-');
    if (Attr & faReparsePoint)
        s += QLatin1Char('L');
    return s;
}

namespace {

// FileGetAttr for the folder bit: the archive bit stays unread.
int KindAttr(const QString &FileName, bool FollowLink)
{
    // No name holds a NUL: its bytes would name the path before it.
    if (FileName.contains(QChar(0)))
        return -1;
    const QByteArray native = Native(FileName);
    TStat st;
    if (StatPath(native, FollowLink, st) != 0)
        return -1;
    return int(AttrOf(native, ExtractLastDir(FileName), st, FollowLink, false));
}

} // namespace

bool FileExists(const QString &FileName, bool FollowLink)
{
    const int attr = KindAttr(FileName, FollowLink);
    return attr != -1 && !(attr & faDirectory);
}

bool DirectoryExists(const QString &Dir, bool FollowLink)
{
    const int attr = KindAttr(Dir, FollowLink);
    return attr != -1 && (attr & faDirectory);
}

namespace {

// Path and every missing level above it, the deepest first: a folder whose
// parent stands costs one call. errno tells why a level failed.
bool MakeLevels(const QByteArray &Path)
{
    if (::mkdir(Path.constData(), 0777) == 0)
        return true;
    int err = errno;
    if (err == ENOENT) {
        QByteArray trimmed = Path;
        while (trimmed.size() > 1 && trimmed.endsWith('/'))
            trimmed.chop(1);
        const qsizetype cut = trimmed.lastIndexOf('/');
        if (cut > 0) {
            if (!MakeLevels(trimmed.left(cut)))
                return false;
            if (::mkdir(Path.constData(), 0777) == 0)
                return true;
            err = errno;
        }
    }
    // An existing level may refuse mkdir with another error (read-only mounts).
    struct stat st;
    if (::stat(Path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    errno = err == EEXIST ? ENOTDIR : err;
    return false;
}

} // namespace

bool ForceDirectories(const QString &Dir)
{
    if (Dir.isEmpty())
        throw EInOutError(Tr("Unable to create directory"), int(ERROR_PATH_NOT_FOUND));
    return MakeLevels(Native(Dir));
}

namespace {

void FillAttributeData(const TStat &St, std::uint32_t Attr, TWin32FileAttributeData &Data)
{
    Data.dwFileAttributes = Attr;
    Data.ftCreationTime = St.Birth;
    Data.ftLastAccessTime = St.Access;
    Data.ftLastWriteTime = St.Write;
    const std::uint64_t size = S_ISREG(St.Mode) ? std::uint64_t(St.Size) : 0;
    Data.nFileSizeHigh = std::uint32_t(size >> 32);
    Data.nFileSizeLow = std::uint32_t(size);
}

} // namespace

int GetFileAttributeData(const QString &FileName, TWin32FileAttributeData &Data, bool FollowLink, bool ReadArchive)
{
    QByteArray native = Native(FileName);
    QString name = ExtractLastDir(FileName);
    TStat st;
    if (int e = StatPath(native, false, st))
        return ErrorFromErrno(e, FileName);
    QString target;
    if (S_ISLNK(st.Mode) && FollowLink && GetLinkFinalPath(FileName, target)) {
        // The final target; a dangling link keeps its own data.
        native = Native(target);
        name = ExtractLastDir(target);
        if (int e = StatPath(native, true, st))
            return ErrorFromErrno(e, target);
    }
    FillAttributeData(st, AttrOf(native, name, st, false, ReadArchive), Data);
    return 0;
}

int GetOpenFileAttributeData(int Fd, const QString &Name, TWin32FileAttributeData &Data)
{
    TStat st;
    if (int e = StatOpen(Fd, st))
        return ErrorFromErrno(e);
    FillAttributeData(st, AttrOfOpen(Fd, Name, st), Data);
    return 0;
}

bool FindFileData(const QString &FileName, TWin32FindData &FindData)
{
    TSearchRec sr;
    const bool found = FindFirst(FileName, faFullScan, sr) == 0 && !(sr.Attr & faDirectory);
    if (found)
        FindData = sr.FindData;
    FindClose(sr);
    return found;
}

std::int64_t GetFindDataSize(const TWin32FindData &FindData)
{
    return std::int64_t((std::uint64_t(FindData.nFileSizeHigh) << 32) | FindData.nFileSizeLow);
}

std::int64_t GetAttributeDataSize(const TWin32FileAttributeData &Data)
{
    return std::int64_t((std::uint64_t(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow);
}

std::int64_t GetFileSize64(const QString &FileName)
{
    TWin32FileAttributeData data;
    return GetFileAttributeData(FileName, data, true) == 0 ? GetAttributeDataSize(data) : 0;
}

namespace {

// What a lookup reports: the entry as found, or for a missing one now and
// no attributes. Made only here, the clock and its local time are no cost
// of every lookup.
bool TakeLookup(TSearchRec &Found, bool Taken, bool AllowDirs, TFileInfo &Info)
{
    Taken = Taken && (AllowDirs || !(Found.Attr & faDirectory));
    if (Taken) {
        SearchRecToFileInfo(Found, Info);
    } else {
        Info.FileTime = CurrentFileTime();
        Info.CreationTime = FileTimeToLocalDateTime(Info.FileTime);
        Info.DateTime = Info.CreationTime;
        Info.Attr = 0xFFFFFFFF;
    }
    FindClose(Found);
    return Taken;
}

} // namespace

bool GetFileInfo(const QString &Path, TFileInfo &Info, bool AllowDirs, bool ReadArchive)
{
    Info = TFileInfo();
    TSearchRec sr;
    bool found = false;
    const QString folder = DirPart(Path);
    const QString name = Path.mid(folder.size());
    if (HasWildcards(name))
        found = FindFirst(Path, faFullScan, sr) == 0;
    else if (!name.isEmpty())
        // One status read; no error code is made for a missing entry.
        ReadEntry(folder, name, 0, false, ReadArchive, sr, found);
    return TakeLookup(sr, found, AllowDirs, Info);
}

bool GetDirInfoAndTimestamps(const QString &Dir, TFileInfo &Info, TFileTimestamps &Timestamps)
{
    const QString folder = DirPart(Dir);
    const QString name = Dir.mid(folder.size());
    if (name.isEmpty() || HasWildcards(name)) {
        GetDirTimestamps(Dir, true, Timestamps);
        return GetFileInfo(Dir, Info, true);
    }
    Info = TFileInfo();
    TSearchRec sr;
    bool found = false;
    ReadEntry(folder, name, 0, false, true, sr, found);
    if (found && !(sr.Attr & faReparsePoint)) {
        if (sr.Attr & faDirectory)
            GetTimestampsFromFindData(sr.FindData, Timestamps);
        else
            ClearTimestamps(Timestamps);
    } else {
        GetDirTimestamps(Dir, true, Timestamps);
    }
    return TakeLookup(sr, found, true, Info);
}

bool GetFileInfoAt(int DirFd, const QString &Folder, const QString &Name, TFileInfo &Info, bool ReadArchive)
{
    Info = TFileInfo();
    TSearchRec sr;
    bool found = false;
    if (!Name.isEmpty() && !Name.contains(QLatin1Char('/')))
        ReadEntry(Folder, Name, 0, false, ReadArchive, sr, found, DirFd, Native(Name).constData());
    return TakeLookup(sr, found, false, Info);
}

bool GetFileSizeTimeAttr(const QString &FileName, std::int64_t &Size, FILETIME &FileTime, bool AllowDirs,
                         std::uint32_t &ReparseTag, std::uint32_t &Attr)
{
    TFileInfo info;
    const bool found = GetFileInfo(FileName, info, AllowDirs);
    Size = info.Size;
    FileTime = info.FileTime;
    ReparseTag = info.Res;
    Attr = info.Attr;
    return found;
}

void SearchRecToFileInfo(const TSearchRec &SearchRec, TFileInfo &Info)
{
    Info.Name = SearchRec.Name;
    Info.Attr = std::uint32_t(SearchRec.Attr);
    Info.Size = SearchRec.Size;
    Info.CreationTime = FileTimeToLocalDateTime(SearchRec.FindData.ftCreationTime);
    Info.DateTime = SearchRec.TimeStamp();
    Info.FileTime = SearchRec.FindData.ftLastWriteTime;
    Info.Res = SearchRec.FindData.dwReserved0;
}

// --- Stream ----------------------------------------------------------------------------

EExtFileStreamError EExtFileStreamError::CreateResFmt(const char *ResString, const FormatArgs &Args, int FError)
{
    return EExtFileStreamError(SafeFormat(Tr(ResString), Args), FError);
}

TExtFileStream::TExtFileStream(const QString &AFileName, std::uint32_t Mode, std::uint32_t Rights)
    : FFileName(AFileName)
{
    const bool create = (Mode & 0xFF00) == fmCreate;
    int flags = O_CLOEXEC;
    if (create)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if ((Mode & 3) == fmOpenWrite)
        flags |= O_WRONLY;
    else if ((Mode & 3) == fmOpenReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    FHandle = ::open(Native(AFileName).constData(), flags, Rights ? mode_t(Rights) : mode_t(0666));
    int code = FHandle < 0 ? LastError(AFileName) : 0;
    struct stat st;
    if (FHandle >= 0 && ::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder is no file to read.
        ::close(FHandle);
        FHandle = -1;
        code = int(ERROR_ACCESS_DENIED);
    }
    if (FHandle < 0) {
        const char *pattern = create ? N_("Cannot create file \"%s\". %s") : N_("Cannot open file \"%s\". %s");
        throw EExtFileStreamError::CreateResFmt(pattern, {ExpandFileName(AFileName), ErrorMessage(code)}, code);
    }
}

TExtFileStream::~TExtFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

int TExtFileStream::Read(void *Buffer, int Count, int &ReadCount)
{
    ssize_t n;
    do
        n = ::read(FHandle, Buffer, size_t(Count < 0 ? 0 : Count));
    while (n < 0 && errno == EINTR);
    ReadCount = int(n);
    return n < 0 ? LastError() : 0;
}

int TExtFileStream::Write(const void *Buffer, int Count, int &WriteCount)
{
    ssize_t n;
    do
        n = ::write(FHandle, Buffer, size_t(Count < 0 ? 0 : Count));
    while (n < 0 && errno == EINTR);
    WriteCount = int(n);
    return n < 0 ? LastError() : 0;
}

std::int64_t TExtFileStream::Read(void *Buffer, std::int64_t Count)
{
    ssize_t n;
    do
        n = ::read(FHandle, Buffer, size_t(Count < 0 ? 0 : Count));
    while (n < 0 && errno == EINTR);
    return n;
}

std::int64_t TExtFileStream::Write(const void *Buffer, std::int64_t Count)
{
    ssize_t n;
    do
        n = ::write(FHandle, Buffer, size_t(Count < 0 ? 0 : Count));
    while (n < 0 && errno == EINTR);
    return n;
}

std::int64_t TExtFileStream::Seek(std::int64_t Offset, int Origin)
{
    const int whence = Origin == 1 ? SEEK_CUR : Origin == 2 ? SEEK_END : SEEK_SET;
    return ::lseek(FHandle, off_t(Offset), whence);
}

std::int64_t TExtFileStream::Size() const
{
    struct stat st;
    return ::fstat(FHandle, &st) == 0 ? std::int64_t(st.st_size) : -1;
}

// --- Deletion, counting and folder tests ----------------------------------------------------

namespace {

// Deletes a file or a link (the link itself, never its target).
bool DeleteEntry(const QString &Path)
{
    return ::unlink(Native(Path).constData()) == 0;
}

// Lets the owner add and remove entries of Dir (a folder without write or
// search permission cannot be emptied).
void MakeDirWritable(const QByteArray &Dir)
{
    struct stat st;
    if (::lstat(Dir.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && (st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        ::chmod(Dir.constData(), (st.st_mode & 07777) | S_IWUSR | S_IXUSR | S_IRUSR);
}

struct TTreeCounts
{
    int Files = 0;
    int Dirs = 0;
    int Failures = 0;
};

void RemoveTree(const QString &Dir, bool Top, bool RemoveRoot, TTreeCounts &Counts)
{
    if (Top) {
        // A tree named through a link: the link goes (when the root is to
        // go), what it points to is never touched.
        struct stat st;
        // "link/" would name the target.
        const QByteArray native = Native(ExcludeTrailingDelimiter(Dir));
        if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (RemoveRoot) {
                if (::unlink(native.constData()) == 0)
                    ++Counts.Dirs;
                else
                    ++Counts.Failures;
            }
            return;
        }
    }
    if (!DirectoryExists(Dir, true))
        return;
    MakeDirWritable(Native(Dir));
    QStringList names;
    int error;
    if (!ListNames(Dir, names, error)) {
        ++Counts.Failures;
        return;
    }
    int fileFailures = 0;
    QStringList files;
    for (const QString &name : names) {
        const QString path = JoinPath(Dir, name);
        struct stat st;
        if (::lstat(Native(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            RemoveTree(path, false, true, Counts); // a real folder, never a link
        else
            files.append(path);
    }
    for (const QString &path : files) {
        if (DeleteEntry(path)) {
            ++Counts.Files;
        } else {
            ++Counts.Failures;
            ++fileFailures;
        }
    }
    if (fileFailures > 0 || (Top && !RemoveRoot))
        return;
    if (::rmdir(Native(Dir).constData()) == 0)
        ++Counts.Dirs;
    else
        ++Counts.Failures;
}

void CountTree(const QString &Dir, bool Recursive, const QString &Mask, int &Count)
{
    TSearchRec sr;
    if (Recursive) {
        for (int rc = FindFirst(JoinPath(Dir, QStringLiteral("*")), faFullScan, sr); rc == 0; rc = FindNext(sr)) {
            if ((sr.Attr & faDirectory) && !(sr.Attr & faReparsePoint) && sr.Name != QLatin1String(".")
                && sr.Name != QLatin1String(".."))
                CountTree(JoinPath(Dir, sr.Name), true, Mask, Count);
        }
        FindClose(sr);
    }
    for (int rc = FindFirst(JoinPath(Dir, Mask), faFileScan, sr); rc == 0; rc = FindNext(sr))
        ++Count;
    FindClose(sr);
}

template <typename Pred>
int DeleteScanned(const QString &Dir, const QString &Mask, Pred Wanted)
{
    int count = 0;
    TSearchRec sr;
    for (int rc = FindFirst(JoinPath(Dir, Mask), faFileScan, sr); rc == 0; rc = FindNext(sr)) {
        if (!Wanted(sr))
            continue;
        const QString path = JoinPath(Dir, sr.Name);
        // A link is removed as it is, also when its target is missing.
        if ((sr.Attr & faReparsePoint) ? DeleteEntry(path) : ForceDeleteFile(path))
            ++count;
    }
    FindClose(sr);
    return count;
}

} // namespace

namespace {

constexpr mode_t OwnerAccess = S_IRWXU;

// A folder of this user that lacks some of its owner's access.
bool LacksOwnerAccess(const struct stat &St)
{
    return S_ISDIR(St.st_mode) && St.st_uid == ::geteuid() && (St.st_mode & OwnerAccess) != OwnerAccess;
}

} // namespace

bool GiveOwnerFolderAccess(const QString &Dir)
{
    const QByteArray native = Native(ExcludeTrailingDelimiter(Dir));
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !LacksOwnerAccess(st))
        return false;
    return ::chmod(native.constData(), (st.st_mode & ALLPERMS) | OwnerAccess) == 0;
}

std::optional<mode_t> FolderModeOf(const QString &Dir)
{
    struct stat st;
    if (::stat(Native(ExcludeTrailingDelimiter(Dir)).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return st.st_mode & ALLPERMS;
}

int SetFolderMode(const QString &Dir, mode_t Mode)
{
    const QByteArray native = Native(ExcludeTrailingDelimiter(Dir));
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return LastError(Dir);
    if (!S_ISDIR(st.st_mode))
        return int(ERROR_DIRECTORY);
    if ((st.st_mode & ALLPERMS) != Mode && ::chmod(native.constData(), Mode) != 0)
        return LastError(Dir);
    return 0;
}

int SetFolderModeAt(int DirFd, const QString &Leaf, mode_t Mode, const QString &ErrorPath)
{
    const QByteArray leaf = Native(Leaf);
    struct stat st;
    if (::fstatat(DirFd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError(ErrorPath);
    if (!S_ISDIR(st.st_mode))
        return int(ERROR_DIRECTORY);
    if ((st.st_mode & ALLPERMS) != Mode && ::fchmodat(DirFd, leaf.constData(), Mode, 0) != 0)
        return LastError(ErrorPath);
    return 0;
}

bool ForceDeleteFile(const QString &FileName)
{
    if (!FileExists(FileName, true))
        return true;
    // Deleting needs no write permission on the file itself here; the
    // read-only bit is cleared only as the suite's callers expect.
    const QByteArray native = Native(FileName);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(native.constData(), (st.st_mode & 07777) | RestoredWriteBits(st.st_mode));
    return DeleteEntry(FileName);
}

bool DeleteFileIfExists(const QString &FileName)
{
    if (!FileExists(FileName, true))
        return true;
    return DeleteEntry(FileName);
}

int DeleteMatchingFiles(const QString &Dir, const QString &Mask)
{
    return DeleteScanned(Dir, Mask, [](const TSearchRec &) { return true; });
}

int DeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime Before)
{
    return DeleteScanned(Dir, Mask, [Before](const TSearchRec &sr) { return sr.TimeStamp() < Before; });
}

int CountFiles(const QString &Dir, bool Recursive, const QString &Ext)
{
    const QString mask = CompleteFileName(QString(), QStringLiteral("*"), Ext);
    int count = 0;
    CountTree(Dir, Recursive, mask, count);
    return count;
}

bool RemoveDirTree(const QString &Dir, bool RemoveRoot)
{
    TTreeCounts counts;
    RemoveTree(Dir, true, RemoveRoot, counts);
    return counts.Failures == 0;
}

namespace {

int OpenFolderToList(const QString &Dir)
{
    return OpenListing(Native(Dir).constData());
}

// The folder Dir opened: whether it lists anything but "." and ".." (a
// failed read counts as filled). Most folders tell at the first read,
// without the status read of a directory stream. Nothing when it does not
// open.
std::optional<bool> OpenedFolderIsEmpty(const QString &Dir)
{
    const int fd = OpenFolderToList(Dir);
    if (fd < 0)
        return std::nullopt;
    alignas(dirent64) char buffer[4096];
    bool empty = true, failed = false;
    while (empty) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        for (ssize_t at = 0; at < n && empty;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
            empty = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
            at += e->d_reclen;
        }
    }
    ::close(fd);
    return empty && !failed;
}

// IsDirEmpty of a folder that did not open: a missing one is empty, one
// that cannot be listed is not.
bool UnopenedFolderIsEmpty(const QString &Dir)
{
    QStringList names;
    int error;
    if (!ListNames(Dir, names, error))
        return error == int(ERROR_FILE_NOT_FOUND) || error == int(ERROR_PATH_NOT_FOUND);
    return names.isEmpty();
}

} // namespace

TFolderFill FolderFill(const QString &Dir)
{
    if (const std::optional<bool> empty = OpenedFolderIsEmpty(Dir))
        return *empty ? TFolderFill::Empty : TFolderFill::Filled;
    if (!DirectoryExists(Dir, true))
        return TFolderFill::NoFolder;
    return UnopenedFolderIsEmpty(Dir) ? TFolderFill::Empty : TFolderFill::Filled;
}

bool IsDirEmpty(const QString &Dir)
{
    if (const std::optional<bool> empty = OpenedFolderIsEmpty(Dir))
        return *empty;
    return UnopenedFolderIsEmpty(Dir);
}

bool HasNoSubDirs(const QString &Dir)
{
    TSearchRec sr;
    bool none = true;
    for (int rc = FindFirst(JoinPath(Dir, QStringLiteral("*")), faFullScan, sr); rc == 0 && none; rc = FindNext(sr)) {
        if ((sr.Attr & faDirectory) && sr.Name != QLatin1String(".") && sr.Name != QLatin1String(".."))
            none = false;
    }
    FindClose(sr);
    return none;
}

bool CheckDirAccess(const QString &Dir, int &ErrorCode)
{
    // A folder that opens is there and readable; why one does not is
    // told by the two steps below.
    const QByteArray native = Native(Dir);
    if (const int fd = OpenListing(native.constData()); fd >= 0) {
        if (!TFolderHandover::Keep(native, fd))
            ::close(fd);
        ErrorCode = 0;
        return true;
    }
    if (!DirectoryExists(Dir, true)) {
        ErrorCode = int(ERROR_PATH_NOT_FOUND);
        return false;
    }
    DIR *d = ::opendir(Native(Dir).constData());
    if (!d) {
        ErrorCode = LastError(Dir);
        return false;
    }
    ::closedir(d);
    ErrorCode = 0;
    return true;
}

bool IsDirAccessible(const QString &Dir)
{
    int code;
    return CheckDirAccess(Dir, code);
}

bool PathNotFound(const QString &Path)
{
    if (Path.isEmpty())
        return true;
    struct stat st;
    if (::lstat(Native(Path).constData(), &st) == 0)
        return false;
    const int err = errno;
    return err == ENOENT || err == ENOTDIR || err == EINVAL;
}

bool IsDirectory(const QString &FileName)
{
    struct stat st;
    return ::lstat(Native(FileName).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --- Text files ------------------------------------------------------------------------------

int CreateUtf8File(const QString &FileName)
{
    const int fd = ::open(Native(FileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NewFileModeIn(FileName));
    if (fd < 0)
        return LastError(FileName);
    static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    const bool written = ::write(fd, bom, 3) == 3;
    const int writeError = written ? 0 : (errno ? LastError(FileName) : int(ERROR_DISK_FULL));
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int code = !written ? writeError : LastError(FileName);
        throw EInOutError(SafeFormat(Tr("Error writing to \"%s\""), {FileName}), code);
    }
    return 0;
}
