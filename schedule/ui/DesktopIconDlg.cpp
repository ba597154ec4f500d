/*
 * Edits a desktop shortcut that starts tasks: its name, its description and the options for status
 * window and closing action. Execute unpacks the option text into the controls, runs the dialog
 * and builds a new text on OK; on cancel the caller's variables stay untouched. In between, a
 * normally hidden list can replace a single task by an automatic one, and AutoTaskNr holds that
 * choice, -1 for none. Together with parallel processing it decides whether the action changeable
 * by the user is offered. The two functions at the end wrap Execute for other parameter types.
 */
#include "schedule/ui/DesktopIconDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"
#include "core/sys/WinExecute.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "schedule/ui/ErrorActionDlg.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The values are positions in imlGlyphs, so they must follow the order of the names given to it in
// the constructor.
enum { glOk, glCancel, glAutoTask, glErrorAction };

constexpr int AutoTaskListMaxWidth = 201;
constexpr int AutoTaskListMargin = 10;

} // namespace

TDesktopIconDialog::TDesktopIconDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("DesktopIconDialog", QStringLiteral("vx-dlink.html"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("bu-time"),
                                       QStringLiteral("warning")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    const auto named = [](QWidget *W, const char *Name) {
        W->setObjectName(QString::fromLatin1(Name));
        return W;
    };
    auto *layout = new QVBoxLayout(this);
    laShortcut = new QLabel(this);
    edShortcut = new QLineEdit(this);
    named(edShortcut, "edShortcut");
    laShortcut->setBuddy(edShortcut);
    laDescription = new QLabel(this);
    edDescription = new QLineEdit(this);
    named(edDescription, "edDescription");
    laDescription->setBuddy(edDescription);
    laTasks = new QLabel(this);
    edTasks = new QLineEdit(this);
    named(edTasks, "edTasks");
    edTasks->setReadOnly(true);
    laTasks->setBuddy(edTasks);
    btAutoTask = NewDialogButton(this, "btAutoTask", imlGlyphs, glAutoTask, 0);
    cbAutoTask = new TCloseUpComboBox(this);
    named(cbAutoTask, "cbAutoTask");
    cbAutoTask->hide();
    for (auto [label, edit] : {std::pair<QLabel *, QLineEdit *>{laShortcut, edShortcut}, {laDescription, edDescription}}) {
        layout->addWidget(label);
        layout->addWidget(edit);
    }
    layout->addWidget(laTasks);
    auto *tasks = new QHBoxLayout;
    tasks->addWidget(edTasks, 1);
    tasks->addWidget(cbAutoTask);
    tasks->addWidget(btAutoTask);
    layout->addLayout(tasks);

    auto *middle = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    rgStatus = new QGroupBox(this);
    named(rgStatus, "rgStatus");
    auto *status = new QVBoxLayout(rgStatus);
    for (int i = 0; i < 5; ++i) {
        rbStatus[i] = new QRadioButton(rgStatus);
        rbStatus[i]->setObjectName(QStringLiteral("rbStatus%1").arg(i));
        status->addWidget(rbStatus[i]);
    }
    left->addWidget(rgStatus);
    cbSplash = new QCheckBox(this);
    named(cbSplash, "cbSplash");
    cbRunAs = new QCheckBox(this);
    named(cbRunAs, "cbRunAs");
    cbParallel = new QCheckBox(this);
    named(cbParallel, "cbParallel");
    for (QCheckBox *c : {cbSplash, cbRunAs, cbParallel})
        left->addWidget(c);
    left->addStretch(1);
    middle->addLayout(left);

    gbAction = new QGroupBox(this);
    named(gbAction, "gbAction");
    auto *actions = new QGridLayout(gbAction);
    // Pointers to the members let one loop create all eight buttons. Both arrays need the same
    // order. The first four fill the left column and the others the right: i = 5 puts rbShutdown
    // in row 1 of column 1.
    QRadioButton **buttons[] = {&rbNone, &rbStandby, &rbHibernate, &rbLogoff,
                                &rbRestart, &rbShutdown, &rbLockDown, &rbHybridDown};
    const char *names[] = {"rbNone", "rbStandby", "rbHibernate", "rbLogoff",
                           "rbRestart", "rbShutdown", "rbLockDown", "rbHybridDown"};
    for (int i = 0; i < 8; ++i) {
        *buttons[i] = new QRadioButton(gbAction);
        named(*buttons[i], names[i]);
        actions->addWidget(*buttons[i], i % 4, i / 4);
        QRadioButton *b = *buttons[i];
        // setChecked does not send clicked, so Execute calls UpdateActionControls itself after
        // ticking a button.
        connect(b, &QAbstractButton::clicked, this, [this, b] { ActionClick(b); });
    }
    cbAction = new QCheckBox(gbAction);
    named(cbAction, "cbAction");
    actions->addWidget(cbAction, 4, 0, 1, 2);
    bbErrorAction = NewDialogButton(gbAction, "bbErrorAction", imlGlyphs, glErrorAction, 0);
    actions->addWidget(bbErrorAction, 5, 0, 1, 2);
    middle->addWidget(gbAction, 1);
    layout->addLayout(middle);
    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));

    // Index -1 removes the choice of an earlier opening, so a list closed without a choice falls
    // back to the given tasks.
    connect(btAutoTask, &QAbstractButton::clicked, this, [this] {
        cbAutoTask->setCurrentIndex(-1);
        cbAutoTask->show();
        cbAutoTask->showPopup();
    });
    // The box shows only while its list is open. Hiding it may make Qt hide the list again, but
    // FDropped is already false by then, so closedUp does not come twice.
    connect(cbAutoTask, &TCloseUpComboBox::closedUp, this, [this] {
        cbAutoTask->hide();
        cbAutoTaskCloseUp();
    });
    // The action is offered only without parallel processing and without an automatic task.
    // AutoTaskNr is read when the box changes, not when the handler is connected.
    connect(cbParallel, &QCheckBox::toggled, this, [this](bool On) { cbAction->setVisible(!On && AutoTaskNr < 0); });
    connect(bbErrorAction, &QAbstractButton::clicked, this, [this] { bbErrorActionClick(); });
    retranslate();
}

void TDesktopIconDialog::retranslate()
{
    laShortcut->setText(TrDlg("Name of desktop shortcut:"));
    laDescription->setText(TrDlg("Description:"));
    laTasks->setText(TrDlg("Tasks to be executed:"));
    btAutoTask->setToolTip(TrDlg("Select automatic task"));
    rgStatus->setTitle(TrDlg("Status window"));
    const char *status[] = {NDlg_("Not visible"), NDlg_("Close automatically"), NDlg_("Always wait for prompt"),
                            NDlg_("Wait for prompt only on errors"), NDlg_("Show only on errors")};
    for (int i = 0; i < 5; ++i)
        rbStatus[i]->setText(TrDlg(status[i]));
    cbSplash->setText(TrDlg("No splash screen"));
    cbRunAs->setText(TrDlg("Run as administrator"));
    cbParallel->setText(TrDlg("Parallel processing of tasks"));
    gbAction->setTitle(TrDlg("Action after backup"));
    rbNone->setText(TrDlg("None"));
    rbStandby->setText(TrDlg("Sleep"));
    rbHibernate->setText(TrDlg("Hibernate"));
    rbLogoff->setText(TrDlg("Logoff"));
    rbRestart->setText(TrDlg("Restart"));
    rbShutdown->setText(TrDlg("Shutdown"));
    rbLockDown->setText(TrDlg("Lock and shutdown"));
    rbHybridDown->setText(TrDlg("Hybrid shutdown"));
    cbAction->setText(TrDlg("Action changeable by user"));
    bbErrorAction->setText(TrDlg("Action handling on errors"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

QRadioButton *TDesktopIconDialog::ActionButton(TIconEndAction Action) const
{
    QRadioButton *const buttons[] = {rbNone,    rbStandby,  rbHibernate, rbLogoff,
                                     rbRestart, rbShutdown, rbLockDown,  rbHybridDown};
    // Indexed by the enum value, so the order has to follow TIconEndAction; CheckedAction walks
    // the same values from 0 to 7.
    return buttons[int(Action)];
}

TIconEndAction TDesktopIconDialog::CheckedAction() const
{
    for (int i = 0; i < 8; ++i)
        if (ActionButton(TIconEndAction(i))->isChecked())
            return TIconEndAction(i);
    return TIconEndAction::None;
}

void TDesktopIconDialog::ActionClick(QRadioButton *Button)
{
    Button->setChecked(true);
    UpdateActionControls();
}

void TDesktopIconDialog::UpdateActionControls()
{
    const bool none = rbNone->isChecked();
    // FAct keeps the translated caption of the chosen action for the tool tip and for
    // EditErrorActions: with Shutdown ticked the tool tip reads "Disable Shutdown on errors".
    FAct = ActionButton(CheckedAction())->text();
    bbErrorAction->setEnabled(!none);
    bbErrorAction->setToolTip(none ? QString() : SafeFormat(TrDlg("Disable %s on errors"), {FAct}));
}

void TDesktopIconDialog::bbErrorActionClick()
{
    if (rbNone->isChecked())
        return;
    EditErrorActions(GetScreenBottomRight(bbErrorAction), FAct, ActErr);
}

void TDesktopIconDialog::UpdateTaskDisplay(bool OfferAutoTasks)
{
    // The count steers the rest of the dialog: several tasks show as a number and offer parallel
    // processing, while one task or none can be swapped for an automatic one. The tool tip lists
    // the tasks one to a line.
    const QStringList tasks = SplitCommandLine(FTask);
    FTaskCount = int(tasks.size());
    edTasks->setToolTip(tasks.join(QLatin1Char('\n')));
    edTasks->setText(FTaskCount > 1 ? SafeFormat(TrDlg("%u selected tasks"), {FTaskCount}) : FTask);
    btAutoTask->setVisible(FTaskCount <= 1 && OfferAutoTasks);
    cbParallel->setVisible(FTaskCount > 1);
}

void TDesktopIconDialog::FillAutoTasks(const QString &AAutoTasks)
{
    cbAutoTask->clear();
    // The positions carry meaning for cbAutoTaskCloseUp: this heading at 0 and "None" at the end
    // mean no automatic task, and what lies between is a choice.
    cbAutoTask->addItem(TrDlg("Automatic backups") + QLatin1Char(':'));
    cbAutoTask->addItem(QStringLiteral("0: ") + TrDlg("All \"By request\""));
    for (const QString &item : SplitCommaText(AAutoTasks))
        if (!item.isEmpty())
            cbAutoTask->addItem(item);
    cbAutoTask->addItem(TrDlg("None"));
    cbAutoTask->setMaxVisibleItems(cbAutoTask->count());
    int widest = 0;
    const QFontMetrics metrics(cbAutoTask->font());
    for (int i = 0; i < cbAutoTask->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(cbAutoTask->itemText(i)));
    // The closed box is capped while its list gets the full width: with a widest text of 300 the
    // box is 201 wide and the list at least 310.
    cbAutoTask->setFixedWidth(std::min(widest + AutoTaskListMargin, AutoTaskListMaxWidth));
    cbAutoTask->view()->setMinimumWidth(widest + AutoTaskListMargin);
}

void TDesktopIconDialog::cbAutoTaskCloseUp()
{
    const int index = cbAutoTask->currentIndex();
    // For no choice, the heading or "None", the given tasks and the description from the start of
    // the dialog return, which also replaces a description typed since.
    if (index <= 0 || index >= cbAutoTask->count() - 1) {
        AutoTaskNr = -1;
        edTasks->setText(FTask);
        edDescription->setText(FDesc);
        cbAction->setVisible(!cbParallel->isChecked());
        return;
    }
    const QString item = cbAutoTask->itemText(index);
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    bool isNumber = false;
    // The number stands before the colon, so "3: Documents" gives 3. Without a colon the text is
    // empty, toInt fails and 1 is used, as it is for a negative number.
    const int number = item.left(colon < 0 ? 0 : colon).trimmed().toInt(&isNumber);
    AutoTaskNr = isNumber && number >= 0 ? number : 1;
    const QString rest = colon < 0 ? item : item.mid(colon + 1);
    if (AutoTaskNr != 0)
        edTasks->setText(SafeFormat(TrDlg("Automatic backup %u: "), {AutoTaskNr}) + rest.trimmed());
    else
        edTasks->setText(TrDlg("Automatic backups") + QLatin1Char(':') + rest);
    edDescription->setText(edTasks->text());
    // Only hidden: the tick stays and is still read on OK.
    cbAction->hide();
}

bool TDesktopIconDialog::Execute(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                                 QString &Shortcut, QString &Description, QString &Options, int &RunAsStat,
                                 int &AutoTask)
{
    setWindowTitle(ACaption);
    edShortcut->setText(Shortcut);
    edDescription->setText(Description);
    FTask = ATasks;
    FDesc = Description;
    UpdateTaskDisplay(!AAutoTasks.isEmpty());
    FillAutoTasks(AAutoTasks);
    AutoTaskNr = -1;
    ActErr = 0;
    FAct.clear();
    // A negative RunAsStat means that the choice is not offered, and it then comes back unchanged.
    cbRunAs->setVisible(RunAsStat >= 0);
    cbRunAs->setChecked(false);

    TIconCmdSettings s; // as initialised
    ParseIconOptions(Options, s);
    // The clamp keeps a number outside 0 to 4 from indexing past the five buttons; 7 ticks the
    // last one.
    rbStatus[std::clamp(s.Status, 0, 4)]->setChecked(true);
    cbSplash->setChecked(s.Splash);
    // Needs the count from UpdateTaskDisplay. With a single task the option is cleared, and OK
    // stores it that way.
    cbParallel->setChecked(s.Parallel && FTaskCount > 1);
    cbAction->setChecked(s.ActionChangeable);
    cbAction->setVisible(!cbParallel->isChecked());
    ActionButton(s.Action)->setChecked(true);
    UpdateActionControls();
    if (s.Action == TIconEndAction::None)
        FAct.clear();
    ActErr = s.ActErr;
    // Has no control here; it is kept so that the new option text carries it on unchanged.
    FOpt = s.Opt;

    adjustSize();
    PlaceForm(this, QPoint(-1, 0));
    edShortcut->setFocus();
    if (exec() != mrOk)
        return false;
    Shortcut = edShortcut->text();
    Description = edDescription->text();
    AutoTask = AutoTaskNr;
    TIconCmdSettings out;
    for (int i = 0; i < 5; ++i)
        if (rbStatus[i]->isChecked())
            out.Status = i;
    out.Splash = cbSplash->isChecked();
    out.Parallel = cbParallel->isChecked();
    out.ActionChangeable = cbAction->isChecked();
    out.Action = CheckedAction();
    out.ActErr = ActErr;
    out.Opt = FOpt;
    Options = BuildIconOptions(out);
    // isHidden tells whether the box was hidden on purpose. isVisible would be false here in any
    // case, because the dialog has closed.
    if (!cbRunAs->isHidden())
        RunAsStat = cbRunAs->isChecked() ? 1 : 0;
    return true;
}

bool EditDesktopShortcut(const QString &ACaption, const QString &ATasks, const QString &AAutoTasks,
                         QString &Shortcut, QString &Description, QString &Options, unsigned char &RunAsStat,
                         int &AutoTask)
{
    TDesktopIconDialog form(GetMainForm());
    // Execute takes an int to allow a negative value. An unsigned char is never negative, so
    // callers of this function always get the administrator box.
    int runAs = RunAsStat;
    if (!form.Execute(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, runAs, AutoTask))
        return false;
    RunAsStat = (unsigned char)runAs;
    return true;
}

bool EditTaskShortcut(TShortcutEdit &Edit)
{
    unsigned char runAs = Edit.RunAsAdmin ? 1 : 0;
    if (!EditDesktopShortcut(Edit.Caption, Edit.Tasks, Edit.Schedules, Edit.Name, Edit.Description, Edit.Options,
                             runAs, Edit.Schedule))
        return false;
    // Reached only on OK, like the other results; Edit.Schedule then holds the number of the
    // automatic task or -1.
    Edit.RunAsAdmin = runAs != 0;
    return true;
}
