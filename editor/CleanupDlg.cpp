/*
 * Lets the user choose what to delete from a backup folder or FTP directory (files, root
 * directories or security copies) and starts the run. Task is the shared state: ToControls shows
 * it, FromControls reads most choices back, and handlers such as those for age and FTP server
 * write into it directly. Init loads the last settings once and the destructor saves them. The
 * entry points at the end use one shared dialog, prepare Task, show the form and return a name.
 * SaveOptions puts the user's own settings aside for a loaded task, and Closing brings them back.
 */
#include "editor/CleanupDlg.h"

#include "controls/ComboHistory.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/ScreenFit.h"
#include "controls/SelectFromListDialog.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/StoredDates.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NumberUtils.h"
#include "core/text/Translate.h"
#include "maintenance/CleanupRun.h"
#include "maintenance/TaskFileKeys.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Names of the two stored histories. Init loads and SaveToIni writes with the same pair, so a
// changed name loses the lists users already have.
const QString SourceHistory = QStringLiteral("CSource");
const QString SyncHistory = QStringLiteral("CSyncDir");
constexpr int HistoryCount = 50;
// Upper limit for both counts: the age count read from the settings file and the age of security
// copies in reSecCount.
constexpr int MaxCount = 999;
constexpr int DaysAhead = 365;
// Where the type editor opens beside its button.
constexpr int TypeEditorShift = 100;
// Page numbers of pcOptions and, below, of pcSync. They must follow the order in which the
// constructor adds the pages, since nothing else ties a number to its page.
enum { pgSync, pgSecOptions };
enum { pgOff, pgOrigin, pgFolder };

const TTaskDialogKind CleanupKind = {lkCleanup,
                                     taCleanup,
                                     QStringLiteral("cuj"),
                                     NDlg_("Save cleanup task"),
                                     NDlg_("Load cleanup task"),
                                     NDlg_("Save cleanup task"),
                                     NDlg_("Cleanup tasks (*.%s)"),
                                     NDlg_("Cleanup task")};


} // namespace

TCleanUpDialog::TCleanUpDialog(QWidget *Parent) : TTaskDialog(Parent, CleanupKind)
{
    InitDialog("CleanUpDialog", QStringLiteral("vx-clean.html"));
    // The addresses of fields inside Task, by position, with one entry left null. Loading and
    // restoring assign to Task as a whole, which changes the values but leaves these addresses
    // valid; Task must not be replaced by another object while the dialog lives.
    F = {&Task.CJobName, &Task.ProtMode, &Task.TaskLogName, &Task.MailMode, &Task.MailData, &Task.AgeMode,
         &Task.TimeCount, &Task.Date,    nullptr,           &Task.DFilter,  &Task.BakSec,   &Task.SyncSec,
         &Task.BuJobName};

    // At a large scale its page scrolls rather than squeeze its controls.
    auto *layout = new QVBoxLayout(ScrollingPage(this));
    auto *columns = new QHBoxLayout;
    auto *leftCol = new QVBoxLayout;
    auto *rightCol = new QVBoxLayout;
    columns->addLayout(leftCol, 3);
    columns->addLayout(rightCol, 2);
    layout->addLayout(columns);

    gbxDir = NewSourceGroup(false);
    leftCol->addWidget(gbxDir);

    gbSubject = new QGroupBox(this);
    auto *subject = new QHBoxLayout(gbSubject);
    rbFiles = NewRadio("rbFiles", gbSubject);
    rbDirs = NewRadio("rbDirs", gbSubject);
    rbBakFiles = NewRadio("rbBakFiles", gbSubject);
    rbFiles->setChecked(true);
    for (QRadioButton *rb : {rbFiles, rbDirs, rbBakFiles})
        subject->addWidget(rb);
    subject->addStretch(1);
    leftCol->addWidget(gbSubject);

    gbTypes = new QGroupBox(this);
    auto *types = new QGridLayout(gbTypes);
    UnPackCB = NewCheck("UnPackCB", gbTypes);
    cbHasCrypt = NewCheck("cbHasCrypt", gbTypes);
    rbAllTypes = NewRadio("rbAllTypes", gbTypes);
    cbIncludeTypes = NewRadio("cbIncludeTypes", gbTypes);
    cbExcludeTypes = NewRadio("cbExcludeTypes", gbTypes);
    rbAllTypes->setChecked(true);
    TypenEdit = new QLineEdit(gbTypes);
    TypenEdit->setObjectName(QStringLiteral("TypenEdit"));
    TypenEdit->setReadOnly(true);
    TypenBtn = NewDialogButton(gbTypes, "TypenBtn", imlGlyphs, glEdit, mrNone);
    types->addWidget(UnPackCB, 0, 0, 1, 2);
    types->addWidget(cbHasCrypt, 0, 2, 1, 2);
    types->addWidget(rbAllTypes, 1, 0);
    types->addWidget(cbIncludeTypes, 1, 1);
    types->addWidget(cbExcludeTypes, 1, 2);
    types->addWidget(TypenEdit, 2, 0, 1, 3);
    types->addWidget(TypenBtn, 2, 3);
    leftCol->addWidget(gbTypes);
    leftCol->addWidget(NewFilterGroup());

    // Synchronisation and the amount to free, or the age of security copies.
    pcOptions = new QStackedWidget(this);
    auto *tsSync = new QGroupBox(pcOptions);
    tsSync->setObjectName(QStringLiteral("tsSync"));
    auto *sync = new QGridLayout(tsSync);
    rbNoSync = NewRadio("rbNoSync", tsSync);
    rbSyncOrigin = NewRadio("rbSyncOrigin", tsSync);
    rbSyncSelect = NewRadio("rbSyncSelect", tsSync);
    rbNoSync->setChecked(true);
    auto *syncModes = new QHBoxLayout;
    for (QRadioButton *rb : {rbNoSync, rbSyncOrigin, rbSyncSelect})
        syncModes->addWidget(rb);
    syncModes->addStretch(1);
    sync->addLayout(syncModes, 0, 0);
    pcSync = new QStackedWidget(tsSync);
    auto *tsOff = new QWidget(pcSync);
    auto *offRow = new QHBoxLayout(tsOff);
    offRow->setContentsMargins(0, 0, 0, 0);
    cbDelVol = NewCheck("cbDelVol", tsOff);
    edVolSize = new QLineEdit(tsOff);
    edVolSize->setObjectName(QStringLiteral("edVolSize"));
    // Room for a size with its unit ("100 MiB") however long the box's
    // text is in the language shown.
    const int sizeWidth = edVolSize->fontMetrics().horizontalAdvance(QStringLiteral("9999.9 MiB"))
                          + 2 * edVolSize->fontMetrics().averageCharWidth();
    edVolSize->setMinimumWidth(sizeWidth);
    // The maximum must not fall below the minimum just set. With a width of 90 the field may grow
    // to 120; with a large font and a width of 150 both limits are 150 and the width is fixed.
    edVolSize->setMaximumWidth(std::max(120, sizeWidth));
    offRow->addWidget(cbDelVol);
    offRow->addWidget(edVolSize);
    offRow->addStretch(1);
    auto *tsOrigin = new QWidget(pcSync);
    auto *originRow = new QHBoxLayout(tsOrigin);
    originRow->setContentsMargins(0, 0, 0, 0);
    laSyncOrigin = new QLabel(tsOrigin);
    laSyncOrigin->setWordWrap(true);
    bbtDriveId = NewDialogButton(tsOrigin, "bbtDriveId", imlGlyphs, glSettings, mrNone);
    originRow->addWidget(laSyncOrigin, 1);
    originRow->addWidget(bbtDriveId);
    auto *tsFolder = new QWidget(pcSync);
    auto *folderRow = new QHBoxLayout(tsFolder);
    folderRow->setContentsMargins(0, 0, 0, 0);
    cbSyncDir = new TComboBox(tsFolder);
    cbSyncDir->setObjectName(QStringLiteral("cbSyncDir"));
    cbSyncDir->SetStyle(csDropDown);
    cbSyncDir->SetDropDownCount(HistoryCount);
    btSyncDir = NewDialogButton(tsFolder, "btSyncDir", imlGlyphs, glFolder, mrNone);
    folderRow->addWidget(cbSyncDir, 1);
    folderRow->addWidget(btSyncDir);
    // Added in the order of pgOff, pgOrigin and pgFolder, which ShowSyncPage relies on.
    pcSync->addWidget(tsOff);
    pcSync->addWidget(tsOrigin);
    pcSync->addWidget(tsFolder);
    sync->addWidget(pcSync, 1, 0);
    auto *tsSecOptions = new QGroupBox(pcOptions);
    tsSecOptions->setObjectName(QStringLiteral("tsSecOptions"));
    auto *secOpt = new QGridLayout(tsSecOptions);
    cxSecOptions = NewCheck("cxSecOptions", tsSecOptions);
    reSecCount = new QSpinBox(tsSecOptions);
    reSecCount->setObjectName(QStringLiteral("reSecCount"));
    reSecCount->setRange(1, MaxCount);
    rbSecWeeks = NewRadio("rbSecWeeks", tsSecOptions);
    rbSecMonths = NewRadio("rbSecMonths", tsSecOptions);
    rbSecYears = NewRadio("rbSecYears", tsSecOptions);
    laSecNote = new QLabel(tsSecOptions);
    laSecNote->setWordWrap(true);
    secOpt->addWidget(cxSecOptions, 0, 0);
    secOpt->addWidget(reSecCount, 0, 1);
    secOpt->addWidget(rbSecWeeks, 0, 2);
    secOpt->addWidget(rbSecMonths, 0, 3);
    secOpt->addWidget(rbSecYears, 0, 4);
    secOpt->addWidget(laSecNote, 1, 0, 1, 5);
    // Added in the order of pgSync and pgSecOptions. Both pages must stay group boxes, because
    // retranslate casts them to QGroupBox without a check to set their titles.
    pcOptions->addWidget(tsSync);
    pcOptions->addWidget(tsSecOptions);
    leftCol->addWidget(pcOptions);
    leftCol->addStretch(1);
    // Each choice its own group.
    for (const auto &buttons : {std::initializer_list<QRadioButton *>{rbFiles, rbDirs, rbBakFiles},
                                {rbAllTypes, cbIncludeTypes, cbExcludeTypes},
                                {rbNoSync, rbSyncOrigin, rbSyncSelect},
                                {rbSecWeeks, rbSecMonths, rbSecYears}}) {
        auto *group = new QButtonGroup(this);
        for (QRadioButton *rb : buttons)
            group->addButton(rb);
    }

    rightCol->addWidget(NewAgeGroup());
    // The shared age group brings these two buttons along, but SetAgeMode has no mode that checks
    // them, so they are not offered here.
    rbNewer->hide();
    rbDate->hide();
    gbBakFiles = new QGroupBox(this);
    FillSecCopiesGroup(gbBakFiles);
    rightCol->addWidget(gbBakFiles);
    gbOptions = new QGroupBox(this);
    auto *opts = new QVBoxLayout(gbOptions);
    cbEmptyDirs = NewCheck("cbEmptyDirs", gbOptions);
    RecycleCB = NewCheck("RecycleCB", gbOptions);
    cbEmptyRoot = NewCheck("cbEmptyRoot", gbOptions);
    for (QCheckBox *c : {cbEmptyDirs, RecycleCB, cbEmptyRoot})
        opts->addWidget(c);
    rightCol->addWidget(gbOptions);
    rightCol->addWidget(NewLogGroup());
    rightCol->addWidget(NewMailGroup());
    rightCol->addStretch(1);
    layout->addLayout(NewBottomRow());

    // The clicked signal comes from the user and not from setChecked, so ToControls and SetFtpMode
    // can set the radio buttons without running these handlers again.
    connect(rbDir, &QRadioButton::clicked, this, [this] {
        if (isVisible() && SetFtpMode(false))
            Changed();
    });
    connect(rbFtp, &QRadioButton::clicked, this, [this] {
        if (!isVisible())
            return;
        // False means the server dialog was cancelled. The task is then in folder mode and no
        // change is reported.
        if (SetFtpMode(true))
            Changed();
        else
            rbDir->setChecked(true);
    });
    connect(btnCleanDir, &QAbstractButton::clicked, this, [this] {
        if (Task.CuFtp) {
            if (EditFtpServer(Task.FtpPar))
                Changed();
        } else {
            SelectFolderFor(cbDir, TrDlg("Select backup directory"));
        }
    });
    connect(pmiUser, &QAction::triggered, this,
            [this] { EditNetAccount(TrDlg("Delete files"), Task.UserAccount, Task.UserPwd); });
    connect(pmiVolName, &QAction::triggered, this, [this] { UseVolumeName(cbDir); });
    for (QRadioButton *rb : {rbFiles, rbDirs, rbBakFiles})
        connect(rb, &QRadioButton::clicked, this, [this] { SubjectClick(); });
    for (QRadioButton *rb : {rbAllTypes, cbIncludeTypes, cbExcludeTypes})
        connect(rb, &QRadioButton::clicked, this, [this] { TypeModeClick(); });
    connect(TypenBtn, &QAbstractButton::clicked, this, [this] {
        if (EditTypes())
            Changed();
    });
    for (QRadioButton *rb : {rbNoSync, rbSyncOrigin, rbSyncSelect})
        connect(rb, &QRadioButton::clicked, this, [this] {
            ShowSyncPage();
            Changed();
        });
    connect(cbSyncDir, &QComboBox::editTextChanged, this, [this] { Changed(); });
    connect(btSyncDir, &QAbstractButton::clicked, this,
            [this] { SelectFolderFor(cbSyncDir, TrDlg("Select backup directory")); });
    connect(bbtDriveId, &QAbstractButton::clicked, this, [this] { EditDriveIdent(Task.DriveIdent); });
    // Connected to textEdited, which setText does not emit, so filling the field from Task is not
    // taken for an edit.
    connect(edVolSize, &QLineEdit::textEdited, this, [this] { Changed(); });
    connect(cxSecOptions, &QCheckBox::clicked, this, [this] { UpdateSubjectControls(); });
    for (QRadioButton *rb : {rbSecWeeks, rbSecMonths, rbSecYears})
        connect(rb, &QRadioButton::clicked, this, [this] { Changed(); });
    connect(reSecCount, &QSpinBox::valueChanged, this, [this] { Changed(); });
    // Unticking only unlocks cbEmptyRoot; it stays ticked until the user clears it. As setChecked
    // does not emit clicked, ToControls has to apply the same coupling itself.
    connect(cbEmptyDirs, &QCheckBox::clicked, this, [this](bool Checked) {
        // Retaining emptied folders retains the root folders too.
        if (Checked)
            cbEmptyRoot->setChecked(true);
        cbEmptyRoot->setEnabled(!Checked);
    });

    dpDate->setMinimumDate(QDate(1980, 1, 1));
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
    ToControls();
    // Comes last, because filling the combo box and the spin box emits signals that lead to
    // Changed; the dialog is to start in the saved state.
    SetEditStatus(TEditStatus::esSaved);
}

// The settings are written while the controls and Task still exist. The shared pointer is cleared
// only if it refers to this object: it would dangle otherwise, and a second instance must not
// clear the pointer to the first.
TCleanUpDialog::~TCleanUpDialog()
{
    SaveToIni();
    if (TheTaskDialog<TCleanUpDialog>() == this)
        TheTaskDialog<TCleanUpDialog>() = nullptr;
}

void TCleanUpDialog::retranslate()
{
    SetCaption();
    RetranslateShared();
    gbxDir->setTitle(TrDlg("Directory to be cleaned up"));
    rbFtp->setText(TrDlg("FTP remote directory"));
    cbDir->setToolTip(TrDlg("Directories"));
    gbSubject->setTitle(TrDlg("Delete"));
    rbFiles->setText(TrDlg("Files"));
    rbDirs->setText(TrDlg("Root directories"));
    rbBakFiles->setText(TrDlg("Only security backups"));
    gbTypes->setTitle(TrDlg("Types selection"));
    UnPackCB->setText(TrDlg("Examine compressed single files"));
    cbHasCrypt->setText(TrDlg("Consider enc files"));
    rbAllTypes->setText(TrDlg("All"));
    cbIncludeTypes->setText(TrDlg("Only these"));
    cbExcludeTypes->setText(TrDlg("All except"));
    TypenBtn->setText(TrDlg("Edit"));
    TypenBtn->setToolTip(TrDlg("Edit types selection"));
    FilterBtn->setToolTip(TrDlg("Edit filename filter"));
    static_cast<QGroupBox *>(pcOptions->widget(pgSync))->setTitle(TrDlg("Synchronize"));
    rbNoSync->setText(TrDlg("Off"));
    rbSyncOrigin->setText(TrDlg("With source directory"));
    rbSyncSelect->setText(TrDlg("With following directory:"));
    cbDelVol->setText(TrDlg("Delete only the oldest files to free at least this disk space:"));
    laSyncOrigin->setText(TrDlg("Only available if the backup destination was separated by drives"));
    bbtDriveId->setText(TrDlg("Settings"));
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Task.DriveIdent}));
    static_cast<QGroupBox *>(pcOptions->widget(pgSecOptions))->setTitle(TrDlg("Option for deleting security copies"));
    cxSecOptions->setText(TrDlg("Delete security copies older than"));
    rbSecWeeks->setText(TrDlg("weeks"));
    rbSecMonths->setText(TrDlg("months"));
    rbSecYears->setText(TrDlg("years"));
    laSecNote->setText(
        TrDlg("Only applicable on backups with security copies using the placeholder for the backup date"));
    gbOptions->setTitle(TrDlg("Options"));
    cbEmptyDirs->setText(TrDlg("Retain empty directories"));
    RecycleCB->setText(TrDlg("Use Recycle Bin"));
    cbEmptyRoot->setText(TrDlg("Retain empty root directories"));
    LoadBtn->setToolTip(TrDlg("Load cleanup task"));
    SaveBtn->setToolTip(TrDlg("Save cleanup task"));
    SaveAsBtn->setToolTip(TrDlg("Save cleanup task as new file"));
    // These texts are put together from Task and the controls, so they are built again in the new
    // language. SetAgeMode gets true for NoChange, so that a change of language does not count as
    // an edit of the task.
    ShowSecCopies();
    ShowFilterText();
    ShowLogMode();
    SetAgeMode(Task.AgeMode, true);
    UpdateSubjectControls();
}

void TCleanUpDialog::SetCaption()
{
    SetCaptionTitle(TrDlg("Clean up backup directory"));
}

// ---- Task and controls --------------------------------------------------------

void TCleanUpDialog::ToControls()
{
    // The former value is put back at the end instead of false, so a call made while FShowing is
    // already set does not end that state too early. The flag covers the signals that setEditText
    // and setValue emit here.
    const bool showing = FShowing;
    FShowing = true;
    cbDir->setEditText(Task.Directory);
    cbSyncDir->setEditText(Task.SyncDir);
    (Task.Subject == cuRootDirs ? rbDirs : Task.Subject == cuSecCopies ? rbBakFiles : rbFiles)->setChecked(true);
    (Task.TypeMode == tmOnlyTypes     ? cbIncludeTypes
     : Task.TypeMode == tmExceptTypes ? cbExcludeTypes
                                      : rbAllTypes)
        ->setChecked(true);
    TypenEdit->setText(Task.TypeList);
    TypenEdit->setEnabled(Task.TypeMode != tmAllTypes);
    TypenBtn->setEnabled(Task.TypeMode != tmAllTypes);
    UnPackCB->setChecked(Task.Compressed);
    cbHasCrypt->setChecked(Task.IgnoreEnc);
    (Task.SyncMode == csOrigin ? rbSyncOrigin : Task.SyncMode == csFolder ? rbSyncSelect : rbNoSync)->setChecked(true);
    cbDelVol->setChecked(Task.FreeSpace);
    edVolSize->setText(Task.SpaceText);
    cxSecOptions->setChecked(Task.SecOption);
    // Task may hold a count outside the range of the spin box: 0 is shown as 1 and 5000 as 999.
    // FromControls then reads the shown value back into Task.
    reSecCount->setValue(std::clamp(Task.SecCount, 1, MaxCount));
    (Task.SecUnit == suYears ? rbSecYears : Task.SecUnit == suMonths ? rbSecMonths : rbSecWeeks)->setChecked(true);
    // The boxes say "Retain" while the fields mean the opposite, so the values are inverted here
    // and in FromControls. With EmptyDirs false, cbEmptyDirs is ticked and cbEmptyRoot is ticked
    // and locked whatever EmptyRoot holds; FromControls then stores EmptyRoot as false as well.
    cbEmptyDirs->setChecked(!Task.EmptyDirs);
    cbEmptyRoot->setChecked(!Task.EmptyRoot || !Task.EmptyDirs);
    cbEmptyRoot->setEnabled(Task.EmptyDirs);
    RecycleCB->setChecked(Task.UseRecycler);
    cbMail->setChecked(Task.MailMode != mmNone);
    edtFtp->setText(GetFtpUrl(Task.FtpPar));
    // Counted from the day of filling and not set once in the constructor, so a dialog object that
    // lives for days gets a new limit with each filling.
    dpDate->setMaximumDate(QDate::currentDate().addDays(DaysAhead));
    ShowAgeControls();
    // Must follow the radio buttons and cxSecOptions above, because it ends in
    // UpdateSubjectControls, which reads them. With an FTP task it opens the server dialog if the
    // form is visible and FLoading is clear; RestoreOptions raises FLoading for that reason.
    SetFtpMode(Task.CuFtp);
    ShowSyncPage();
    ShowFilterText();
    ShowSecCopies();
    ShowLogMode();
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Task.DriveIdent}));
    FShowing = showing;
}

// Does not read the age mode, the FTP data or the drive identifier, as their handlers change Task
// directly. In each choice the last value is the fallback: with neither rbDirs nor rbBakFiles
// checked the subject is cuFiles.
void TCleanUpDialog::FromControls()
{
    Task.CuFtp = rbFtp->isChecked();
    Task.Directory = cbDir->currentText().trimmed();
    Task.SyncDir = cbSyncDir->currentText().trimmed();
    Task.Subject = rbDirs->isChecked() ? cuRootDirs : rbBakFiles->isChecked() ? cuSecCopies : cuFiles;
    Task.TypeMode = cbIncludeTypes->isChecked() ? tmOnlyTypes : cbExcludeTypes->isChecked() ? tmExceptTypes : tmAllTypes;
    Task.TypeList = TypenEdit->text();
    Task.Compressed = UnPackCB->isChecked();
    Task.IgnoreEnc = cbHasCrypt->isChecked();
    Task.SyncMode = rbSyncOrigin->isChecked() ? csOrigin : rbSyncSelect->isChecked() ? csFolder : csOff;
    Task.FreeSpace = cbDelVol->isChecked();
    Task.SpaceText = edVolSize->text().trimmed();
    Task.SecOption = cxSecOptions->isChecked();
    Task.SecCount = reSecCount->value();
    Task.SecUnit = rbSecYears->isChecked() ? suYears : rbSecMonths->isChecked() ? suMonths : suWeeks;
    Task.EmptyDirs = !cbEmptyDirs->isChecked();
    Task.EmptyRoot = !cbEmptyRoot->isChecked();
    Task.UseRecycler = RecycleCB->isChecked();
}

// Switches between folder and FTP server and returns whether the wish was met. With Value true on
// a visible form the server dialog asks first; if it is cancelled, accepted is false, the folder
// page is shown whichever mode was active before, and the result is false. With Value false the
// result is true. During loading, or before the form is shown, FTP is taken without asking.
bool TCleanUpDialog::SetFtpMode(bool Value)
{
    bool accepted = Value;
    if (Value && isVisible() && !FLoading)
        accepted = EditFtpServer(Task.FtpPar);
    Task.CuFtp = accepted;
    if (accepted) {
        edtFtp->setText(GetFtpUrl(Task.FtpPar));
        pcSource->setCurrentIndex(1);
        rbFtp->setChecked(true);
    } else {
        pcSource->setCurrentIndex(0);
        rbDir->setChecked(true);
    }
    // Only after the radio button is set, since the visibility of several controls depends on
    // rbFtp and not on Task.CuFtp.
    UpdateSubjectControls();
    btnCleanDir->setIcon(imlGlyphs->Icon(accepted ? glFtp : glFolder));
    btnCleanDir->setToolTip(accepted ? TrDlg("Select FTP server directory to be cleaned up")
                                     : TrDlg("Select directory to be cleaned up"));
    return accepted || !Value;
}

// Brings titles and visibility in line with the subject and the destination kind. It reads only
// the controls for these, so callers must set the radio buttons first. It can be called at any
// time again, and it reports no change itself; SubjectClick does that after the call.
void TCleanUpDialog::UpdateSubjectControls()
{
    const bool ftp = rbFtp->isChecked();
    const bool roots = rbDirs->isChecked();
    const bool copies = rbBakFiles->isChecked();
    gbTimeSlot->setTitle(roots ? TrDlg("Age of root directories") : TrDlg("Age of files"));
    gbxFilter->setTitle(roots ? TrDlg("Filter for directories") : TrDlg("Filter for filenames"));
    bbtStart->setText((roots ? TrDlg("Show and delete\r\nselected directories")
                             : TrDlg("Show and delete\r\nselected files"))
                          .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    gbTypes->setVisible(!roots);
    // Shown for security copies on either destination, and for files only in a folder. With files
    // on an FTP server, or with root directories, the group is hidden.
    gbBakFiles->setVisible(copies || (!roots && !ftp));
    gbBakFiles->setTitle(copies ? TrDlg("Delete security copies") : TrDlg("Preserve security copies"));
    btnBakCopies->setToolTip(
        copies ? TrDlg("Settings to select security copies created at backup and/or synchronization")
               : TrDlg("Settings to exclude security copies created at backup and/or synchronization"));
    pcOptions->setVisible(!roots);
    pcOptions->setCurrentIndex(copies ? pgSecOptions : pgSync);
    // The age option belongs to the subject security copies and must not stay active unseen on the
    // hidden page. As setChecked does not emit clicked, this does not start the method again.
    if (!copies && cxSecOptions->isChecked())
        cxSecOptions->setChecked(false);
    // Copies older than a count take every age: the age group goes.
    const bool secAge = copies && cxSecOptions->isChecked();
    // Done without reporting a change, since this also runs while the controls are filled or
    // translated. The former age mode is not remembered: when the option is unticked, the age
    // group comes back with "All".
    if (secAge && Task.AgeMode != amAll)
        SetAgeMode(amAll, true);
    gbTimeSlot->setVisible(!secAge);
    cbEmptyDirs->setVisible(!roots);
    RecycleCB->setVisible(!ftp);
    cbDelVol->setVisible(!ftp);
    edVolSize->setVisible(!ftp);
}

void TCleanUpDialog::SubjectClick()
{
    UpdateSubjectControls();
    Changed();
}

void TCleanUpDialog::ShowSyncPage()
{
    pcSync->setCurrentIndex(rbSyncOrigin->isChecked() ? pgOrigin : rbSyncSelect->isChecked() ? pgFolder : pgOff);
}

// The type field and its button are usable only for a list mode. Changing to a list mode opens the
// editor only if the field is empty, so switching between "Only these" and "All except" keeps the
// types already entered.
void TCleanUpDialog::TypeModeClick()
{
    const bool list = !rbAllTypes->isChecked();
    TypenEdit->setEnabled(list);
    TypenBtn->setEnabled(list);
    // While a task is loaded, only the enabling above is wanted: no editor may open and no edit
    // may be reported.
    if (FLoading)
        return;
    // A list of types wants types: without any it is "All" again.
    if (list && isVisible() && TypenEdit->text().trimmed().isEmpty() && !EditTypes()) {
        rbAllTypes->setChecked(true);
        TypenEdit->setEnabled(false);
        TypenBtn->setEnabled(false);
    }
    Changed();
}

// Lets the user edit the comma-separated types as a list. "bak, tmp,,old" becomes the entries
// "bak", "tmp" and "old": the empty part is dropped when splitting, the blank is trimmed
// afterwards. On Cancel the field keeps its text and the result is false. Reporting the change is
// left to the callers.
bool TCleanUpDialog::EditTypes()
{
    QStringList list = TypenEdit->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &t : list)
        t = t.trimmed();
    QString text;
    // To the right of the button and above it: for a button 80 wide at screen position 300, 400
    // the editor is placed at 480, 300.
    const QPoint at = TypenBtn->mapToGlobal(QPoint(TypenBtn->width() + TypeEditorShift, -TypeEditorShift));
    if (!SelectFromList(at, TrDlg("Types to be deleted"), TrDlg("Type"), QString(),
                        {soEdit, soOrder, soDelAll, soNoConfirm}, 2, tcLower,
                        ProgSettings.CopySettings.NoCompress, list, text))
        return false;
    TypenEdit->setText(list.join(QLatin1Char(',')));
    return true;
}

// The one place that keeps Task.AgeMode, the radio buttons and the page of pcDate together. The
// modes amDays to amYears must be consecutive and in the order of cbTimeUnits: amDays selects
// entry 0, the next mode entry 1. An unknown mode becomes amAll, so Task does not keep a value
// that the controls cannot show.
void TCleanUpDialog::SetAgeMode(int Mode, bool NoChange)
{
    Task.AgeMode = Mode;
    if (Mode == amBefore || Mode == amSince) {
        (Mode == amBefore ? rbBefore : rbSince)->setChecked(true);
        pcDate->setCurrentIndex(1);
        pcDate->setVisible(true);
    } else if (Mode >= amDays && Mode <= amYears) {
        const int unit = Mode - amDays;
        rbOlder->setChecked(true);
        cbTimeUnits->setCurrentIndex(unit);
        reCount->setToolTip(TrDlg("Enter number of ") + cbTimeUnits->itemText(unit));
        pcDate->setCurrentIndex(0);
        pcDate->setVisible(true);
    } else {
        Task.AgeMode = amAll;
        rbAll->setChecked(true);
        pcDate->setVisible(false);
    }
    if (!NoChange)
        Changed();
}

// Turns the chosen radio button into a mode, the reverse of the calculation in SetAgeMode: for
// "older" the unit last selected in cbTimeUnits is added to amDays. Clicks before the form is
// visible are ignored, so they cannot change the loaded mode.
void TCleanUpDialog::AgeModeClick(int Mode)
{
    if (!isVisible())
        return;
    SetAgeMode(Mode == amgOlder    ? amDays + cbTimeUnits->currentIndex()
               : Mode == amgBefore ? amBefore
               : Mode == amgSince  ? amSince
                                   : amAll,
               false);
}

// Choosing a unit also selects the "older" button, since SetAgeMode checks it for these modes.
void TCleanUpDialog::TimeUnitClick(int Unit)
{
    SetAgeMode(amDays + Unit, false);
}

// Describes both kinds of security copies, one line for each selected part: with directories and
// files selected the label has two lines, with neither it says "none".
void TCleanUpDialog::ShowSecCopies()
{
    auto text = [](const TSecSettings &S) {
        QStringList lines;
        if (S.Selection.Contains(TSecSelection::ssDirs))
            lines << SafeFormat(TrDlg("Directories with prefix \"%s\""), {S.DirPrefix});
        if (S.Selection.Contains(TSecSelection::ssFiles))
            lines << SafeFormat(TrDlg("Files with suffix \"%s\""), {S.FileSuffix});
        return lines.isEmpty() ? TrDlg("none") : lines.join(QLatin1Char('\n'));
    };
    laBakSec->setText(text(Task.BakSec));
    lasyncSec->setText(text(Task.SyncSec));
    // The button is usable only if an editor for security copies has been plugged in through
    // Seams; there is no built-in one to fall back on here.
    btnBakCopies->setEnabled(Seams.EditSecCopies != nullptr);
}

void TCleanUpDialog::FilterTitles(QString &Title, QString &Desc) const
{
    const bool roots = rbDirs->isChecked();
    Title = roots ? TrDlg("Filter for directories") : TrDlg("Filter for filenames");
    Desc = roots ? TrDlg("Delete root directories") : TrDlg("Delete files");
}

// Taken from the group box, so it follows the subject: UpdateSubjectControls sets it to "Delete"
// or "Preserve" security copies and must have run before.
QString TCleanUpDialog::SecCopiesTitle() const
{
    return gbBakFiles->title();
}

// ---- Settings file ---------------------------------------------------------------

void TCleanUpDialog::Init(const QString &AIniName)
{
    // The settings are read only once, by the first call with a file name. Later calls keep Task
    // and the name, but still switch synchronisation off, show Task again and set the saved state.
    if (FIniName.isEmpty() && !AIniName.isEmpty()) {
        FIniName = AIniName;
        FLoading = true;
        LoadHistories(SourceHistory, SyncHistory);
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
        const QString &s = CleanupSection;
        // Stored numbers are forced into their range, as the file can hold anything: a TimeCount
        // of 5000 becomes 999 and -3 becomes 0. The date loses its fraction, so 45000.75 becomes
        // 45000.
        Task.AgeMode = std::clamp(ini.ReadInteger(s, QStringLiteral("Mode"), amWeeks), amAll, amSince);
        Task.TimeCount = std::clamp(ini.ReadInteger(s, QStringLiteral("TimeCount"), 0), 0, MaxCount);
        Task.Date = std::floor(ReadIniDate(ini, s, QStringLiteral("Date"), Today()));
        Task.TypeList = ini.ReadString(s, QStringLiteral("TypeList"), QString());
        Task.TypeMode = std::clamp(ini.ReadInteger(s, QStringLiteral("Types"), tmAllTypes), tmAllTypes, tmExceptTypes);
        // A list mode without types makes no sense, so it falls back to all types. This needs both
        // values and therefore follows the two reads.
        if (Task.TypeList.isEmpty())
            Task.TypeMode = tmAllTypes;
        // FreeSpace, SpaceText and, further down, EmptyRoot start from fixed values; SaveToIni
        // does not write them, so a choice made here does not carry over to the next program
        // start.
        Task.FreeSpace = false;
        Task.SpaceText = SizeToStr(DefaultSpaceSize);
        Task.Compressed = ini.ReadBool(s, QStringLiteral("Compressed"), true);
        Task.IgnoreEnc = ini.ReadBool(s, QStringLiteral("IgnoreEnc"), true);
        Task.Subject = std::clamp(ini.ReadInteger(s, QStringLiteral("Subject"), cuFiles), cuFiles, cuSecCopies);
        Task.UseRecycler = ini.ReadBool(s, QStringLiteral("UseRecycler"), false);
        Task.EmptyDirs = ini.ReadBool(s, QStringLiteral("EmptyDirs"), true);
        Task.EmptyRoot = true;
        ReadSecSettings(ini, s, TSecKeyForm::Present, Task.BakSec, Task.SyncSec);
        Task.SetSecOptions(ini.ReadInteger(s, QStringLiteral("SecOptions"), 4102));
        Task.DFilter.SetRegular(ini.ReadBool(s, QStringLiteral("Regular"), false));
        Task.DFilter.SetMode(TFilterMode(
            std::clamp(ini.ReadInteger(s, QStringLiteral("FilterMode"), fmOff), int(fmOff), int(fmExclude))));
        // The kind of pattern and the mode are set before the text, so SetFilter gets it with the
        // right kind in effect. It can throw on a stored text it does not accept; catching that
        // here lets the remaining settings still load and FLoading be cleared.
        try {
            Task.DFilter.SetFilter(ini.ReadString(s, QStringLiteral("Filter"), Task.DFilter.MatchAll()));
        } catch (const Exception &) {
            // the filter keeps its match-all rule
        }
        Task.DriveIdent = DefaultDriveIdent();
        // Needs the histories loaded above: their first entries become the suggested directories.
        // With an empty history the directory in Task stays as it is.
        if (cbDir->count() > 0)
            Task.Directory = cbDir->itemText(0);
        if (cbSyncDir->count() > 0)
            Task.SyncDir = cbSyncDir->itemText(0);
        FLoading = false;
    }
    Task.SyncMode = csOff;
    ToControls();
    SetEditStatus(TEditStatus::esSaved);
}

void TCleanUpDialog::SaveToIni()
{
    WriteSettings(SourceHistory, SyncHistory, [this](TUnicodeIniFile &ini) {
        const QString &s = CleanupSection;
        // The section is emptied first, so keys that are no longer written do not stay behind with
        // old values.
        ini.EraseSectionValues(s);
        ini.WriteInteger(s, QStringLiteral("Subject"), Task.Subject);
        ini.WriteInteger(s, QStringLiteral("Mode"), Task.AgeMode);
        ini.WriteInteger(s, QStringLiteral("TimeCount"), Task.TimeCount);
        WriteIniDate(ini, s, QStringLiteral("Date"), Task.Date);
        ini.WriteInteger(s, QStringLiteral("Types"), Task.TypeMode);
        ini.WriteBool(s, QStringLiteral("UseRecycler"), Task.UseRecycler);
        ini.WriteBool(s, QStringLiteral("EmptyDirs"), Task.EmptyDirs);
        ini.WriteBool(s, QStringLiteral("Compressed"), Task.Compressed);
        ini.WriteBool(s, QStringLiteral("IgnoreEnc"), Task.IgnoreEnc);
        ini.WriteString(s, QStringLiteral("TypeList"), Task.TypeList);
        WriteSecSettings(ini, s, TSecKeyForm::Present, Task.BakSec, Task.SyncSec);
        ini.WriteInteger(s, QStringLiteral("SecOptions"), Task.GetSecOptions());
        ini.WriteBool(s, QStringLiteral("Regular"), Task.DFilter.Regular());
        ini.WriteInteger(s, QStringLiteral("FilterMode"), Task.DFilter.Mode());
        ini.WriteString(s, QStringLiteral("Filter"), Task.DFilter.Filter());
        ini.WriteString(s, QStringLiteral("DriveId"), Task.DriveIdent);
    });
}

// ---- Task files --------------------------------------------------------------------

void TCleanUpDialog::SaveOptions()
{
    // Only the first snapshot counts. If a second task is loaded while one is open, Task holds the
    // values of the first task, and storing these would lose the user's own settings.
    if (FOptions)
        return;
    // Puts the choices shown on screen into Task first; the snapshot would miss them otherwise.
    FromControls();
    FOptions = Task;
}

bool TCleanUpDialog::ReadTaskFile(const QString &FileName, QString &Error)
{
    // Missing keys take the dialog's values (log mode, drive identifier).
    TCleanupTask loaded = Task;
    // The file is read into a copy, so a failed load leaves Task, and with it the dialog, as it
    // was.
    if (!loaded.LoadCleanupTask(FileName, &Error))
        return false;
    Task = loaded;
    return true;
}

void TCleanUpDialog::RestoreOptions()
{
    // Closing also calls this when only FLoadedTask is set. Without a snapshot Task keeps its
    // values and just the resets below apply.
    if (FOptions) {
        // The folder, the destination kind, the mail data, the account and
        // the log name stay as they are.
        TCleanupTask kept = Task;
        Task = *FOptions;
        Task.Directory = kept.Directory;
        Task.CuFtp = kept.CuFtp;
        Task.MailData = kept.MailData;
        Task.UserAccount = kept.UserAccount;
        Task.UserPwd = kept.UserPwd;
        Task.TaskLogName = kept.TaskLogName;
    }
    // An empty snapshot lets the next SaveOptions take a new one.
    FOptions.reset();
    FLoadedTask = false;
    Task.CJobName.clear();
    // Set after the snapshot is copied back, so these resets win over its values: every later
    // session starts by deleting empty root directories and without mail.
    Task.EmptyRoot = true;
    Task.MailMode = mmNone;
    // Keeps SetFtpMode, called from ToControls, from opening the server dialog when the
    // destination is an FTP directory.
    FLoading = true;
    ToControls();
    // Back in the normal state: "Only these" without types asks for them.
    FLoading = false;
    SetCaption();
}

// Writes Task as it stands; choices that are only in the controls must have been taken over with
// FromControls before.
bool TCleanUpDialog::WriteTaskFile(const QString &FileName, QString &Error)
{
    return Task.SaveCleanupTask(FileName, &Error);
}

// The histories are updated before RestoreOptions, because that brings back SyncDir from the
// snapshot and the folder just used would be lost. For an FTP destination neither folder is
// remembered. RestoreOptions runs only if a task was loaded or a snapshot exists.
void TCleanUpDialog::Closing()
{
    if (!Task.CuFtp) {
        if (!Task.Directory.isEmpty())
            InsertComboHistory(cbDir, Task.Directory);
        if (!Task.SyncDir.isEmpty())
            InsertComboHistory(cbSyncDir, Task.SyncDir);
    }
    if (FLoadedTask || FOptions)
        RestoreOptions();
}

// Derives the cleanup task from a backup task and marks it as new, unlike CleanupDir and
// CleanupFtp, which start in the saved state.
QString TCleanUpDialog::CleanUpNew(const QString &BuTask)
{
    Task.PrepareFromBackupTask(BuTask);
    SetEditStatus(TEditStatus::esNew);
    return ShowPrepared();
}

// Prepares a cleanup of a folder. FTP data, log name and job name left from an earlier use of the
// shared dialog are cleared, so they cannot slip into this task. An empty AVerz keeps the
// directory already in Task.
QString TCleanUpDialog::CleanupDir(const QString &AVerz, const QString &DriveId)
{
    Task.DriveIdent = WithDrivePlaceholder(DriveId);
    InitFtpParams(Task.FtpPar);
    Task.CuFtp = false;
    Task.ProtMode = GetDefaultLogMode(CleanupLogKind);
    Task.TaskLogName.clear();
    Task.CJobName.clear();
    if (!AVerz.isEmpty())
        Task.Directory = CutPathAtPlaceholder(AVerz);
    SetEditStatus(TEditStatus::esSaved);
    return ShowPrepared();
}

QString TCleanUpDialog::CleanupFtp(const TFtpParams &AFtpPar, const QString &DriveId)
{
    Task.DriveIdent = WithDrivePlaceholder(DriveId);
    // With the backup's case rule: it tells where older runs stored the
    // copies and which source name each stored name was made of.
    Task.FtpPar = AFtpPar;
    // Only the copy in Task is shortened; the caller's parameters stay complete.
    if (!Task.FtpPar.Directory.isEmpty())
        Task.FtpPar.Directory = CutPathAtPlaceholder(Task.FtpPar.Directory);
    Task.CuFtp = true;
    Task.ProtMode = GetDefaultLogMode(CleanupLogKind);
    Task.TaskLogName.clear();
    Task.CJobName.clear();
    SetEditStatus(TEditStatus::esSaved);
    return ShowPrepared();
}

QString TCleanUpDialog::CleanupTask(const QString &CleanFile)
{
    // Must come before loading: ReadTaskFile starts from a copy of Task, so a file without a log
    // mode gets the default and not the mode of the task edited before.
    Task.ProtMode = GetDefaultLogMode(CleanupLogKind);
    if (!LoadTask(CleanFile))
        return QString();
    // Reached only after a successful load; otherwise the form is not shown and the result is
    // empty.
    exec();
    return ResultName();
}

TBuResult TCleanUpDialog::RunInteractive(int Wait)
{
    // The run works on its own copy, so nothing it does to the task shows up in the dialog or in
    // the saved settings.
    TCleanupTask task = Task;
    TCleanupRun run(task);
    run.Seams = Seams.RunSeams;
    // A confirmation handler supplied from outside takes precedence; the file list dialog is used
    // only if none is set.
    if (!run.Seams.ConfirmFileList)
        run.Seams.ConfirmFileList = ConfirmFileRequest;
    return run.StartInteractive(Wait);
}

// ---- Entry points --------------------------------------------------------------------

TCleanUpDialog *CleanupDialog()
{
    // NewCleanupTask and EditCleanupTask both come through here and share one dialog, so what one
    // call leaves in Task is the starting point of the next.
    return TaskDialogInstance<TCleanUpDialog>(IniName);
}

void ResetCleanupDialogPos()
{
    ResetTaskDialogPos<TCleanUpDialog>();
}

QString NewCleanupTask(const QString &BuTask)
{
    return CleanupDialog()->CleanUpNew(BuTask);
}

// The result is empty if CleanFile could not be loaded.
QString EditCleanupTask(const QString &CleanFile)
{
    return CleanupDialog()->CleanupTask(CleanFile);
}

void SaveCleanupSettings()
{
    SaveTaskDialogSettings<TCleanUpDialog>();
}
