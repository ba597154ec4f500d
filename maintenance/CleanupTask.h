// A cleanup task: its settings, its task file (".cuj", section [Cleanup]
// with [Ftp], [Mail] and [User]) and the preparation of a new task from a
// backup task file. The dialog edits this object; a run takes it.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"
#include "core/settings/MailData.h"
#include "core/settings/TextFilter.h"
#include "maintenance/TaskFileKeys.h"

#include <QString>

#include <cstdint>

// What a cleanup deletes (Subject).
constexpr int cuFiles = 0;
constexpr int cuRootDirs = 1;
constexpr int cuSecCopies = 2;

// Age modes: all, older than N days / weeks / months / years, before a
// date, since a date.
constexpr int amAll = 0;
constexpr int amDays = 1;
constexpr int amWeeks = 2;
constexpr int amMonths = 3;
constexpr int amYears = 4;
constexpr int amBefore = 5;
constexpr int amSince = 6;

// Type modes: all types, only the listed types, all but the listed types.
constexpr int tmAllTypes = 0;
constexpr int tmOnlyTypes = 1;
constexpr int tmExceptTypes = 2;

// Synchronisation: off, with the source folders of the backup, with the
// folder SyncDir.
constexpr int csOff = 0;
constexpr int csOrigin = 1;
constexpr int csFolder = 2;

// Units of "Delete security copies older than".
constexpr int suWeeks = 0;
constexpr int suMonths = 1;
constexpr int suYears = 2;

// The kind bit of cleanup tasks in the default log mode (GetDefaultLogMode).
constexpr int CleanupLogKind = 32;

// The amount to free when the stored one cannot be read: 100 MiB.
constexpr std::int64_t DefaultSpaceSize = 104857600;

inline const QString CleanupSection = QStringLiteral("Cleanup");

class TCleanupTask
{
public:
    TCleanupTask();

    QString Directory;         // the folder to clean (":LABEL:/rest" allowed)
    int Subject = cuFiles;
    int AgeMode = amWeeks;
    int TimeCount = 4;         // N of the age modes 1 to 4
    TDateTime Date = 0;        // of the age modes 5 and 6 (00:00)
    int TypeMode = tmAllTypes;
    QString TypeList;          // extensions, comma-separated, without dots
    bool Compressed = true;    // examine single compressed files by their stored names
    bool IgnoreEnc = true;     // ".enc" files under their names without ".enc"
    bool FreeSpace = false;    // delete only the oldest files to free SpaceText
    QString SpaceText;         // the amount to free as typed (TryStrToByteSize)
    QString DriveIdent;        // per-drive folder pattern, one "?"
    int SyncMode = csOff;
    QString SyncDir;           // comparison folder of csFolder
    bool UseRecycler = false;  // into the trash
    bool EmptyDirs = true;     // folders that become empty are removed
    bool EmptyRoot = true;     // the folder to clean and deleted root folders may go too
    TSecSettings BakSec;
    TSecSettings SyncSec;
    bool SecOption = false;    // delete security copies older than SecCount SecUnit
    int SecCount = 6;
    int SecUnit = suMonths;
    TTextFilter DFilter;       // name filter
    int ProtMode = 0;          // log mode word
    QString TaskLogName;       // "" = the default log of cleanup tasks
    bool CuFtp = false;        // the folder to clean is FtpPar's folder on a server
    TFtpParams FtpPar;
    TMailMode MailMode = mmNone;
    TMailData MailData;
    QString UserAccount;       // account for a network folder
    QString UserPwd;
    QString CJobName;          // the task file; "" unsaved
    QString BuJobName;         // the backup task it was made from

    // Loads FileName; false with Error when it cannot be read. Missing keys
    // take their defaults; an earlier format's age mode is converted. What
    // the dialog's rules hide is switched off, so a run reads what the
    // dialog would show: on a server with subject files no trash, no amount
    // to free and no preserved security copies; "Only security backups"
    // with the age option takes every age; root folders know no
    // synchronisation.
    bool LoadCleanupTask(const QString &FileName, QString *Error = nullptr);
    // Writes the task into FileName (its other sections kept, [Global]
    // erased); false with Error when it cannot be written.
    bool SaveCleanupTask(const QString &FileName, QString *Error = nullptr);
    // A new task for the destination of the backup task file BuTask
    // (missing: the documents folder): folder or FTP destination cut before
    // a placeholder, drive identifier, security copies and account.
    void PrepareFromBackupTask(const QString &BuTask);

    // SecOptions packed: the count in bits 0 to 11, the unit in bits 12 to
    // 15, the option in bit 16.
    int GetSecOptions() const;
    void SetSecOptions(int Value);
    int GetSyncMode() const { return SyncMode; }
    int GetTypeMode() const { return TypeMode; }

    // The amount SpaceText gives; false when it does not parse.
    bool SpaceSize(std::int64_t &Size) const;

private:
    void ApplyDialogRules();
};
