// The question of a second start with a backup task file while the
// program runs already: start the backup here, edit the task or show it in
// the control panel of the running program.
#pragma once

#include "app/InstanceStart.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "schedule/AutoTaskList.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

// What the dialog shows of a task file.
struct TStartTaskInfo
{
    QString ModeHint;     // "Encrypt files" ...; "" neither encrypted nor compressed
    bool Encrypted = false;
    bool Scheduled = false; // an internal schedule runs the task
    bool ScheduleActive = false;
    QString ScheduleHint;
    bool External = false; // a program runs before or after the backup
    bool Mail = false;
    bool SecurityCopies = false;
    QString Destination; // folder or FTP address, with the archive name of zip methods
    QString SourcesHint;
    QString MethodText;
    QString ModeText;
    QString LastBackupText;
    QStringList NoteLines;
};

// The first of Schedules whose task file is TaskFile; -1 when none.
int ScheduleOfTask(const TAutoTaskList &Schedules, const QString &TaskFile);
// The schedules of the settings file at its default place (the folder of
// the registry's IniPath, else the user's settings folder).
TAutoTaskList ReadDefaultSchedules();
// Reads the task file TaskFile; Schedules: the program's internal ones.
TStartTaskInfo ReadStartTaskInfo(const QString &TaskFile, const TAutoTaskList &Schedules);

class TStartDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TStartDialog(QWidget *Parent = nullptr);

    // Fills the dialog from TaskName and the schedules (those of the default
    // settings file when none are given) and asks; StartAnswerStart,
    // StartAnswerEdit, StartAnswerPanel or StartAnswerCancel. A missing file
    // is reported and answered with StartAnswerCancel.
    int Execute(const QString &Title, const QString &TaskName, const TAutoTaskList *Schedules = nullptr);
    // The controls from Info (Execute does this before it asks).
    void Fill(const QString &TaskName, const TStartTaskInfo &Info);

    void retranslate() override;

    QLabel *lblTaskName;
    QLabel *imgMode;
    QLabel *imgAuto;
    QLabel *imgSched;
    QLabel *imgExec;
    QLabel *imgMail;
    QLabel *imgSec;
    QLabel *laBuDest;
    QLineEdit *edBuDest;
    QLabel *laBuMethod;
    QLabel *laBuSync;
    QLabel *laLastBuTime;
    QPlainTextEdit *memNote;
    TKqButton *StartBtn;
    TKqButton *EditBtn;
    TKqButton *PanelBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlIcons;

private:
    QString FTaskName;
    TStartTaskInfo FInfo;
    TAutoTaskList FSchedules;
};

int AskStartTask(const QString &Title, const QString &TaskName, const TAutoTaskList *Schedules = nullptr);
