// Program-wide services of the suite: where the program keeps its files
// (settings, temporary and log folders), the lock file that marks a running
// backup, option texts for child command lines, task, log and result texts,
// destinations named by volume label, destination folder names, and display
// texts of sizes, dates and counts.
//
// Volume-label paths are written ":LABEL:/rest" and stand for the mount point
// of the mounted volume with that label (matched ignoring case, first in
// mount order). There are no drive letters: where a per-drive folder name
// would be built from one, the letter is empty and the folder is left out.
//
// Where these are implemented:
//   VxUtils.cpp        user and temp folders, the INI location, options,
//                      WaitProcessingMessages
//   VxLockFile.cpp     lock files
//   VxVolumes.cpp      volume paths, destination connect and status,
//                      drive folder names, TNetGetVolThread
//   VxTaskTexts.cpp    log names and placeholders, task and result texts
//   VxDisplayTexts.cpp sizes, dates, counts and other display texts
#pragma once

#include "core/settings/BuConsts.h"
#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUtils.h"

#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>

// ---- Folders -------------------------------------------------------------------

// The default settings folder ($XDG_CONFIG_HOME/Voskarex6/; the program folder
// when there is no configuration folder), the documents folder and the folder
// of add-on programs, each with a trailing "/". Nothing is created.
void GetUserDirs(QString &SettingsDir, QString &DocumentsDir, QString &ProgramFilesDir);

// Where the settings file is and why.
struct TIniLocation
{
    QString Dir;      // the settings folder, with a trailing "/"
    QString FileName; // the program's settings file
    TIniLoc Loc = ilNormal;
};
// The settings location by the program's rules: the file named by the option
// -ini: (IniOption) wins; with -portable (Portable), when the default folder
// is unknown or when the program runs from a removable volume, the settings
// live in the program folder; else in the folder stored as IniPath
// (RegistryIniPath, see ReadIniPathFromRegistry); else in the default folder.
// The settings file is <folder>/<ProgramName>.ini. The folder is created and
// the settings file of the previous version taken over; a folder that cannot
// be created gives way to the default folder.
TIniLocation ChooseIniLocation(const QString &IniOption, bool Portable, const QString &RegistryIniPath);

// Dir, or Default when Dir is empty or cannot be created with its parents.
QString ForceDirOrDefault(const QString &Dir, const QString &Default);
// When FileName is missing and BaseDir/Voskarex5/<file name of FileName>
// exists, copies that file of the previous version to FileName with its
// times and attributes. Every failure is ignored.
void CopyOldSettingsFile(const QString &BaseDir, const QString &FileName);
// The folder of log files, with a trailing "/": the setting LogDir, else the
// settings folder IniDir, else the application-data folder.
QString GetLogDir();

// ---- Lock file -------------------------------------------------------------------
// "Voskarex.lock" in the settings folder marks a running backup: it holds the
// task file name as UTF-16LE (no byte-order mark, no terminator) and its first
// 10 bytes stay locked (open-file-description lock) while the backup runs. A
// lock file whose bytes nobody holds was left by a run that was killed. A lock
// file that a live process holds is never deleted. One lock file per process.

inline const QString LockFileName = QStringLiteral("Voskarex.lock");

// Creates Dir + "Voskarex.lock" with Info and locks it; the file appears
// complete and locked at once. False when the file exists, when this process
// holds a lock file already, or on any failure.
bool CreateLockFile(const QString &Dir, const QString &Info);
// As CreateLockFile, but a lock file that nobody holds (left by a run that
// was killed) is deleted first and replaced by this process's own.
bool CreateOrTakeOverLockFile(const QString &Dir, const QString &Info);
// Deletes the lock file of this process and releases its lock. Without a
// held lock file, deletes the one CreateLockFile was asked for only when
// nobody holds it. Never fails.
void ReleaseLockFile();
// A lock file left by an interrupted backup: True with its content in Info
// and its last-write time (UTC) in FileTime; the file is deleted so that the
// interruption is reported once. False (Info empty, FileTime now) when there
// is no lock file, it cannot be read, or a live process holds it (a backup
// is running; the file stays).
bool ReadLockFile(const QString &Dir, QString &Info, TDateTime &FileTime);
bool LockFileExists(const QString &Dir);
// A backup is running: the lock file exists and a live process (this one
// too) holds it, or it cannot be tested. A file left by a killed run is not
// held; it stays where it is.
bool LockFileHeld(const QString &Dir);

// ---- Command-line options -----------------------------------------------------------
// Options of child command lines (parallel runs, scheduled tasks, links).
// Each result begins with a blank so that options can be appended.

// " -" + Name.
QString MakeOption(const QString &Name);
// " -Name:Value"; the option is put in double quotes (with \" and \\ for
// quotes and backslashes) when it holds a blank, a quote or a backslash, so that the
// command-line splitter gives it back as one word.
QString MakeValueOption(const QString &Name, const QString &Value);
QString MakeIntOption(const QString &Name, int Value);

// ---- Small helpers -----------------------------------------------------------------

// The comma-separated item of Text that holds the character at the 1-based
// position Pos (Pos 0 or below: the first item; beyond the end: the last).
QString GetCommaItemAt(const QString &Text, int Pos);
// "Verify task", "Restore task", "Cleanup task" or "Backup task" by the
// extension (vfj, rsj, cuj, ignoring case) of the first name of a comma
// list of task files.
QString GetTaskKindText(const QString &TaskFiles);
// "VX-Zip-%date%": the archive name of a new task.
QString GetDefaultZipName();
// Waits Seconds (at least 1) in steps of 100 ms, processing events after
// each step.
void WaitProcessingMessages(int Seconds);

// ---- Window positions ------------------------------------------------------------------

// The keys of a stored window position in Section: PixelsPerInch, Left,
// MultLeft, Top, MultTop, Width (w less wdiff) and Height; the older
// DualMonPos goes.
void WriteFormPosKeys(TMemIniFile &Ini, const QString &Section, const TFormPos &Pos);

// ---- Interaction modes ---------------------------------------------------------------

// No visible status window: iaQuiet, iaQuietError.
bool IsQuietMode(TInteraction Mode);
// Errors are shown to the user: iaPrompt, iaErrorPrompt, iaQuietError.
bool IsErrorPromptMode(TInteraction Mode);

// ---- Log names -----------------------------------------------------------------------
// Log names may hold the names of LogPlaceholders (ignoring case) and
// "%taskname%", the task file's name without folder and extension.

// Every name of LogPlaceholders in Text replaced, in one pass (inserted values
// are not scanned again): date "yyyy-mm-dd", time "hhnnss", ISO year and week,
// year and month, year, user, computer, Dest (without a trailing "/"), the mount point of Dest's
// volume ("%drive%", "" for the root), and the label of Dest's volume
// ("%volume%": of a volume-label path only while mounted, of a local volume
// when it has one; made safe for a path).
QString ExpandLogPlaceholders(const QString &Text, const QString &Dest);
// The log file name of a task: "" for an empty LogName, or when it holds
// "%taskname%" without a TaskFile. A name beginning with "%dest%" needs Dest
// to be available (volume labels resolved) and is DefLogName otherwise. With
// AddLogDir a relative name is put into GetLogDir().
QString ExpandLogFileName(const QString &LogName, const QString &TaskFile, const QString &Dest, bool AddLogDir);
QString ExpandTaskLogName(const QString &LogName, const QString &TaskFile);
QString ExpandBackupLogName(const QString &LogName, const QString &TaskFile, const QString &Dest);
QString ExpandTaskLogPath(const QString &LogName, const QString &TaskFile, bool AddLogDir);
// The log file of a backup task file, read without running it: DefLogName
// when TaskFile is empty or names no log, or when the log lies in a
// destination ("%dest%...") that is not available; names that remain
// relative are put into GetLogDir().
QString GetBackupLogName(const QString &TaskFile);
// The same of a task file already read.
QString GetBackupLogName(const TUnicodeIniFile &Task);
// The same for restore, verify and cleanup task files, whose LogName is in
// Section.
QString GetTaskLogName(const QString &Section, const QString &TaskFile);
// The log mode of a new verify (KindBit 8), restore (16) or cleanup (32)
// task: the setting LogMode masked with 0x47 when it has KindBit, else 0.
int GetDefaultLogMode(int KindBit);

// ---- Log and result texts ------------------------------------------------------------

// Level name ("Off", "Short", "Long", "Verbose") and, for levels above 0, the
// letters of the option bits in brackets: "S" (long, 0x04) or "W" (short,
// 0x04), "E" (0x80), "P" (0x40).
QString GetLogModeText(int LogMode);
// Prefix of detail lines: "     -> " at verbose level 3, else six blanks.
QString GetLogIndent(int LogLevel);
// Text of a run's error status 1-6 with "!"; "Unexpected error!" otherwise.
QString GetTaskResultText(int ErrorStatus);
// Pattern (one %s, the folder) for a folder that cannot be read: not found
// for the error codes 2 and 3, an access error otherwise.
QString GetDirErrorText(int Code);
// "Copying", "Compressing", "Encrypting" ... (restore: "Uncompressing",
// "Decrypting" ...) followed by the pattern "of "%s" (%s) to "%s"".
QString GetCopyActionText(bool Restore, bool Compressed, bool Encrypted);

// ---- Task descriptions ---------------------------------------------------------------

// "Separate files - <method>" for DestMode 0-3, "Zip archive(s) - <method>"
// for 4-7 (with " (<= size)" when MaxZipSize > 0).
QString GetBackupMethodText(int DestMode, std::int64_t MaxZipSize);
// One line per enabled source folder of a task file ("  " + the folder, in
// volume-label form when it has a volume) and a last line with the file count
// and size of them; "No directory specified!" without folders. Lines are
// joined by CR LF.
QString GetTaskSourcesText(const TUnicodeIniFile &TaskIni);
// The backup mode of a task file: "Backup mode: Full (new)" ... or, with
// synchronisation, "Update/Synchronize - <kind>".
QString GetTaskModeText(const TUnicodeIniFile &TaskIni);

// ---- Captions and version --------------------------------------------------------------

// The program's name, + " - " + Title, + " [" + file name of FileName + "]".
QString MakeCaption(const QString &Title, const QString &FileName);
// "User name: " + UserName.
QString UserNameText();
// " - 64-bit" or " - 32-bit".
QString GetBitnessText();
// Program name and bitness, and for Parts > 0 " (Version x.y.z)".
QString GetProgVersionText(int Parts);
// The product's web pages.
enum TWebAddress { waHomepage, waDownload, waDonate };
QString ProductWebAddress(TWebAddress Page);

// ---- Volume-label paths --------------------------------------------------------------

// 0 when Path is no volume-label path (Path unchanged); 2 when Path is empty
// or the volume is not mounted; 1 when resolved: Path becomes the mount point
// + the rest, VolumeName the label. With Prompt, a missing volume is asked
// for (Retry / Cancel) until it is found or the user cancels.
int ResolveVolumePath(QString &Path, QString &VolumeName, bool Prompt);
// Path with its volume label resolved; Path itself when it has none or the
// volume is missing.
QString GetVolumePath(const QString &Path, bool Prompt);
// False when Path is empty or names a volume that is not mounted.
bool VolumePathAvailable(const QString &Path);
// Switches a path between its forms: a volume-label path is resolved (with
// prompt; "" when the volume is missing); a path on a local volume with a
// label becomes ":LABEL:/path below the mount point". Otherwise an error is
// shown and the result is "".
QString MakeVolumePath(const QString &Path);
// ":VolumeName:" + Path below the mount point of its volume when VolumeName
// is given and Path lies on a local volume; else Path.
QString DriveToVolumePath(const QString &Path, const QString &VolumeName);
// With DriveMap "ROOT=REPLACEMENT" (both parts given), a Path at or below
// ROOT gets REPLACEMENT in place of ROOT; else Path. Reads a source through
// its snapshot.
QString MapSourceDrive(const QString &Path, const QString &DriveMap);

// ---- Destinations ------------------------------------------------------------------

// Makes a destination usable: resolves a volume label (prompting unless
// Silent); a local destination is usable when its volume can be read; a
// network destination is connected with the account (a user without a
// password is asked for one with the title Caption). True when usable.
bool ConnectDestinationAs(const QString &Caption, const QString &UserName, const QString &Password,
                          QString &Path, bool Silent);
bool ConnectDestination(const QString &Caption, QString &Path, bool Silent);
// The state of a destination for the user: "Backup destination not
// available" (Status 2) for a missing volume or a path on no volume; "Backup
// destination on server" (1) for a share; otherwise "Backup destination on
// local drive" with the resolved path of a volume-label destination and the
// free and total space of the volume (0).
QString GetDestStatusText(const QString &Dest, int &Status);
QString GetDestInfoText(const QString &Dest);
// The file system of the volume holding Path, by its Linux type name:
// fsNotAvail for an empty path or a missing volume, fsRemote for a share,
// fsLtfs when the type cannot be read, fsNtfs, fsExtFat, fsBTRFS, fsFat for
// vfat and msdos, fsExt4 for every other (native) file system.
TFileSystem GetFileSystemType(const QString &Path);
// True for the file systems that keep permissions (every native one, NTFS,
// shares, BTRFS; not FAT, exFAT or Cryptomator).
bool KeepsPermissions(TFileSystem FileSystem);
// Display name of a file system: "n/a", "NTFS", ... "FAT/FAT32".
QString GetFileSystemName(TFileSystem FileSystem);
// True when the volume of Path is removable (also a fixed disk on USB) or
// nothing is mounted for it.
bool IsRemovableOrMissingDrive(const QString &Path);
// True when Path lies below a mount base of removable media ("/media/",
// "/run/media/", "/mnt/") but no volume is mounted there for it: the folder
// would be made on the system volume instead of the medium.
bool IsMissingMediumPath(const QString &Path);
// True when Path is written as a network share, "//host/share/..." (two
// slashes, then a name), and no volume is mounted at "/host/share" or below
// it on the way to Path: the folder would be made on the system volume.
bool IsUnmountedSharePath(const QString &Path);
// True when Path (as given or with its links resolved) is a missing medium
// path (IsMissingMediumPath) or lies at or below a mount point of the
// system's configuration (TMountTable::ConfiguredMountPoints, "/" aside)
// on which nothing is mounted: the folder there is the empty mount point.
bool IsUnmountedMountPath(const QString &Path);

// ---- Destination folder names ----------------------------------------------------------

// The destination folder of SourceDir under DestDir for a backup method,
// with a trailing "/": 1 and 7 the full source path below DestDir; 2 DestDir
// itself; 3 the last folder name of the source; 0, 4, 5, 6 the per-drive
// folder and the full source path (no drive letters here: just the full
// source path). "." and ".." of the source path are resolved first, so the
// result never lies outside DestDir.
QString MakeDestDirName(int DestMode, const QString &DriveIdent, const QString &DestDir,
                        const QString &SourceDir);
// Per-drive folder name with a trailing "/": DriveIdent with its "?" replaced
// by the upper-case letter of a drive path "d:" (appended when there is no
// "?"); "//server/share/x" (or with backslashes) gives "server/share/x/"; any
// other path gives itself below the root; "" stays "". A name can neither
// contain "/" from DriveIdent nor be "." or "..".
QString MakeDriveDirName(const QString &DriveIdent, const QString &Path);
// The character of DirName at the position of the first "?" of DriveIdent;
// a null character when there is none.
QChar GetDriveFromDirName(const QString &DirName, const QString &DriveIdent);
// "Lw?" when the user interface is German, else "Drv?".
QString GetDefaultDriveIdent();
// With Check: FileName is "$TimeStamp.vxu" or "VssBackupDoc.xml" (ignoring
// case), files that synchronisation leaves alone.
bool IsBackupInfoFile(bool Check, const QString &FileName);
// The extension is "vxlink" (ignoring case).
bool IsLinkInfoFile(const QString &FileName);

// ---- Free space of a network destination ----------------------------------------------
// Asks for the free space of a network path without blocking the window: the
// thread starts at once, waits 200 ms, asks, and ends; OnTerminate runs on
// the thread of the object that created it, where the owner reads the fields
// and deletes the thread.
class TNetGetVolThread final : public QThread
{
    Q_OBJECT
public:
    TNetGetVolThread(const QString &ANetPath, std::function<void(TNetGetVolThread *)> AOnTerminate);
    ~TNetGetVolThread() override;

    std::int64_t nFree = 0;  // bytes available to this user
    std::int64_t nTotal = 0; // total bytes
    QString fPath;
    bool fSuccess = false;

protected:
    void run() override;
};

// ---- Display texts ---------------------------------------------------------------------

// Byte count with a unit, in steps of 1000 when the setting DecimalSizes is
// on, else 1024; NoZeroDecimals drops decimals that are zero.
QString SizeToStr(std::int64_t Size, bool NoZeroDecimals = false);
// "yyyy-mm-dd hh:nn:ss"; "Invalid timestamp" below 1 and from 219148
// (the year 2500) on.
QString TimeStampToStr(TDateTime Value);
// Value with DateFormat and ShortTimeFormat; "" before the year 2000.
QString DateTimeToDisplayStr(TDateTime Value);
// " ; yyyy-mm-dd", written after date values in INI files; "" for Value <= 0.
QString DateToIniComment(TDateTime Value);
// Short names of the weekdays of Mask (bit 0 Monday ... bit 6 Sunday),
// separated by ",".
QString WeekdaysToStr(int Mask);
// "%u of %u files copied (%s of %s)", counts with thousands separators when
// one is above 9999.
QString FilesCopiedText(int Done, int Total, std::int64_t DoneSize, std::int64_t TotalSize);
// -1, 0 or 1 as B is before, at or after A, both read as date and time in the
// user's format (an unreadable text counts as 0): sorted with it, the newest
// comes first.
int CompareDateTimeText(const QString &A, const QString &B);
// "" for an empty Name; else Name with its path placeholders expanded, made
// absolute against TaskDir, with DefExt unless it has that extension.
QString ExpandTaskFileName(const QString &Name, const QString &DefExt);

// "no " for 0, "1st ", "2nd ", "3rd ", else N + "th ".
QString OrdinalStr(int N);
// "No files", "1 file", "%u files" (thousands separators above 9999), in
// " (" ... ")" when InBrackets.
QString FileCountText(int Count, bool InBrackets);
// "<ohne>" for "" and "."; otherwise Ext without a leading dot.
QString NormalizeExtension(const QString &Ext);
// AES key mode of a password: 0 empty, 3 (AES-256) above 15 characters,
// else 1 (AES-128).
int GetKeyModeFromPassword(const QString &Password);
