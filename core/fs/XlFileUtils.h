// The file layer through which the backup, restore, verify and cleanup code
// touches files. Each wrapper performs one file-system call or one routine
// of FileUtils. Error results are system error codes (0 = success);
// FollowLink true looks through a link to its target, false examines or
// changes the link itself.
//
// MakeLongPath is the extended-length rule for Windows-form names; POSIX
// paths pass it unchanged and need no prefix, so the wrappers call the
// system directly.
#pragma once

#include "core/fs/FileUtils.h"

#include <QString>

#include <cstdint>

// "\\?\" for drive paths of 248 characters or more, "\\?\UNC\" for every
// UNC path; everything else (relative and POSIX paths) unchanged.
QString MakeLongPath(const QString &Path);

bool XlForceDirectories(const QString &Dir);
int XlRemoveDir(const QString &Dir);
// ClearReadOnly (also XlDeleteFile): the entry's read-only bit goes, and
// it is removed as by RemoveInReadOnlyFolder.
int XlRemoveDirEx(const QString &Dir, bool ClearReadOnly);
// Removes the file or link Path, or the empty folder Path when Folder.
// Removing needs write access to the folder that holds it: a folder of this
// user made read-only (the copy of a read-only source folder) gets its
// owner's access for the moment of the removal and its own bits again
// after; a link named as that folder is never opened. 0 or the system
// error code.
int RemoveInReadOnlyFolder(const QString &Path, bool Folder);
bool XlDirectoryExists(const QString &Dir, bool FollowLink = true);
bool XlIsDirEmpty(const QString &Dir);
bool XlFileExists(const QString &FileName, bool FollowLink = true);
bool XlPathNotFound(const QString &Path);
int XlDeleteFile(const QString &FileName, bool ClearReadOnly);
int XlDeleteFileIfExists(const QString &FileName, bool ClearReadOnly);
bool XlTryDeleteFile(const QString &FileName, bool ClearReadOnly);
// Never replaces NewName. A file moved to another file system is copied
// (with times, mode and extended attributes) and then deleted; a folder
// cannot move there (ERROR_NOT_SAME_DEVICE).
int XlMoveFile(const QString &OldName, const QString &NewName);
// One rename over NewName: a file there is replaced, never missing in
// between. Both names must lie on one file system.
int XlReplaceFile(const QString &OldName, const QString &NewName);
// The same for two files of the open folder DirFd (TFolderHandle), by
// their bare names; the full names serve the error code.
int XlReplaceFileAt(int DirFd, const QString &OldName, const QString &NewName);
// A second name (hard link) for the file Existing; never replaces NewName.
int XlLinkFile(const QString &Existing, const QString &NewName);
// The move's error (positive), the attribute error negated, or 0.
int XlMoveFileWithAttr(const QString &OldName, const QString &NewName, int Attr);
// Without ReadArchive the archive bit is reported set, unread.
bool XlGetFileInfo(const QString &FileName, TFileInfo &Info, bool ReadArchive = true);
// Name in the open folder DirFd, whose path is Folder.
bool XlGetFileInfoAt(int DirFd, const QString &Folder, const QString &Name, TFileInfo &Info, bool ReadArchive = true);
bool XlGetFindData(const QString &FileName, TWin32FindData &FindData);
std::int64_t XlGetFileSize(const QString &FileName);
int XlFileGetAttr(const QString &FileName, bool FollowLink = true);
int XlFileSetAttr(const QString &FileName, int Attr, bool FollowLink = true);
int XlNewFileSetAttrAt(int DirFd, const QString &FileName, int Attr);
int XlChangeFileAttr(const QString &FileName, std::uint32_t Attr, bool Remove, bool FollowLink);
FILETIME XlGetLastWriteFileTime(const QString &FileName);
TDateTime XlFileAge(const QString &FileName, bool FollowLink = true);
TDateTime XlFileAgeDef(const QString &FileName, TDateTime Default);
int XlSetFileDate(const QString &Path, int FileDate, bool FollowLink);
int XlSetLocalFileTime(const QString &Path, const FILETIME &FileTime, bool FollowLink);
TDateTime XlGetDirDateTime(const QString &Dir);
void XlGetDirTimestamps(const QString &Dir, bool FollowLink, TFileTimestamps &Timestamps);
int XlSetFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture, bool AllTimes,
                        bool FollowLink);
int XlSetFileTimestampsAt(int DirFd, const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture,
                          bool AllTimes);
// Nothing for the root folder "/" (0); a last-write time that stands is not
// set again (SetChangedFileTimestamps).
int XlSetDirTimestamps(const QString &Dir, const TFileTimestamps &Timestamps, bool CheckFuture, bool AllTimes,
                       bool FollowLink = false);
bool XlIsReparsePoint(const QString &FileName);
int XlCreateJunction(const QString &Dir, const QString &Target);
void XlCopyFileWithAttributes(const QString &Source, const QString &Dest, int Attr, int BufferSize);
int XlCopyPermissions(const QString &Source, const QString &Dest);
int XlCopyAltStreams(const QString &Source, const QString &Dest);
int XlDeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime Before);
bool XlCheckDirAccess(const QString &Dir, int &ErrorCode);
int XlFindFirst(const QString &Path, int Attr, TSearchRec &SearchRec);
