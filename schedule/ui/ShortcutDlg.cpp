/*
 * Edits the starter's command line in a form. Execute parses the incoming command line into a
 * TShortcutCmdSettings, sets the controls from it and runs the dialog; on OK, ControlState gathers
 * the controls again and BuildShortcutCommandLine turns them into the new command line. FActErr
 * and FIniPath have no control to edit them and are carried from parsing to building. The chosen
 * action also governs the "Terminate" box, which UpdateTerm keeps in step.
 */
#include "schedule/ui/ShortcutDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"
#include "core/settings/BuConsts.h"
#include "core/text/StringUtils.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Indexes into imlGlyphs, so the order must match the icon names given to the image list in the
// constructor.
enum { glOk, glCancel };

// rgAction: None, Prompt, then the items that may end programs first.
constexpr int FirstSuspendItem = 2;

} // namespace

TShortcutDialog::TShortcutDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("ShortcutDialog", QStringLiteral("vx-dlink.html#starter"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *groups = new QVBoxLayout;
    laConfigs = new QLabel(this);
    lbConfigs = new QListWidget(this);
    lbConfigs->setObjectName(QStringLiteral("lbConfigs"));
    lbConfigs->setSelectionMode(QAbstractItemView::MultiSelection);
    laConfigs->setBuddy(lbConfigs);
    groups->addWidget(laConfigs);
    groups->addWidget(lbConfigs, 1);
    top->addLayout(groups, 1);

    auto *right = new QVBoxLayout;
    rgAction = new QGroupBox(this);
    rgAction->setObjectName(QStringLiteral("rgAction"));
    auto *actions = new QGridLayout(rgAction);
    for (int i = 0; i < 7; ++i) {
        rbAction[i] = new QRadioButton(rgAction);
        rbAction[i]->setObjectName(QStringLiteral("rbAction%1").arg(i));
        // Fills columns of four: Restart, item 6, lands in row 2 of column 1.
        actions->addWidget(rbAction[i], i % 4, i / 4);
        // A change of action toggles two buttons; reacting to the one switched on runs UpdateTerm
        // once.
        connect(rbAction[i], &QAbstractButton::toggled, this, [this](bool On) {
            if (On)
                UpdateTerm();
        });
    }
    right->addWidget(rgAction);
    cbTerm = new QCheckBox(this);
    cbTerm->setObjectName(QStringLiteral("cbTerm"));
    right->addWidget(cbTerm);
    cbWritelog = new QCheckBox(this);
    cbWritelog->setObjectName(QStringLiteral("cbWritelog"));
    cbLockScreen = new QCheckBox(this);
    cbLockScreen->setObjectName(QStringLiteral("cbLockScreen"));
    right->addWidget(cbWritelog);
    right->addWidget(cbLockScreen);
    right->addStretch(1);
    top->addLayout(right);
    layout->addLayout(top, 1);

    laName = new QLabel(this);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    laName->setBuddy(edName);
    layout->addWidget(laName);
    layout->addWidget(edName);
    laUserHeading = new QLabel(this);
    QFont bold = laUserHeading->font();
    bold.setBold(true);
    laUserHeading->setFont(bold);
    layout->addWidget(laUserHeading);
    auto *ini = new QHBoxLayout;
    laIniPath = new QLabel(this);
    lbIniPath = new QLabel(this);
    lbIniPath->setObjectName(QStringLiteral("lbIniPath"));
    ini->addWidget(laIniPath);
    ini->addWidget(lbIniPath, 1);
    layout->addLayout(ini);
    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    // The starter's checks come before the dialog closes.
    OKBtn->SetModalResult(0);
    // With no modal result the button does not close the dialog by itself, so a ConfirmCheck that
    // returns false leaves the user's input on screen.
    connect(OKBtn, &QAbstractButton::clicked, this, [this] {
        if (!ConfirmCheck || ConfirmCheck(this))
            done(mrOk);
    });
    retranslate();
}

void TShortcutDialog::retranslate()
{
    laConfigs->setText(TrDlg("Select backup groups"));
    rgAction->setTitle(TrDlg("Action after backups"));
    const char *actions[] = {NDlg_("None"),      NDlg_("Prompt"),   NDlg_("Standby"), NDlg_("Hibernate"),
                             NDlg_("Logoff"), NDlg_("Shutdown"), NDlg_("Restart")};
    for (int i = 0; i < 7; ++i)
        rbAction[i]->setText(TrDlg(actions[i]));
    cbTerm->setText(TrDlg("Terminate all running programs before starting backups"));
    cbWritelog->setText(TrDlg("Write log file"));
    cbLockScreen->setText(TrDlg("Lock screen during backup"));
    laUserHeading->setText(TrDlg("Settings to start backups as different user"));
    laIniPath->setText(TrDlg("Path for settings and log:"));
    OKBtn->setText(FPrompt.isEmpty() ? TrDlg("OK") : FPrompt);
    CancelBtn->setText(TrDlg("Cancel"));
}

// The position in rgAction is the Action number of the settings, so the buttons must keep their
// order; 0, "None", also stands for no button checked.
int TShortcutDialog::ActionIndex() const
{
    for (int i = 0; i < 7; ++i)
        if (rbAction[i]->isChecked())
            return i;
    return 0;
}

// Terminating programs can be chosen from Standby (2) on. For "None" and "Prompt" the box is also
// unchecked, so a disabled box cannot put the option into the command line.
void TShortcutDialog::UpdateTerm()
{
    const bool enabled = ActionIndex() >= FirstSuspendItem;
    cbTerm->setEnabled(enabled);
    if (!enabled)
        cbTerm->setChecked(false);
}

TShortcutCmdSettings TShortcutDialog::ControlState() const
{
    TShortcutCmdSettings s;
    for (int i = 0; i < lbConfigs->count(); ++i) {
        s.Groups << lbConfigs->item(i)->text();
        s.Selected << lbConfigs->item(i)->isSelected();
    }
    s.Action = ActionIndex();
    s.Term = cbTerm->isChecked();
    s.WriteLog = cbWritelog->isChecked();
    // isHidden tells whether the box itself was hidden. isVisible would be false here even for a
    // shown box, because the dialog is already closed when Execute calls this.
    s.LockVisible = !cbLockScreen->isHidden();
    s.LockScreen = s.LockVisible && cbLockScreen->isChecked();
    s.IniPath = FIniPath;
    s.ActErr = FActErr;
    return s;
}

bool TShortcutDialog::Execute(const QString &ATitle, const QString &ACaption, bool AShowLock,
                              const QString &ConfigList, QString &AName, QString &CmdLine, const QString &APrompt)
{
    setWindowTitle(ATitle);
    FPrompt = APrompt;
    // Run again because the confirm button takes its text from FPrompt, which was just set.
    retranslate();
    laName->setText(ACaption);
    edName->setText(AName);
    lbConfigs->clear();
    for (const QString &group : SplitCommaText(ConfigList))
        if (!group.isEmpty())
            lbConfigs->addItem(group);

    TShortcutCmdSettings s;
    s.Groups.clear();
    // The groups go in by row, so that entry i of Selected belongs to row i when the rows are
    // selected below.
    for (int i = 0; i < lbConfigs->count(); ++i)
        s.Groups << lbConfigs->item(i)->text();
    s.LockVisible = AShowLock;
    ParseShortcutOptions(CmdLine, s);
    for (int i = 0; i < lbConfigs->count(); ++i)
        lbConfigs->item(i)->setSelected(s.Selected.value(i));
    // An Action outside 0 to 6 is limited, as it indexes the button array: 9 would check Restart.
    rbAction[std::clamp(s.Action, 0, 6)]->setChecked(true);
    cbTerm->setChecked(s.Term);
    cbWritelog->setChecked(s.WriteLog);
    cbLockScreen->setVisible(AShowLock);
    cbLockScreen->setChecked(s.LockScreen);
    FActErr = s.ActErr;
    FIniPath = s.IniPath;
    // Needed although the buttons call it: checking a button that is already checked emits no
    // signal, and cbTerm was set after the action.
    UpdateTerm();

    adjustSize();
    // IniDir is shown as the default, but FIniPath stays empty, so the settings built later still
    // carry no path of their own.
    const QString path = FIniPath.isEmpty() ? IniDir : FIniPath;
    lbIniPath->setText(QFontMetrics(lbIniPath->font()).elidedText(path, Qt::ElideMiddle, lbConfigs->width()));
    lbIniPath->setToolTip(path);
    PlaceForm(this, QPoint(-1, 0));
    lbConfigs->setFocus();
    if (exec() != mrOk)
        return false;
    // AName and CmdLine are written after OK alone; a cancelled dialog leaves the caller's values
    // as they were.
    AName = edName->text();
    CmdLine = BuildShortcutCommandLine(ControlState());
    return true;
}
