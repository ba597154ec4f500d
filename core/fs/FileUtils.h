// File-system routines below the backup engine: a file stream that reports
// error codes, copies that carry time stamps, attributes, permissions and
// extended attributes along, deletion and counting over folders, attributes,
// sizes and directory entries; file times and time conversions; links.
//
// Results are system error codes (0 = success) in the suite's vocabulary,
// attributes are the suite's attribute bits (see below). Paths are POSIX
// paths. Nothing here keeps state; every routine may be called from any
// thread.
//
// Where these are implemented:
//   FileUtils.cpp  search records, attributes, existence, sizes and info,
//                  TExtFileStream, deleting, counting, folder tests
//   FileTimes.cpp  file times
//   FileLinks.cpp  links, reparse points, junctions, real paths
//   FileCopy.cpp   CopyFileWithAttributes, CopyFileRaw, CopyPermissions,
//                  CopyAltStreams
#pragma once

#include "core/fs/ArchiveMark.h"
#include "core/text/DateTime.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/TimeForms.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// Attribute bits. On this platform: read-only = no owner write bit,
// hidden = name begins with ".", reparse point = symbolic link, archive =
// changed since the bit was last cleared (kept in an extended attribute),
// system is never set.
constexpr std::uint32_t faReadOnly = 0x1;
constexpr std::uint32_t faHidden = 0x2;
constexpr std::uint32_t faSysFile = 0x4;
constexpr std::uint32_t faVolumeID = 0x8;
constexpr std::uint32_t faDirectory = 0x10;
constexpr std::uint32_t faArchive = 0x20;
// An entry that is no regular file, folder or link to one (FIFO, socket,
// device node); only FindFirstAll lists such entries.
constexpr std::uint32_t faDevice = 0x40;
constexpr std::uint32_t faNormal = 0x80;
constexpr std::uint32_t faReparsePoint = 0x400;
// Scan masks: files only (read-only, hidden, system, archive, normal), and
// every entry.
constexpr int faFileScan = 167;
constexpr int faFullScan = 255;

// Reparse tags.
constexpr std::uint32_t IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
constexpr std::uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// The extended attribute that stands for a cleared archive bit: it records
// the file as it was copied (see core/fs/ArchiveMark.h).
inline constexpr char ArchivedXattrName[] = "user.voskara.archived";

// --- Directory entries -----------------------------------------------------

// Attribute data of one entry.
struct TWin32FileAttributeData
{
    std::uint32_t dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    std::uint32_t nFileSizeHigh = 0;
    std::uint32_t nFileSizeLow = 0;
};

// Find data of one entry: attribute data, reparse tag and name.
struct TWin32FindData : TWin32FileAttributeData
{
    std::uint32_t dwReserved0 = 0; // reparse tag when the entry is a link
    std::uint32_t dwReserved1 = 0;
    QString cFileName;
};

struct TFindHandle;
class TFolderHandle;
struct TFileTimestamps;

// Search record of FindFirst / FindNext.
struct TSearchRec
{
    std::int64_t Size = 0;
    int Attr = 0;
    QString Name;
    int ExcludeAttr = 0;
    // Only in FindFirstAll scans: the system error code of an entry whose
    // status cannot be read (Attr 0, no data), else 0.
    int Error = 0;
    std::uint32_t Mode = 0; // permission bits of the entry itself (st_mode & 07777)
    std::shared_ptr<TFindHandle> FindHandle;
    TWin32FindData FindData;
    TDateTime TimeStamp() const;    // local last-write time
    TDateTime UtcTimeStamp() const; // the same in UTC
    // The local last-write time as DOS date-time, made when asked: a scan
    // converts no time nobody reads.
    int DosTime() const;
};

// Scans Path = folder + "/" + mask ("*" and "?" as wildcards; "*.*" matches
// every name). A mask without wildcards finds that one entry. Entries whose
// attributes have a bit of the excluded set (hidden, system, volume,
// directory not in Attr) are skipped; "." and ".." are listed like Windows
// does. FIFOs, sockets and device nodes are never listed. Symbolic links are
// not followed (reparse point; directory bit when the target is a folder).
// Without ReadArchive the archive bit is reported set, unread. Result 0, 2
// when nothing matches, 3 when the folder is missing, or the error code.
int FindFirst(const QString &Path, int Attr, TSearchRec &F, bool ReadArchive = true);
// As FindFirst, but the scan (also its FindNext) may pass over entries that
// are no folders without reading them: for walks that want the subfolders.
// Without WithDots "." and ".." are passed over unread (two status reads
// and two archive marks less per folder of a walk).
// The names of a folder's entries and the kind the listing gave each, read
// by the first scan given them; a later scan given them goes over these
// names instead of listing the folder again (a walk that scans a folder for
// its subfolders, then for its files, lists it once). Such a later scan
// reads each entry's status when it comes to it, and passes over an entry
// gone since the listing.
struct TFolderNames
{
    struct TEntry
    {
        QByteArray Name; // as the file system has it
        unsigned char Type = 0; // DT_* of the listing
    };
    bool Read = false;
    std::vector<TEntry> Entries;
    // The listed folder, kept open for the status reads of a later scan of
    // these names where it holds nothing that may be a folder (a deep tree
    // would otherwise keep one open per level).
    std::shared_ptr<TFolderHandle> Opened;
};

int FindFirstDir(const QString &Path, int Attr, TSearchRec &F, bool WithDots = true, TFolderNames *Names = nullptr);
// Lists the folder Dir into Names (its names and kinds, "." and ".."
// included) without reading any entry's status: false when it cannot be
// listed.
bool ListFolderNames(const QString &Dir, TFolderNames &Names);
// FindFirst that lists FIFOs, sockets and device nodes (and links to them)
// too, with the attribute faDevice, and entries whose status cannot be read
// (Error set), so that a scan can report them. Without ReadArchive the scan
// leaves the archive bit unread (an extended-attribute read per entry) and
// reports it set, as where the file system keeps no such attribute.
// Without WithDots "." and ".." are passed over unread.
int FindFirstAll(const QString &Path, int Attr, TSearchRec &F, bool ReadArchive = true, bool WithDots = true,
                 TFolderNames *Names = nullptr);
// 0, or 18 when there are no more entries.
int FindNext(TSearchRec &F);
// A result of FindFirst, FindFirstAll or FindNext that says the folder
// could not be listed (gone, no access, no handle left): a walk must not
// take it for an empty one.
bool IsListingError(int FindResult);
// Names of the folders and links to folders in Dir ("." and ".." left
// out), in listing order; empty when Dir cannot be listed.
QStringList SubDirNames(const QString &Dir);
void FindClose(TSearchRec &F);

// One directory entry.
struct TFileInfo
{
    QString Name;
    TDateTime CreationTime = 0; // local
    TDateTime DateTime = 0;     // local last-write time
    FILETIME FileTime;          // UTC last-write time
    std::int64_t Size = 0;
    std::uint32_t Attr = 0;
    std::uint32_t Res = 0;      // reparse tag when Attr has faReparsePoint
};

// --- Stream and exceptions ---------------------------------------------------

// Open modes: access in the low two bits, share mode in bits 4 to 7.
// fmCreate in the high byte creates (replaces) the file. Share modes have no
// effect on this platform.
constexpr std::uint32_t fmOpenRead = 0x0000;
constexpr std::uint32_t fmOpenWrite = 0x0001;
constexpr std::uint32_t fmOpenReadWrite = 0x0002;
constexpr std::uint32_t fmShareExclusive = 0x0010;
constexpr std::uint32_t fmShareDenyWrite = 0x0020;
constexpr std::uint32_t fmShareDenyRead = 0x0030;
constexpr std::uint32_t fmShareDenyNone = 0x0040;
constexpr std::uint32_t fmCreate = 0xFF00;

// Error of the file stream and the file functions; ErrorCode() is the system
// error code.
class EExtFileStreamError : public EInOutError
{
public:
    EExtFileStreamError(const QString &Msg, int FError) : EInOutError(Msg, FError) {}
    // Msg = the resource string (translated) formatted with Args.
    static EExtFileStreamError CreateResFmt(const char *ResString, const FormatArgs &Args, int FError);
};

// Raised by CopyFileWithAttributes.
class ECopyError : public EExtFileStreamError
{
public:
    using EExtFileStreamError::EExtFileStreamError;
};

// A file stream on an operating-system handle (file descriptor).
class TExtFileStream
{
public:
    // Mode with fmCreate in the high byte creates the file (an existing one
    // is replaced) with the permission bits Rights (0: 0666 less umask);
    // otherwise the existing file is opened. Raises EExtFileStreamError
    // "Cannot create file "%s". %s" / "Cannot open file "%s". %s".
    TExtFileStream(const QString &AFileName, std::uint32_t Mode, std::uint32_t Rights = 0);
    ~TExtFileStream();
    TExtFileStream(const TExtFileStream &) = delete;
    TExtFileStream &operator=(const TExtFileStream &) = delete;

    // One read or write call; ReadCount / WriteCount receive the bytes moved
    // (-1 on failure). Result 0 or the error code; never raises.
    int Read(void *Buffer, int Count, int &ReadCount);
    int Write(const void *Buffer, int Count, int &WriteCount);

    // Stream-style calls: bytes moved, -1 on failure.
    std::int64_t Read(void *Buffer, std::int64_t Count);
    std::int64_t Write(const void *Buffer, std::int64_t Count);
    // Origin 0 beginning, 1 current, 2 end; the new position, -1 on failure.
    std::int64_t Seek(std::int64_t Offset, int Origin);
    std::int64_t Size() const;

    int Handle() const { return FHandle; }
    const QString &FileName() const { return FFileName; }

private:
    int FHandle = -1;
    QString FFileName;
};

// --- Copying -----------------------------------------------------------------

// Copies Source to Dest with its last-write time and the attributes Attr
// (negative: Source's), keeping Source's permission bits. The data goes to a
// temporary file beside Dest that replaces Dest only when complete, so a
// failed copy leaves Dest as it was. Raises ECopyError.
void CopyFileWithAttributes(const QString &Source, const QString &Dest, int Attr, int BufferSize);
// The same copy without time stamps or attributes; 0 or the error code.
int CopyFileRaw(const QString &Source, const QString &Dest, int BufferSize);
// Mode bits and POSIX ACLs of Source onto Dest (owner and group are not
// copied); 0 or the error code.
int CopyPermissions(const QString &Source, const QString &Dest);
// The user extended attributes of Source onto Dest (never the archive-bit
// attribute); 0 or the error code.
int CopyAltStreams(const QString &Source, const QString &Dest);

// --- Deletion, counting and folder tests --------------------------------------

// A folder of this user that a run writes into again after a copy or a
// restore made it read-only (or unsearchable) gets its owner's access back;
// its own mode is set again when the run is done with it. Never through a
// link. True when access was given.
bool GiveOwnerFolderAccess(const QString &Dir);

// The permission bits of the folder Dir (links followed); none when it is
// no folder or cannot be read.
std::optional<mode_t> FolderModeOf(const QString &Dir);
// Sets the permission bits of the folder Dir, or of the entry Leaf of the
// open folder DirFd (never through a link); 0 or the error code (for
// ErrorPath).
int SetFolderMode(const QString &Dir, mode_t Mode);
int SetFolderModeAt(int DirFd, const QString &Leaf, mode_t Mode, const QString &ErrorPath);

// True when FileName does not exist (link followed); else it is made writable
// and deleted (a link itself is deleted); false when that fails.
bool ForceDeleteFile(const QString &FileName);
// True when FileName does not exist (link followed); else the result of
// deleting it.
bool DeleteFileIfExists(const QString &FileName);
// Number of files of Dir matching Mask that ForceDeleteFile removed.
int DeleteMatchingFiles(const QString &Dir, const QString &Mask);
// The same for files whose local last-write time is earlier than Before.
int DeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime Before);
// Number of files named "*." + Ext (a leading dot dropped; every file when
// Ext is empty) in Dir and, when Recursive, below it. Linked folders are not
// entered; a link to a file counts as a file.
int CountFiles(const QString &Dir, bool Recursive, const QString &Ext);
// Deletes the contents of Dir and, when RemoveRoot, Dir itself. Links below
// Dir are removed, never followed. True when no deletion failed.
bool RemoveDirTree(const QString &Dir, bool RemoveRoot);
// Appends every entry name of Dir but "." and ".." (special files
// included) to Names; false with the system error in Error when Dir cannot
// be listed to its end.
bool ListNames(const QString &Dir, QStringList &Names, int &Error);
// True when Dir holds no entry (also when Dir is missing).
bool IsDirEmpty(const QString &Dir);
// What Dir is: no folder (missing, or a file; links are followed), an
// empty folder, or one that holds entries (or cannot be listed).
enum class TFolderFill { NoFolder, Empty, Filled };
TFolderFill FolderFill(const QString &Dir);
// True when Dir holds no folder.
bool HasNoSubDirs(const QString &Dir);
// ErrorCode 3 when Dir is not an existing folder, else the result of
// listing it; true when ErrorCode is 0.
bool CheckDirAccess(const QString &Dir, int &ErrorCode);
bool IsDirAccessible(const QString &Dir);
// True only when Path cannot be found (codes 2, 3 and 123); false when it
// exists or on any other error.
bool PathNotFound(const QString &Path);
// True when FileName exists and is a folder (link not followed).
bool IsDirectory(const QString &FileName);

// Platform file tests.
bool FileExists(const QString &FileName, bool FollowLink = true);
bool DirectoryExists(const QString &Dir, bool FollowLink = true);
// Creates Dir with every missing level; raises EInOutError "Unable to create
// directory" (code 3) for an empty name.
bool ForceDirectories(const QString &Dir);
// Attribute bits, or -1 when the entry cannot be read.
int FileGetAttr(const QString &FileName, bool FollowLink = true);
// Writes the read-only and archive bits (the others cannot be set here and
// are ignored); 0 or the error code. A link itself has no bits to set.
int FileSetAttr(const QString &FileName, int Attr, bool FollowLink = true);
// FileSetAttr for a regular file this process made in the open folder DirFd
// under the last part of FileName, which carries no archive mark (its bit is
// set): with the bit wanted, the mode alone is read and written there, by
// bare name. A clear bit goes to FileSetAttr, and so does anything but a
// regular file there, not followed.
int NewFileSetAttrAt(int DirFd, const QString &FileName, int Attr);
// NewFileSetAttrAt for such a file while it is open (Fd): its mode is read
// and written through the handle; FileName names it in the error code. -1
// where the handle cannot do it (a clear archive bit, no regular file): the
// caller sets the attributes by name.
int NewOpenFileSetAttr(int Fd, const QString &FileName, int Attr);
// A new regular file without a name in the open folder DirFd, open for
// writing, for its owner only (the caller gives it its mode): nothing
// stands under any name until LinkOpenFileAt gives it one, and it is gone
// with its last handle.
// -1 where it cannot be made (a file system without such files among
// others; the caller makes a named file and learns why from that).
int OpenUnnamedFileAt(int DirFd);
// Gives the open file Fd, made by OpenUnnamedFileAt, the last part of
// FileName as its name in the open folder DirFd, never over a name that
// stands there: 0 or the error code (ERROR_FILE_EXISTS: the name is taken).
int LinkOpenFileAt(int Fd, int DirFd, const QString &FileName);
// Local last-write time; 0 when the entry is missing.
TDateTime FileAge(const QString &FileName, bool FollowLink = true);

// --- Attributes, sizes and entries ------------------------------------------

// 2 when the attributes cannot be read; else clears (Remove) or sets the
// bits Attr, writing only when the value changes: 0 or the error code.
int ChangeFileAttr(const QString &FileName, std::uint32_t Attr, bool Remove, bool FollowLink);
// The state of FileName (link followed) that a cleared archive bit records;
// taken before the file is read for its backup. 0 or the error code.
int GetArchiveStamp(const QString &FileName, TArchiveStamp &Stamp);
// The same of the open file Fd.
int GetOpenArchiveStamp(int Fd, TArchiveStamp &Stamp);
// True when Stamp is of the file a listing showed with Size and the UTC
// last-write time WriteTime (100-ns precision).
bool StampMatchesListing(const TArchiveStamp &Stamp, std::int64_t Size, const FILETIME &WriteTime);
// Clears the archive bit of FileName (link followed), copied as Copied
// says. A file that is no longer so (changed while it was copied) keeps the
// bit, so the next run copies it again: Cleared is false then, and when the
// bit was already clear. 0 or the error code.
int ClearArchiveBitAsCopied(const QString &FileName, const TArchiveStamp &Copied, bool &Cleared);
// "r"/"-", "a"/"-", "h"/"-", "s"/"-", then "L" for a reparse point.
QString FileAttrToStr(std::uint32_t Attr);
// 0 or the error code. With FollowLink a link reports its final target's
// data; a dangling link reports its own. Without ReadArchive the archive bit
// is reported set, unread (for callers that want the times).
int GetFileAttributeData(const QString &FileName, TWin32FileAttributeData &Data, bool FollowLink,
                         bool ReadArchive = true);
// The same for the open file or folder Fd, whose entry is named Name.
int GetOpenFileAttributeData(int Fd, const QString &Name, TWin32FileAttributeData &Data);
// True when FileName exists and is not a folder (link not followed).
bool FindFileData(const QString &FileName, TWin32FindData &FindData);
std::int64_t GetFindDataSize(const TWin32FindData &FindData);
std::int64_t GetAttributeDataSize(const TWin32FileAttributeData &Data);
// Size with the link followed; 0 on any error.
std::int64_t GetFileSize64(const QString &FileName);
// The entry Path (a folder only with AllowDirs). Info is reset first (empty
// Name, times now, Size 0, Attr all bits, Res 0) and keeps that on false.
// Without ReadArchive the archive bit is reported set, unread.
bool GetFileInfo(const QString &Path, TFileInfo &Info, bool AllowDirs, bool ReadArchive = true);
// GetFileInfo of the entry Dir (folders allowed) together with the times
// GetDirTimestamps gives with the link followed: one status read serves
// both where Dir is no link.
bool GetDirInfoAndTimestamps(const QString &Dir, TFileInfo &Info, TFileTimestamps &Timestamps);
// The same for a file (no folder) by its Name in the open folder DirFd
// (TFolderHandle); Folder is that folder's path, joined with Name only for
// a link's target, the archive bit or an error.
bool GetFileInfoAt(int DirFd, const QString &Folder, const QString &Name, TFileInfo &Info, bool ReadArchive = true);
bool GetFileSizeTimeAttr(const QString &FileName, std::int64_t &Size, FILETIME &FileTime, bool AllowDirs,
                         std::uint32_t &ReparseTag, std::uint32_t &Attr);
void SearchRecToFileInfo(const TSearchRec &SearchRec, TFileInfo &Info);

// Creates FileName (truncating it) with the UTF-8 byte-order mark: 0 or the
// error code; raises EInOutError when writing or closing fails.
int CreateUtf8File(const QString &FileName);

// --- File times (UTC FILETIMEs) ----------------------------------------------

struct TFileTimestamps
{
    bool Valid = false;
    FILETIME CreationTime;
    FILETIME LastAccessTime;
    FILETIME LastWriteTime;
};

// Reading. The creation time is the birth time where the file system keeps
// one, else the last-write time.
void GetLastWriteFileTime(const QString &FileName, FILETIME &FileTime);
TDateTime GetFileDateTimeUtc(const QString &FileName);
TDateTime GetFileAge(const QString &FileName, bool FollowLink);
void GetFileTimestamps(const QString &Name, bool WantDir, bool FollowLink, TFileTimestamps &Timestamps);
void GetDirTimestamps(const QString &Dir, bool FollowLink, TFileTimestamps &Timestamps);
// Also for find data, which begins with the attribute data.
void GetTimestampsFromFindData(const TWin32FileAttributeData &Data, TFileTimestamps &Timestamps);
bool TryGetDirDateTime(const QString &Dir, TDateTime &DateTime);
TDateTime GetDirDateTime(const QString &Dir);
int GetDirFileDate(const QString &Dir);

// Setting: 0 or the error code. The creation time cannot be set here and is
// skipped.
int SetFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture, bool AllTimes,
                      bool FollowLink);
// The same, but times that already stand are left alone (the access time
// is looked at only where it is set too): setting them again would only
// move the status change time, and with it make an archive mark stale (a
// folder of copies, set at every run).
int SetChangedFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture,
                             bool AllTimes, bool FollowLink);
// The same for a file by its name in the open folder DirFd, never through
// a link; FileName is its full path for the error code.
int SetFileTimestampsAt(int DirFd, const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture,
                        bool AllTimes);
// The same through the open file Fd; FileName for the error code.
int SetOpenFileTimestamps(int Fd, const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture,
                          bool AllTimes);
// Whether the times Current (read before) are those SetFileTimestamps would
// write: the last-write time, and the access time where AllTimes.
bool FileTimestampsStand(const TFileTimestamps &Current, const TFileTimestamps &Timestamps, bool CheckFuture,
                         bool AllTimes);
int SetLastWriteFileTime(const QString &FileName, const FILETIME &FileTime, bool CheckFuture);
int SetLocalFileTime(const QString &Path, const FILETIME &FileTime, bool FollowLink);
int SetFileDate(const QString &Path, int FileDate, bool FollowLink);
// SetFileDate (a DOS date and time, local) through the open file Fd;
// FileName for the error code.
int SetOpenFileDate(int Fd, const QString &FileName, int FileDate);
int SetDirLocalFileTime(const QString &Dir, const FILETIME &FileTime, bool FollowLink);

// Record builders.
void ClearTimestamps(TFileTimestamps &Timestamps);
void SetTimestampsFromDateTimes(TFileTimestamps &Timestamps, TDateTime CreationTime, TDateTime WriteTime);

// Conversions between the forms of a time: core/text/TimeForms.h.

// --- Links ----------------------------------------------------------------------

// 1 junction, 2 symbolic link, 0 otherwise. Junctions are directory links
// here, so every link reports 2.
int GetLinkType(const QString &Path);
// The final target of the link Path (every link resolved); false when Path
// is no link or its target is missing.
bool GetLinkFinalPath(const QString &Path, QString &Target);
// Path with every link, "." and ".." resolved; empty when it cannot be
// resolved (a missing part, a loop).
QString GetRealPath(const QString &Path);
// The quick answer of GetRealPath for the common case: true when Path is
// absolute and names an existing entry with no link on the way, its own
// name included (Real is then Path cleaned); false tells nothing.
bool GetLinkFreePath(const QString &Path, QString &Real);
bool GetReparseTarget(const QString &Path, QString &Target);
bool GetLinkInfo(const QString &Path, int Attr, QString &Target, int &LinkType);
bool GetLinkTarget(const QString &Path, int Attr, QString &Target);
// The path of an open file descriptor.
bool GetFileNameFromHandle(int Handle, QString &Name);
// Paths need no device-to-drive mapping here: Path unchanged.
QString DevicePathToDosPath(const QString &Path);
QString GetHandleObjectName(int Handle);
// Turns the empty (or missing) folder Dir into a link to the folder Target:
// 0, 145 when Dir is not empty, 3 when Target is no existing folder, or the
// error code.
int CreateJunction(const QString &Dir, const QString &Target);
bool IsReparsePoint(const QString &FileName);
bool HasReparseAttr(int Attr);
