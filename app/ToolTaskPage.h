// One tab of the tools page of the main window: the user's list of restore,
// verify or cleanup task files, the details of the selected task, and the
// commands new, open, edit, sort, move, remove, start, desktop shortcut and
// scheduled task. The dialogs and runs of the tasks come through seams.
#pragma once

#include "app/ToolTasks.h"
#include "core/settings/BuConsts.h"

#include <QListWidget>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class TKqButton;
class TSVGIconImageList;

struct TToolTaskSeams
{
    // A new task made from the backup task file BuTask; the saved file or
    // "". Default: the kind's dialog.
    std::function<QString(const QString &BuTask)> NewTask;
    // Opens the task file in its dialog; the saved file or "". Default: the
    // kind's dialog.
    std::function<QString(const QString &TaskFile)> EditTask;
    // Runs the task file; its result.
    std::function<TBuResult(const QString &TaskFile)> RunTask;
    // The open dialog (several files); none when cancelled. Default: a file
    // dialog.
    std::function<QStringList(const QString &Title, const QString &Dir)> SelectFiles;
    // The backup task selected on the backup page.
    std::function<QString()> CurrentBackupTask;
    // Why the desktop's task scheduler cannot be used; "" when it can.
    std::function<QString()> SchedulerError;
    // A scheduled task that runs the task file.
    std::function<void(const QString &TaskFile)> ScheduleTask;
    // The end action of a run that asked for one.
    std::function<void(TBuResult Result)> PerformAction;
    // The log file of the shown task changed ("" for none).
    std::function<void(const QString &LogFile)> LogFileChanged;
    // The list changed (a task made, saved, opened, moved or removed).
    std::function<void()> ListChanged;
    // Where desktop shortcuts go and what they start. Defaults: the user's
    // desktop folder, this program.
    QString DesktopDir;
    QString Program;
};

class TToolTaskPage : public QWidget
{
    Q_OBJECT
public:
    TToolTaskPage(TToolKind AKind, TSVGIconImageList *Images, QWidget *Parent = nullptr);

    const TToolKind Kind;
    TToolTaskSeams Seams;

    void SetList(const TTaskList &List);
    TTaskList List() const;
    // The full path of the shown task, "" when none.
    QString Current;

    // Cuts the list to its designed size, selects the current task (else
    // the first) and shows it; true when the list is not empty.
    bool ShowPage();
    // Shows the task of the list line AName; true when its file exists.
    bool ShowTask(const QString &AName);
    // Opens the task file in its dialog: 1 restore, 2 verify, 3 cleanup, 4
    // when nothing was saved.
    int EditFile(const QString &FileName);
    // An entry of the tray's recent tasks.
    void HistoryClick(const QString &AText);

    void NewClick();
    void OpenClick();
    void EditClick();
    void SortClick();
    void MoveClick(bool Up);
    void RemoveClick();
    void RemAllClick();
    void ListClick();
    void StartClick();
    void ShortcutClick();
    void retranslate();

    QLabel *laMyTasks, *laFrom, *laTo, *laKind, *laInfo;
    QListWidget *lbMyTasks;
    QLineEdit *edTask, *edFrom, *edTo;
    TKqButton *bbNew, *bbOpen, *bbEdit, *bbSort, *bbUp, *bbDown, *bbRemove, *bbRemAll, *bbStart, *bbShortcut,
        *bbSchedule;

    // Puts the task file at the top of the list when it is not listed (the
    // list changed: ListChanged).
    void InsertAtTop(const QString &TaskFile);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QString Expanded(const QString &Name) const;
    void EnableButtons(bool Exists);
    int SelectedRow() const;
    void ListChanged();
};
