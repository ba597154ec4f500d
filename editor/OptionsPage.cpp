/*
 * Edits part of the settings of one backup task in two ways. The boxes for synchronization,
 * security copies, mail and external programs write to Task when clicked and report it through
 * Changed. The miscellaneous settings are pages of a stack: ShowOptionPage loads one page from
 * Task, edits there merely enable btnApply, and ApplyChanges checks and writes the page shown.
 * FFilling is set while code fills the controls, so that signals raised by the filling don't count
 * as edits by the user. Dialogs and the owning window are reached through Seams, and ShowStates
 * takes over which options can be used.
 */
#include "editor/PageControls.h"
#include "editor/OptionsPage.h"

#include "controls/KqButtons.h"
#include "controls/VxForm.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/LogMode.h"
#include "core/settings/VxUtils.h"
#include "core/text/AnsiStrings.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/AddProgramsDlg.h"
#include "editor/LogDlg.h"
#include "editor/BuMailDlg.h"
#include "editor/PwdChecks.h"
#include "editor/SuffixDlg.h"
#include "editor/SyncSuffixDlg.h"
#include "engine/task/BuTask.h"
#include "schedule/AutoTask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>

namespace {

// Images of the task window's glyph list.
constexpr int glEdit = 3;
constexpr int glReset = 13;
constexpr int glPlaceholder = 15;

// KiB limits of the copy buffer.
constexpr int MaxFtpBufferKiB = 16384;
// ApplyChanges multiplies the KiB value by 1024 in an int: 524288 * 1024 = 536870912 still fits 32
// bits. A limit of 2097152 would overflow.
constexpr int MaxBufferKiB = 524288;
// In seconds, while MaxTimeouts below is a count.
constexpr int MaxTimeout = 3600;
constexpr int MaxTimeouts = 100;
constexpr int MaxRateKiB = 1000000;

// Thread priority of each item of rgPriority.
constexpr std::array<int, 5> Priorities = {tpNormal, tpLowest, tpLower, tpHigher, tpHighest};

// The lower end is 0 for each field, which the time-out and speed pages use to mean "switched
// off". Parent may be null; the page helper in BuildOptionPages then gives the field its parent.
QSpinBox *NewNumber(QWidget *Parent, const char *Name, int Max)
{
    auto *ed = new QSpinBox(Parent);
    ed->setObjectName(QString::fromLatin1(Name));
    ed->setRange(0, Max);
    return ed;
}

QLineEdit *NewPassword(QWidget *Parent, const char *Name)
{
    auto *ed = new QLineEdit(Parent);
    ed->setObjectName(QString::fromLatin1(Name));
    ed->setEchoMode(QLineEdit::Password);
    // Removes the context menu with its editing commands from the password field.
    ed->setContextMenuPolicy(Qt::NoContextMenu);
    return ed;
}

QString CrLf()
{
    return QStringLiteral("\r\n");
}

} // namespace

// Build has to come first, since Connect and retranslate use the controls it creates. The values
// of the task are not loaded here; that waits for ShowTask.
TOptionsPage::TOptionsPage(TBuTask &ATask, TSVGIconImageList *Glyphs, QWidget *Parent) : QWidget(Parent), Task(ATask)
{
    Build(Glyphs);
    Connect();
    InstallDefaultSeams();
    retranslate();
}

// The defaults open the real dialogs; an owner can replace single entries afterwards. The lambdas
// read Task when they are called, so a change of method or destination made after construction is
// respected.
void TOptionsPage::InstallDefaultSeams()
{
    Seams.SelectPlaceholder = [](QPoint Pos, TPhType Type) { return ::SelectPlaceholder(Pos, Type, QString()); };
    Seams.EditBakSec = [this](TSecSettings &BakSec) {
        // FTP is tested before the zip method, so a zip task with an FTP destination gets the FTP
        // choice.
        const TBakOptions opts = Task.BuFtp ? boFTP : IsZipMethod(Task.DestMode) ? boZip : boDefault;
        return EditBakSecSettings(opts, Task.DestMode == DestModeByDrive, BakSec);
    };
    Seams.EditSyncSec = [this](TSecSettings &SyncSec) {
        return EditSyncSecSettings(Task.BuFtp, Task.DestMode == DestModeByDrive, SyncSec);
    };
    Seams.EditMail = [this](TMailData &Data, TMailMode &Mode) {
        return EditMailSettings(nullptr, window()->windowTitle(), Data, Mode);
    };
    Seams.EditPrograms = [this](TExternalProg &Pre, TExternalProg &Post, int &Enc) {
        return EditExternalPrograms(QFileInfo(Task.ActTaskName).absolutePath(), Pre, Post, Enc);
    };
}

void TOptionsPage::Build(TSVGIconImageList *Glyphs)
{
    auto *grid = new QGridLayout(this);

    gbSync = new QGroupBox(this);
    gbSync->setObjectName(QStringLiteral("gbSync"));
    auto *sync = new QGridLayout(gbSync);
    cbSync = new QComboBox(gbSync);
    cbSync->setObjectName(QStringLiteral("cbSync"));
    // Four empty entries hold the places for retranslate. The index of an entry is used directly
    // as Task.SyncMode, so the order is part of the stored meaning.
    cbSync->addItems({QString(), QString(), QString(), QString()});
    rbSyncBefore = NewRadio(gbSync, "rbSyncBefore");
    rbSyncAfter = NewRadio(gbSync, "rbSyncAfter");
    cbSyncRecycle = NewBox(gbSync, "cbSyncRecycle");
    sync->addWidget(cbSync, 0, 0, 1, 2);
    sync->addWidget(rbSyncBefore, 1, 0);
    sync->addWidget(rbSyncAfter, 1, 1);
    sync->addWidget(cbSyncRecycle, 2, 0, 1, 2);
    grid->addWidget(gbSync, 0, 0);

    gbSecure = new QGroupBox(this);
    gbSecure->setObjectName(QStringLiteral("gbSecure"));
    auto *secure = new QGridLayout(gbSecure);
    KeepBakCB = NewBox(gbSecure, "KeepBakCB");
    BakNameBtn = NewDialogButton(gbSecure, "BakNameBtn", Glyphs, glEdit, mrNone);
    KeepSyncCB = NewBox(gbSecure, "KeepSyncCB");
    SyncNameBtn = NewDialogButton(gbSecure, "SyncNameBtn", Glyphs, glEdit, mrNone);
    secure->addWidget(KeepBakCB, 0, 0);
    secure->addWidget(BakNameBtn, 0, 1);
    secure->addWidget(KeepSyncCB, 1, 0);
    secure->addWidget(SyncNameBtn, 1, 1);
    secure->setColumnStretch(0, 1);
    grid->addWidget(gbSecure, 0, 1);

    gbMail = new QGroupBox(this);
    gbMail->setObjectName(QStringLiteral("gbMail"));
    auto *mail = new QHBoxLayout(gbMail);
    cbMail = NewBox(gbMail, "cbMail");
    MailBtn = NewDialogButton(gbMail, "MailBtn", Glyphs, glEdit, mrNone);
    mail->addWidget(cbMail, 1);
    mail->addWidget(MailBtn);
    grid->addWidget(gbMail, 1, 0);

    gbExtProg = new QGroupBox(this);
    gbExtProg->setObjectName(QStringLiteral("gbExtProg"));
    auto *prog = new QHBoxLayout(gbExtProg);
    cbPreC = NewBox(gbExtProg, "cbPreC");
    cbPostC = NewBox(gbExtProg, "cbPostC");
    ExtBtn = NewDialogButton(gbExtProg, "ExtBtn", Glyphs, glEdit, mrNone);
    prog->addWidget(cbPreC);
    prog->addWidget(cbPostC);
    prog->addStretch(1);
    prog->addWidget(ExtBtn);
    grid->addWidget(gbExtProg, 1, 1);

    gbOptions = new QGroupBox(this);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    auto *options = new QGridLayout(gbOptions);
    lbOptions = new QListWidget(gbOptions);
    lbOptions->setObjectName(QStringLiteral("lbOptions"));
    // One row per page of pcOptions; the rows get their texts in retranslate.
    for (int i = 0; i < OptionPageCount; ++i)
        lbOptions->addItem(QString());
    lbOptions->setMaximumWidth(220);
    pcOptions = new QStackedWidget(gbOptions);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));
    lbPageTitle = new QLabel(gbOptions);
    QFont bold = lbPageTitle->font();
    bold.setBold(true);
    lbPageTitle->setFont(bold);
    btnApply = NewDialogButton(gbOptions, "btnApply", Glyphs, glEdit, mrNone);
    options->addWidget(lbOptions, 0, 0, 3, 1);
    options->addWidget(lbPageTitle, 0, 1);
    options->addWidget(pcOptions, 1, 1);
    options->addWidget(btnApply, 2, 1, Qt::AlignRight);
    options->setColumnStretch(1, 1);
    grid->addWidget(gbOptions, 2, 0, 1, 2);
    grid->setRowStretch(2, 1);
    // Runs after pcOptions exists, because the pages are created as its children.
    BuildOptionPages(Glyphs);
}

// The order of the page calls sets the index of each page. ShowOptionPage uses one index for the
// list row, the stack and its switch over the op constants, so a page inserted here needs the same
// place in those constants and in the items of retranslate.
void TOptionsPage::BuildOptionPages(TSVGIconImageList *Glyphs)
{
    // Takes controls in order from top to bottom. Those created without a parent get the new page
    // as theirs, so Qt frees them with the page.
    const auto page = [this](std::initializer_list<QWidget *> Widgets) {
        auto *w = new QWidget(pcOptions);
        auto *box = new QVBoxLayout(w);
        for (QWidget *c : Widgets) {
            c->setParent(w);
            box->addWidget(c);
        }
        box->addStretch(1);
        pcOptions->addWidget(w);
        return w;
    };
    meDesc = new QPlainTextEdit;
    // Tab leaves the description, as in every other control.
    meDesc->setTabChangesFocus(true);
    meDesc->setObjectName(QStringLiteral("meDesc"));
    page({meDesc});

    lbSecurity = new QLabel;
    lbSecurity->setWordWrap(true);
    auto *pwds = new QWidget;
    auto *pwdGrid = new QGridLayout(pwds);
    lbTaskPwd = new QLabel(pwds);
    edTaskPwd = NewPassword(pwds, "edTaskPwd");
    lbConfPwd = new QLabel(pwds);
    edConfPwd = NewPassword(pwds, "edConfPwd");
    lbTaskPwd->setBuddy(edTaskPwd);
    lbConfPwd->setBuddy(edConfPwd);
    pwdGrid->addWidget(lbTaskPwd, 0, 0);
    pwdGrid->addWidget(edTaskPwd, 0, 1);
    pwdGrid->addWidget(lbConfPwd, 1, 0);
    pwdGrid->addWidget(edConfPwd, 1, 1);
    page({lbSecurity, pwds});

    // Both get the same page as parent in the call of page below, which makes them exclude each
    // other; before that they are independent.
    rbDefLog = NewRadio(nullptr, "rbDefLog");
    rbTaskLog = NewRadio(nullptr, "rbTaskLog");
    auto *logName = new QWidget;
    auto *logRow = new QHBoxLayout(logName);
    logRow->setContentsMargins(0, 0, 0, 0);
    edLogname = new QLineEdit(logName);
    edLogname->setObjectName(QStringLiteral("edLogname"));
    btLogPh = NewDialogButton(logName, "btLogPh", Glyphs, glPlaceholder, mrNone);
    btLogReset = NewDialogButton(logName, "btLogReset", Glyphs, glReset, mrNone);
    logRow->addWidget(edLogname, 1);
    logRow->addWidget(btLogPh);
    logRow->addWidget(btLogReset);
    cbDelLog = NewBox(nullptr, "cbDelLog");
    auto *logDir = new QWidget;
    auto *dirRow = new QHBoxLayout(logDir);
    dirRow->setContentsMargins(0, 0, 0, 0);
    laDirLabel = new QLabel(logDir);
    laLogDir = new QLabel(logDir);
    laLogDir->setObjectName(QStringLiteral("laLogDir"));
    dirRow->addWidget(laDirLabel);
    dirRow->addWidget(laLogDir, 1);
    page({rbDefLog, rbTaskLog, logName, cbDelLog, logDir});

    lbLogSettings = new QLabel;
    rgMode = new QGroupBox;
    rgMode->setObjectName(QStringLiteral("rgMode"));
    auto *levels = new QHBoxLayout(rgMode);
    // The loop variable is a reference to the pointer, so the new button lands in the array; its
    // index is the log level.
    for (QRadioButton *&rb : rbLogLevel) {
        rb = new QRadioButton(rgMode);
        levels->addWidget(rb);
    }
    gbLogOptions = new QGroupBox;
    gbLogOptions->setObjectName(QStringLiteral("gbLogOptions"));
    auto *logOptions = new QVBoxLayout(gbLogOptions);
    cbWarning = NewBox(gbLogOptions, "cbWarning");
    cbPrint = NewBox(gbLogOptions, "cbPrint");
    cbErrSummary = NewBox(gbLogOptions, "cbErrSummary");
    for (QCheckBox *box : {cbWarning, cbPrint, cbErrSummary})
        logOptions->addWidget(box);
    bbLogReset = NewDialogButton(nullptr, "bbLogReset", Glyphs, glReset, mrNone);
    page({lbLogSettings, rgMode, gbLogOptions, bbLogReset});

    // Case and replacement sit in separate group boxes because Qt lets radio buttons of one parent
    // exclude each other; in a shared parent the two choices would cancel each other out.
    gbCase = new QGroupBox;
    auto *caseBox = new QVBoxLayout(gbCase);
    rbChgNot = NewRadio(gbCase, "rbChgNot");
    rbChgLower = NewRadio(gbCase, "rbChgLower");
    rbChgUpper = NewRadio(gbCase, "rbChgUpper");
    for (QRadioButton *rb : {rbChgNot, rbChgLower, rbChgUpper})
        caseBox->addWidget(rb);
    gbReplMode = new QGroupBox;
    gbReplMode->setObjectName(QStringLiteral("gbReplMode"));
    auto *repl = new QHBoxLayout(gbReplMode);
    rbNoRepl = NewRadio(gbReplMode, "rbNoRepl");
    rbRepl = NewRadio(gbReplMode, "rbRepl");
    edReplChar = new QLineEdit(gbReplMode);
    edReplChar->setObjectName(QStringLiteral("edReplChar"));
    // ApplyChanges stores a single character, so the field takes no more than one.
    edReplChar->setMaxLength(1);
    edReplChar->setMaximumWidth(40);
    repl->addWidget(rbNoRepl);
    repl->addWidget(rbRepl);
    repl->addWidget(edReplChar);
    repl->addStretch(1);
    page({gbCase, gbReplMode});

    cbIgnoreJunctions = NewBox(nullptr, "cbIgnoreJunctions");
    cbJunctions = NewBox(nullptr, "cbJunctions");
    cbFollowJunction = NewBox(nullptr, "cbFollowJunction");
    page({cbIgnoreJunctions, cbJunctions, cbFollowJunction});

    auto *buffer = new QWidget;
    auto *bufferRow = new QHBoxLayout(buffer);
    bufferRow->setContentsMargins(0, 0, 0, 0);
    laBuffer = new QLabel(buffer);
    // Starts with the larger limit; ShowOptionPage lowers it to BufferLimit when the task goes to
    // FTP.
    reBuffer = NewNumber(buffer, "reBuffer", MaxBufferKiB);
    reBuffer->setSuffix(QStringLiteral(" KiB"));
    laBuffer->setBuddy(reBuffer);
    btnRestBuf = NewDialogButton(buffer, "btnRestBuf", nullptr, -1, mrNone);
    bufferRow->addWidget(laBuffer);
    bufferRow->addWidget(reBuffer);
    bufferRow->addWidget(btnRestBuf);
    bufferRow->addStretch(1);
    cbUseCache = NewBox(nullptr, "cbUseCache");
    cbNoAttributes = NewBox(nullptr, "cbNoAttributes");
    page({buffer, cbUseCache, cbNoAttributes});

    lbTimeout = new QLabel;
    reTimeout = NewNumber(nullptr, "reTimeout", MaxTimeout);
    lbTimeout->setBuddy(reTimeout);
    lbTimeoutHint = new QLabel;
    lbTimeoutMax = new QLabel;
    reTimeoutMax = NewNumber(nullptr, "reTimeoutMax", MaxTimeouts);
    lbTimeoutMax->setBuddy(reTimeoutMax);
    page({lbTimeout, reTimeout, lbTimeoutHint, lbTimeoutMax, reTimeoutMax});

    rgPriority = new QGroupBox;
    rgPriority->setObjectName(QStringLiteral("rgPriority"));
    auto *prio = new QVBoxLayout(rgPriority);
    // The index in this array is also the index in Priorities.
    for (QRadioButton *&rb : rbPriority) {
        rb = new QRadioButton(rgPriority);
        prio->addWidget(rb);
    }
    cbReduceLoad = NewBox(nullptr, "cbReduceLoad");
    page({rgPriority, cbReduceLoad});

    lbSpeed = new QLabel;
    reSpeed = NewNumber(nullptr, "reSpeed", MaxRateKiB);
    reSpeed->setSuffix(QStringLiteral(" kB/s"));
    lbSpeed->setBuddy(reSpeed);
    lbSpeedHint = new QLabel;
    page({lbSpeed, reSpeed, lbSpeedHint});

    cbTimestamp = NewBox(nullptr, "cbTimestamp");
    page({cbTimestamp});
    cbSkipDir = NewBox(nullptr, "cbSkipDir");
    page({cbSkipDir});
    cbScanDirs = NewBox(nullptr, "cbScanDirs");
    page({cbScanDirs});
    cbNoDisplay = NewBox(nullptr, "cbNoDisplay");
    cbErrorList = NewBox(nullptr, "cbErrorList");
    page({cbNoDisplay, cbErrorList});
    cbNoVolume = NewBox(nullptr, "cbNoVolume");
    page({cbNoVolume});
}

// Besides a change of language this also serves ShowOptionPage, since some texts depend on the
// task or on the log level chosen. It sets texts and the list width and leaves the settings alone.
void TOptionsPage::retranslate()
{
    gbSync->setTitle(Tr("Synchronize destination"));
    const QString modes[] = {Tr("Off"), Tr("All files"), Tr("Selected files, retain other"),
                             Tr("Selected files, delete other")};
    for (int m = 0; m < 4; ++m)
        cbSync->setItemText(m, modes[m]);
    rbSyncBefore->setText(Tr("Before backup"));
    rbSyncAfter->setText(Tr("After backup"));
    cbSyncRecycle->setText(Tr("Use Recycle Bin"));
    cbSyncRecycle->setToolTip(Tr("Files removed at the destination go to the trash"));
    gbSecure->setTitle(Tr("Security backups"));
    KeepBakCB->setText(Tr("Security backup of overwritten files"));
    KeepSyncCB->setText(Tr("Security backup on synchronization"));
    BakNameBtn->setText(Tr("Settings"));
    SyncNameBtn->setText(Tr("Settings"));
    gbMail->setTitle(Tr("Notification"));
    cbMail->setText(Tr("Send mail after backup"));
    MailBtn->setText(Tr("Edit"));
    gbExtProg->setTitle(Tr("External programs"));
    cbPreC->setText(Tr("Before backup"));
    cbPostC->setText(Tr("After backup"));
    ExtBtn->setText(Tr("Settings"));
    ExtBtn->setToolTip(Tr("Settings for external programs"));
    gbOptions->setTitle(Tr("Miscellaneous"));
    const QString items[OptionPageCount] = {
        Tr("Task description"), Tr("Task security"),     Tr("Log file"),        Tr("Log settings"),
        Tr("Filename processing"), Tr("Junction points"), Tr("Copy settings"),   Tr("Copy time out"),
        Tr("Copy priority"),     Tr("Transfer speed"),    Tr("Timestamp file"),  Tr("Skip directories"),
        Tr("Scan directories"),  Tr("Power options"),     Tr("Removable media")};
    for (int i = 0; i < OptionPageCount; ++i)
        lbOptions->item(i)->setText(i == opDisplay ? Tr("Status display") : items[i]);
    // As wide as its longest entry (German ones are longer), never cut.
    const int listWidth = lbOptions->sizeHintForColumn(0) + 2 * lbOptions->frameWidth()
                          + lbOptions->verticalScrollBar()->sizeHint().width();
    lbOptions->setMinimumWidth(listWidth);
    lbOptions->setMaximumWidth(std::max(220, listWidth));
    // currentRow is -1 until a row is selected; the first title is used then.
    const int current = std::max(0, lbOptions->currentRow());
    lbPageTitle->setText(items[current]);
    btnApply->setText(Tr("A&pply changes"));
    meDesc->setToolTip(Tr("Description for backup task:"));
    lbSecurity->setText(Tr("Protect the task file from overwriting by unauthorized users")
                        + QStringLiteral("\n")
                        + Tr("This only keeps others from saving over the task: the password is stored in the task file."));
    lbTaskPwd->setText(Tr("Pass&word:"));
    lbConfPwd->setText(Tr("&Confirm password:"));
    rbDefLog->setText(Tr("Use default log file"));
    rbTaskLog->setText(Tr("Use following log file for current task"));
    edLogname->setToolTip(Tr("Name of log file"));
    btLogPh->setToolTip(Tr("Insert placeholder"));
    btLogReset->setToolTip(Tr("Set to name of task"));
    cbDelLog->setText(Tr("Delete previous log entries"));
    laDirLabel->setText(Tr("Directory:"));
    lbLogSettings->setText(Tr("Settings for backup log:"));
    rgMode->setTitle(Tr("Mode:"));
    // Indexed by the level constants from llOff to llVerbose, so the texts must stay in the order
    // of the levels.
    const QString levels[] = {Tr("Off"), Tr("Short"), Tr("Long"), Tr("Verbose")};
    for (int i = llOff; i <= llVerbose; ++i)
        rbLogLevel[i]->setText(levels[i]);
    gbLogOptions->setTitle(Tr("Options:"));
    // One box serves two meanings, chosen by the level; ShowLogLevel sets the same pair of texts
    // and has to be changed along with this.
    cbWarning->setText(LogLevel() == llShort ? Tr("Show warnings and detailed error messages")
                                             : Tr("Show skipped files in log"));
    cbPrint->setText(Tr("Print automatically after backup"));
    cbErrSummary->setText(Tr("Error summary"));
    bbLogReset->setText(Tr("Preferences"));
    bbLogReset->setToolTip(Tr("Set values to global preferences"));
    gbCase->setTitle(Tr("Change filenames on backup"));
    rbChgNot->setText(Tr("No"));
    rbChgLower->setText(Tr("To lower case"));
    rbChgUpper->setText(Tr("To UPPER CASE"));
    gbReplMode->setTitle(Tr("Illegal characters in filenames"));
    rbNoRepl->setText(Tr("Do not replace"));
    rbRepl->setText(Tr("Replace with"));
    cbIgnoreJunctions->setText(Tr("Ignore junctions"));
    cbJunctions->setText(Tr("Include files from junctions"));
    cbFollowJunction->setText(Tr("Use junction paths"));
    laBuffer->setText(Task.BuFtp ? Tr("Size of FTP buffer:") : Tr("Size of buffer:"));
    cbUseCache->setText(Tr("Use write cache"));
    cbNoAttributes->setText(Tr("Do not copy file attributes"));
    btnRestBuf->setText(Tr("Reset to default value"));
    lbTimeout->setText(Tr("Detect timeout while copying files after:"));
    reTimeout->setSuffix(QStringLiteral(" s"));
    lbTimeoutHint->setText(Tr("Set to 0 for no timeout detection."));
    lbTimeoutMax->setText(Tr("Number of timeouts to be allowed:"));
    rgPriority->setTitle(Tr("Process priority for file copying:"));
    // Same order as Priorities, which starts with normal and then goes from lowest to highest:
    // entry 2, "Low", belongs to tpLower.
    const QString prios[] = {Tr("Normal"), Tr("Very low"), Tr("Low"), Tr("High"), Tr("Very high")};
    for (int i = 0; i < 5; ++i)
        rbPriority[i]->setText(prios[i]);
    cbReduceLoad->setText(Tr("Reduce CPU usage"));
    lbSpeed->setText(Tr("Limit maximum transfer speed during backup to:"));
    lbSpeedHint->setText(Tr("Set to 0 to use the maximum available speed."));
    cbTimestamp->setText(Tr("Create timestamp file in destination directory at all backup modes"));
    cbSkipDir->setText(Tr("Skip directories on unavailable drives"));
    cbScanDirs->setText(Tr("Scan directories before backup"));
    cbNoDisplay->setText(Tr("Allow the display to be switched off during backup"));
    cbErrorList->setText(Tr("Show list of errors during backup"));
    cbNoVolume->setText(Tr("Do not use volume names for source directories"));
}

// Handlers for user input use clicked, activated or textEdited where possible, as these stay
// silent when code sets a value. The textChanged and valueChanged signals also fire for code, so
// their handlers rely on the FFilling test in OptionsChange.
void TOptionsPage::Connect()
{
    connect(cbSync, &QComboBox::activated, this, [this](int Index) { cbSyncCloseUp(Index); });
    for (QRadioButton *rb : {rbSyncBefore, rbSyncAfter}) {
        connect(rb, &QRadioButton::clicked, this, [this] {
            // Handles both buttons: whichever was clicked, the state of "before" alone decides the
            // value.
            Task.SyncBefore = rbSyncBefore->isChecked();
            Changed();
        });
    }
    connect(cbSyncRecycle, &QCheckBox::clicked, this, [this](bool On) {
        Task.cbSyncRecycle = On;
        Changed();
    });
    connect(KeepBakCB, &QCheckBox::clicked, this, [this](bool On) {
        Task.KeepBakCB = On;
        Changed();
    });
    connect(KeepSyncCB, &QCheckBox::clicked, this, [this](bool On) {
        Task.KeepSyncCB = On;
        Changed();
    });
    connect(BakNameBtn, &QAbstractButton::clicked, this, [this] {
        // The dialog gets the task's own structure by reference, not a copy; its result decides
        // whether the task is reported as changed.
        if (Seams.EditBakSec(Task.BakSec))
            Changed();
    });
    connect(SyncNameBtn, &QAbstractButton::clicked, this, [this] {
        if (Seams.EditSyncSec(Task.SyncSec))
            Changed();
    });
    connect(cbMail, &QCheckBox::clicked, this, [this] { cbMailClick(); });
    connect(MailBtn, &QAbstractButton::clicked, this, [this] { MailBtnClick(); });
    connect(cbPreC, &QCheckBox::clicked, this, [this] { ProgramClick(false); });
    connect(cbPostC, &QCheckBox::clicked, this, [this] { ProgramClick(true); });
    connect(ExtBtn, &QAbstractButton::clicked, this, [this] { ExtBtnClick(); });

    connect(rbDefLog, &QRadioButton::clicked, this, [this] {
        DefLogClick();
        OptionsChange();
    });
    connect(rbTaskLog, &QRadioButton::clicked, this, [this] {
        TaskLogClick();
        OptionsChange();
    });
    // An empty answer inserts nothing. Otherwise the placeholder goes in at the cursor and
    // replaces selected text, so a name can be put together from several parts.
    connect(btLogPh, &QAbstractButton::clicked, this, [this] {
        const TPhType type = Task.BuFtp ? ptOtherLog : ptBuLog;
        const QString ph = Seams.SelectPlaceholder ? Seams.SelectPlaceholder(GetScreenBottomRight(btLogPh), type)
                                                   : QString();
        if (!ph.isEmpty())
            edLogname->insert(ph);
        edLogname->setFocus();
        OptionsChange();
    });
    connect(btLogReset, &QAbstractButton::clicked, this, [this] {
        // setChecked sends no clicked signal, so TaskLogClick is called by hand to enable the
        // fields. It fills in a name just for an empty field; the following setText replaces a
        // name already there too.
        rbTaskLog->setChecked(true);
        TaskLogClick();
        edLogname->setText(DefaultTaskLogName());
        ShowLogDir();
        if (edLogname->isEnabled())
            edLogname->setFocus();
        OptionsChange();
    });
    connect(edLogname, &QLineEdit::textChanged, this, [this] {
        ShowLogDir();
        OptionsChange();
    });
    for (QRadioButton *rb : rbLogLevel)
        connect(rb, &QRadioButton::clicked, this, [this] {
            // The levels show different boxes and give cbWarning another text. Its tick is dropped
            // so that consent to one text is not taken over for the other.
            ShowLogLevel(LogLevel());
            cbWarning->setChecked(false);
            OptionsChange();
        });
    for (QCheckBox *box : {cbDelLog, cbWarning, cbPrint, cbErrSummary})
        connect(box, &QCheckBox::clicked, this, [this] { OptionsChange(); });
    connect(bbLogReset, &QAbstractButton::clicked, this, [this] {
        // Loads the global log mode into the controls; the task keeps its own mode until btnApply
        // is clicked.
        ShowLogOptions(ProgSettings.LogSettings.LogMode);
        OptionsChange();
    });
    connect(lbOptions, &QListWidget::currentRowChanged, this, [this](int Row) {
        // ShowOptionPage selects the row itself while FFilling is set; without this test it would
        // be entered again from its own call. Row is -1 when nothing is selected.
        if (!FFilling && Row >= 0)
            ShowOptionPage(Row);
    });
    connect(btnApply, &QAbstractButton::clicked, this, [this] { ApplyChanges(); });
    connect(meDesc, &QPlainTextEdit::textChanged, this, [this] { OptionsChange(); });
    for (QLineEdit *ed : {edTaskPwd, edConfPwd, edReplChar})
        connect(ed, &QLineEdit::textEdited, this, [this] { OptionsChange(); });
    for (QSpinBox *ed : {reBuffer, reTimeoutMax, reSpeed})
        connect(ed, &QSpinBox::valueChanged, this, [this] { OptionsChange(); });
    connect(reTimeout, &QSpinBox::valueChanged, this, [this](int Value) {
        // With detection switched off by 0 the number of allowed time-outs has no use.
        reTimeoutMax->setEnabled(Value != 0);
        OptionsChange();
    });
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
             cbUseCache, cbNoAttributes, rbChgNot, rbChgLower, rbChgUpper, cbFollowJunction, cbReduceLoad,
             cbTimestamp, cbSkipDir, cbScanDirs, cbNoDisplay, cbErrorList, cbNoVolume, rbPriority[0], rbPriority[1],
             rbPriority[2], rbPriority[3], rbPriority[4]})
        connect(b, &QAbstractButton::clicked, this, [this] { OptionsChange(); });
    for (QRadioButton *rb : {rbNoRepl, rbRepl}) {
        connect(rb, &QRadioButton::clicked, this, [this] {
            edReplChar->setEnabled(rbRepl->isChecked());
            OptionsChange();
        });
    }
    connect(cbIgnoreJunctions, &QCheckBox::clicked, this, [this](bool On) {
        // Ignoring junctions rules out both other boxes, so they are cleared. After it is switched
        // off, cbJunctions can be used again but starts unticked, and cbFollowJunction waits until
        // cbJunctions is ticked.
        cbJunctions->setEnabled(!On);
        cbJunctions->setChecked(false);
        cbFollowJunction->setChecked(false);
        cbFollowJunction->setEnabled(false);
        OptionsChange();
    });
    connect(cbJunctions, &QCheckBox::clicked, this, [this] {
        ShowJunctionStates();
        OptionsChange();
    });
    connect(btnRestBuf, &QAbstractButton::clicked, this, [this] {
        // The maximum is set before the value because a spin box cuts a value down to its current
        // range. The preferences hold bytes, the field KiB: 1048576 / 1024 shows 1024.
        reBuffer->setMaximum(BufferLimit());
        reBuffer->setValue((Task.BuFtp ? ProgSettings.CopySettings.FTPBufferSize : ProgSettings.CopySettings.BufferSize)
                           / 1024);
        OptionsChange();
    });
}

// Reports a change already written to Task. Quiet while the controls are being filled, so that
// opening a task does not mark it changed.
void TOptionsPage::Changed()
{
    if (FFilling)
        return;
    if (Seams.Changed)
        Seams.Changed();
}

// The owner can answer in place of isVisible. A hidden page asks no question about synchronization
// and ignores the mail box.
bool TOptionsPage::PageShown() const
{
    return Seams.PageShown ? Seams.PageShown() : isVisible();
}

// An edit on a miscellaneous page has not reached the task yet, so it enables btnApply and leaves
// Changed to ApplyChanges.
void TOptionsPage::OptionsChange()
{
    if (!FFilling)
        btnApply->setEnabled(true);
}

// Loads the mode, the mail and program boxes and the current page. The ticks of the security
// backups and the recycle bin are not set here but in ShowStates.
void TOptionsPage::ShowTask()
{
    FFilling = true;
    // A mode outside the four entries is shown as the nearest one; Task itself keeps its value.
    cbSync->setCurrentIndex(std::clamp(Task.SyncMode, 0, 3));
    (Task.SyncBefore ? rbSyncBefore : rbSyncAfter)->setChecked(true);
    cbMail->setChecked(Task.MailMode != mmNone);
    // Released before the next calls, since ShowOptionPage ends by setting FFilling to false in
    // any case.
    FFilling = false;
    ShowProgramBoxes();
    ShowOptionPage(std::max(0, lbOptions->currentRow()));
}

void TOptionsPage::ShowStates(const TTaskOptionStates &States)
{
    // Kept because ShowOptionPage needs the visibility of cbNoAttributes later, when the buffer
    // page is opened.
    FStates = States;
    // Saving and restoring the old value lets this run inside another filling without ending its
    // protection early.
    const bool filling = FFilling;
    FFilling = true;
    gbSync->setEnabled(States.gbSync.Enabled);
    gbSecure->setEnabled(States.gbSecure.Enabled);
    cbSync->setCurrentIndex(std::clamp(Task.SyncMode, 0, 3));
    for (QRadioButton *rb : {rbSyncBefore, rbSyncAfter})
        ShowOptionState(rb, States.SyncTiming);
    ShowOptionState(KeepBakCB, States.KeepBakCB);
    ShowOptionState(KeepSyncCB, States.KeepSyncCB);
    ShowOptionState(cbSyncRecycle, States.cbSyncRecycle);
    ShowOptionState(BakNameBtn, States.BakNameBtn);
    ShowOptionState(SyncNameBtn, States.SyncNameBtn);
    // The ticks are read from Task again, so options that were cleared there are also shown as
    // cleared.
    KeepBakCB->setChecked(Task.KeepBakCB);
    KeepSyncCB->setChecked(Task.KeepSyncCB);
    cbSyncRecycle->setChecked(Task.cbSyncRecycle);
    FFilling = filling;
}

// ---- Synchronisation ------------------------------------------------------------------------

void TOptionsPage::cbSyncCloseUp(int Index)
{
    // Deleting the sources and synchronizing exclude each other. Yes gives up the deletion
    // together with its DelSourceDelDir setting; no turns the choice into SyncModeOff and leaves
    // the deletion in place.
    if (Task.cbSourceDelete && Index != SyncModeOff) {
        if (AskConfirmation(Tr("Deleting of files at source and synchronization are incompatible!") + CrLf()
                            + Tr("Deleting of files at source will be disabled by the program - continue?"))) {
            Task.cbSourceDelete = false;
            Task.DelSourceDelDir = 0;
        } else {
            Index = SyncModeOff;
        }
    }
    // Choosing the current mode again must not go through SetSyncMode, which would reset the
    // folder counters.
    if (Index != Task.SyncMode)
        SetSyncMode(Index);
    if (Seams.CaptionChanged)
        Seams.CaptionChanged();
    Changed();
}

void TOptionsPage::SetSyncMode(int Value)
{
    // Off takes the two options with it that have a meaning only with synchronization. Switching
    // on from Off needs a confirmation; going from "All files" to one of the selected modes does
    // not, as the user already agreed to deletions.
    if (Value == SyncModeOff) {
        Task.SyncMode = SyncModeOff;
        Task.KeepSyncCB = false;
        Task.cbSyncRecycle = false;
    } else if (Task.SyncMode != SyncModeOff || ConfirmEnableSync()) {
        // The per-folder counters start again with the new mode.
        for (auto &dir : Task.DirList)
            dir->SyncCount = 0;
        Task.SyncMode = Value;
    }
    const bool filling = FFilling;
    FFilling = true;
    // Shown from Task and not from Value: after a refused confirmation the box goes back to the
    // mode still in force.
    cbSync->setCurrentIndex(Task.SyncMode);
    FFilling = filling;
}

bool TOptionsPage::ConfirmEnableSync()
{
    // Without a visible page there is nothing to ask over, so the change counts as confirmed.
    if (!PageShown())
        return true;
    return AskConfirmationAt(
        GetScreenBottomLeft(cbSync),
        Tr("Enabling synchronization will delete files at your backup directory.") + CrLf()
            + Tr("To retain a copy of these files you can check either the option") + CrLf()
            + Tr("\"Security backup on synchronization\" to rename these files") + CrLf()
            + Tr("to \"<name>.sync.<ext>\" instead of deleting them or,") + CrLf()
            + Tr("if the destination is on a local drive, the option \"Use Recycle Bin\".") + CrLf()
            + Tr("=> Enable synchronization?"),
        mbYes);
}

// ---- Mail ------------------------------------------------------------------------------------

void TOptionsPage::cbMailClick()
{
    if (!PageShown())
        return;
    // Switches the mail off and keeps the mail data, so a later activation starts from the same
    // entries. This way is also taken when the box is ticked while the task already has a mail
    // mode.
    if (!cbMail->isChecked() || Task.MailMode != mmNone) {
        Task.MailMode = mmNone;
        cbMail->setChecked(false);
        Changed();
        return;
    }
    // Cancel leaves the task as it was, unsaved changes included.
    const TEditStatus before = Task.EditStatus;
    // The dialog works on copies, with mmAlways as its first suggestion, so a cancelled dialog
    // leaves the task's data alone.
    TMailMode mode = mmAlways;
    TMailData data = Task.MailData;
    // Leaving the dialog with OK but with no mail chosen is handled like Cancel: the tick goes
    // away again.
    if (Seams.EditMail(data, mode) && mode != mmNone) {
        Task.MailData = data;
        Task.MailMode = mode;
        cbMail->setChecked(true);
        Changed();
    } else {
        cbMail->setChecked(false);
        Task.SetEditStatus(before);
    }
}

void TOptionsPage::MailBtnClick()
{
    // With mail off, the button acts as if the box had been ticked. The handler is called directly
    // because setChecked sends no clicked signal.
    if (!cbMail->isChecked()) {
        cbMail->setChecked(true);
        cbMailClick();
        return;
    }
    TMailMode mode = Task.MailMode;
    TMailData data = Task.MailData;
    if (!Seams.EditMail(data, mode))
        return;
    Task.MailData = data;
    Task.MailMode = mode;
    // The dialog can also choose no mail at all; the tick then follows the mode.
    cbMail->setChecked(mode != mmNone);
    Changed();
}

// ---- External programs -----------------------------------------------------------------------

void TOptionsPage::ShowProgramBoxes()
{
    // Reads both boxes from Task. Wait holds several flags, and ExtProgEnabled alone decides the
    // tick. The command appears as tooltip while the program is switched on.
    const bool filling = FFilling;
    FFilling = true;
    const std::pair<QCheckBox *, const TExternalProg *> boxes[] = {{cbPreC, &Task.BuPreCmd},
                                                                    {cbPostC, &Task.BuPostCmd}};
    for (const auto &[box, prog] : boxes) {
        const bool on = (prog->Wait & ExtProgEnabled) != 0;
        box->setChecked(on);
        box->setToolTip(on ? prog->Command : QString());
    }
    FFilling = filling;
}

void TOptionsPage::ProgramClick(bool Post)
{
    QCheckBox *box = Post ? cbPostC : cbPreC;
    // A reference into Task: after the dialog's results are assigned below, prog refers to the new
    // values.
    TExternalProg &prog = Post ? Task.BuPostCmd : Task.BuPreCmd;
    if (box->isChecked()) {
        prog.Wait |= ExtProgEnabled;
        // Asks for a command just when none is set and the window is active. In other cases the
        // switch is set without a dialog, even if the command is empty.
        if (prog.Command.isEmpty() && window()->isActiveWindow()) {
            // Copied after the switch was set, so the dialog sees the program as enabled. It edits
            // both programs and the encoding together, whichever box was clicked.
            TExternalProg pre = Task.BuPreCmd;
            TExternalProg post = Task.BuPostCmd;
            int enc = Task.CmdEnc;
            if (Seams.EditPrograms(pre, post, enc)) {
                Task.BuPreCmd = pre;
                Task.BuPostCmd = post;
                Task.CmdEnc = enc;
            } else {
                // Cancelled, so the bit set above is taken back and the box loses its tick in
                // ShowProgramBoxes.
                prog.Wait &= ~ExtProgEnabled;
            }
        }
    } else {
        // Only the switch: the time-out, the console and the
        // administrator question stay as the dialog set them.
        prog.Wait &= ~ExtProgEnabled;
    }
    ShowProgramBoxes();
    Changed();
}

void TOptionsPage::ExtBtnClick()
{
    TExternalProg pre = Task.BuPreCmd;
    TExternalProg post = Task.BuPostCmd;
    int enc = Task.CmdEnc;
    // The results are taken over as a set of three or not at all.
    if (!Seams.EditPrograms(pre, post, enc))
        return;
    Task.BuPreCmd = pre;
    Task.BuPostCmd = post;
    Task.CmdEnc = enc;
    ShowProgramBoxes();
    Changed();
}

// ---- Miscellaneous ---------------------------------------------------------------------------

int TOptionsPage::BufferLimit() const
{
    // In KiB, like the field: 16384 for FTP, 524288 otherwise.
    return Task.BuFtp ? MaxFtpBufferKiB : MaxBufferKiB;
}

// Following junction paths needs included junctions, a method that sorts by drive (as files or as
// zip) and a destination other than FTP. If one of these is missing the box is disabled and also
// unticked, so that no hidden choice is applied later.
void TOptionsPage::ShowJunctionStates()
{
    const bool follow = cbJunctions->isChecked() && !cbIgnoreJunctions->isChecked()
        && (Task.DestMode == DestModeByDrive || Task.DestMode == DestModeZipByDriveAndSubdir) && !Task.BuFtp;
    cbFollowJunction->setEnabled(follow);
    if (!follow)
        cbFollowJunction->setChecked(false);
}

// Loads the page from Task, so edits not applied before the user left it are gone when it is
// opened again. FFilling is false at the end whatever it was before; a caller that is itself
// filling must not rely on it afterwards.
void TOptionsPage::ShowOptionPage(int Index)
{
    // Keeps the list row and the stack index valid for an index from outside the range.
    Index = std::clamp(Index, 0, OptionPageCount - 1);
    FFilling = true;
    lbOptions->setCurrentRow(Index);
    pcOptions->setCurrentIndex(Index);
    switch (Index) {
    case opDesc:
        // The note is stored as comma text with one element per line of the description;
        // ApplyChanges joins the lines the same way.
        meDesc->setPlainText(SplitCommaText(Task.TaskNote).join(QLatin1Char('\n')));
        break;
    case opSecurity:
        edTaskPwd->setText(QString::fromLatin1(Task.TaskPwd));
        edConfPwd->setText(QString::fromLatin1(Task.TaskPwd));
        break;
    case opLogFile:
        if (!Task.TaskLogName.isEmpty()) {
            rbTaskLog->setChecked(true);
            // The name is set before TaskLogClick, which would otherwise see an empty field and
            // put in the default name.
            edLogname->setText(Task.TaskLogName);
            TaskLogClick();
            cbDelLog->setChecked(Task.TaskProtMode & LogDeletePrevious);
        } else {
            rbDefLog->setChecked(true);
            DefLogClick();
        }
        // Comes after the radio buttons are set, because the directory line depends on which of
        // them is checked.
        ShowLogDir();
        break;
    case opLog:
        ShowLogOptions(Task.TaskProtMode);
        break;
    case opFilenames: {
        // FTP tasks keep their case mode in a field of their own; ApplyChanges has to write to the
        // same place.
        const TTextChange mode = Task.BuFtp ? Task.FtpPar.CaseMode : Task.FnMode;
        (mode == tcLower ? rbChgLower : mode == tcUpper ? rbChgUpper : rbChgNot)->setChecked(true);
        (Task.ReplMode != cpNot ? rbRepl : rbNoRepl)->setChecked(true);
        edReplChar->setText(Task.ReplChar);
        edReplChar->setEnabled(Task.ReplMode != cpNot);
        gbReplMode->setVisible(!Task.BuFtp);
        break;
    }
    case opJunction:
        cbIgnoreJunctions->setChecked(Task.IgnoreJunctions);
        // All three boxes are filled before ShowJunctionStates, which reads the first two and may
        // untick the third.
        cbJunctions->setEnabled(!Task.IgnoreJunctions);
        cbJunctions->setChecked(Task.UseJunctions);
        cbFollowJunction->setChecked(Task.FollowJunctions);
        ShowJunctionStates();
        break;
    case opBuffer:
        laBuffer->setText(Task.BuFtp ? Tr("Size of FTP buffer:") : Tr("Size of buffer:"));
        // Range before value, and the value is limited too: a task with 33554432 bytes has 32768
        // KiB and shows 16384 once its destination is FTP. The task keeps its size until the page
        // is applied.
        reBuffer->setMaximum(BufferLimit());
        reBuffer->setValue(std::min(Task.TaskBufferSize / 1024, BufferLimit()));
        cbUseCache->setVisible(!Task.BuFtp);
        // The task stores the opposite of what the box says; so does cbReduceLoad with FullSpeed
        // below.
        cbUseCache->setChecked(!Task.NoWriteCache);
        cbNoAttributes->setChecked(Task.cbNoAttributes);
        cbNoAttributes->setVisible(FStates.cbNoAttributes.Visible);
        break;
    case opTimeout:
        reTimeout->setValue(Task.CopyTimeout);
        reTimeoutMax->setValue(Task.TimeOutMax);
        // Set here as well, because valueChanged stays silent when the time-out equals the one
        // already in the field.
        reTimeoutMax->setEnabled(Task.CopyTimeout != 0);
        break;
    case opPriority: {
        // Searches the button for the stored priority: tpLower is found at index 2. A value that
        // is not in the table selects normal.
        const auto it = std::find(Priorities.begin(), Priorities.end(), Task.TaskPriority);
        rbPriority[it == Priorities.end() ? 0 : int(it - Priorities.begin())]->setChecked(true);
        cbReduceLoad->setChecked(!Task.FullSpeed);
        break;
    }
    case opSpeed:
        reSpeed->setValue(Task.MaxRate);
        break;
    case opTimestamp:
        cbTimestamp->setChecked(Task.WriteTsFile);
        break;
    case opSkip:
        cbSkipDir->setChecked(Task.SkipDir);
        break;
    case opScanDirs:
        cbScanDirs->setChecked(Task.ScanDirs);
        break;
    case opDisplay:
        cbNoDisplay->setChecked(Task.DisplayOff);
        cbErrorList->setChecked(Task.ShowErrors);
        break;
    case opMedia:
        cbNoVolume->setChecked(Task.NoVolCheck);
        break;
    default:
        break;
    }
    // Called after the filling, so that the page title, the buffer label and the text of cbWarning
    // fit the values now shown.
    retranslate();
    btnApply->setEnabled(false);
    FFilling = false;
}

// Checks in this order: both fields equal, text that fits 8 bits, then the current password if one
// is set and is to be changed. Each refusal leaves the task unchanged and btnApply enabled for
// another try.
void TOptionsPage::ApplyPassword()
{
    const QString entry = edTaskPwd->text();
    if (entry != edConfPwd->text()) {
        ShowErrorMessageAt(GetScreenBottomRight(btnApply), Tr("Passwords do not match!"));
        edTaskPwd->setFocus();
        return;
    }
    // Stored as 8-bit text like every task password: a character it cannot
    // hold is refused, never stored as another.
    if (!CheckAnsiPassword(edTaskPwd))
        return;
    const QByteArray pwd = StringToAnsi(entry);
    // The first password needs no confirmation, and neither does applying the same one again.
    // Emptying the field counts as a change and asks for the old password.
    if (!Task.TaskPwd.isEmpty() && pwd != Task.TaskPwd) {
        QByteArray current;
        // A cancelled question and a wrong password end the same way. The comparison runs on the
        // stored bytes.
        if (!QueryPasswordAnsi(GetScreenBottomRight(btnApply), Tr("Password protection of task file"),
                               Tr("Type the current password to confirm the change!"), current)
            || current != Task.TaskPwd) {
            ShowErrorMessageAt(GetScreenBottomRight(btnApply), Tr("Unauthorized attempt to change the password!"));
            return;
        }
    }
    Task.TaskPwd = pwd;
    btnApply->setEnabled(false);
    Changed();
}

void TOptionsPage::ApplyChanges()
{
    // Only this page is written; the controls of other pages may still show values from an earlier
    // visit.
    const int page = pcOptions->currentIndex();
    // Has its own route, since a refusal must not reach the common end that disables btnApply and
    // reports a change.
    if (page == opSecurity) {
        ApplyPassword();
        return;
    }
    // The log name is checked before anything is stored; on refusal the page stays open for
    // correction.
    if (page == opLogFile && !ApplyLogFile())
        return;
    switch (page) {
    case opLog:
        // Clears just the bits this page shows and sets them anew. LogDeletePrevious belongs to
        // the log file page and must survive.
        Task.TaskProtMode = (Task.TaskProtMode & ~(LogLevelMask | LogWarnings | LogPrintAfterRun | LogErrorSummary))
            | LogModeOfControls(LogLevel(), cbWarning->isChecked(), cbPrint->isChecked(), cbErrSummary->isChecked());
        break;
    case opDesc:
        Task.TaskNote = JoinCommaText(meDesc->toPlainText().split(QLatin1Char('\n')));
        if (Seams.CaptionChanged)
            Seams.CaptionChanged();
        break;
    case opFilenames: {
        const TTextChange mode = rbChgLower->isChecked() ? tcLower : rbChgUpper->isChecked() ? tcUpper : tcNone;
        (Task.BuFtp ? Task.FtpPar.CaseMode : Task.FnMode) = mode;
        Task.ReplMode = rbNoRepl->isChecked() ? cpNot : cpSimple;
        // With "Replace with" and an empty field the mode is switched but the former character is
        // kept.
        if (rbRepl->isChecked() && !edReplChar->text().isEmpty())
            Task.ReplChar = edReplChar->text().at(0);
        break;
    }
    case opJunction:
        Task.IgnoreJunctions = cbIgnoreJunctions->isChecked();
        // Relies on IgnoreJunctions from the line above, so the order matters: with ignoring on,
        // junctions can't be stored as used.
        Task.UseJunctions = !Task.IgnoreJunctions && cbJunctions->isChecked();
        // A disabled box counts as off even if it still had a tick.
        Task.FollowJunctions = cbFollowJunction->isEnabled() && cbFollowJunction->isChecked();
        if (Seams.DirsChanged)
            Seams.DirsChanged();
        break;
    case opBuffer:
        // Back from KiB to bytes, the reverse of the division in ShowOptionPage.
        Task.TaskBufferSize = reBuffer->value() * 1024;
        Task.NoWriteCache = !cbUseCache->isChecked();
        Task.cbNoAttributes = cbNoAttributes->isChecked();
        break;
    case opTimeout:
        Task.CopyTimeout = reTimeout->value();
        Task.TimeOutMax = reTimeoutMax->value();
        break;
    case opPriority: {
        int index = 0;
        // Stops at index 4 at the latest, so the table is never read past its end. The check in
        // the next assignment covers that last button and gives normal if none is selected.
        while (index < 4 && !rbPriority[index]->isChecked())
            ++index;
        Task.TaskPriority = rbPriority[index]->isChecked() ? Priorities[size_t(index)] : tpNormal;
        Task.FullSpeed = !cbReduceLoad->isChecked();
        break;
    }
    case opSpeed:
        Task.MaxRate = reSpeed->value();
        break;
    case opTimestamp:
        Task.WriteTsFile = cbTimestamp->isChecked();
        break;
    case opSkip:
        Task.SkipDir = cbSkipDir->isChecked();
        break;
    case opScanDirs:
        Task.ScanDirs = cbScanDirs->isChecked();
        break;
    case opDisplay:
        Task.DisplayOff = cbNoDisplay->isChecked();
        // Switching the list on also writes the error summary into the log.
        if (cbErrorList->isChecked() && !Task.ShowErrors)
            Task.TaskProtMode |= LogErrorSummary;
        // Assigned after the test above, which compares the box with the old value to notice the
        // moment of switching on.
        Task.ShowErrors = cbErrorList->isChecked();
        break;
    case opMedia:
        Task.NoVolCheck = cbNoVolume->isChecked();
        if (Seams.DirsChanged)
            Seams.DirsChanged();
        break;
    default:
        break;
    }
    // Reached after the page was stored: nothing is left to apply, and the window learns of the
    // change now.
    btnApply->setEnabled(false);
    Changed();
}

// ---- Log pages -------------------------------------------------------------------------------

QString TOptionsPage::DefaultTaskLogName()
{
    // Holds the placeholder, not a finished name; ApplyLogFile expands it just for its check.
    return QStringLiteral("%taskname%.log");
}

// The index of the checked button is the level. Without a checked button, as before the log page
// was first filled, it is llOff.
int TOptionsPage::LogLevel() const
{
    for (int i = llOff; i <= llVerbose; ++i)
        if (rbLogLevel[i]->isChecked())
            return i;
    return llOff;
}

void TOptionsPage::ShowLogLevel(int Level)
{
    // Off hides the whole group. Short offers the warnings, Long the skipped files and the error
    // summary, Verbose the summary alone.
    gbLogOptions->setVisible(Level > llOff);
    cbWarning->setText(Level == llShort ? Tr("Show warnings and detailed error messages")
                                        : Tr("Show skipped files in log"));
    cbWarning->setVisible(Level != llVerbose);
    // Unticked as well as hidden, because ApplyChanges reads the tick and would store an option
    // the user can't see. The same goes for the summary below Long.
    if (Level == llVerbose)
        cbWarning->setChecked(false);
    cbErrSummary->setVisible(Level >= llLong);
    if (Level < llLong)
        cbErrSummary->setChecked(false);
}

// Serves the task's mode and the global preferences alike. The flags are shown first and
// ShowLogLevel runs after them, so that it can drop those that don't fit the level.
void TOptionsPage::ShowLogOptions(int Mode)
{
    const bool filling = FFilling;
    FFilling = true;
    const int level = GetLogLevel(Mode);
    rbLogLevel[level]->setChecked(true);
    cbPrint->setChecked(Mode & LogPrintAfterRun);
    cbWarning->setChecked(Mode & LogWarnings);
    cbErrSummary->setChecked(Mode & LogErrorSummary);
    ShowLogLevel(level);
    FFilling = filling;
}

void TOptionsPage::DefLogClick()
{
    // Clearing the field matters for ApplyLogFile, where an empty name means the default log.
    // Deleting previous entries is offered for a log of the task's own, so its tick goes too.
    edLogname->clear();
    edLogname->setEnabled(false);
    btLogPh->setEnabled(false);
    cbDelLog->setChecked(false);
    cbDelLog->setEnabled(false);
    ShowLogDir();
}

// Makes the name fields usable. A name that is already there stays; the default goes into an empty
// field.
void TOptionsPage::TaskLogClick()
{
    edLogname->setEnabled(true);
    btLogPh->setEnabled(true);
    cbDelLog->setEnabled(true);
    if (edLogname->text().isEmpty())
        edLogname->setText(DefaultTaskLogName());
    ShowLogDir();
}

void TOptionsPage::ShowLogDir()
{
    // The default log counts as an empty name, for which the directory is shown.
    const QString name = rbTaskLog->isChecked() ? edLogname->text() : QString();
    const QString dest = Task.BuFtp ? QString() : GetVolumePath(Task.BuZiel, false);
    // The log directory matters for a relative name only. Placeholders are expanded before the
    // test, since one of them can turn the name into an absolute path.
    const bool show = name.isEmpty() || !IsAbsolutePath(ExpandLogPlaceholders(name, dest));
    laDirLabel->setVisible(show);
    laLogDir->setVisible(show);
    if (!show)
        return;
    const QString dir = GetLogDir();
    // The path is shortened to the page width less 20 pixels, but not below 100, as the stack can
    // still be narrow before it is laid out. The tooltip has the full path.
    const QString shown = MinimizeName(dir, laLogDir->fontMetrics(), std::max(100, pcOptions->width() - 20));
    laLogDir->setText(shown);
    laLogDir->setToolTip(dir);
}

// Returns false just for a name with a known problem. A name of blanks is treated as the default
// log, and the flag for deleting old entries is then removed with it.
bool TOptionsPage::ApplyLogFile()
{
    if (rbDefLog->isChecked() || edLogname->text().trimmed().isEmpty()) {
        Task.TaskLogName.clear();
        Task.TaskProtMode &= ~LogDeletePrevious;
        return true;
    }
    const QString name = StoredLogName(edLogname->text(), GetLogDir());
    // A name that can be checked now is refused here rather than by the run.
    // (A name of a task not yet saved, or in a destination not there, waits for the run.)
    const QString file = ExpandLogFileName(name, Task.ActTaskName, Task.BuFtp ? QString() : Task.BuZiel, true);
    // A percent sign left after the expansion means a placeholder that could not be resolved yet,
    // so there is no real file to check.
    const QString problem = file.isEmpty() || file.contains(QLatin1Char('%')) ? QString() : LogFileProblem(file);
    if (!problem.isEmpty()) {
        ShowErrorMessageAt(GetScreenBottomRight(btnApply), problem);
        edLogname->setFocus();
        return false;
    }
    // Stored after the check, so a refused name leaves the old one in the task. What is stored is
    // the unexpanded name, not the one built for the check.
    Task.TaskLogName = name;
    if (cbDelLog->isChecked())
        Task.TaskProtMode |= LogDeletePrevious;
    else
        Task.TaskProtMode &= ~LogDeletePrevious;
    return true;
}
