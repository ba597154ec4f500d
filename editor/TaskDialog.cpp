/*
 * Supplies the shared half of the task dialogs: it builds the groups of controls, links them to
 * the task through the pointers in F, and handles loading, saving, starting and closing. The
 * New... methods have to run before RetranslateShared, which sets the texts. User edits reach the
 * task in a handler or through FromControls, and Changed() marks them, while FLoading and FShowing
 * keep programmatic updates from counting as edits. QuerySaveTask stands before loading another
 * task and before closing, so changes are offered for saving first. Sub-dialogs and program
 * services are reached through the functions in Seams.
 */
#include "editor/TaskDialog.h"

#include "controls/BuFtpDlg.h"
#include "controls/ComboHistory.h"
#include "controls/DialogOwner.h"
#include "controls/ImageLoader.h"
#include "controls/InputStringDialog.h"
#include "controls/ShellDirDialog.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/AccountDlg.h"
#include "editor/BuMailDlg.h"
#include "editor/FilterDlg.h"
#include "editor/LogDlg.h"
#include "editor/NewPwdDlg.h"
#include "editor/RestBakDlg.h"
#include "maintenance/TaskFileKeys.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QEvent>
#include <QGridLayout>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Serves both as the number of rows a history box drops down and as the number of entries read
// from and written to the settings.
constexpr int HistoryCount = 50;
// Limits the spin box, not the task: a loaded count of 1500 is shown as 999, but the task keeps
// 1500 until the user edits the field.
constexpr int MaxTimeCount = 999;
// Used for both x and y in ResetPosition, in screen coordinates for a window without a parent.
constexpr int DialogPosition = 50;

// The holder is a local static, created at the first call, so SetTaskDialogScheduler works however
// early in the program it is called.
TTaskScheduler &TaskScheduler()
{
    static TTaskScheduler scheduler;
    return scheduler;
}

// Same pattern as TaskScheduler(), but read later: ShowLogMode and ShowInProgramViewer look at it
// when they run, not when a dialog is constructed.
TTaskLogViewer &TaskLogViewer()
{
    static TTaskLogViewer viewer;
    return viewer;
}

// Shows LogFile in the program's viewer while there is one.
void ShowInProgramViewer(const QString &LogFile)
{
    // The viewer is looked up at each call, so one that was replaced after the dialog took this
    // function is used in its new form, and an empty one does nothing.
    if (const TTaskLogViewer &viewer = TaskLogViewer())
        viewer(LogFile);
}

} // namespace

// Affects dialogs constructed afterwards, because the TTaskDialog constructor copies the scheduler
// into its own seam.
void SetTaskDialogScheduler(TTaskScheduler Scheduler)
{
    TaskScheduler() = std::move(Scheduler);
}

// Also reaches dialogs that already exist, the next time they run ShowLogMode, provided their
// ShowLog seam is still empty.
void SetTaskDialogLogViewer(TTaskLogViewer Viewer)
{
    TaskLogViewer() = std::move(Viewer);
}

// Climbs from Path to the first folder that exists. If only D:\A exists, D:\A\B\C is tried first,
// then its parent B, and the folder A is returned. An empty path, or one without any existing
// ancestor, gives Fallback, which is returned without being checked.
QString NearestFolder(const QString &Path, const QString &Fallback)
{
    QString dir = Path;
    while (!dir.isEmpty() && !DirectoryExists(dir)) {
        // The trailing delimiter is taken off first, so that the parent is sought from the folder
        // name itself and not from an empty last part.
        const QString parent = GetParentDir(ExcludeTrailingDelimiter(dir));
        // At a root the parent can be the path itself. Without this stop the loop would not end
        // for a drive that is not there.
        if (parent == dir)
            break;
        dir = parent;
    }
    return dir.isEmpty() || !DirectoryExists(dir) ? Fallback : dir;
}

// Drops the time of day; DateValue is the way back and yields the date with a zero time part.
QDate DateOf(TDateTime Value)
{
    return DateTimeToQDateTime(Value).date();
}

TDateTime DateValue(const QDate &Date)
{
    TDateTime d = 0;
    EncodeDateTime(Date, 0, d);
    return d;
}

// Judges by the ending alone and does not look at the disk: Data.ZIP counts, and so does a folder
// with such a name.
bool IsZipPath(const QString &Path)
{
    return Path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

// Only the icons, the seams and the file dialogs are set up here. The controls come from the
// New... methods, so none of them may be used before those have run.
TTaskDialog::TTaskDialog(QWidget *Parent, const TTaskDialogKind &Kind) : TVxForm(Parent), FKind(Kind)
{
    // The gl... constants pick icons from this list by position, which is why "edit" can stand in
    // it twice. Inserting or reordering names shifts the icons of the buttons.
    imlGlyphs = new TSVGIconImageList({QStringLiteral("folder"), QStringLiteral("doc-save-zip"),
                                       QStringLiteral("refresh"), QStringLiteral("start"), QStringLiteral("doc-open"),
                                       QStringLiteral("ok"), QStringLiteral("add"), QStringLiteral("close"),
                                       QStringLiteral("edit"), QStringLiteral("show-pwd"), QStringLiteral("query-green"),
                                       QStringLiteral("edit"), QStringLiteral("info-blue"), QStringLiteral("doc-view")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    // The editor's own dialogs.
    const TLogKind logKind = Kind.LogKind;
    // The kind's values are captured as copies, so the function does not depend on the Kind
    // argument after the constructor has ended. WithName chooses between editing mode and file
    // name together and editing the mode alone; in the second case LogName stays untouched.
    Seams.EditLogMode = [logKind](QWidget *Near, bool WithName, int &LogMode, QString &LogName) {
        // Without a control to open near, the position (-1, -1) is passed on.
        const QPoint at = Near ? Near->mapToGlobal(QPoint(0, 0)) : QPoint(-1, -1);
        return WithName ? EditLogSettings(at, logKind, LogMode, LogName) : EditLogMode(at, logKind, LogMode);
    };
    Seams.EditMailSettings = [](const QString &Title, TMailMode &Mode, TMailData &Data) {
        return EditMailSettings(nullptr, Title, Data, Mode);
    };
    const TAction action = Kind.Action;
    Seams.EditSecCopies = [action](const QString &Title, TSecSettings &BakSec, TSecSettings &SyncSec,
                                   const QString &BuTask) {
        return EditRestoreSecCopies(action, Title, BakSec, SyncSec, BuTask);
    };
    // Stays empty when no scheduler is registered at this moment, and ShowLogMode then hides the
    // button for scheduled tasks.
    if (const TTaskScheduler &scheduler = TaskScheduler())
        Seams.ScheduleTask = [scheduler, action](const QString &TaskFile) { scheduler(action, TaskFile); };

    const QString ext = Kind.Ext;
    // Returns an empty string when the user cancels; LoadTaskDialog and SelectBackupLocation test
    // for that.
    OpenFile = [this](const QString &Title, const QString &Dir, const QString &Filter) {
        return QFileDialog::getOpenFileName(this, Title, Dir, Filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
    // A dialog object is used instead of the static getSaveFileName because only the object takes
    // a default suffix: a name typed without an extension gets the one of this task kind.
    SaveFile = [this, ext](const QString &Title, const QString &Dir, const QString &Filter) {
        QFileDialog dialog(this, Title, Dir, Filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(ext);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().constFirst()
                   : QString();
    };
}

// Listens to clicked, which setChecked() does not emit, so filling the box from a task does not
// mark the task as changed.
QCheckBox *TTaskDialog::NewCheck(const char *Name, QWidget *Parent)
{
    auto *c = new QCheckBox(Parent);
    c->setObjectName(QLatin1String(Name));
    connect(c, &QCheckBox::clicked, this, [this] { Changed(); });
    return c;
}

// Connects nothing, unlike NewCheck. Whoever creates the button has to connect what a click should
// do, including the call of Changed().
QRadioButton *TTaskDialog::NewRadio(const char *Name, QWidget *Parent)
{
    auto *r = new QRadioButton(Parent);
    r->setObjectName(QLatin1String(Name));
    return r;
}

// Builds the choice between folder and FTP server and, with Layouts, the three storage forms below
// it. Without Layouts the pointers rbSingle, rbFolderZip and rbZip are left alone, and
// RetranslateShared skips their texts if rbSingle is null.
QGroupBox *TTaskDialog::NewSourceGroup(bool Layouts)
{
    auto *group = new QGroupBox(this);
    auto *src = new QGridLayout(group);
    rbLocal = NewRadio("rbLocal", group);
    rbFtp = NewRadio("rbFtp", group);
    rbLocal->setChecked(true);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(rbLocal);
    kinds->addWidget(rbFtp);
    kinds->addStretch(1);
    src->addLayout(kinds, 0, 0, 1, 2);
    // The kind and layout buttons share one parent, and Qt makes radio buttons of one parent
    // exclude each other. Separate button groups keep a click on rbZip from clearing rbLocal.
    auto *kindGroup = new QButtonGroup(group);
    kindGroup->addButton(rbLocal);
    kindGroup->addButton(rbFtp);
    // Page 0 holds the folder box and page 1 the FTP address. Clicks on rbLocal and rbFtp are not
    // connected here, so the page has to be switched by the code that handles them.
    pcSource = new QStackedWidget(group);
    auto *tsDir = new QWidget(pcSource);
    auto *dirRow = new QHBoxLayout(tsDir);
    dirRow->setContentsMargins(0, 0, 0, 0);
    cbSource = new TComboBox(tsDir);
    cbSource->setObjectName(QStringLiteral("cbSource"));
    cbSource->SetStyle(csDropDown);
    cbSource->SetDropDownCount(HistoryCount);
    cbSource->setMinimumWidth(320);
    btnTools = NewDialogButton(tsDir, "btnTools", imlGlyphs, glSettings, mrNone);
    pmDest = new QMenu(this);
    pmiUser = pmDest->addAction(QString());
    pmiVolName = pmDest->addAction(QString());
    dirRow->addWidget(cbSource, 1);
    dirRow->addWidget(btnTools);
    auto *tsFtp = new QWidget(pcSource);
    auto *ftpRow = new QHBoxLayout(tsFtp);
    ftpRow->setContentsMargins(0, 0, 0, 0);
    edtFtp = new QLineEdit(tsFtp);
    edtFtp->setObjectName(QStringLiteral("edtFtp"));
    // The address is display only; EditFtpServer fills it from the server settings.
    edtFtp->setReadOnly(true);
    ftpRow->addWidget(edtFtp);
    pcSource->addWidget(tsDir);
    pcSource->addWidget(tsFtp);
    btSource = NewDialogButton(this, "btSource", imlGlyphs, glFolder, mrNone);
    src->addWidget(pcSource, 1, 0);
    src->addWidget(btSource, 1, 1);
    connect(btnTools, &QAbstractButton::clicked, this,
            [this] { pmDest->popup(btnTools->mapToGlobal(QPoint(0, btnTools->height()))); });
    // Typing and choosing from the list are reported separately. editTextChanged also fires when
    // code sets the text, which is why Changed() checks FLoading and FShowing.
    connect(cbSource, &QComboBox::editTextChanged, this, [this] { Changed(); });
    connect(cbSource, &QComboBox::activated, this, [this] { Changed(); });
    if (!Layouts)
        return group;
    rbSingle = NewRadio("rbSingle", group);
    rbFolderZip = NewRadio("rbFolderZip", group);
    rbZip = NewRadio("rbZip", group);
    rbSingle->setChecked(true);
    auto *layoutGroup = new QButtonGroup(group);
    auto *layouts = new QHBoxLayout;
    for (QRadioButton *rb : {rbSingle, rbFolderZip, rbZip}) {
        layoutGroup->addButton(rb);
        layouts->addWidget(rb);
    }
    layouts->addStretch(1);
    src->addLayout(layouts, 2, 0, 1, 2);
    return group;
}

// Builds the choice of the folder to work against: the original place on page 0 or a selected
// folder on page 1.
QGroupBox *TTaskDialog::NewReferenceGroup()
{
    auto *group = new QGroupBox(this);
    auto *dst = new QGridLayout(group);
    rbtOrigin = NewRadio("rbtOrigin", group);
    rbtSelect = NewRadio("rbtSelect", group);
    rbtSelect->setChecked(true);
    auto *targets = new QHBoxLayout;
    targets->addWidget(rbtOrigin);
    targets->addWidget(rbtSelect);
    targets->addStretch(1);
    dst->addLayout(targets, 0, 0, 1, 2);
    pcDest = new QStackedWidget(group);
    auto *tsOrigin = new QWidget(pcDest);
    auto *originRow = new QHBoxLayout(tsOrigin);
    originRow->setContentsMargins(0, 0, 0, 0);
    laOrigin = new QLabel(tsOrigin);
    laOrigin->setWordWrap(true);
    // A stacked page takes no height for width from a wrapped label: the
    // label asks for the height of its lines at its width itself.
    laOrigin->installEventFilter(this);
    bbtDriveId = NewDialogButton(tsOrigin, "bbtDriveId", imlGlyphs, glSettings, mrNone);
    originRow->addWidget(laOrigin, 1);
    originRow->addWidget(bbtDriveId);
    auto *tsSelection = new QWidget(pcDest);
    auto *selRow = new QHBoxLayout(tsSelection);
    selRow->setContentsMargins(0, 0, 0, 0);
    cbDest = new TComboBox(tsSelection);
    cbDest->setObjectName(QStringLiteral("cbDest"));
    cbDest->SetStyle(csDropDown);
    cbDest->SetDropDownCount(HistoryCount);
    btDest = NewDialogButton(tsSelection, "btDest", imlGlyphs, glFolder, mrNone);
    selRow->addWidget(cbDest, 1);
    selRow->addWidget(btDest);
    pcDest->addWidget(tsOrigin);
    pcDest->addWidget(tsSelection);
    dst->addWidget(pcDest, 1, 0, 1, 2);
    // The page follows clicks only. Code that checks rbtOrigin or rbtSelect itself must also set
    // the index of pcDest, or the button and the page disagree.
    connect(rbtOrigin, &QRadioButton::clicked, this, [this] {
        pcDest->setCurrentIndex(0);
        Changed();
    });
    connect(rbtSelect, &QRadioButton::clicked, this, [this] {
        pcDest->setCurrentIndex(1);
        Changed();
    });
    connect(cbDest, &QComboBox::editTextChanged, this, [this] { Changed(); });
    connect(cbDest, &QComboBox::activated, this, [this] { Changed(); });
    return group;
}

bool TTaskDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    // The new minimum height may cause another Resize, but at an unchanged width the computed
    // height is the same, so this settles. The event is still handed on below, so the label
    // handles it as usual.
    if (Watched == laOrigin && (Event->type() == QEvent::Resize || Event->type() == QEvent::Show))
        FitOriginNote();
    return TVxForm::eventFilter(Watched, Event);
}

// Runs on show and resize through the event filter and also after a change of language, because a
// translated text can wrap into a different number of lines.
void TTaskDialog::FitOriginNote()
{
    // Only at the width it is laid out with: a guessed one would stretch the dialog.
    if (laOrigin->isVisible())
        laOrigin->setMinimumHeight(laOrigin->heightForWidth(laOrigin->width()));
}

// Builds the age filter: six radio buttons, with page 0 of pcDate for a period and page 1 for a
// date. The buttons need no button group, as they share one parent and so exclude each other.
QGroupBox *TTaskDialog::NewAgeGroup()
{
    gbTimeSlot = new QGroupBox(this);
    gbTimeSlot->setObjectName(QStringLiteral("gbTimeSlot"));
    auto *age = new QGridLayout(gbTimeSlot);
    rbAll = NewRadio("rbAll", gbTimeSlot);
    rbOlder = NewRadio("rbOlder", gbTimeSlot);
    rbNewer = NewRadio("rbNewer", gbTimeSlot);
    rbBefore = NewRadio("rbBefore", gbTimeSlot);
    rbSince = NewRadio("rbSince", gbTimeSlot);
    rbDate = NewRadio("rbDate", gbTimeSlot);
    rbAll->setChecked(true);
    age->addWidget(rbAll, 0, 0);
    age->addWidget(rbOlder, 1, 0);
    age->addWidget(rbNewer, 2, 0);
    age->addWidget(rbBefore, 0, 1);
    age->addWidget(rbSince, 1, 1);
    age->addWidget(rbDate, 2, 1);
    pcDate = new QStackedWidget(gbTimeSlot);
    auto *tsPeriod = new QWidget(pcDate);
    auto *periodRow = new QHBoxLayout(tsPeriod);
    periodRow->setContentsMargins(0, 0, 0, 0);
    reCount = new QSpinBox(tsPeriod);
    reCount->setObjectName(QStringLiteral("reCount"));
    reCount->setRange(1, MaxTimeCount);
    cbTimeUnits = new QComboBox(tsPeriod);
    cbTimeUnits->setObjectName(QStringLiteral("cbTimeUnits"));
    // The empty entries reserve four places, since setItemText in RetranslateShared changes only
    // entries that exist. Their order of days, weeks, months and years is part of the age mode,
    // where the index is the unit.
    cbTimeUnits->addItems({QString(), QString(), QString(), QString()});
    periodRow->addWidget(reCount);
    periodRow->addWidget(cbTimeUnits);
    periodRow->addStretch(1);
    auto *tsDate = new QWidget(pcDate);
    auto *dateRow = new QHBoxLayout(tsDate);
    dateRow->setContentsMargins(0, 0, 0, 0);
    dpDate = new QDateEdit(tsDate);
    dpDate->setObjectName(QStringLiteral("dpDate"));
    dpDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dpDate->setCalendarPopup(true);
    dateRow->addWidget(dpDate);
    dateRow->addStretch(1);
    pcDate->addWidget(tsPeriod);
    pcDate->addWidget(tsDate);
    age->addWidget(pcDate, 3, 0, 1, 2);
    // For rbOlder and rbNewer the table holds the mode of the first unit, days; AgeModeClick adds
    // the unit shown at the moment of the click.
    const std::pair<QRadioButton *, int> ages[] = {{rbAll, amgAll},     {rbBefore, amgBefore},
                                                   {rbSince, amgSince}, {rbOlder, amgOlder},
                                                   {rbNewer, amgNewer}, {rbDate, amgDate}};
    // The capture "mode = mode" makes a copy of its own, because C++17 does not allow a structured
    // binding to be captured directly.
    for (const auto &[rb, mode] : ages)
        connect(rb, &QRadioButton::clicked, this, [this, mode = mode] { AgeModeClick(mode); });
    connect(cbTimeUnits, &QComboBox::activated, this, [this](int Unit) {
        if (isVisible())
            TimeUnitClick(Unit);
    });
    // The number and the date go into the task only when the user sets
    // them: a task's 0 or a date beyond the field's range stays as loaded.
    connect(reCount, &QSpinBox::valueChanged, this, [this](int Value) {
        // valueChanged fires for setValue() as well. Without this test, showing a stored 0 as 1
        // would write the 1 into the task.
        if (FShowing || FLoading)
            return;
        *F.TimeCount = Value;
        Changed();
    });
    connect(dpDate, &QDateEdit::dateChanged, this, [this](const QDate &Value) {
        if (FShowing || FLoading)
            return;
        *F.Date = DateValue(Value);
        Changed();
    });
    return gbTimeSlot;
}

// Optional: a dialog that does not call this leaves bbPassword null, which ShowPasswordState and
// RetranslateShared check for.
TKqButton *TTaskDialog::NewPasswordButton()
{
    bbPassword = NewDialogButton(this, "bbPassword", imlGlyphs, glKeyQuery, mrNone);
    connect(bbPassword, &QAbstractButton::clicked, this, [this] { bbPasswordClick(); });
    return bbPassword;
}

QGroupBox *TTaskDialog::NewFilterGroup()
{
    gbxFilter = new QGroupBox(this);
    auto *filt = new QHBoxLayout(gbxFilter);
    FilterText = new QLabel(gbxFilter);
    FilterText->setObjectName(QStringLiteral("FilterText"));
    FilterBtn = NewDialogButton(gbxFilter, "FilterBtn", imlGlyphs, glEdit, mrNone);
    filt->addWidget(FilterText, 1);
    filt->addWidget(FilterBtn);
    connect(FilterBtn, &QAbstractButton::clicked, this, [this] { FilterBtnClick(); });
    return gbxFilter;
}

// Fills a box that the caller has created, and the caller also sets its title; RetranslateShared
// supplies only the captions and the button text inside.
void TTaskDialog::FillSecCopiesGroup(QGroupBox *Box)
{
    Box->setObjectName(QStringLiteral("gbBakFiles"));
    auto *sec = new QGridLayout(Box);
    laBakSecCaption = new QLabel(Box);
    laBakSec = new QLabel(Box);
    laBakSec->setObjectName(QStringLiteral("laBakSec"));
    laSyncSecCaption = new QLabel(Box);
    lasyncSec = new QLabel(Box);
    lasyncSec->setObjectName(QStringLiteral("lasyncSec"));
    btnBakCopies = NewDialogButton(Box, "btnBakCopies", imlGlyphs, glEdit, mrNone);
    sec->addWidget(laBakSecCaption, 0, 0);
    sec->addWidget(laBakSec, 0, 1);
    sec->addWidget(laSyncSecCaption, 1, 0);
    sec->addWidget(lasyncSec, 1, 1);
    // The one button spans both rows because it edits the settings for backup and for
    // synchronization in a single dialog.
    sec->addWidget(btnBakCopies, 0, 2, 2, 1);
    sec->setColumnStretch(1, 1);
    connect(btnBakCopies, &QAbstractButton::clicked, this, [this] { btnBakCopiesClick(); });
}

QGroupBox *TTaskDialog::NewLogGroup()
{
    gbLog = new QGroupBox(this);
    auto *log = new QHBoxLayout(gbLog);
    lbProt = new QLabel(gbLog);
    lbProt->setObjectName(QStringLiteral("lbProt"));
    bbtShowLog = NewDialogButton(gbLog, "bbtShowLog", imlGlyphs, glView, mrNone);
    btnLog = NewDialogButton(gbLog, "btnLog", imlGlyphs, glEdit, mrNone);
    log->addWidget(lbProt, 1);
    log->addWidget(bbtShowLog);
    log->addWidget(btnLog);
    connect(btnLog, &QAbstractButton::clicked, this, [this] { btnLogClick(); });
    // The log name is expanded at the click from the current log name and task file, so it follows
    // a task that was loaded or saved under another name since.
    connect(bbtShowLog, &QAbstractButton::clicked, this, [this] {
        if (Seams.ShowLog)
            Seams.ShowLog(ExpandTaskLogName(*F.TaskLogName, *F.JobName));
    });
    return gbLog;
}

QGroupBox *TTaskDialog::NewMailGroup()
{
    gbMail = new QGroupBox(this);
    auto *mail = new QHBoxLayout(gbMail);
    cbMail = new QCheckBox(gbMail);
    cbMail->setObjectName(QStringLiteral("cbMail"));
    MailBtn = NewDialogButton(gbMail, "MailBtn", imlGlyphs, glEdit, mrNone);
    mail->addWidget(cbMail, 1);
    mail->addWidget(MailBtn);
    connect(cbMail, &QCheckBox::clicked, this, [this] { cbMailClick(); });
    connect(MailBtn, &QAbstractButton::clicked, this, [this] { MailBtnClick(); });
    return gbMail;
}

QHBoxLayout *TTaskDialog::NewBottomRow()
{
    auto button = [this](const char *Name, int Glyph) { return NewDialogButton(this, Name, imlGlyphs, Glyph, mrNone); };
    auto *bottom = new QHBoxLayout;
    bbtStart = button("bbtStart", glStart);
    btnSchedTask = button("btnSchedTask", glSettings);
    LoadBtn = button("LoadBtn", glLoad);
    SaveAsBtn = button("SaveAsBtn", glSaveAs);
    SaveBtn = button("SaveBtn", glSave);
    bbtInfo = button("bbtInfo", glInfo);
    // The only button of the row with a modal result. It needs no click handler here: closing goes
    // through done(), which offers to save changes.
    bbtBack = NewDialogButton(this, "bbtBack", imlGlyphs, glClose, mrOk);
    bottom->addWidget(bbtStart);
    bottom->addWidget(btnSchedTask);
    bottom->addStretch(1);
    for (TKqButton *b : {LoadBtn, SaveAsBtn, SaveBtn, bbtInfo, bbtBack})
        bottom->addWidget(b);
    connect(bbtStart, &QAbstractButton::clicked, this, [this] { bbtStartClick(); });
    connect(btnSchedTask, &QAbstractButton::clicked, this, [this] { btnSchedTaskClick(); });
    connect(LoadBtn, &QAbstractButton::clicked, this, [this] { LoadTaskDialog(); });
    connect(SaveAsBtn, &QAbstractButton::clicked, this, [this] { SaveTaskAsDialog(); });
    connect(SaveBtn, &QAbstractButton::clicked, this, [this] { SaveBtnClick(); });
    connect(bbtInfo, &QAbstractButton::clicked, this, [this] {
        if (Seams.ShowInfo)
            Seams.ShowInfo();
    });
    return bottom;
}

// The groups a dialog may omit are tested by one of their pointers, so pointers of groups that
// were not built must be null. The log and mail groups and the bottom row are used without a test
// and must exist.
void TTaskDialog::RetranslateShared()
{
    if (rbLocal) {
        rbLocal->setText(TrDlg("Local or network directory"));
        rbFtp->setText(TrDlg("FTP server directory"));
        btnTools->setToolTip(TrDlg("Replace drive letter by volume name"));
        pmiUser->setText(TrDlg("Connect to network resource using different credentials"));
        pmiVolName->setText(TrDlg("Use volume name instead of drive letter"));
    }
    if (rbSingle) {
        rbSingle->setText(TrDlg("Separated files"));
        rbFolderZip->setText(TrDlg("Zip archives per directory"));
        rbZip->setText(TrDlg("Single zip archive"));
    }
    if (rbtOrigin) {
        rbtOrigin->setText(TrDlg("Source directory"));
        rbtSelect->setText(TrDlg("Selected directory"));
        laOrigin->setText(TrDlg("Only available if the backup destination was separated by drives")
                          + QStringLiteral("\n") + TrDlg("(backups made here keep the full source path)"));
        // The new text may need more or fewer lines, and no resize event has to follow that would
        // adjust the height.
        FitOriginNote();
        bbtDriveId->setText(TrDlg("Settings"));
    }
    if (gbTimeSlot) {
        gbTimeSlot->setTitle(TrDlg("Age of files"));
        rbAll->setText(TrDlg("All"));
        rbOlder->setText(TrDlg("All older than"));
        rbNewer->setText(TrDlg("All newer than"));
        rbBefore->setText(TrDlg("All before"));
        rbSince->setText(TrDlg("All since"));
        rbDate->setText(TrDlg("Only this date"));
        cbTimeUnits->setItemText(0, TrDlg("days"));
        cbTimeUnits->setItemText(1, TrDlg("weeks"));
        cbTimeUnits->setItemText(2, TrDlg("months"));
        cbTimeUnits->setItemText(3, TrDlg("years"));
    }
    if (bbPassword)
        bbPassword->setText(TrDlg("Password"));
    if (gbxFilter) {
        gbxFilter->setTitle(TrDlg("File filter"));
        FilterBtn->setText(TrDlg("Edit"));
    }
    if (btnBakCopies) {
        laBakSecCaption->setText(TrDlg("from backup:"));
        laSyncSecCaption->setText(TrDlg("from synchronization:"));
        btnBakCopies->setText(TrDlg("Edit"));
    }
    gbLog->setTitle(TrDlg("Log"));
    bbtShowLog->setText(TrDlg("Show"));
    btnLog->setText(TrDlg("Edit"));
    gbMail->setTitle(TrDlg("Mail settings"));
    cbMail->setText(TrDlg("Send mail"));
    MailBtn->setText(TrDlg("Edit"));
    btnSchedTask->setText(TrDlg("Scheduled tasks"));
    LoadBtn->setText(TrDlg("Load"));
    SaveAsBtn->setText(TrDlg("Save as"));
    SaveBtn->setText(TrDlg("Save"));
    bbtInfo->setToolTip(TrDlg("Information"));
    bbtBack->setText(TrDlg("Close"));
}

// The file name is added only for a task that was loaded or saved. A prepared task keeps the plain
// title even if it has a name, because ShowPrepared clears FLoadedTask.
void TTaskDialog::SetCaptionTitle(const QString &Title)
{
    setWindowTitle(FLoadedTask && !F.JobName->isEmpty() ? MakeCaption(Title, *F.JobName) : Title);
}

// The common end of user edits. While a task is loaded or shown, the controls send the same
// signals, and the two flags keep those from marking it as changed.
void TTaskDialog::Changed()
{
    if (!FLoading && !FShowing)
        SetEditStatus(TEditStatus::esChanged);
}

// Save is enabled for esChanged alone. A task in state esNew has the button disabled, although
// QuerySaveTask does ask about it.
void TTaskDialog::SetEditStatus(TEditStatus Status)
{
    FEditStatus = Status;
    SaveBtn->setEnabled(Status == TEditStatus::esChanged);
}

// Spontaneous events come from the window system, for example when a minimized window is restored;
// skipping them leaves the dialog where the user has moved it.
void TTaskDialog::showEvent(QShowEvent *Event)
{
    // Qt centres a dialog over its parent widget, and these have none: left
    // to the window manager, one may open in a corner of the screen.
    if (!Event->spontaneous() && !parentWidget())
        CentreOverOpener(this);
    TVxForm::showEvent(Event);
}

void TTaskDialog::ResetPosition()
{
    move(DialogPosition, DialogPosition);
}

// Besides the log text, this sets which buttons are usable according to the seams present, so it
// has to run again after a seam is filled in.
void TTaskDialog::ShowLogMode()
{
    // A dialog made before the program's viewer was there takes it now;
    // what a caller filled in stays.
    if (TaskLogViewer()) {
        if (!Seams.ShowLog)
            Seams.ShowLog = ShowInProgramViewer;
        if (!Seams.RunSeams.ShowLog)
            Seams.RunSeams.ShowLog = ShowInProgramViewer;
    }
    lbProt->setText(GetLogModeText(*F.ProtMode));
    btnLog->setEnabled(Seams.EditLogMode != nullptr);
    bbtShowLog->setEnabled(Seams.ShowLog != nullptr);
    MailBtn->setEnabled(Seams.EditMailSettings != nullptr);
    // Without a mail editor the box stays usable while mail is on, so that it can still be
    // switched off.
    cbMail->setEnabled(Seams.EditMailSettings != nullptr || *F.MailMode != mmNone);
    btnSchedTask->setVisible(Seams.ScheduleTask != nullptr);
    bbtInfo->setVisible(Seams.ShowInfo != nullptr);
}

// An empty stored password means that the user is asked at the start; the icon and the hint show
// which of the two cases applies.
void TTaskDialog::ShowPasswordState()
{
    if (!bbPassword)
        return;
    bbPassword->setIcon(imlGlyphs->Icon(F.DefPwd->isEmpty() ? glKeyQuery : glKeyRun));
    bbPassword->setToolTip(F.DefPwd->isEmpty() ? TrDlg("The password is asked for at the start")
                                               : TrDlg("A fixed password is set"));
}

void TTaskDialog::ShowAgeControls()
{
    // The former value is put back at the end instead of false, so a caller that is itself filling
    // the controls stays protected after this call.
    const bool showing = FShowing;
    FShowing = true;
    // The field starts at 1, so a stored 0 appears as 1. The handler ignores this change while
    // FShowing is set, and the task keeps its 0.
    reCount->setValue(std::max(1, *F.TimeCount));
    dpDate->setDate(DateOf(*F.Date));
    // NoChange is true because the mode comes from the task itself and is not an edit.
    SetAgeMode(*F.AgeMode, true);
    FShowing = showing;
}

void TTaskDialog::ShowFilterText()
{
    FilterText->setText(FilterToStr(*F.Filter));
}

// Combines the chosen unit with the present direction. For months (Unit 2) an odd mode gives
// amgNewer + 3 and an even one amgNewer + 4, and SetAgeMode then updates the controls.
void TTaskDialog::TimeUnitClick(int Unit)
{
    // Keeps "older" (odd) or "newer" (even).
    SetAgeMode(2 * Unit + amgNewer - (*F.AgeMode % 2 == 1 ? 1 : 0), false);
}

// The button passes a mode without a unit, so for a period the index of the unit box is added
// twice over: with years shown (index 3), rbOlder gives amgOlder + 6.
void TTaskDialog::AgeModeClick(int Mode)
{
    if (!isVisible())
        return;
    // "older" and "newer" keep the unit shown.
    if (Mode == amgOlder || Mode == amgNewer)
        Mode += 2 * cbTimeUnits->currentIndex();
    // Stores the mode and marks the task as changed, unlike the call in ShowAgeControls.
    SetAgeMode(Mode, false);
}

void TTaskDialog::SetAgeMode(int Mode, bool NoChange)
{
    *F.AgeMode = Mode;
    // These three modes need a date and no count, so page 1 with the date field is shown.
    if (Mode == amgBefore || Mode == amgSince || Mode == amgDate) {
        (Mode == amgBefore ? rbBefore : Mode == amgSince ? rbSince : rbDate)->setChecked(true);
        pcDate->setCurrentIndex(1);
        pcDate->setVisible(true);
    } else if (Mode >= amgOlder && Mode <= amgLastPeriod) {
        // Each unit takes two neighbouring modes, one for older and one for newer. Offsets 4 and 5
        // from amgOlder both give 2, which is months; odd or even then tells the direction.
        const int unit = (Mode - amgOlder) / 2;
        (Mode % 2 == 1 ? rbOlder : rbNewer)->setChecked(true);
        cbTimeUnits->setCurrentIndex(unit);
        reCount->setToolTip(TrDlg("Enter number of ") + cbTimeUnits->itemText(unit));
        pcDate->setCurrentIndex(0);
        pcDate->setVisible(true);
    } else {
        *F.AgeMode = amgAll;
        // Any value outside the known modes ends here and is also replaced by amgAll in the task.
        // When this happens during loading, the task is not marked as changed.
        rbAll->setChecked(true);
        pcDate->setVisible(false);
    }
    if (!NoChange)
        Changed();
}

// ---- Task files -----------------------------------------------------------------

int TTaskDialog::QuerySaveTask()
{
    // Returns 0 to go on, 1 when an unnamed task is discarded and 2 to stop. A new task is asked
    // about even without edits, since it does not exist as a file yet.
    if (FEditStatus != TEditStatus::esChanged && FEditStatus != TEditStatus::esNew)
        return 0;
    const QString &job = *F.JobName;
    const bool unnamed = job.isEmpty();
    const QString question = unnamed ? TrDlg(FKind.NewTask) + QLatin1Char('?')
                                     : SafeFormat(TrDlg("Save changed task to \"%s\"?"), {job});
    // The question opens at the age group if the dialog has one, otherwise at the corner of the
    // dialog.
    QWidget *anchor = gbTimeSlot ? static_cast<QWidget *>(gbTimeSlot) : static_cast<QWidget *>(this);
    const TModalResult answer = AskYesNoCancelAt(anchor->mapToGlobal(QPoint(0, 0)), question, mbYes);
    if (answer == mrYes) {
        const bool saved = unnamed ? SaveTaskAsDialog() : SaveTask(job);
        // A failed or cancelled save keeps the dialog open with the changes.
        return saved ? 0 : 2;
    }
    if (answer == mrNo) {
        // For an unnamed task the status is left as it is. A named one is set to saved, which
        // means that its file stays as it was and the edits are given up.
        if (unnamed)
            return 1;
        SetEditStatus(TEditStatus::esSaved);
        return 0;
    }
    return 2;
}

bool TTaskDialog::LoadTaskDialog()
{
    // Only 2 stops the loading; 1, a discarded unnamed task, goes on to the file selection.
    if (QuerySaveTask() > 1)
        return false;
    // Starts at the current task file, or in TaskDir when there is none. The ";;" separates the
    // two entries of the Qt filter list.
    const QString file =
        OpenFile(TrDlg(FKind.LoadTitle), F.JobName->isEmpty() ? TaskDir : *F.JobName,
                 SafeFormat(TrDlg(FKind.Filter), {FKind.Ext}) + QStringLiteral(";;") + TrDlg("all") + QStringLiteral(" (*)"));
    if (file.isEmpty() || !LoadTask(file))
        return false;
    // Called only after a load through this dialog; LoadTask alone does not call it.
    TaskLoaded();
    return true;
}

// Returns false both on cancel and on a failed write, so QuerySaveTask and btnSchedTaskClick stop
// in either case.
bool TTaskDialog::SaveTaskAsDialog()
{
    const QString file =
        SaveFile(TrDlg(FKind.SaveTitle), F.JobName->isEmpty() ? TaskDir : *F.JobName,
                 SafeFormat(TrDlg(FKind.Filter), {FKind.Ext}) + QStringLiteral(";;") + TrDlg("all") + QStringLiteral(" (*)"));
    if (file.isEmpty())
        return false;
    return SaveTask(file);
}

bool TTaskDialog::LoadTask(const QString &FileName)
{
    // Has to come before the reading, while the controls still show the previous task. It runs
    // even if the new file then turns out to be unreadable.
    SaveOptions();
    // Covers every step that fills controls, since their signals would otherwise mark the freshly
    // read task as changed.
    FLoading = true;
    QString error;
    const bool ok = ReadTaskFile(FileName, error);
    if (ok) {
        FLoadedTask = true;
        ToControls();
        AddToHistories();
        // Set while FLoading is still true: if the task holds a later date, the field is cut to
        // today and sends dateChanged, but the handler ignores it and the stored date survives.
        dpDate->setMaximumDate(QDate::currentDate());
        SetCaption();
    }
    // Cleared on both paths and before the error message; if it stayed set, later edits would go
    // unnoticed.
    FLoading = false;
    if (!ok) {
        ShowErrorMessage(error);
        return false;
    }
    SetEditStatus(TEditStatus::esSaved);
    return true;
}

// Puts the shown paths into the drop-down lists. With FTP selected the folder box is skipped, as
// its text is not the source in use.
void TTaskDialog::AddToHistories()
{
    const QString source = cbSource->currentText().trimmed();
    if (!rbFtp->isChecked() && !source.isEmpty())
        InsertComboHistory(cbSource, source);
    TComboBox *second = SecondHistory();
    const QString text = second->currentText().trimmed();
    if (!text.isEmpty())
        InsertComboHistory(second, text);
}

// Shows a task that the caller has filled in, without reading a file. The steps match those of
// LoadTask, except that FLoadedTask is false, so the caption has no file name and the log name
// cannot be edited. The result is taken after exec(), when done() has stored the name.
QString TTaskDialog::ShowPrepared()
{
    FLoading = true;
    FLoadedTask = false;
    ToControls();
    AddToHistories();
    dpDate->setMaximumDate(QDate::currentDate());
    SetCaption();
    FLoading = false;
    exec();
    return ResultName();
}

// Source and Second name the two lists in the settings file; which box gets the second one is
// decided by SecondHistory(), here as in WriteSettings.
void TTaskDialog::LoadHistories(const QString &Source, const QString &Second)
{
    LoadComboHistory(FIniName, Source, cbSource, HistoryCount, false);
    LoadComboHistory(FIniName, Second, SecondHistory(), HistoryCount, false);
}

// Saves both histories and then lets Write add the dialog's own values before the file is updated.
// Without a settings file name nothing is done, not even FromControls.
void TTaskDialog::WriteSettings(const QString &Source, const QString &Second,
                                const std::function<void(TUnicodeIniFile &Ini)> &Write)
{
    if (FIniName.isEmpty())
        return;
    FromControls();
    try {
        SaveComboHistory(FIniName, Source, true, cbSource, HistoryCount, false);
        SaveComboHistory(FIniName, Second, true, SecondHistory(), HistoryCount, false);
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        Write(ini);
        ini.UpdateFile();
    } catch (const Exception &e) {
        // The error is shown and ends here, so a settings file that cannot be written does not
        // pass an exception on to the caller.
        ShowErrorMessage(e.Message());
    }
}

bool TTaskDialog::SaveTask(const QString &FileName)
{
    // Takes over what is still only in the controls; without it the file would get the values from
    // before the last edits.
    FromControls();
    QString error;
    if (!WriteTaskFile(FileName, error)) {
        // Nothing was written: the changes stay to be saved.
        ShowErrorMessage(SafeFormat(TrDlg("Error saving task \"%s\"!"), {FileName})
                         + (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error));
        SetEditStatus(TEditStatus::esChanged);
        return false;
    }
    FLoadedTask = true;
    SetCaption();
    SetEditStatus(TEditStatus::esSaved);
    // Told only after a successful write, when caption and status already match the file.
    if (Seams.TaskSaved)
        Seams.TaskSaved(FileName);
    return true;
}

// A task without a name is sent through the file selection first.
void TTaskDialog::SaveBtnClick()
{
    if (F.JobName->isEmpty())
        SaveTaskAsDialog();
    else
        SaveTask(*F.JobName);
}

void TTaskDialog::done(int r)
{
    // Close, Escape and the close box: a changed task is saved first or
    // the dialog stays.
    if (QuerySaveTask() == 2)
        return;
    // Taken after the query, because saving an unnamed task there may give it a name, and before
    // Closing() runs.
    FResultName = *F.JobName;
    Closing();
    // Nothing is left to ask about from here on, even when an unnamed task was discarded and its
    // status still said new or changed.
    SetEditStatus(TEditStatus::esSaved);
    TVxForm::done(r);
}

// ---- Buttons ---------------------------------------------------------------------

void TTaskDialog::btnLogClick()
{
    if (!Seams.EditLogMode)
        return;
    // The editor works on copies, so a cancel leaves the task as it was. The name is taken over
    // only for a task that was loaded or saved, the same condition that lets the user edit it.
    int mode = *F.ProtMode;
    QString name = *F.TaskLogName;
    if (!Seams.EditLogMode(LoadBtn, FLoadedTask, mode, name))
        return;
    *F.ProtMode = mode;
    if (FLoadedTask)
        *F.TaskLogName = name;
    ShowLogMode();
    Changed();
}

// The box has already changed when this runs. Switching on sets mmAlways for the time being and
// opens the mail settings; if they are cancelled with no recipients, the mode falls back to mmNone
// and the box is cleared again.
void TTaskDialog::cbMailClick()
{
    if (!cbMail->isChecked()) {
        *F.MailMode = mmNone;
    } else if (*F.MailMode == mmNone) {
        *F.MailMode = mmAlways;
        MailBtnClick();
        // MailBtnClick returns early without a mail editor and then does not touch the box, so it
        // is matched to the mode here.
        cbMail->setChecked(*F.MailMode != mmNone);
    }
    Changed();
}

// Also called by cbMailClick. On cancel, a checked box without recipients is switched off, while
// one with recipients keeps its former settings.
void TTaskDialog::MailBtnClick()
{
    if (!Seams.EditMailSettings) {
        if (*F.MailMode == mmAlways && F.MailData->Recipients.isEmpty())
            *F.MailMode = mmNone;
        return;
    }
    TMailMode mode = *F.MailMode;
    TMailData data = *F.MailData;
    const QString name = F.JobName->isEmpty() ? QString() : QFileInfo(*F.JobName).completeBaseName();
    if (Seams.EditMailSettings(TrDlg(FKind.MailTitle) + QStringLiteral(": ") + name, mode, data)) {
        *F.MailMode = mode;
        *F.MailData = data;
        Changed();
    } else if (cbMail->isChecked() && F.MailData->Recipients.isEmpty()) {
        *F.MailMode = mmNone;
    }
    cbMail->setChecked(*F.MailMode != mmNone);
}

// The scheduler works from a task file, not from the dialog. Yes saves the current settings first,
// No lets the user load another task, and a cancel or error in either ends the action.
void TTaskDialog::btnSchedTaskClick()
{
    if (!Seams.ScheduleTask)
        return;
    if (AskConfirmation(TrDlg("Use current settings?"))) {
        if (!(F.JobName->isEmpty() ? SaveTaskAsDialog() : SaveTask(*F.JobName)))
            return;
    } else if (!LoadTaskDialog()) {
        return;
    }
    if (!F.JobName->isEmpty())
        Seams.ScheduleTask(*F.JobName);
}

// The password is edited as a copy and replaces the stored one on OK. It may be emptied, which
// ShowPasswordState then shows as being asked for at the start.
void TTaskDialog::bbPasswordClick()
{
    QByteArray pwd = *F.DefPwd;
    if (!EnterNewPasswordAnsi(TrDlg("Use fixed password"), pwd, true, false, ProgSettings.OtherSettings.MinPwdLength))
        return;
    *F.DefPwd = pwd;
    ShowPasswordState();
    Changed();
}

void TTaskDialog::FilterBtnClick()
{
    QString title, desc;
    FilterTitles(title, desc);
    TTextFilter filter = *F.Filter;
    if (!EditFilterAt(FilterBtn->mapToGlobal(QPoint(0, FilterBtn->height())), title, desc, true, true, filter))
        return;
    *F.Filter = filter;
    ShowFilterText();
    Changed();
}

// Both records are copied and written back together, so a cancel cannot leave one changed and the
// other not.
void TTaskDialog::btnBakCopiesClick()
{
    if (!Seams.EditSecCopies)
        return;
    TSecSettings bak = *F.BakSec, sync = *F.SyncSec;
    if (!Seams.EditSecCopies(SecCopiesTitle(), bak, sync, *F.BuJobName))
        return;
    *F.BakSec = bak;
    *F.SyncSec = sync;
    ShowSecCopies();
    Changed();
}

void TTaskDialog::bbtStartClick()
{
    FromControls();
    // Turns a new task into a changed one, which enables the Save button.
    if (FEditStatus == TEditStatus::esNew)
        SetEditStatus(TEditStatus::esChanged);
    // For an FTP source no folders are added to the lists. The tests of rbFtp and rbtSelect allow
    // for dialogs that were built without those groups.
    if (!rbFtp || !rbFtp->isChecked()) {
        if (!cbSource->currentText().trimmed().isEmpty())
            InsertComboHistory(cbSource, cbSource->currentText().trimmed());
        if (rbtSelect && rbtSelect->isChecked() && !cbDest->currentText().trimmed().isEmpty())
            InsertComboHistory(cbDest, cbDest->currentText().trimmed());
    }
    // Keeps the user from editing or closing the dialog while the run uses its settings. It is
    // enabled again and brought to the front afterwards.
    setEnabled(false);
    const TBuResult result = RunInteractive(ProgSettings.ViewSettings.AutoWaitTime);
    setEnabled(true);
    activateWindow();
    // Success and error need no more from the program; other results are handed to it to act on.
    if (result != brError && result != brOK && Seams.PerformAction)
        Seams.PerformAction(result);
}

// Both the stored and the entered text go through WithDrivePlaceholder, so they follow one rule.
// Changed() is not called here; a caller that needs the task marked has to do it.
void TTaskDialog::EditDriveIdent(QString &Ident)
{
    QString text = WithDrivePlaceholder(Ident);
    if (!EditString(bbtDriveId->mapToGlobal(QPoint(bbtDriveId->width(), 0)), TrDlg("Drive identifier"),
                    TrDlg("Use ? as placeholder for drive letter"), text))
        return;
    Ident = WithDrivePlaceholder(text);
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Ident}));
}

// An empty result means that there is no volume path for this text, and the box then stays as it
// is.
void TTaskDialog::UseVolumeName(TComboBox *Box)
{
    const QString path = MakeVolumePath(Box->currentText().trimmed());
    if (path.isEmpty())
        return;
    Box->setEditText(path);
    Changed();
}

// User and Pwd are written together and only on OK. The message names the source as it stands in
// the box at that moment.
void TTaskDialog::EditNetAccount(const QString &Title, QString &User, QString &Pwd)
{
    QString user = User, pwd = Pwd;
    if (!EditAccount(Title, TrDlg("User account for connection to") + QStringLiteral("\r\n") + cbSource->currentText(),
                     user, pwd, false, false, 0))
        return;
    User = user;
    Pwd = pwd;
    Changed();
}

// The selection opens at the nearest existing folder of the present text, or in DocumentsDir, so
// an outdated path still gives a useful start.
bool TTaskDialog::SelectFolderFor(TComboBox *Box, const QString &Title)
{
    QString dir = NearestFolder(Box->currentText().trimmed(), DocumentsDir);
    if (!SelectShellDirectory(Title, false, false, QString(), dir))
        return false;
    InsertComboHistory(Box, dir);
    Changed();
    return true;
}

// Lets the user pick a folder or, with Zip, an archive, and puts it into cbSource. A non-empty
// RootTitle adds a step before the archive is chosen, in which the folder is selected. Root
// changes only when an archive was selected.
bool TTaskDialog::SelectBackupLocation(bool Zip, const QString &FolderTitle, const QString &ArchiveTitle,
                                       const QString &RootTitle, const QString &LastSource, QString &Root)
{
    QString start = cbSource->currentText().trimmed();
    QString volume;
    // The dialogs need a real folder, so a path by volume name is resolved in start. The code
    // treats 1 as resolved, and the choice is turned back into volume form later; for 2 it begins
    // in DocumentsDir instead.
    const int resolved = ResolveVolumePath(start, volume, true);
    if (resolved == 2)
        start = DocumentsDir;
    if (!Zip) {
        QString dir = NearestFolder(start, DocumentsDir);
        if (!SelectShellDirectoryEx(FolderTitle, false, true, true, QString(), dir))
            return false;
        if (resolved == 1)
            dir = DriveToVolumePath(dir, volume);
        InsertComboHistory(cbSource, dir);
        Changed();
        return true;
    }
    // For an archive the folder containing it is used, for an empty box LastSource, and otherwise
    // the text itself. NearestFolder then makes sure that the start exists or falls back to
    // DocumentsDir.
    QString folder = IsZipPath(start) ? GetParentDir(start) : start.isEmpty() ? LastSource : start;
    folder = NearestFolder(folder, DocumentsDir);
    if (!RootTitle.isEmpty()) {
        QString dir = DirectoryExists(Root) ? Root : folder;
        if (!SelectShellDirectory(RootTitle, false, false, DocumentsDir, dir))
            return false;
        folder = dir;
    }
    QString file = OpenFile(ArchiveTitle, folder,
                            TrDlg("Zip archives") + QStringLiteral(" (*.zip);;") + TrDlg("all") + QStringLiteral(" (*)"));
    if (file.isEmpty()) {
        // No archive, no location.
        cbSource->setEditText(QString());
        Changed();
        return false;
    }
    // Set even when no root was asked for; it is then the folder in which the file selection was
    // opened, not necessarily the one of the chosen archive.
    Root = folder;
    if (resolved == 1)
        file = DriveToVolumePath(file, volume);
    InsertComboHistory(cbSource, file);
    Changed();
    return true;
}

// Edits a copy, so a cancel changes neither Par nor the address shown. The task is not marked as
// changed here; the return value tells the caller that there is something to mark.
bool TTaskDialog::EditFtpServer(TFtpParams &Par)
{
    TFtpParams p = Par;
    if (!EditFtpSettings(p, false, FtpPageGeneral))
        return false;
    Par = p;
    edtFtp->setText(GetFtpUrl(p));
    return true;
}
