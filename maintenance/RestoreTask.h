// A restore task: its settings, its task file (".rsj", section [Restore]
// with [Ftp], [Mail] and [User]), the preparation of a new task from a
// backup task file, and the options a run may use on the file system of
// the backup. The dialog edits this object; a run takes it.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"
#include "core/settings/MailData.h"
#include "core/settings/TextFilter.h"
#include "maintenance/TaskFileKeys.h"

#include <QByteArray>
#include <QString>

class TMemIniFile;

// Layouts of a backup.
constexpr int rmSeparateFiles = 0;
constexpr int rmZipPerFolder = 1;
constexpr int rmSingleZip = 2;

// Overwrite modes.
constexpr int owAll = 0;
constexpr int owWhenOlder = 1;
constexpr int owNone = 2;

// Age modes 0 to 11 (see GetAgeFilter).
constexpr int LastAgeMode = 11;

// Bits of the task file's UnCompress key.
constexpr int ucGzip = 1;
constexpr int ucZip = 2;

// The task file's section.
inline const QString RestoreSection = QStringLiteral("Restore");

class TRestoreTask
{
public:
    TRestoreTask();

    QString Source;          // backup folder (layout 0) or zip archive
    QString DestDir;         // target of "Selected directory"
    bool Origin = false;     // restore to the origin ("Source directory")
    int Overwrite = owNone;
    int AgeMode = 0;
    int TimeCount = 0;
    TDateTime Date = 0;      // of the age modes 1, 2 and 11 (00:00)
    int RestMode = rmSeparateFiles;
    bool ClearDest = false;  // empty the target first (task file only, never written)
    QString TaskLogName;     // "" = the default task log
    int ProtMode = 0;        // log mode word
    bool GzUnpack = true;
    bool ZipUnpack = false;
    bool NoDecrypt = false;  // copy ".enc" files as they are
    QByteArray DefPwd;       // fixed password (8-bit); "" = ask
    bool CreationTime = true;
    bool CopyPermissions = false;
    // The backup's file system keeps the modes of its files (UpdateOptions):
    // else they tell nothing of the files they are copies of.
    bool SourceKeepsModes = true;
    bool AllowJunctions = false;
    bool CopySummary = false;
    bool CopyAltStreams = false;
    bool EmptyDirs = false;
    bool ResetArchive = false;
    bool SyncMode = false;
    bool SecurityCopies = false;
    TSecSettings BakSec;
    TSecSettings SyncSec;
    TTextFilter RFilter;     // file name filter
    QString DriveIdent;      // per-drive folder pattern, one "?"
    int DeltaTime = 2;       // tolerance of "when older" in seconds
    bool DstIgnore = false;  // ignore a difference of one hour
    bool RsFtp = false;      // the backup lies on an FTP server
    // The case rule the backup applied to the names it stored, known where
    // the task was made for a backup task (a backup on a server keeps its
    // own in FtpPar). tcNone: every name is restored as it is stored.
    TTextChange CaseRule = tcNone;
    TFtpParams FtpPar;
    TMailMode MailMode = mmNone;
    TMailData MailData;
    QString UserAccount;     // account for a network backup folder
    QString UserPwd;
    QString RJobName;        // the task file; "" unsaved
    QString BuJobName;       // the backup task it was made from

    // Loads FileName; false with Error when it cannot be read. Keys that
    // are missing take their defaults; ProtMode is the default of LogFile.
    bool LoadTask(const QString &FileName, QString *Error = nullptr);
    // Writes the task into FileName (its other sections kept, [Global]
    // erased); false with Error when it cannot be written.
    bool SaveTask(const QString &FileName, QString *Error = nullptr);
    // A new task for the backup of the backup task file BuTask (missing: a
    // blank task): backup location, layout, target choice, unpack options,
    // case rule, security copies and account.
    void PrepareFromBackupTask(const QString &BuTask);

    // Options the backup's place allows, for a run: "File permissions"
    // only from a file system that keeps POSIX permissions, "Creation
    // time", "Junctions" and the security copies only from separate files
    // in a folder. A disabled option is unchecked.
    void UpdateOptions();
    // The same with the Linux type name of the backup folder's file system
    // ("" unknown), the pure rule.
    void UpdateOptions(const QString &FileSystemType);

private:
    void ReadFrom(const TMemIniFile &Ini);
};

// The file system type name keeps POSIX permissions: ext2/3/4, xfs,
// btrfs, f2fs, zfs, tmpfs, NTFS and network file systems; not FAT, exFAT,
// ISO 9660 or UDF.
bool KeepsPosixPermissions(const QString &FileSystemType);
// The Linux type name of the file system holding Path ("" unknown).
QString FileSystemTypeOf(const QString &Path);
