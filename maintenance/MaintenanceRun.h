// What the runs of restore and cleanup tasks share: the seams through which
// they reach the program around them (confirmation list, icon animation,
// tray text, log view, mail), the task log, and the run's mail report.
#pragma once

#include "core/fs/FileUtils.h"
#include "core/settings/BuConsts.h"
#include "core/settings/MailData.h"
#include "engine/run/RunMail.h"
#include "engine/task/TaskLog.h"
#include "maintenance/FileTransferList.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>

class TProgressSink;

// What the confirmation list shows.
enum TConfirmMode { cmRestore, cmRestoreZip, cmCleanupFiles, cmCleanUpDirs };
// What the list offers for a file: nothing (files on a server, folders),
// a viewer, a viewer and a comparison with the current file.
enum TContextMode { cmNone, cmView, cmAll };

struct TConfirmRequest
{
    TConfirmMode Mode = cmRestore;
    TContextMode Context = cmNone;
    QByteArray CryptPwd;    // for viewing encrypted files; "" = ask
    int KeyMode = 0;        // of the archive
    QString TaskName;
    QString SourceText;
    QString DestText;
    QString ModeText;
    QString AgeText;
    QString FilterText;
    bool ShowEmpty = false;
    int Selected = 0;
};

// What a restore or cleanup run asks of the program around it. Empty
// members take the default named with them.
struct TMaintenanceRunSeams
{
    // The confirmation list: changes the selection of the entries; true to
    // go on. Default: none, and a run that may ask refuses ("Canceled by
    // user"); a run that may not ask selects every entry without it.
    std::function<bool(const TConfirmRequest &Request, TFileTransferList &List)> ConfirmFileList;
    // The main window's icon animation with a letter, and its end.
    // Default: nothing.
    std::function<void(QChar Letter)> StartIconAnimation;
    std::function<void()> StopIconAnimation;
    // The tray text: action, task name, percent. Default: nothing.
    std::function<void(const QString &Action, const QString &Name, int Percent)> SetProgressInfo;
    // Puts the window the user worked in back in front. Default: nothing.
    std::function<void()> LastAppToFront;
    // Shows the log of the run. Default: nothing.
    std::function<void(const QString &LogFile)> ShowLog;
    // Sets the last-write time of a downloaded file: 0 or the system error
    // code. Default: SetLastWriteFileTime.
    std::function<int(const QString &FileName, const FILETIME &Time)> SetFileTime;
    // Mail of a run, as the backup run's. Defaults: the run's notification
    // mail through the program's mailer (engine/run/RunMail.h).
    std::function<void(TMailMode Mode, TDateTime Start, const QString &Action, const QString &Title)> InitMail;
    std::function<void(const QString &Line)> AddToMail;
    std::function<void(TMailMode Mode, const TMailData &Data, TDateTime Start, TDateTime End,
                       const QString &TaskName, const QString &Subject, const QString &Text,
                       const QString &Status, bool Error, TInteraction IaMode)>
        SendMail;
};

class TMaintenanceRun
{
public:
    TMaintenanceRun(const TMaintenanceRun &) = delete;
    TMaintenanceRun &operator=(const TMaintenanceRun &) = delete;

    TMaintenanceRunSeams Seams;
    TTaskLog Log;
    QStringList MailLines;   // the lines of the mail report
    int AutoWaitTime = 0;    // seconds of the final status

protected:
    // Caption: the kind of task in mail texts ("Restore task"), Action:
    // the title of the log and mail ("Restore files from backup"), Subject:
    // the subject's start ("Restore on ").
    TMaintenanceRun(const QString &Caption, const QString &Action, const QString &Subject);
    ~TMaintenanceRun();

    TProgressSink *Sink() const;
    // The progress window's cancel was pressed.
    bool Stopped() const;
    void MailLine(TMailMode Mode, const QString &Line);
    void InitRunMail(TMailMode Mode, TDateTime Start, const QString &Title);
    void SendRunMail(TMailMode Mode, const TMailData &Data, const QString &TaskName, TDateTime Start,
                     const QString &Text, const QString &Status, bool Error, TInteraction IaMode);

private:
    TRunMail FMail;
    QString FAction;
    QString FSubject;
};
