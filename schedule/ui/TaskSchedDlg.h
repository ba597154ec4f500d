// The scheduled-task wizard: creates and changes the scheduled tasks that
// start the suite's programs (one program-start action, one trigger edited
// at a time) in two pages, the settings page that makes the command line
// and the schedule page with one inner page per kind of trigger and the
// account page. It reaches the scheduler only through TWinTaskScheduler;
// the values of the schedule page live in a TTriggerPage.
#pragma once

#include "controls/CheckBoxes.h"
#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"
#include "platform/WinTaskScheduler.h"
#include "schedule/CommandLines.h"
#include "schedule/TriggerPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>

#include <cstdint>
#include <functional>

// The text the main window shows when connecting to the scheduler failed.
QString GetSchedulerErrorText(std::uint32_t ErrorCode);

class TShortcutDialog;

class TTaskScheduleDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TTaskScheduleDialog(QWidget *Parent = nullptr);

    // The scheduler in use (not owned); nullptr: not available.
    void InitTaskScheduler(TWinTaskScheduler *ATaskSchedule) { TaskSchedule = ATaskSchedule; }
    bool IsAvailable() const { return TaskSchedule != nullptr; }

    // AIndex: -1 a new task, -2 a new task imported from the XML file ATask,
    // 0 a task picked from the list, n >= 1 task n of the folder (trigger
    // ATrgIndex). ATaskNr and ATrgNr out: the folder index of the task and
    // the index of the written trigger. Retry shows the entries of the
    // previous attempt of an existing task. mrOk registered, mrCancel,
    // mrRetry (correct and call again), mrYes (nothing chosen in the list),
    // mrNo (the starter has no task).
    TModalResult Execute(int AIndex, int ATrgIndex, TVxAction AVxAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry);
    TModalResult Execute(int AIndex, TVxAction AVxAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry);
    TModalResult Execute(int AIndex, TVxAction AVxAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, bool Retry);
    // Deletes trigger ATrgIndex of task AIndex (1-based) and registers the
    // task again: mrOk, mrCancel or mrRetry.
    TModalResult DeleteTrigger(int AIndex, int ATrgIndex);

    void retranslate() override;

    // The list of the program's scheduled tasks: mrOk with the chosen task
    // (folder index) and trigger, mrNo none there, mrYes nothing chosen or
    // tasks deleted. Empty: mrNo.
    std::function<TModalResult(const QString &ATitle, TWinTaskScheduler *ATaskSchedule, const QString &AFilter,
                               int &ATaskIndex, int &ATrgIndex)>
        SelectTask;
    // The program the tasks start: the running program unless set.
    QString Program;
    // The checks of the shortcut dialog that edits a starter task's groups
    // and options before it closes with OK (none when unset).
    std::function<bool(TShortcutDialog *Dialog)> ShortcutCheck;

    // State of the current call.
    TVxAction VxAction = paBackup;
    QString FPath;
    QString ActionText;
    int ActErr = 0;
    bool ShowProgPage = true;
    TWinTaskScheduler *TaskSchedule = nullptr;
    // The schedule page's values (AdvSet and the event query among them).
    TTriggerPage Page;

    // Wizard
    QLineEdit *edJobName;
    QStackedWidget *pcWizard;
    QWidget *tsProgram;
    QWidget *tsSchedule;
    TKqButton *btnBack;
    TKqButton *btnNext;
    TKqButton *btnCancel;
    // Settings page
    QLabel *laTasks;
    QLineEdit *edTasks;
    TKqButton *btnTask;
    QLabel *laIniFile;
    QLineEdit *edIniFile;
    QLabel *laWorkDir;
    QLineEdit *edWorkDir;
    QToolButton *btWorkDir;
    QCheckBox *cbHide;
    QCheckBox *cbParallel;
    QLabel *laPrompt;
    QComboBox *cbxPrompt;
    QLabel *laWait;
    TRangeEdit *reWait;
    TNumUpDown *udWait;
    QLabel *laSecond;
    QLabel *laPriority;
    QComboBox *cbxPriority;
    QLabel *laLog;
    QComboBox *cbLog;
    QGroupBox *rgEnd;
    QRadioButton *rbEnd[6];
    TKqButton *bbErrorAction;
    QLabel *laOptions;
    QLineEdit *edOptions;
    QLabel *laUserOptions;
    QLineEdit *edUserOptions;
    // Schedule page
    QGroupBox *rgCycle;
    QRadioButton *rbCycle[6];
    QCheckBox *cbEnabled;
    QLabel *laTrigger;
    QStackedWidget *pcSteps;
    QWidget *tsDaily;
    QWidget *tsWeekly;
    QWidget *tsMonthly;
    QWidget *tsOneTime;
    QWidget *tsEvent;
    QWidget *tsUser;
    // The date and time pickers of the five trigger pages, in page order.
    QDateEdit *dpStart[5];
    QTimeEdit *tpStart[5];
    QRadioButton *rbEveryDay;
    QRadioButton *rbSkipDays;
    TRangeEdit *reDays;
    TNumUpDown *udDays;
    QLabel *laDays;
    TRangeEdit *reWeeks;
    TNumUpDown *udWeeks;
    // cbMonday to cbSunday.
    QCheckBox *cbDay[7];
    QRadioButton *rbDayOfMonth;
    TCheckComboBox *ccMonthDays;
    QRadioButton *rbSpecialday;
    TCheckComboBox *ccMonthStart;
    TCheckComboBox *ccWeekdays;
    // cbJan to cbDec.
    QCheckBox *cbMonth[12];
    QCheckBox *cbRandom;
    TRangeEdit *reRandom;
    TNumUpDown *udRandom;
    QComboBox *cbRndUnit;
    QLabel *laEvent;
    QCheckBox *cbActivate;
    QCheckBox *cbDelay;
    TRangeEdit *reDelay;
    TNumUpDown *udDelay;
    QComboBox *cbDelUnit;
    TKqButton *btEventEdit;
    TKqButton *btEventReset;
    QLabel *laUser;
    // The "Advanced settings ..." buttons of the five trigger pages.
    TKqButton *btAdv[5];
    // Account page
    QLabel *laDesc;
    QLineEdit *leDesc;
    QRadioButton *rbLoggedUser;
    QRadioButton *rbAnyUser;
    QLabel *laUserName;
    QLineEdit *edUser;
    QLabel *laPwd;
    QLineEdit *edPwd;
    QCheckBox *cbRunLevel;
    TSVGIconImageList *imlGlyphs;

    // Shows the trigger page of the chosen kind.
    void ShowSchedulePage();
    void UpdateUserControls();

protected:
    void showEvent(QShowEvent *Event) override;

private:
    TModalResult DoExecute(int AIndex, int ATrgIndex, const QString &ATask, const QString &AOptions, int &ATaskNr,
                           int &ATrgNr, bool Retry);
    void SetKindTexts();
    void NextClick();
    void BackClick();
    void SetNextCaption(bool Done);
    // The settings page and its command-line values.
    void SettingsToControls(const TTaskCmdSettings &S);
    TTaskCmdSettings ControlsToSettings() const;
    void RebuildOptions();
    void UpdateWaitControls();
    void UpdateErrorAction();
    int EndItem() const;
    void AddTaskFiles();
    void ChooseWorkDir();
    void EditErrorAction();
    // The schedule page and Page.
    void PageToControls();
    void ControlsToPage();
    void SetStart(TDateTime Value);
    void EditAdvanced();
    void EditEventQuery();
    void DelayUnitChanged(QComboBox *Box, TRangeEdit *Edit, TNumUpDown *UpDown);
    void ShowDelay(const TDelayValue &Value, QComboBox *Box, TRangeEdit *Edit, TNumUpDown *UpDown);
    TDelayValue ReadDelay(QComboBox *Box, TRangeEdit *Edit) const;
    void EnableDaily();
    void EnableMonthly();
    void EnableActivation(bool Value);
    void EnableRandomDelay(bool Value);
    void EnableDelay(bool Value);
    void DayBoxClicked(QCheckBox *Box);
    void MonthBoxClicked(QCheckBox *Box);

    // The scheduler's current folder; raises when it could not be read.
    TWinTaskFolder *Folder() const;

    QLabel *FStartLabels[4];
    QLabel *FWeekEvery;
    QLabel *FWeekUnit;
    bool FSyncing = false;
    bool FRunLevelTold = false;
};

// The one wizard of the program, created on first use.
TTaskScheduleDialog *TaskScheduleDialog();
// The program's connection to the scheduler, made on first use and handed
// to the program's wizard; nullptr with the connection's error in Code when
// no user manager answers (asked again on the next call).
TWinTaskScheduler *ConnectTaskScheduler(std::uint32_t &Code);
// A new scheduled task for the restore, verify or cleanup task TaskFile,
// through the program's wizard, connected to the scheduler on first use (a
// failed connection is reported and tried again next time).
TModalResult ScheduleTaskFile(TVxAction Action, const QString &TaskFile);
// The wizard on the program's scheduled tasks (one picked from the list)
// with ATask as the task of the action, again while it asks for a
// correction; connected to the scheduler on first use (a failed connection
// is reported).
TModalResult EditScheduledTasks(TVxAction Action, const QString &TaskDir, const QString &ATask);
// The restore, verify and cleanup dialogs made from now on schedule their
// task files through ScheduleTaskFile.
void InstallTaskDialogScheduler();
