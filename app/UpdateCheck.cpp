/*
 * Runs a version check in a worker thread and leads its answer through offer, download and
 * installer start. The manual and the weekly check both go through StartThread and meet again in
 * UpdateCheckDone, which presents the result, deletes the thread and emits Done. FThread and
 * FIsUpdating are their shared state: the flag stays set until the answer has been dealt with, so
 * a second check cannot start while a dialog is open. The thread object must live that long too,
 * because DownloadUpdate still asks it for the download address.
 */
#include "app/UpdateCheck.h"

#include "app/UpdateDialog.h"
#include "controls/WebUpdateDlg.h"

#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/StatusSink.h"
#include "core/settings/BuConsts.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <cmath>

#ifndef VX_UPDATE_SERVER
#define VX_UPDATE_SERVER ""
#endif
#ifndef VX_UPDATE_PAGE
#define VX_UPDATE_PAGE ""
#endif

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString AvailableText(const QString &V)
{
    return SafeFormat(Tr("There is an update available to\r\nVoskara Version %s"), {V});
}

} // namespace

QString BuiltInUpdateServer()
{
    return QStringLiteral(VX_UPDATE_SERVER);
}

QString BuiltInDownloadPage()
{
    return QStringLiteral(VX_UPDATE_PAGE);
}

// Day 2 gives (2 + 5) % 7 = 0, so 1, a Monday. The extra + 7 keeps negative days in range: day -6
// gives -1, then 6, so 7, a Sunday.
int DayOfWeek(int Day)
{
    // Day 0 was a Saturday.
    return ((Day + 5) % 7 + 7) % 7 + 1;
}

// With UpdateDay 3 and a last check on a Wednesday, the next Wednesday is due with Since 7. If it
// is missed, Thursday is due with Since 8.
bool UpdateCheckDue(int Today, int UpdateDay, int LastCheck)
{
    const int Since = Today - LastCheck;
    return (DayOfWeek(Today) == UpdateDay && Since >= 7) || Since > 7;
}

// On a Friday with UpdateDay 3 this goes back (5 - 3 + 7) % 7 = 2 days. The + 7 keeps the
// difference from going negative, so the result lies 0 to 6 days back.
int MostRecentUpdateDay(int Today, int UpdateDay)
{
    return Today - (DayOfWeek(Today) - UpdateDay + 7) % 7;
}

// A declined version raises the bar for automatic checks, so only something newer still than that
// one is offered.
QString VersionToCompare(const QString &Own, const QString &LastChecked)
{
    if (LastChecked.isEmpty() || IsOlderVersion(LastChecked, Own, UpdateVersionLevel))
        return Own;
    return LastChecked;
}

TUpdateCheck::TUpdateCheck(TUpdateSettings &Update, const TVxSettings &Settings, QObject *Parent)
    : QObject(Parent), FUpdate(Update), FSettings(Settings)
{
}

TUpdateCheck::~TUpdateCheck()
{
    StopUpdateCheck();
}

int TUpdateCheck::Today() const
{
    return Seams.Today ? Seams.Today() : static_cast<int>(std::floor(Now()));
}

// Overwrites FThread without freeing it, so callers must have made sure that FIsUpdating is false.
// ShowFault travels with the thread and later tells UpdateCheckDone whether the user asked for
// this check.
void TUpdateCheck::StartThread(const QString &Version, bool ShowFault)
{
    const TTlsTrust Trust = Seams.Trust ? Seams.Trust() : TTlsTrust::ForProgram();
    FThread = new TUpdateThread(Server, UpdateVersionFile, Version, FSettings.StartSettings.ProxySettings, Trust,
                                UpdateVersionLevel, ShowFault, this);
    FThread->setPriority(QThread::LowPriority);
    FIsUpdating = true;
    FThread->start(QThread::LowPriority);
}

void TUpdateCheck::CheckForUpdate()
{
    if (FIsUpdating)
        return;
    if (Server.isEmpty()) {
        ShowErrorMessage(Tr("Update server is not available!") + CrLf + Tr("no update server configured"));
        emit Done();
        return;
    }
    TStatusSink *Sink = GetStatusSink();
    Sink->ShowStatus(QPoint(-1, -1), Tr("Software update"), Tr("Searching for program update"), true, 10);
    // Recorded before the answer is known, so a failed or cancelled check counts as well.
    SetLastUpdateCheck(CfgName, FUpdate, Today());
    // Compares with the program's own version, so a version declined earlier is offered again
    // here.
    StartThread(OwnVersion, true);
    QEventLoop Loop;
    connect(FThread, &QThread::finished, &Loop, &QEventLoop::quit);
    QTimer Poll;
    connect(&Poll, &QTimer::timeout, &Loop, [&] {
        // Cancel only asks the thread to end; the loop goes on until finished arrives. Resetting
        // the flag keeps the next ticks from cancelling again.
        if (Sink->Stopped() && FThread) {
            FThread->Cancel();
            Sink->SetStopped(false);
        }
    });
    Poll.start(10);
    // The thread may have finished before the signal was connected; entering the loop then would
    // wait forever.
    if (FThread->isRunning())
        Loop.exec();
    // QThread emits finished shortly before it has really ended, and UpdateCheckDone deletes the
    // object, which must not happen to a running thread.
    FThread->wait();
    if (Sink->Visible())
        Sink->Close();
    UpdateCheckDone();
}

void TUpdateCheck::AutoCheckForUpdate()
{
    // 0 means that no weekday has been drawn yet. The upper bound of bounded is exclusive, so the
    // draw gives 1 to 7.
    if (FUpdate.UpdateDay == 0) {
        FUpdate.UpdateDay = Seams.DrawWeekday ? Seams.DrawWeekday() : QRandomGenerator::global()->bounded(1, 8);
        SaveUpdateDay(CfgName, FUpdate.UpdateDay);
    }
    if (!FSettings.StartSettings.CheckUpdates || !UpdateCheck || Server.isEmpty() || FIsUpdating)
        return;
    const int Day = Today();
    if (!UpdateCheckDue(Day, FUpdate.UpdateDay, static_cast<int>(std::floor(FUpdate.LastUpdateCheck))))
        return;
    // Stores the weekday's date instead of today's: a Wednesday check made up on Friday is booked
    // to Wednesday, so the next Wednesday is 7 days away and due again.
    SetLastUpdateCheck(CfgName, FUpdate, MostRecentUpdateDay(Day, FUpdate.UpdateDay));
    StartThread(VersionToCompare(OwnVersion, FUpdate.LastCheckedVersion), false);
    // The answer waits until no status window or run is in the way.
    connect(FThread, &QThread::finished, this, [this] {
        auto *Wait = new QTimer(this);
        auto Try = [this, Wait] {
            if (Seams.CanPresent ? !Seams.CanPresent() : GetStatusSink()->Visible())
                return;
            // Stopped before presenting, because the dialogs run their own event loops in which
            // the timer would fire again. It may be inside its own timeout signal here, hence
            // deleteLater.
            Wait->stop();
            Wait->deleteLater();
            UpdateCheckDone();
        };
        connect(Wait, &QTimer::timeout, this, Try);
        Wait->start(200);
        // The first try comes at once, the others every 200 ms. If StopUpdateCheck removes the
        // thread meanwhile, UpdateCheckDone finds FThread null and returns.
        Try();
    });
}

// Blocks until the thread has ended. Deleting it clears the QPointer, so a repeated call, such as
// the destructor's, does nothing more.
void TUpdateCheck::StopUpdateCheck()
{
    if (FThread) {
        FThread->Cancel();
        FThread->wait();
        delete FThread;
    }
    FIsUpdating = false;
}

void TUpdateCheck::UpdateCheckDone()
{
    if (!FThread)
        return;
    TStatusSink *Sink = GetStatusSink();
    if (Sink->Visible())
        Sink->Close();
    const TWebUpdateStatus Status = FThread->UpdateStatus();
    const bool ShowFault = FThread->ShowFault();
    const QString V = FThread->UpdateVersion();
    const QString Error = FThread->ErrorMessage();
    // Without ShowFault only an available version is presented; the other outcomes of a weekly
    // check stay silent.
    switch (Status) {
    case usAvail: OfferUpdate(V, ShowFault); break;
    case usNotAvail:
        if (ShowFault)
            ShowInfoMessage(Tr("There is no new update available!"));
        break;
    case usNoServer:
        if (ShowFault)
            ShowErrorMessage(Tr("Update server is not available!") + CrLf + Error);
        break;
    case usCancel: break;
    }
    delete FThread;
    FIsUpdating = false;
    emit Done();
}

void TUpdateCheck::OfferUpdate(const QString &V, bool ShowFault)
{
    if (Portable) {
        if (AskConfirmation(AvailableText(V) + CrLf + Tr("Download updated portable version as zip file?"))
            && !DownloadPage.isEmpty()) {
            if (Seams.OpenUrl)
                Seams.OpenUrl(DownloadPage);
            else
                QDesktopServices::openUrl(QUrl(DownloadPage));
        }
        return;
    }
    // Work on copies, so that the settings take over the dialog's choices only after Yes.
    int CheckHash = FUpdate.CheckHash;
    bool CleanUp = FUpdate.CleanUpDl;
    int Answer;
    if (Seams.ShowUpdateDialog)
        Answer = Seams.ShowUpdateDialog(V, !ShowFault, StartTask, CheckHash, CleanUp);
    else
        Answer = ShowUpdateDialog(V, !ShowFault, StartTask, CheckHash, CleanUp);
    // No remembers the version for VersionToCompare. Later changes nothing, so the next due check
    // can offer the same version again.
    if (Answer == mrNo) {
        FUpdate.LastCheckedVersion = V;
        SaveUpdateInfo(CfgName, FUpdate, V);
    } else if (Answer == mrYes) {
        FUpdate.CheckHash = CheckHash;
        FUpdate.CleanUpDl = CleanUp;
        DownloadUpdate(V);
    }
}

// Every way out passes through SaveUpdateInfo, so the options chosen in the dialog are kept even
// when the download fails or no file is chosen.
void TUpdateCheck::DownloadUpdate(const QString &V)
{
    QString Url, Name;
    if (!FThread->GetDownloadInfo(Url, Name, QString())) {
        ShowErrorMessage(Tr("Update server is not available!") + CrLf + FThread->ErrorMessage());
        SaveUpdateInfo(CfgName, FUpdate, V);
        return;
    }
    const QString Ext = GetExtension(Name);
    const QString Dir = FUpdate.DownloadDir.isEmpty() ? JoinPath(DocumentsDir, QStringLiteral("Voskarex/Setup"))
                                                      : FUpdate.DownloadDir;
    QString File;
    if (Seams.SelectDownloadFile) {
        File = Seams.SelectDownloadFile(Dir, Name, Ext);
    } else {
        QDir().mkpath(Dir);
        // An extension of exe gives the filter "*.exe", followed by the entry for all files.
        const QString Filter = Ext.isEmpty() ? QStringLiteral("*") : QStringLiteral("*.") + Ext;
        QFileDialog Dlg(nullptr, QString(), JoinPath(Dir, Name), Filter + QStringLiteral(";;") + Tr("all") + QStringLiteral(" (*)"));
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        Dlg.setDefaultSuffix(Ext);
        Dlg.selectFile(Name);
        if (Dlg.exec() == QDialog::Accepted && !Dlg.selectedFiles().isEmpty())
            File = Dlg.selectedFiles().first();
    }
    if (File.isEmpty()) {
        SaveUpdateInfo(CfgName, FUpdate, V);
        return;
    }
    // The folder of the chosen file becomes the proposal for the next download and is also the one
    // cleaned below.
    FUpdate.DownloadDir = QFileInfo(File).absolutePath();
    // Runs before the download, so the new file cannot be among those removed.
    if (FUpdate.CleanUpDl)
        for (const QString &Old : OlderDownloads(FUpdate.DownloadDir, RemoveExtension(UpdateVersionFile), Ext))
            QFile::remove(Old);
    const QString Title = SafeFormat(Tr("Download Voskara Version %s"), {V});
    QString ErrorMsg;
    const bool Ok = Seams.Download ? Seams.Download(Title, Url, File, FUpdate.CheckHash, ErrorMsg)
                                   : DownloadFile(Title, Url, File, FSettings.StartSettings.ProxySettings,
                                                  Seams.Trust ? Seams.Trust() : TTlsTrust::ForProgram(),
                                                  FUpdate.CheckHash, ErrorMsg);
    if (!Ok) {
        ShowErrorMessage(SafeFormat(Tr("Error on downloading update (%s)\r\nfrom \"%s\"\r\nto \"%s\""),
                                    {ErrorMsg, Url, File}));
    } else if (FUpdate.CheckHash != 2) {
        // Only a SHA-256 match makes the download fit to be opened here.
        ShowInfoMessage(SafeFormat(Tr("Download was successful!\r\nThe update was not verified with SHA256 and is "
                                      "not installed from here:\r\n%s"),
                                   {File}));
    } else if (AskConfirmation(Tr("Download was successful!\r\nDo you want to proceed with installation of update "
                                  "right now?"))) {
        const bool Opened = Seams.OpenInstaller ? Seams.OpenInstaller(File)
                                                : QDesktopServices::openUrl(QUrl::fromLocalFile(File));
        if (!Opened) {
            ShowErrorMessage(Tr("Execution of update failed!"));
        } else {
            // Saved before EndProgram, which may leave no later chance. EndProgram must not
            // destroy this object at once, since UpdateCheckDone still uses it after the return.
            SaveUpdateInfo(CfgName, FUpdate, V);
            if (Seams.EndProgram)
                Seams.EndProgram();
            return;
        }
    }
    SaveUpdateInfo(CfgName, FUpdate, V);
}
