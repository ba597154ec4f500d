// The task window's log: showing the log of the last run or another one,
// deleting it, the default task of the preferences, and the help entries.
#include "editor/BackupForm.h"

#include "controls/KqButtons.h"
#include "controls/ShowMemo.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/LogMode.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/LogDlg.h"
#include "editor/OptionsPage.h"

#include <QFileInfo>
#include <QTabWidget>

// hpDirs shares the final return with any value that has no case, so a place added to THelpPlace
// without a topic opens the task page. The part after # leads to a section within the page.
QString HelpTopicOfPage(THelpPlace Place)
{
    switch (Place) {
    case hpSettings: return QStringLiteral("vx-settings.html");
    case hpOptions: return QStringLiteral("vx-options.html");
    case hpSelectFiles: return QStringLiteral("vx-selections.html#filesel");
    case hpSelectTypes: return QStringLiteral("vx-selections.html#types");
    case hpSelectDirs: return QStringLiteral("vx-selections.html#subdir");
    case hpDirsFtp: return QStringLiteral("vx-task.html#ftp");
    case hpDirs: break;
    }
    return QStringLiteral("vx-task.html#budialog");
}

// An empty LogName stands for DefLogName. False means there was no file to show; no message
// appears here, so a caller that wants one must show it itself, as ProtView does.
bool TBackupForm::ShowProt(const QString &LogName, bool AllowEdit)
{
    const QString file = LogName.isEmpty() ? DefLogName : LogName;
    if (file.isEmpty() || !FileExists(file))
        return false;
    TShowDlgButtons buttons = 0;
    // The viewer gets every button of this list, but sbErase only with AllowEdit.
    for (TShowDlgBtn b : {sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage, sbExport})
        if (AllowEdit || b != sbErase)
            buttons |= ShowButton(b);
    // While the task window is hidden the log is shown with stModal instead of stShow.
    Seams.ShowLog(file, buttons, isVisible() ? stShow : stModal);
    return true;
}

// Tries LastLogFile first and asks for another file only when that one is missing. CheckMode adds
// a condition: with Task.ActMode 0 no log is opened and the message at the end appears instead.
void TBackupForm::ProtView(bool CheckMode, bool AllowEdit)
{
    QString file = LastLogFile;
    if (file.isEmpty() || !FileExists(file)) {
        const int choice =
            ShowSelectDialog(Tr("Show log"),
                             Tr("Log file not found: ") + QStringLiteral("\r\n") + file + QStringLiteral("\r\n")
                                 + Tr("Show other log file?"),
                             mtConfirmation, {}, {Tr("Select"), Tr("Default")}, QString(), 0, -1, QString());
        // The answer is the position in the button list above: 0 is Select, 1 is Default, and
        // anything else ends without a message.
        if (choice == 0) {
            const QStringList files = Seams.OpenFileNames(Tr("Load log"), GetLogDir(), false, false);
            if (files.isEmpty())
                return;
            file = files.first();
        } else if (choice == 1) {
            // DefLogName need not exist: ShowProt then returns false and the user gets the message
            // below.
            file = DefLogName;
        } else {
            return;
        }
    }
    if ((!CheckMode || Task.ActMode != 0) && ShowProt(file, AllowEdit))
        return;
    ShowInfoMessage(Tr("No log available!"));
}

void TBackupForm::ProtViewClick()
{
    if (GetLogLevel(Task.TaskProtMode) == llOff
        && AskConfirmation(Tr("Logging is disabled for opened task!\r\nChange settings?"))) {
        // Only the level bits are replaced by llShort; the other bits of TaskProtMode are kept.
        // Mode and name are copies, so a cancelled dialog leaves the task as it was.
        int mode = (Task.TaskProtMode & ~LogLevelMask) | llShort;
        QString name = Task.TaskLogName;
        if (Seams.EditLogSettings(mode, name)) {
            Task.TaskProtMode = mode;
            Task.TaskLogName = name;
            // The log options are redrawn only if their tab is the current one.
            if (OptionsPage->pcOptions->currentIndex() == opLog)
                OptionsPage->ShowLogOptions(mode);
            LastLogFile = GetBackupLogName(Task.ActTaskName);
            SetEditStatus(TEditStatus::esChanged);
        }
    }
    // The log is shown whatever the user answered above, since an earlier run may have left one.
    ProtView(false, true);
}

void TBackupForm::ViewLogFileItemClick()
{
    const QStringList files = Seams.OpenFileNames(Tr("Load log"), GetLogDir(), false, false);
    if (!files.isEmpty())
        ShowProt(files.first(), true);
}

void TBackupForm::ProtDelClick()
{
    // The default log steps in when the last one is gone, so the question below names the file
    // that will really be deleted.
    const QString file = FileExists(LastLogFile) ? LastLogFile : DefLogName;
    const QPoint at = mapToGlobal(QPoint(250, 50));
    if (file.isEmpty() || !FileExists(file)) {
        ShowErrorMessageAt(at, Tr("No log available!"));
        return;
    }
    if (!AskConfirmationAt(at, SafeFormat(Tr("Delete log file \"%s\"?"), {QFileInfo(file).fileName()}), mbYes))
        return;
    if (!DeleteFileIfExists(file)) {
        ShowErrorMessageAt(at, SafeFormat(Tr("The log file cannot be deleted: %s"), {file}));
        return;
    }
    // Points LastLogFile away from the deleted file. If that was the default log itself, the name
    // becomes empty and ProtView asks for a file next time.
    LastLogFile = FileExists(DefLogName) ? DefLogName : QString();
}

// ADefaultTask goes in as the current choice, whose folder the dialog starts in, and comes out as
// the new one. If the user cancels, it stays unchanged and the result is false. Without a usable
// folder the dialog starts in TaskDir.
bool TBackupForm::GetDefaultTask(QString &ADefaultTask)
{
    const QString dir = ADefaultTask.isEmpty() ? QString() : QFileInfo(ADefaultTask).absolutePath();
    const QStringList files = Seams.OpenFileNames(Tr("Select default backup task"),
                                                  !dir.isEmpty() && DirectoryExists(dir) ? dir : TaskDir, true, false);
    if (files.isEmpty())
        return false;
    ADefaultTask = files.first();
    return true;
}

void TBackupForm::InfoItemClick()
{
    if (Seams.ShowVersionInfo)
        Seams.ShowVersionInfo();
}

// The settings and options pages decide before the focus does. On the directories page the focus
// must lie inside pnSelections for its tab to count, with 1 for files, 2 for types and the rest
// for folders; otherwise the topic depends on whether the task uses FTP.
void TBackupForm::itmHelpBackupClick()
{
    THelpPlace place = Task.BuFtp ? hpDirsFtp : hpDirs;
    if (pcMain->currentWidget() == tsSettings)
        place = hpSettings;
    else if (pcMain->currentWidget() == tsOptions)
        place = hpOptions;
    else if (pnSelections->isAncestorOf(focusWidget()))
        place = pnSelections->currentIndex() == 1 ? hpSelectFiles
            : pnSelections->currentIndex() == 2   ? hpSelectTypes
                                                  : hpSelectDirs;
    Seams.ShowHelp(HelpTopicOfPage(place));
}
