// The task starter's shortcut dialog: the backup groups a start runs, the
// action after the backups and the options of the run, as the command line of
// a scheduled task or a shortcut of the starter.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "schedule/CommandLines.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <functional>

class TShortcutDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TShortcutDialog(QWidget *Parent = nullptr);

    // ATitle: the caption; ACaption: the label of the name; APrompt: the
    // confirm button ("OK" when empty); ConfigList: comma text of the
    // groups; AShowLock shows "Lock screen during backup". AName and CmdLine
    // in and, on OK, out.
    bool Execute(const QString &ATitle, const QString &ACaption, bool AShowLock, const QString &ConfigList,
                 QString &AName, QString &CmdLine, const QString &APrompt);

    void retranslate() override;

    // Asked when the user confirms; false keeps the dialog open (the
    // starter's checks of the name and the groups). Default: none.
    std::function<bool(TShortcutDialog *Dialog)> ConfirmCheck;

    QLabel *laConfigs;
    QListWidget *lbConfigs;
    QGroupBox *rgAction;
    QRadioButton *rbAction[7];
    QCheckBox *cbTerm;
    QLabel *laName;
    QLineEdit *edName;
    QCheckBox *cbWritelog;
    QCheckBox *cbLockScreen;
    QLabel *laUserHeading;
    QLabel *laIniPath;
    QLabel *lbIniPath;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

    int FActErr = 0;
    QString FIniPath;

private:
    int ActionIndex() const;
    void UpdateTerm();
    TShortcutCmdSettings ControlState() const;
    QString FPrompt;
};
