// The main window's page of the scheduled tasks that start this program:
// the list with last and next run, one task with its task files, account
// and state, and its schedules one by one. Creating, editing and importing
// tasks and deleting schedules go to the scheduled-task wizard, which the
// page reaches through seams; it holds no scheduler logic of its own.
#pragma once

#include "core/seams/MsgDialogs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TKqButton;
class TSVGIconImageList;
class TWinRegisteredTask;
class TWinTaskScheduler;

// The task words of an action's arguments, unquoted: every word that does
// not begin with "-" (a word beginning with "/" is a path).
QStringList ActionTaskWords(const QString &Arguments);
// The task files of an action's arguments as the page shows them: relative
// to TaskDir where they lie below it, joined by ",".
QString GetActionTaskFiles(const QString &Arguments, const QString &TaskDir);
// "%s: No schedule", "%s: 1 schedule" or "%s: %u schedules".
QString ScheduleCountTitle(const QString &TaskName, int Count);

// The encodings of an exported definition.
enum TXmlEncoding { xeUnicode, xeUtf8, xeAnsi, xeAscii };
// Xml in Encoding with a byte order mark for the two Unicode forms and a
// declaration that names the encoding. False, with the first character the
// encoding cannot hold in BadChar, instead of a changed definition.
bool EncodeTaskXml(const QString &Xml, TXmlEncoding Encoding, QByteArray &Data, QString &BadChar);

// The list's order of two rows (name, last run, next run, as shown) for a
// sort state (column and SortInverted; see SortTagAfterClick): names A to
// Z ignoring case, times newest first.
int CompareScheduleRows(const QStringList &A, const QStringList &B, int SortTag);

struct TSchedulerPageSeams
{
    // The wizard on a backup start: AIndex -1 new, -2 import (ATask the XML
    // file), 0 choose among the program's tasks, n edit task n (1-based).
    std::function<TModalResult(int AIndex, int ATrgIndex, const QString &ATask, int &ATaskNr, int &ATrgNr,
                               bool Retry)>
        EditTask;
    // Deletes schedule ATrgIndex of task AIndex (1-based).
    std::function<TModalResult(int AIndex, int ATrgIndex)> DeleteTrigger;
    // Backup task files chosen on the backup page ("" when cancelled).
    std::function<QStringList()> ChooseBackupTasks;
    // The backup task selected on the backup page.
    std::function<QString()> CurrentTask;
    // Shows a log file.
    std::function<void(const QString &LogFile)> ShowLog;
    // Opens a task file in its editor and shows the page of its kind.
    std::function<void(const QString &TaskFile)> EditTaskFile;
    // The file to import ("" when cancelled). Default: an open dialog.
    std::function<QString(const QString &Dir)> ChooseImportFile;
    // The file and encoding to export to (false when cancelled). Default: a
    // save dialog.
    std::function<bool(const QString &Dir, QString &FileName, TXmlEncoding &Encoding)> ChooseExportFile;
};

class TSchedulerPage : public QWidget
{
    Q_OBJECT
public:
    explicit TSchedulerPage(QWidget *Parent = nullptr);

    TSchedulerPageSeams Seams;
    // The folder of the task files; the file name of the program the listed
    // tasks start.
    QString TaskDir;
    QString Filter;

    // The connection (not owned); none: the page stays empty.
    void SetScheduler(TWinTaskScheduler *AScheduler) { Scheduler = AScheduler; }
    bool IsAvailable() const { return Scheduler != nullptr; }

    // Rebuilds the list: the number of tasks, -1 without a scheduler.
    int FillScheduledTaskList();
    // Refills the list and shows task ATaskNr (folder index; else the
    // first) with schedule ATrgNr.
    void RefreshScheduledTasks(int ATaskNr, int ATrgNr);
    void ShowScheduledTask(TWinRegisteredTask *ATask, int ATrgNr);
    void ShowTrigger(int Index);
    // Edits the selected task with schedule ATrgIndex (-1 a new schedule).
    void EditScheduledTask(int ATrgIndex);
    // A new scheduled task for the backup task files TaskName (a comma
    // list); false when cancelled.
    bool NewScheduledTask(const QString &TaskName);
    // The folder index of the first task that runs this program with ATask
    // among its task files; -1 when none.
    int GetSchedIndex(const QString &ATask);
    // The folder index of the selected task, -1 when none.
    int SelectedTaskIndex() const;

    void CreateClick();
    void EditClick() { EditScheduledTask(CurrentTrigger); }
    void DeleteTaskClick();
    void RunClick();
    void ExportClick();
    void ImportClick();
    void DeleteTriggerClick();
    void StepTrigger(int Delta);
    void ShowLogClick();
    void EditTaskFileClick();
    void SortClick(int Column);

    void retranslate();

    QTreeWidget *lvTasks;
    QLabel *laHeading, *laTrigger, *paTrgNr, *laTriggerProp, *laBuTask;
    QLineEdit *edBuTask, *edCreated, *edUserAccount, *edStatus;
    QLabel *laCreated, *laUserAccount, *laStatus;
    TKqButton *btnCreateSched, *btnEditSched, *btbRunWinSched, *bbEditSchedTask, *btnDelSched, *btnExpSched,
        *btnImpSched;
    TKqButton *bbPrevTrigger, *bbNextTrigger, *bbNewTrigger, *bbRemTrigger;
    QMenu *pmSched;
    int MaxTrigger = 0;
    int CurrentTrigger = -1;
    int SortTag = 0;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    TWinRegisteredTask *SelectedTask() const;
    // The folder index of the selected task with the folder read again; the
    // list is filled again when another program changed the order; -1 when
    // the task is gone.
    int ReadSelectedTaskAgain();
    // The tasks of the re-read folder that start this program.
    QList<TWinRegisteredTask *> ProgramTasks();
    QString TaskFileAtCaret() const;
    void ClearTrigger();
    void SortList();
    void UpdateMenu();
    // Calls Edit again while it asks for a retry.
    TModalResult Repeat(const std::function<TModalResult(bool Retry)> &Edit, bool RetryFlag);

    TWinTaskScheduler *Scheduler = nullptr;
    TSVGIconImageList *imlGlyphs;
    QAction *itmShowLog = nullptr;
};
