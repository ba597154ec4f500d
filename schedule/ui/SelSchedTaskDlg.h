// "Select Scheduled Task": the scheduled tasks of the current task folder
// that start one program, with status, last and next run and the details of
// the selected one; switches a task on and off, runs, stops and deletes it,
// and hands the task and trigger to edit back to the scheduled-task dialog.
#pragma once

#include "controls/KqButtons.h"
#include "controls/ListSort.h"
#include "controls/SvgIcons.h"
#include "controls/ToggleSwitch.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/DateTime.h"
#include "platform/WinTaskScheduler.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>

#include <vector>

// ---- Rules of the list, pure -----------------------------------------------------------

// Columns of the list.
enum TTaskColumn { tcName, tcStatus, tcLastRun, tcNextRun };

// What a row is sorted by: name, status text, last and next run (0 when
// the row shows no time).
struct TTaskRowKeys
{
    QString Name;
    QString Status;
    TDateTime LastRun = 0;
    TDateTime NextRun = 0;
};

// <0 when A comes before B under SortTag: names and status texts A to Z
// ignoring case, times newest first; the flag inverts the result.
int CompareTaskRows(const TTaskRowKeys &A, const TTaskRowKeys &B, int SortTag);

// Icons of a task's last result.
enum TResultIcon { riOk, riError };
// A run that ended with anything but 0 failed; a task that has not run yet
// or runs now has no result to warn of.
TResultIcon ResultIconOf(int LastResult);
// The hint of a last result: the program's exit-code text for a positive
// result, the system's text of a negative one, wrapped to lines of at most
// 50 characters; "" when the icon warns of nothing.
QString TaskResultHint(int LastResult);

// ---- The dialog --------------------------------------------------------------------------

class TSelectSchedTaskDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TSelectSchedTaskDialog(QWidget *Parent = nullptr);

    // Lists the tasks of ATaskSchedule's current folder whose program ends
    // with AFilter. mrNo without a window when there is none; mrYes when no
    // task is selected at the end or one was deleted; else mrOk ("Edit
    // task") or mrCancel. ATaskIndex: the folder index of the selected task
    // (-1 none). ATrgIndex, with mrOk only: -1 for a task without triggers,
    // else the selected schedule line (0 when none is selected).
    TModalResult Execute(const QString &ATitle, TWinTaskScheduler *ATaskSchedule, const QString &AFilter,
                         int &ATaskIndex, int &ATrgIndex);

    void retranslate() override;
    void done(int Result) override;

    // Fills the list from the folder (read again when Reread); the row of
    // the task shown before is selected again, else the first. The number of
    // rows.
    int FillTaskList(bool Reread);
    // The result hint at a point of the list's viewport: over the icon of a
    // row whose last result is not 0, else "".
    QString ResultHintAt(const QPoint &ViewportPos) const;
    // The icon the row shows.
    TResultIcon RowIcon(int Row) const;
    int SortTag() const { return FSortTag; }
    // The row colours: the selected row's background.
    QColor SelectionColor() const;

    // The folder index of the task whose details are shown; -1 none.
    int SelectedTaskIndex = -1;
    // A task was deleted in this call.
    bool Changed = false;
    // The status of every task of the folder at the last filling.
    std::vector<TWinTaskStatus> LastStatus;

    QTreeWidget *lvTasks;
    QGroupBox *gbDetails;
    QLineEdit *edUserAccount;
    QLineEdit *edComment;
    QLineEdit *edCreator;
    QLineEdit *edStatus;
    QLineEdit *edApplication;
    QLineEdit *edParameters;
    QLineEdit *edWorkDir;
    QListWidget *lbTriggers;
    TToggleSwitch *tsStatus;
    TKqButton *btbRun;
    TKqButton *btnDelete;
    TKqButton *btbEdit;
    TKqButton *btbCancel;
    QTimer *tmUpdate;
    TSVGIconImageList *imlGlyphs;
    TSVGIconImageList *imlStatus;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    TWinTaskFolder *Folder() const;
    // The task of the folder index; nullptr when gone.
    TWinRegisteredTask *TaskAt(int Index) const;
    TWinRegisteredTask *SelectedTask() const { return TaskAt(SelectedTaskIndex); }
    QTreeWidgetItem *NewRow(TWinRegisteredTask *Task, TWinTaskStatus Status) const;
    static TTaskRowKeys RowKeys(const QTreeWidgetItem *Row);
    void SortRows();
    void ShowTaskDetails(QTreeWidgetItem *Row);
    void ClearDetails();
    void SetShortText(QLineEdit *Edit, const QString &Text);
    void SetStatusSwitch(TWinTaskStatus Status);
    void UpdateRunButton(TWinTaskStatus Status);
    void AdjustColumns();
    void UpdateSortIndicator();
    void ShowResultHint();

    void HeaderClick(int Column);
    void UpdateTimer();
    void StatusSwitchClick();
    void RunClick();
    void DeleteClick();

    TWinTaskScheduler *FWinTask = nullptr;
    QString FFilter;
    QString FTitle;
    int FSortTag = tcName;
    QTimer *FHintTimer;
    QPoint FHintPos;
    QLabel *laUserAccount;
    QLabel *laComment;
    QLabel *laCreator;
    QLabel *laStatus;
    QLabel *laApplication;
    QLabel *laParameters;
    QLabel *laWorkDir;
    QLabel *laTriggers;
    QLabel *laEnabled;
};

// Creates the dialog, runs Execute and frees it.
TModalResult SelectScheduledTask(const QString &ATitle, TWinTaskScheduler *ATaskSchedule, const QString &AFilter,
                                 int &ATaskIndex, int &ATrgIndex);
