// The desktop shortcut dialog: name, description, status window, splash,
// run as administrator, parallel processing and the action after the backup
// of a desktop shortcut that starts backup tasks or one of the automatic
// tasks. The caller writes the shortcut.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "editor/TaskShortcuts.h"
#include "schedule/CommandLines.h"
#include "schedule/ui/CloseUpComboBox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

class TDesktopIconDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TDesktopIconDialog(QWidget *Parent = nullptr);

    // ATasks: the tasks, separated by blanks, quoted where needed;
    // AAutoTasks: comma text of "n: name" items, "" when none may be
    // chosen. Shortcut, Description: proposed in, entered out; Options: the
    // options of an existing shortcut in, the built ones out. RunAsStat: in
    // -1 hides "Run as administrator"; out 1 or 0 when shown. AutoTask: out
    // -1 none, 0 all "By request" tasks, n automatic task n. True on OK.
    bool Execute(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks, QString &Shortcut,
                 QString &Description, QString &Options, int &RunAsStat, int &AutoTask);

    void retranslate() override;

    // The choice in cbAutoTask once its list closes.
    void cbAutoTaskCloseUp();
    // The action radio button Button was clicked.
    void ActionClick(QRadioButton *Button);

    QLabel *laShortcut;
    QLineEdit *edShortcut;
    QLabel *laDescription;
    QLineEdit *edDescription;
    QLabel *laTasks;
    QLineEdit *edTasks;
    TKqButton *btAutoTask;
    TCloseUpComboBox *cbAutoTask;
    QGroupBox *rgStatus;
    QRadioButton *rbStatus[5];
    QCheckBox *cbSplash;
    QCheckBox *cbRunAs;
    QCheckBox *cbParallel;
    QGroupBox *gbAction;
    QRadioButton *rbNone;
    QRadioButton *rbStandby;
    QRadioButton *rbHibernate;
    QRadioButton *rbLogoff;
    QRadioButton *rbRestart;
    QRadioButton *rbShutdown;
    QRadioButton *rbLockDown;
    QRadioButton *rbHybridDown;
    QCheckBox *cbAction;
    TKqButton *bbErrorAction;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

    int AutoTaskNr = -1;
    int ActErr = 0;
    QString FOpt;
    QString FTask;
    QString FDesc;
    QString FAct;

private:
    void UpdateTaskDisplay(bool OfferAutoTasks);
    void FillAutoTasks(const QString &AAutoTasks);
    QRadioButton *ActionButton(TIconEndAction Action) const;
    TIconEndAction CheckedAction() const;
    void UpdateActionControls();
    void bbErrorActionClick();
    int FTaskCount = 0;
};

// Creates the dialog, runs Execute (always showing "Run as administrator")
// and frees it; RunAsStat changes only on OK.
bool EditDesktopShortcut(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                         QString &Shortcut, QString &Description, QString &Options, unsigned char &RunAsStat,
                         int &AutoTask);

// The task window's shortcut dialog (its seam EditDesktopShortcut): the
// dialog on Edit, the chosen schedule number in Edit.Schedule.
bool EditTaskShortcut(TShortcutEdit &Edit);
