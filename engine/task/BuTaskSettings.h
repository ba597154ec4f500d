// The settings of one backup task: everything its task file keeps besides
// the source folders. The task editor shows and changes them, the run reads
// them; settings that the task window keeps in the state of a control carry
// that control's name (cbCompress, rbEnc256 ...).
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"
#include "core/settings/MailData.h"
#include "core/text/StringUtils.h"
#include "engine/task/ExternalProg.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>

// Values of the Encrypt key.
constexpr int EncryptOff = 0;
constexpr int EncryptAuto = 1;
constexpr int EncryptAes128 = 2;
constexpr int EncryptAes256 = 3;

struct TBuTaskSettings
{
    // Destination
    bool BuFtp = false;      // the destination is the FTP server of FtpPar
    QString BuZiel;          // destination folder (volume label and placeholders allowed)
    TFtpParams FtpPar;
    QString DriveId;         // pattern of the per-drive folder names of DestModeByDrive
    QString UserAccount;     // account of the destination
    QString UserPwd;
    bool NoVolCheck = false; // no volume names for source folders

    // Description and protection
    QString TaskNote;    // the description's lines as comma text
    QByteArray TaskPwd;  // protects the task file against being overwritten (8-bit)

    // Run
    int MaxRate = 0;       // kByte/s, 0 unlimited
    bool FullSpeed = true; // false: reduce processor load
    int TaskPriority = 3;  // thread priority 0..6, 3 normal
    TMailMode MailMode = mmNone;
    TMailData MailData;
    bool cbSourceDelete = false; // delete the source files after a successful backup
    int DelSourceDelDir = 0;     // treatment of source folders emptied by that
    bool cbVerify = false;
    bool UseVss = false;
    bool cbCompress = false;
    bool cbZipCompress = false;  // single files as zip rather than gzip
    QStringList AktNoComp;       // extensions stored without compression

    // Encryption: cbEncrypt with one of the three key-length buttons.
    bool cbEncrypt = false;
    bool rbEncAuto = true;
    bool rbEnc128 = false;
    bool rbEnc256 = false;
    int LastCrypt = 0;          // Encrypt as the file held it when loaded
    bool cbEncNames = false;    // encrypt the names inside zip archives
    bool EncChg = false;        // changed since the last run
    bool cbFixPwd = false;      // use CryptPwd instead of asking
    QByteArray CryptPwd;        // 8-bit

    TTextChange FnMode = tcNone; // case of the destination names
    int TaskBufferSize = 0;      // bytes
    int CopyTimeout = 60;        // seconds
    int TimeOutMax = 5;          // copy time-outs the run tolerates
    int TaskProtMode = 0;        // log mode word (without the error-list bit)
    bool ShowErrors = false;     // show the list of errors during the run
    QString TaskLogName;         // own log file name; "" the default log
    int DeltaTime = 2;           // seconds of tolerance comparing times
    int DstIgnore = 2;           // daylight-saving hour: 0 off, else ignored as the run decides
    int CompareMode = CompareNewerOnly;
    bool IgnoreJunctions = true;
    bool UseJunctions = false;
    bool FollowJunctions = false;
    bool ScanDirs = false;
    bool NoWriteCache = false;
    bool WriteTsFile = false;    // time-stamp file in every mode
    bool SkipDir = false;        // skip source folders on missing drives
    bool DisplayOff = false;     // the display may switch off
    TCharRepl ReplMode = cpNot;
    QChar ReplChar = QLatin1Char('~');

    // Method
    int DestMode = DestModeByDrive;
    QString UserZipName;         // the user's default zip name
    QString ZipNameEdit;         // zip name; for DestModeZipByRootDir after "<root directory>"
    std::int64_t MaxZipSize = 0; // bytes per zip part, 0 unlimited
    int SyncMode = SyncModeOff;
    bool SyncBefore = false;
    bool cbSyncRecycle = false;  // removed files to the trash
    bool KeepBakCB = false;      // security copies of overwritten files
    TSecSettings BakSec;
    bool KeepSyncCB = false;     // security copies on synchronisation
    TSecSettings SyncSec;
    bool cbCopySummary = false;
    bool cbAltStreams = false;
    bool cbCopyPerms = false;
    bool cbCreationTime = true;
    bool cbNoAttributes = false;
    bool cbDelDir = false;       // delete empty folders at the destination
    int CmdEnc = 0;              // 1: the two commands are stored encrypted
    TExternalProg BuPreCmd;
    TExternalProg BuPostCmd;
    bool ClearDest = false;      // empty the destination first
    bool ResArchivCB = false;    // reset the archive bit after copying
    bool UseArchivCB = false;    // select files by the archive bit
    bool cbArchFile = false;     // only files with the archive bit

    // Last run
    int BackupCount = 1;         // number of the next run
    TDateTime LastBackupTime = 0;

    // Predefined subfolder masks
    QStringList MaskExprs;

    // The Encrypt value of the encryption controls: 0 off, 1 automatic key
    // length, 2 AES-128, 3 AES-256.
    int GetEncryptMode() const;
    // Sets cbEncrypt and the key-length buttons; values above 3 mean
    // automatic.
    void SetEncryptMode(int Mode);
    // The name a file or folder of the source gets at the destination: the
    // case of FnMode, then, with cpSimple, characters that some file
    // systems refuse replaced by ReplChar.
    QString DestinationName(const QString &SourceName) const;
    // Files with the extension Ext (with or without its dot, any case) are
    // stored without compression (AktNoComp).
    bool NeverCompressed(const QString &Ext) const;
};
