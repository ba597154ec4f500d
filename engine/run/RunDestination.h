// What a backup run does at its destination besides copying: the time-stamp
// file that marks a filled destination folder with the start of the run,
// the checks of a destination folder (empty, writable, not overlapping an
// earlier source), the removal of dated security-copy folders past their
// age, the numbered security copies of a zip archive about to be replaced,
// the "%mode%" placeholder and the archive name of a run.
#pragma once

#include "core/settings/BuConsts.h"

#include <QString>
#include <QStringList>

class TBackupRun;
class TBuTask;
class TExtFtp;

// The time-stamp file: 8 bytes, the start of the run as a little-endian
// double (days since 1899-12-30, local time).
inline const QString TimestampFileName = QStringLiteral("$TimeStamp.vxu");

// Writes the time-stamp file into the folder Dir with Time as content and
// last-write time. It replaces an old one whole (never a half-written file);
// an old one that must stay (read-only, a folder of that name, a folder
// that does not allow its removal) leaves nothing written and nothing
// reported. A file that cannot be created or written raises EInOutError.
void WriteTimestampFile(const QString &Dir, TDateTime Time);
// The value of the time-stamp file in Dir; 0 when there is none. A shorter
// file gives its bytes followed by zero bytes.
TDateTime ReadTimestampFile(const QString &Dir);
// The same bytes uploaded into Dir on the server (the connection's current
// folder when Dir is empty); false when the upload failed.
bool WriteFtpTimestampFile(TExtFtp &Ftp, const QString &Dir, TDateTime Time);
// The value of the time-stamp file in the connection's current folder; 0
// when there is none or it cannot be read.
TDateTime ReadFtpTimestampFile(TExtFtp &Ftp);

// True when Dir holds nothing but the time-stamp file (exact name), or does
// not exist. A folder that cannot be listed counts as not empty.
bool IsDestDirEmpty(const QString &Dir);
// Whether the folder that SourceDir maps to under DestDir by the task's
// method can be written: it is made when missing, a test file is written
// and removed, and the folders made for the test are removed again. Error
// (when given): the errno of the step that failed.
bool CheckDestWriteAccess(const TBuTask &Task, const QString &DestDir, const QString &SourceDir,
                          int *Error = nullptr);
// False when one of the task's source folders before position Index (at
// most the last but one) is SourceDir or lies below it.
bool NoEarlierSourceInside(const TBuTask &Task, const QString &SourceDir, int Index);

// With an age limit and dated security-copy folders (sdRootDate): removes
// the folders DirPrefix + DirSuffix + "-yyyy-mm-dd" in Dir dated before
// the run's day minus the age limit, with their content, and logs what it
// did. Returns the number of folders that could not be removed (each logged
// as an error of group "B").
int CleanupSecurityDirs(TBackupRun &Run, const QString &Dir);
// The same for each folder of Dirs, logged as one clean-up.
int CleanupSecurityDirs(TBackupRun &Run, const QStringList &Dirs);
// The folders in which a run makes the dated security-copy folders of the
// copies below FolderDest: below the first folder level under BaseDir,
// which for FolderDest = BaseDir is BaseDir itself (its own files) and
// each folder in it. None for a FolderDest outside BaseDir.
QStringList SecurityDateDirParents(const QString &BaseDir, const QString &FolderDest);
// The last day a security copy under an age limit of AgeInWeeks may date
// from to be kept.
TDateTime SecurityCopyAgeLimit(const TBackupRun &Run, int AgeInWeeks);
// Turns the existing archive FileName (with the volumes of a split archive)
// into its newest numbered security copy, shifting the older copies up and
// dropping those beyond the number kept or past their age. Every copy keeps
// all its volumes. Failed renames count in ErrorCount or WarningCount;
// failed deletions are logged.
void RotateArchiveSecurityCopies(TBackupRun &Run, const QString &FileName, int &ErrorCount, int &WarningCount);

// Text with every "%mode%" (any case) replaced by "Updt", "Full", "Diff" or
// "Incr" for Mode 0 to 3; unchanged without the placeholder.
QString ReplaceModePlaceholder(const QString &Text, int Mode);
// The archive name of a run for the zip name text zs: placeholders expanded
// (the first source folder's volume label, the task's run counter), "" gives
// "VX-Zip-" + today as yyyy-mm-dd; ".zip" appended unless already there.
QString MakeZipName(const TBuTask &Task, const QString &zs);
// What the method "zip archive per root folder" appends to each folder's
// name: the zip name text from its first "-" on, placeholders expanded as
// by MakeZipName; "" without a "-".
QString RootZipNameSuffix(const TBuTask &Task);
// The destination text with "%volume%", environment, date, time and
// counter placeholders expanded (as MakeZipName); "" for an FTP
// destination.
QString GetExpandedDestination(const TBuTask &Task);
// The local destination folder of a run: Dest, or the backup folder given
// on the command line (BuDir) in its place when absolute, below it when
// relative.
QString WithBackupDir(const QString &Dest, const QString &BuDir);
// The volume label of the first source folder ("" when there is none or the
// label cannot be read).
QString GetSourceVolumeName(const TBuTask &Task);
