// A verify task: its settings, its task file (".vfj", section [Verify]
// with [Ftp], [Mail] and [User]) and the preparation of a new task from a
// backup task file. Loading a task applies what the layout and the FTP
// source allow, without a dialog; the dialog edits this object and a run
// takes it.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"
#include "core/settings/MailData.h"
#include "core/settings/TextFilter.h"

#include <QByteArray>
#include <QString>

class TMemIniFile;

// Layouts of a backup (the task file's VerifyMode).
constexpr int vmSeparateFiles = 0;
constexpr int vmZipPerFolder = 1;
constexpr int vmSingleZip = 2;

// The kind bit of verify tasks in the default log mode (GetDefaultLogMode).
constexpr int VerifyLogKind = 8;

// The task file's section.
inline const QString VerifySection = QStringLiteral("Verify");

class TVerifyTask
{
public:
    TVerifyTask();

    QString Source;           // backup folder (layout 0) or zip archive (1, 2)
    bool VfFtp = false;       // the backup lies on an FTP server
    // The task file asked for a zip layout on a server, which a server
    // cannot hold (the layout is set to separate files on loading).
    bool FtpZipLayoutAsked = false;
    TFtpParams FtpPar;
    // The case rule the backup applied to the names it stored, known where
    // the task was made for a backup task (a backup on a server keeps its
    // own in FtpPar). tcNone: every stored name stands for itself alone.
    TTextChange CaseRule = tcNone;
    int VerifyMode = vmSeparateFiles;
    QString ZipBase;          // root folder of a layout-1 backup
    bool Origin = true;       // compare with the source ("Source directory")
    QString DestDir;          // reference of "Selected directory"
    QString DriveIdent;       // per-drive folder pattern, one "?"
    int AgeMode = 0;
    int TimeCount = 0;
    TDateTime Date = 0;       // of the age modes 1, 2 and 11 (00:00)
    bool Unpack = true;       // "Examine compressed single files"
    bool NoDecrypt = false;   // "No decryption of *.enc files"
    QByteArray DefPwd;        // fixed password (8-bit); "" = ask
    TTextFilter RFilter;      // file name filter
    TSecSettings BakSec;      // security copies left out
    TSecSettings SyncSec;
    int ProtMode = 0;         // log mode word
    QString TaskLogName;      // "" = the default task log
    TMailMode MailMode = mmNone;
    TMailData MailData;
    QString UserAccount;      // account for a network backup folder
    QString UserPwd;
    QString VJobName;         // the task file; "" unsaved
    bool LoadedTask = false;
    QString BuJobName;        // the backup task it was made from

    // Loads FileName; false with Error when it is missing or cannot be
    // read. Missing keys take their defaults (LogFile: ProtMode & 7). The
    // layout and the FTP source then take effect as the dialog applies
    // them (SetVerifyMode, SetFtpSource).
    bool LoadTask(const QString &FileName, QString *Error = nullptr);
    // Writes the task into FileName: [Global] erased, [Verify] anew, other
    // sections kept; false with Error when it cannot be written.
    bool SaveTask(const QString &FileName, QString *Error = nullptr);
    // A new task for the backup of the backup task file BuTask (missing: a
    // blank task comparing with the documents folder): backup location,
    // layout, reference, zip root, unpack option, case rule, security
    // copies, account.
    void PrepareFromBackupTask(const QString &BuTask);

    // The layout as the dialog sets it: layouts 1 and 2 compare with a
    // selected folder and never keep "No decryption"; layout 0 takes the
    // folder of an archive location.
    void SetVerifyMode(int Value);
    // The backup on an FTP server or in a folder; an FTP backup has
    // separate files.
    void SetFtpSource(bool AFtp);

    // The four security-copy keys of [Verify] (shared with the dialog's
    // settings); reading selects folders and files of both.
    static void ReadSecSettings(const TMemIniFile &Ini, TSecSettings &BakSec, TSecSettings &SyncSec);
    static void WriteSecSettings(TMemIniFile &Ini, const TSecSettings &BakSec, const TSecSettings &SyncSec);

private:
    void ReadFrom(const TMemIniFile &Ini);
};
