// The planner's window "Configure backup schedules": the schedule list and
// its editor, the start of a step by hand, editing the task in the main
// program, the scheduled task and the desktop shortcut that start the
// planner with a schedule name.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "planer/PlanerRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRect>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>

#include <functional>

// New top-left of a window rectangle Rect pulled into the work area with a
// margin of 50 pixels at 96 dots per inch (scaled by Dpi).
QPoint FitRectToWorkArea(const QRect &WorkArea, const QRect &Rect, int Dpi);

// The window's hooks to the scheduled tasks of the planner; without them the
// scheduled-task buttons stay disabled.
struct TPlanerSchedulerSeams
{
    // Connects to the scheduler: 0, or negative when there is none.
    std::function<int()> Status;
    // The text shown once when Status is negative.
    std::function<QString(int Status)> ErrorText;
    // Names of the scheduled tasks whose program is this planner.
    std::function<QStringList()> TaskNames;
    // The scheduled-task wizard: Index -1 creates the task of schedule
    // Name, 0 lets the user choose among the planner's tasks, n >= 1 edits
    // task n of the folder (trigger Trigger) again; JobDir is the folder of
    // the task, Options the planner's options. TaskNr and TrgNr out: the
    // folder index of the task (-1 a new one) and its trigger. mrRetry: the
    // user corrects the entries of that task (Retry keeps them).
    std::function<int(int Index, int Trigger, const QString &JobDir, const QString &Name, const QString &Options,
                      int &TaskNr, int &TrgNr, bool Retry)>
        EditTask;
};

class THauptForm : public TVxForm
{
    Q_OBJECT
public:
    explicit THauptForm(TPlaner &APlaner, QWidget *Parent = nullptr);

    void retranslate() override;

    TPlaner &Planer;
    TPlanerSchedulerSeams Seams;
    // Scheduled tasks of the planner (the text after "Schedule-").
    QStringList ActiveTasks;
    int LastWd = 1;
    QString ProgVersDate;
    // Where desktop shortcuts go ("" the desktop folder) and the program
    // they start ("" this program).
    QString DesktopDir;
    QString ProgramFile;

    // FormShow: the scheduler's buttons, the active tasks and the list.
    void ShowSchedules();

    // The editor and the list.
    void ResetScheduleEditor();
    void ShowScheduleSettings(int Index);
    void RefreshScheduleList(int Index);
    // The editor's values as a schedule (rotation not started).
    TSchedTask EditedSchedule() const;
    // Checks the editor for entry Index and moves the user to the cause.
    int CheckEditedSchedule(int Index);
    int SelectedIndex() const;

    // Commands.
    void AddSchedule();
    void ReplaceSchedule();
    void RemoveSchedule();
    void StartBackup();
    void EditBackupTask();
    void SelectBackupTask();
    void CreateScheduledTask();
    void EditScheduledTask();
    void CreateDesktopShortcut();
    void ShowInfo();
    void StepsChanged(int Steps);

    QTableWidget *lvSchedules;
    QGroupBox *gbSettings;
    QLabel *laName;
    QLineEdit *leName;
    QLabel *laTask;
    QLineEdit *leTask;
    TKqButton *btnSelTask;
    QLabel *laCycles;
    QSpinBox *edCycles;
    QLabel *laSteps;
    QSpinBox *edSteps;
    QLabel *laWeekDay;
    QComboBox *cbWeekDay;
    QGroupBox *rgMode;
    QRadioButton *rbDiff;
    QRadioButton *rbIncr;
    QCheckBox *cbSilent;
    TKqButton *btnReset;
    TKqButton *btnAdd;
    TKqButton *btnReplace;
    TKqButton *btnRemove;
    TKqButton *btnStart;
    TKqButton *bbEdit;
    TKqButton *btnCreateTask;
    TKqButton *btnShowTasks;
    TKqButton *btnShortcut;
    TKqButton *btInfo;
    TKqButton *bbHelp;
    TKqButton *btnQuit;
    TSVGIconImageList *imlGlyphs;

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    void AddScheduleItem(int Index);
    void UpdateButtons();
    void UpdateActive();
    QString ScheduleOptions() const;
    bool FSchedulerAvailable = false;
    bool FStepRunning = false;
};
