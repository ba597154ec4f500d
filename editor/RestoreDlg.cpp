/*
 * Shows a restore task for editing and starts the restore, on top of the shared TTaskDialog. Task
 * holds the data: ToControls shows it and FromControls reads the controls back, while
 * UpdateOptions limits the choices to what layout and backup allow. FShowing keeps half-filled
 * controls from being read into Task, and FLoading keeps the FTP server dialog from opening while
 * values are loaded. Init must run with the settings file's name before remembered values appear;
 * SaveToIni writes them back from the destructor. SaveOptions and RestoreOptions set the dialog's
 * own options aside while a task file is being worked on.
 */
#include "editor/RestoreDlg.h"

#include "controls/BuFtpDlg.h"
#include "controls/ComboHistory.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/ImageLoader.h"
#include "controls/InputStringDialog.h"
#include "controls/ScreenFit.h"
#include "controls/ShellDirDialog.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/FtpParams.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/StoredDates.h"
#include "core/settings/VxUtils.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/AccountDlg.h"
#include "editor/FilterDlg.h"
#include "editor/NewPwdDlg.h"
#include "editor/TimeCompareDlg.h"
#include "maintenance/TaskFileKeys.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Init reads this section, and SaveToIni erases and rewrites it.
const QString RestoreIniSection = QStringLiteral("Restore");
// The history names must be the same in LoadHistories and WriteSettings, or the lists saved would
// not be found again.
const QString SourceHistory = QStringLiteral("RSource");
const QString DestHistory = QStringLiteral("RDestination");
constexpr int HistoryCount = 50;
// Upper limit for the count read from the settings file.
constexpr int MaxTimeCount = 999;
// The date field accepts dates up to this many days after today.
constexpr int DaysAhead = 365;

// What the shared dialog needs to know about restore tasks: their kind, the action, the file
// extension and the texts of its file dialogs. NDlg_ stands around texts in a constant, where a
// translated text would be fixed before the language is known.
const TTaskDialogKind RestoreKind = {lkRestore,
                                     taRestore,
                                     QStringLiteral("rsj"),
                                     NDlg_("Save restore task"),
                                     NDlg_("Load restore task"),
                                     NDlg_("Save restore task"),
                                     NDlg_("Restore tasks (*.%s)"),
                                     NDlg_("Restore task")};


} // namespace

// Combines groups built by the base class with the controls that only a restore has, then connects
// them and shows the initial task. Texts are set by retranslate, so it must run after the last
// control has been created.
TRestoreDialog::TRestoreDialog(QWidget *Parent) : TTaskDialog(Parent, RestoreKind)
{
    InitDialog("RestoreDialog", QStringLiteral("vx-restore.html"));
    // Gives the shared dialog pointers to the fields it works on. They point into the member Task,
    // so later code may assign a whole task to it, as ReadTaskFile does, but must never replace
    // the object itself.
    F = {&Task.RJobName, &Task.ProtMode, &Task.TaskLogName, &Task.MailMode, &Task.MailData, &Task.AgeMode,
         &Task.TimeCount, &Task.Date,    &Task.DefPwd,      &Task.RFilter,  &Task.BakSec,   &Task.SyncSec,
         &Task.BuJobName};
    auto check = [this](const char *Name, QWidget *Parent) { return NewCheck(Name, Parent); };
    auto radio = [this](const char *Name, QWidget *Parent) { return NewRadio(Name, Parent); };

    // At a large scale its page scrolls rather than squeeze its controls.
    auto *layout = new QVBoxLayout(ScrollingPage(this));
    auto *columns = new QHBoxLayout;
    auto *leftCol = new QVBoxLayout;
    auto *rightCol = new QVBoxLayout;
    // The left column gets three parts of the width and the right one two.
    columns->addLayout(leftCol, 3);
    columns->addLayout(rightCol, 2);
    layout->addLayout(columns);

    // Restore from.
    gbxSource = NewSourceGroup(true);
    leftCol->addWidget(gbxSource);

    // Restore to.
    gbxDest = NewReferenceGroup();
    // Relies on NewReferenceGroup laying out its box as a grid. The controls added here start at
    // row 2, below the shared ones.
    auto *dst = static_cast<QGridLayout *>(gbxDest->layout());
    laUncompress = new QLabel(gbxDest);
    GzUnPackCB = check("GzUnPackCB", gbxDest);
    ZipUnpackCB = check("ZipUnpackCB", gbxDest);
    auto *unpack = new QHBoxLayout;
    unpack->addWidget(laUncompress);
    unpack->addWidget(GzUnPackCB);
    unpack->addWidget(ZipUnpackCB);
    unpack->addStretch(1);
    dst->addLayout(unpack, 2, 0, 1, 2);
    cbDecrypt = check("cbDecrypt", gbxDest);
    cbEmptyDirs = check("cbEmptyDirs", gbxDest);
    cbResArchive = check("cbResArchive", gbxDest);
    cbSync = check("cbSync", gbxDest);
    dst->addWidget(cbDecrypt, 3, 0);
    dst->addWidget(cbEmptyDirs, 3, 1);
    dst->addWidget(cbResArchive, 4, 0);
    dst->addWidget(cbSync, 4, 1);
    leftCol->addWidget(gbxDest);

    // Restore of, overwrite, filter.
    auto *row3 = new QHBoxLayout;
    gbOptions = new QGroupBox(this);
    auto *opts = new QVBoxLayout(gbOptions);
    cbCreationTime = check("cbCreationTime", gbOptions);
    cbPerms = check("cbPerms", gbOptions);
    cbSummary = check("cbSummary", gbOptions);
    cbJunctions = check("cbJunctions", gbOptions);
    cbAltStreams = check("cbAltStreams", gbOptions);
    for (QCheckBox *c : {cbCreationTime, cbPerms, cbSummary, cbJunctions, cbAltStreams})
        opts->addWidget(c);
    row3->addWidget(gbOptions);
    OverwriteRG = new QGroupBox(this);
    OverwriteRG->setObjectName(QStringLiteral("OverwriteRG"));
    auto *over = new QVBoxLayout(OverwriteRG);
    rbOverAll = radio("rbOverAll", OverwriteRG);
    rbOverOlder = radio("rbOverOlder", OverwriteRG);
    rbOverNone = radio("rbOverNone", OverwriteRG);
    rbOverOlder->setChecked(true);
    over->addWidget(rbOverAll);
    over->addWidget(rbOverOlder);
    over->addWidget(rbOverNone);
    // Belongs to "existing files when older" and is enabled only with that choice.
    btnTimeSettings = NewDialogButton(OverwriteRG, "btnTimeSettings", imlGlyphs, glSettings, mrNone);
    over->addWidget(btnTimeSettings);
    row3->addWidget(OverwriteRG);
    leftCol->addLayout(row3);
    leftCol->addWidget(NewFilterGroup());

    // Age of files.
    rightCol->addWidget(NewAgeGroup());

    // Security copies, password, log, mail.
    gbBakFiles = new TCheckGroupBox(this);
    FillSecCopiesGroup(gbBakFiles);
    rightCol->addWidget(gbBakFiles);
    rightCol->addWidget(NewPasswordButton());
    rightCol->addWidget(NewLogGroup());
    rightCol->addWidget(NewMailGroup());
    rightCol->addStretch(1);

    // The bottom row.
    layout->addLayout(NewBottomRow());

    // Reactions.
    connect(rbLocal, &QRadioButton::clicked, this, [this] { rbLocalFtpClick(false); });
    // The handlers use clicked, which setChecked does not emit. ToControls can therefore tick any
    // radio button without starting a handler or marking the task as changed.
    connect(rbFtp, &QRadioButton::clicked, this, [this] { rbLocalFtpClick(true); });
    connect(btSource, &QAbstractButton::clicked, this, [this] { btSourceClick(); });
    connect(pmiUser, &QAction::triggered, this,
            [this] { EditNetAccount(TrDlg("Restore files"), Task.UserAccount, Task.UserPwd); });
    connect(pmiVolName, &QAction::triggered, this, [this] { UseVolumeName(cbSource); });
    connect(rbSingle, &QRadioButton::clicked, this, [this] { RestModeClick(rmSeparateFiles); });
    connect(rbFolderZip, &QRadioButton::clicked, this, [this] { RestModeClick(rmZipPerFolder); });
    connect(rbZip, &QRadioButton::clicked, this, [this] { RestModeClick(rmSingleZip); });
    connect(btDest, &QAbstractButton::clicked, this,
            [this] { SelectFolderFor(cbDest, TrDlg("Select directory to which to restore files")); });
    connect(bbtDriveId, &QAbstractButton::clicked, this, [this] { EditDriveIdent(Task.DriveIdent); });
    // One handler serves the three buttons and asks for the resulting state, so it does not matter
    // which of them was clicked.
    for (QRadioButton *rb : {rbOverAll, rbOverOlder, rbOverNone})
        connect(rb, &QRadioButton::clicked, this, [this] {
            btnTimeSettings->setEnabled(rbOverOlder->isChecked());
            Changed();
        });
    connect(btnTimeSettings, &QAbstractButton::clicked, this, [this] { btnTimeSettingsClick(); });
    connect(gbBakFiles, &TCheckGroupBox::checkClicked, this, [this] {
        ShowSecCopies();
        Changed();
    });

    // Where the source selection starts until Init reads the remembered folder.
    FLastSource = DocumentsDir;
    Task.GzUnpack = true;
    Task.ZipUnpack = false;
    Task.CreationTime = false;
    Task.Overwrite = owWhenOlder;
    Task.ProtMode = 0;
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
    ToControls();
    // Comes last, so that filling the controls does not leave a fresh dialog marked as edited.
    SetEditStatus(TEditStatus::esSaved);
}

// Settings are written from Task while the object is still whole. The shared instance pointer is
// cleared only if it refers to this dialog; otherwise another instance would be lost, and without
// clearing it the next user would get a dangling pointer.
TRestoreDialog::~TRestoreDialog()
{
    SaveToIni();
    if (TheTaskDialog<TRestoreDialog>() == this)
        TheTaskDialog<TRestoreDialog>() = nullptr;
}

void TRestoreDialog::retranslate()
{
    SetCaption();
    RetranslateShared();
    gbxSource->setTitle(TrDlg("Restore from"));
    gbxDest->setTitle(TrDlg("Restore to"));
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Task.DriveIdent}));
    btDest->setToolTip(TrDlg("Select destination directory"));
    cbSource->setToolTip(TrDlg("Backup directory or zip archive"));
    cbDest->setToolTip(TrDlg("Select destination directory"));
    laUncompress->setText(TrDlg("Uncompress:"));
    GzUnPackCB->setText(TrDlg("gz/gze"));
    ZipUnpackCB->setText(TrDlg("zip files"));
    cbDecrypt->setText(TrDlg("No decryption of *.enc files"));
    cbEmptyDirs->setText(TrDlg("Restore empty directories"));
    cbResArchive->setText(TrDlg("Reset archive bit"));
    cbSync->setText(TrDlg("Synchronize"));
    gbOptions->setTitle(TrDlg("Restore of"));
    cbCreationTime->setText(TrDlg("Creation time"));
    cbPerms->setText(TrDlg("File permissions"));
    cbSummary->setText(TrDlg("Document summaries"));
    cbJunctions->setText(TrDlg("Junctions"));
    cbAltStreams->setText(TrDlg("Alternate data streams"));
    OverwriteRG->setTitle(TrDlg("Overwrite"));
    rbOverAll->setText(TrDlg("all existing files"));
    rbOverOlder->setText(TrDlg("existing files when older"));
    rbOverNone->setText(TrDlg("no existing files"));
    btnTimeSettings->setText(TrDlg("Time-comparison settings"));
    gbBakFiles->setTitle(TrDlg("Take security copies into account"));
    // The line break is part of the text looked up for translation and so must stay "\r\n" there;
    // the button gets a plain "\n".
    bbtStart->setText(TrDlg("Show selected files\r\nand start restore").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // These texts depend on the state of the task as well as on the language, so the methods that
    // normally show them build them again.
    ShowSecCopies();
    ShowFilterText();
    ShowLogMode();
    SetAgeMode(Task.AgeMode, true);
    SetSourceKind(Task.RsFtp);
}

void TRestoreDialog::SetCaption()
{
    SetCaptionTitle(TrDlg("Restore files from backup"));
}

// ---- Task and controls --------------------------------------------------------

void TRestoreDialog::ToControls()
{
    // Keeps the previous value, so a call made while values are already being shown does not end
    // that state too early.
    const bool showing = FShowing;
    // From here to the restoring line, UpdateOptions and SetRestMode do not call FromControls.
    // Otherwise they would overwrite Task with controls that have not been filled yet.
    FShowing = true;
    cbSource->setEditText(Task.Source);
    cbDest->setEditText(Task.DestDir);
    (Task.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
    // Page 0 belongs to the original location, page 1 to a selected folder.
    pcDest->setCurrentIndex(Task.Origin ? 0 : 1);
    (Task.Overwrite == owAll ? rbOverAll : Task.Overwrite == owWhenOlder ? rbOverOlder : rbOverNone)->setChecked(true);
    btnTimeSettings->setEnabled(Task.Overwrite == owWhenOlder);
    // A task may hold 0, which Init accepts, but the field shows at least 1.
    reCount->setValue(std::max(1, Task.TimeCount));
    // The limit is set before the date, so that the date is checked against today's limit and not
    // one set on an earlier day.
    dpDate->setMaximumDate(QDate::currentDate().addDays(DaysAhead));
    dpDate->setDate(DateOf(Task.Date));
    GzUnPackCB->setChecked(Task.GzUnpack);
    ZipUnpackCB->setChecked(Task.ZipUnpack);
    cbDecrypt->setChecked(Task.NoDecrypt);
    cbCreationTime->setChecked(Task.CreationTime);
    cbPerms->setChecked(Task.CopyPermissions);
    cbJunctions->setChecked(Task.AllowJunctions);
    cbSummary->setChecked(Task.CopySummary);
    cbAltStreams->setChecked(Task.CopyAltStreams);
    cbEmptyDirs->setChecked(Task.EmptyDirs);
    cbResArchive->setChecked(Task.ResetArchive);
    cbSync->setChecked(Task.SyncMode);
    gbBakFiles->SetChecked(Task.SecurityCopies);
    cbMail->setChecked(Task.MailMode != mmNone);
    edtFtp->setText(GetFtpUrl(Task.FtpPar));
    SetSourceKind(Task.RsFtp);
    // The second argument marks this as showing, not as a user's choice: no file dialog opens and
    // the task does not become changed.
    SetRestMode(Task.RestMode, true);
    SetAgeMode(Task.AgeMode, true);
    ShowFilterText();
    ShowSecCopies();
    ShowPasswordState();
    ShowLogMode();
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Task.DriveIdent}));
    // Only the outermost call reads the controls back. This matters because UpdateOptions may have
    // unticked options that Task still holds.
    FShowing = showing;
    // The options the layout and the backup allow, as shown.
    if (!FShowing)
        FromControls();
}

// Counterpart of ToControls for the controls listed here. Age, count, date, filter, log, mail and
// password are not read, so their values in Task must be kept up to date elsewhere. Both paths
// lose surrounding spaces.
void TRestoreDialog::FromControls()
{
    Task.RsFtp = rbFtp->isChecked();
    Task.Source = cbSource->currentText().trimmed();
    Task.DestDir = cbDest->currentText().trimmed();
    Task.Origin = rbtOrigin->isChecked();
    // With neither of the first two buttons ticked the result is owNone, the choice that
    // overwrites nothing.
    Task.Overwrite = rbOverAll->isChecked() ? owAll : rbOverOlder->isChecked() ? owWhenOlder : owNone;
    Task.RestMode = rbZip->isChecked() ? rmSingleZip : rbFolderZip->isChecked() ? rmZipPerFolder : rmSeparateFiles;
    Task.GzUnpack = GzUnPackCB->isChecked();
    Task.ZipUnpack = ZipUnpackCB->isChecked();
    Task.NoDecrypt = cbDecrypt->isChecked();
    Task.CreationTime = cbCreationTime->isChecked();
    Task.CopyPermissions = cbPerms->isChecked();
    Task.AllowJunctions = cbJunctions->isChecked();
    Task.CopySummary = cbSummary->isChecked();
    Task.CopyAltStreams = cbAltStreams->isChecked();
    Task.EmptyDirs = cbEmptyDirs->isChecked();
    Task.ResetArchive = cbResArchive->isChecked();
    Task.SyncMode = cbSync->isChecked();
    Task.SecurityCopies = gbBakFiles->Checked();
}

// Fits the controls to the layout and to what the backup can hold. Task is read from the controls
// first, then boxes that do not apply are unticked, and Task is read again so that it matches what
// is shown.
void TRestoreDialog::UpdateOptions()
{
    // While the task is being shown the controls are not the task yet.
    if (!FShowing)
        FromControls();
    // Unpacking single files and synchronizing apply only when the backup consists of separate
    // files.
    const bool layout0 = Task.RestMode == rmSeparateFiles;
    for (QWidget *w : {static_cast<QWidget *>(GzUnPackCB), static_cast<QWidget *>(ZipUnpackCB),
                       static_cast<QWidget *>(laUncompress), static_cast<QWidget *>(cbSync)})
        w->setVisible(layout0);
    // The reverse rule is in SetSourceKind, which disables both zip layouts for an FTP source. The
    // two together rule out choosing a zip archive on a server.
    rbFtp->setEnabled(layout0);
    // The options as a run takes them, on the backup's file system.
    TRestoreTask allowed = Task;
    // Switches on each option in question in a copy and lets the task's own UpdateOptions clear
    // those it cannot take. What is still true afterwards is allowed, whatever the user has
    // ticked. If it clears CopyPermissions, for example, cbPerms is disabled and unticked.
    allowed.CreationTime = allowed.CopyPermissions = allowed.AllowJunctions = allowed.CopySummary =
        allowed.CopyAltStreams = allowed.NoDecrypt = allowed.SecurityCopies = true;
    allowed.UpdateOptions();
    const std::pair<QCheckBox *, bool> options[] = {
        {cbCreationTime, allowed.CreationTime}, {cbPerms, allowed.CopyPermissions},
        {cbJunctions, allowed.AllowJunctions},  {cbSummary, allowed.CopySummary},
        {cbAltStreams, allowed.CopyAltStreams}, {cbDecrypt, allowed.NoDecrypt}};
    for (const auto &[box, enabled] : options) {
        box->setEnabled(enabled);
        // A disabled box must not stay ticked, or FromControls would carry the option into the
        // task. An option lost this way does not return when it becomes available again.
        if (!enabled)
            box->setChecked(false);
    }
    // With separate files the box stays visible even when it is disabled; with zip archives it is
    // shown only if it can be used.
    cbDecrypt->setVisible(allowed.NoDecrypt || Task.RestMode == rmSeparateFiles);
    gbBakFiles->setVisible(allowed.SecurityCopies);
    // Takes over the boxes just unticked. While showing, ToControls does this at its end.
    if (!FShowing)
        FromControls();
}

// Switches between a local and an FTP source and returns whether the requested kind is now in
// effect. A request for a local source succeeds in every case; one for FTP fails when the server
// dialog is cancelled.
bool TRestoreDialog::SetSourceKind(bool Ftp)
{
    bool accepted = Ftp;
    // The server dialog opens only in a visible window that is not loading. Otherwise FTP is
    // accepted with the stored parameters, so code that fills a visible window must set FLoading
    // first. On cancelling, accepted becomes false and the branch for a local source runs.
    if (Ftp && isVisible() && !FLoading) {
        accepted = EditFtpServer(Task.FtpPar);
    }
    if (accepted) {
        edtFtp->setText(GetFtpUrl(Task.FtpPar));
        pcSource->setCurrentIndex(1);
        rbFtp->setChecked(true);
        rbFolderZip->setEnabled(false);
        rbZip->setEnabled(false);
        gbBakFiles->setVisible(false);
        cbSync->setVisible(false);
    } else {
        pcSource->setCurrentIndex(0);
        rbLocal->setChecked(true);
        rbFolderZip->setEnabled(true);
        rbZip->setEnabled(true);
        gbBakFiles->setVisible(true);
        cbSync->setVisible(true);
    }
    // Set before UpdateOptions, which during showing does not read the controls and judges by Task
    // alone.
    Task.RsFtp = accepted;
    UpdateOptions();
    btSource->setIcon(imlGlyphs->Icon(accepted ? glFtp : Task.RestMode == rmSeparateFiles ? glFolder : glZip));
    btSource->setToolTip(accepted ? TrDlg("Select backup directory on FTP server") : TrDlg("Select backup directory"));
    // The cases are: FTP accepted, true; FTP cancelled, false; local wanted, true although
    // accepted is false.
    return accepted || !Ftp;
}

void TRestoreDialog::rbLocalFtpClick(bool Ftp)
{
    if (!isVisible())
        return;
    // A cancelled server dialog ends with the local source and false, and the archive option is
    // then left alone. Otherwise it follows the kind of source: on for FTP, off for local.
    if (SetSourceKind(Ftp)) {
        // Files fetched from a server are new: their archive bit goes.
        cbResArchive->setChecked(Ftp);
        Changed();
    }
}

void TRestoreDialog::RestModeClick(int Mode)
{
    // Passes NoChange as false, so the choice may ask for an archive and marks the task as
    // changed.
    if (isVisible())
        SetRestMode(Mode, false);
}

// Sets the layout of the backup: separate files, one zip per folder or a single zip. With NoChange
// the task is merely being shown; without it the user has chosen and may be asked for a matching
// source.
void TRestoreDialog::SetRestMode(int Mode, bool NoChange)
{
    // The matching radio button is ticked right after this, before UpdateOptions. FromControls
    // takes the layout from the buttons and would otherwise put the old one back.
    Task.RestMode = Mode;
    (Mode == rmZipPerFolder ? rbFolderZip : Mode == rmSingleZip ? rbZip : rbSingle)->setChecked(true);
    // A single archive keeps no place of its own to restore to.
    const bool originAllowed = Mode != rmSingleZip;
    rbtOrigin->setVisible(originAllowed);
    rbtSelect->setVisible(originAllowed);
    if (!originAllowed) {
        rbtSelect->setChecked(true);
        pcDest->setCurrentIndex(1);
    }
    UpdateOptions();
    btSource->setIcon(imlGlyphs->Icon(Task.RsFtp ? glFtp : Mode == rmSeparateFiles ? glFolder : glZip));
    // Both zip layouts switch to the selected folder. With one zip per folder the original
    // location stays visible and can be picked afterwards.
    if (Mode != rmSeparateFiles) {
        rbtSelect->setChecked(true);
        pcDest->setCurrentIndex(1);
        // Asks for an archive only after a user's choice and only if the source is not one yet.
        // The new layout stays even if the selection is cancelled.
        if (!NoChange && !IsZipPath(cbSource->currentText()))
            btSourceClick();
    } else {
        const QString source = cbSource->currentText();
        // A folder is needed now, so an archive path is replaced by the folder that holds it; a
        // source that is already a folder stays.
        if (IsZipPath(source))
            cbSource->setEditText(GetParentDir(source));
    }
    // The source and the destination choice may have changed since UpdateOptions last read them.
    if (!FShowing)
        FromControls();
    if (!NoChange)
        Changed();
}

// Sums up both kinds of security copies in their labels. With directories and files selected,
// prefix "old_" and suffix "-old", a label has two lines: Directories with prefix "old_" and Files
// with suffix "-old". With nothing selected it says "Ignore", and with the group box off
// "Disabled".
void TRestoreDialog::ShowSecCopies()
{
    const bool on = gbBakFiles->Checked();
    auto text = [on](const TSecSettings &S) {
        if (!on)
            return TrDlg("Disabled");
        QStringList lines;
        if (S.Selection.Contains(TSecSelection::ssDirs))
            lines << SafeFormat(TrDlg("%s with prefix \"%s\""), {TrDlg("Directories"), S.DirPrefix});
        if (S.Selection.Contains(TSecSelection::ssFiles))
            lines << SafeFormat(TrDlg("Files with suffix \"%s\""), {S.FileSuffix});
        return lines.isEmpty() ? TrDlg("Ignore") : lines.join(QLatin1Char('\n'));
    };
    laBakSec->setText(text(Task.BakSec));
    lasyncSec->setText(text(Task.SyncSec));
    // The settings are edited through a function supplied from outside, so without one the button
    // stays disabled.
    btnBakCopies->setEnabled(on && Seams.EditSecCopies != nullptr);
}

// ---- Settings file ---------------------------------------------------------------

void TRestoreDialog::Init(const QString &AIniName)
{
    // Takes effect once: later calls return here, so they cannot overwrite what the user has
    // entered since. An empty name does not count as a call.
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    // Keeps ToControls from opening the server dialog while the stored values are put in.
    FLoading = true;
    // The lists come first, so that the last source and destination can then be added to them.
    LoadHistories(SourceHistory, DestHistory);
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
    const QString &s = RestoreIniSection;
    // The same key serves twice with different defaults: without it, browsing starts in the
    // documents folder while the source field stays empty.
    FLastSource = ini.ReadString(s, QStringLiteral("Source"), DocumentsDir);
    Task.Source = ini.ReadString(s, QStringLiteral("Source"), QString());
    Task.DestDir = ini.ReadString(s, QStringLiteral("DestDir"), QString());
    if (!Task.Source.isEmpty())
        InsertComboHistory(cbSource, Task.Source);
    if (!Task.DestDir.isEmpty())
        InsertComboHistory(cbDest, Task.DestDir);
    // The dialog always starts with these.
    Task.Overwrite = owWhenOlder;
    Task.AgeMode = amgAll;
    // An edited or damaged file cannot bring in a count out of range: -5 becomes 0 and 5000
    // becomes 999.
    Task.TimeCount = std::clamp(ini.ReadInteger(s, QStringLiteral("TimeCount"), 0), 0, MaxTimeCount);
    // The whole part of the date value is the day, so a time of day is dropped: 45000.75 becomes
    // 45000.
    Task.Date = std::floor(ReadIniDate(ini, s, QStringLiteral("Date"), Today()));
    Task.RestMode = std::clamp(ini.ReadInteger(s, QStringLiteral("RestoreMode"), rmSeparateFiles), rmSeparateFiles,
                               rmSingleZip);
    Task.Origin = ini.ReadBool(s, QStringLiteral("Origin"), false);
    // A zip layout makes sense only with an archive as source. If the stored source is a folder or
    // empty, the layout falls back to separate files.
    if (!IsZipPath(Task.Source))
        Task.RestMode = rmSeparateFiles;
    // A set of bits, one for each kind of compression. If the key is missing, only ucGzip is set
    // and zip files are left packed.
    const int unpack = ini.ReadInteger(s, QStringLiteral("UnCompress"), ucGzip);
    Task.GzUnpack = unpack & ucGzip;
    Task.ZipUnpack = unpack & ucZip;
    Task.NoDecrypt = ini.ReadBool(s, QStringLiteral("NoDecrypt"), false);
    Task.SecurityCopies = ini.ReadBool(s, QStringLiteral("SecurityCopies"), false);
    ReadSecSettings(ini, s, TSecKeyForm::Ignored, Task.BakSec, Task.SyncSec);
    Task.RFilter.SetRegular(ini.ReadBool(s, QStringLiteral("Regular"), false));
    Task.RFilter.SetMode(TFilterMode(std::clamp(ini.ReadInteger(s, QStringLiteral("FilterMode"), fmOff), int(fmOff),
                                                int(fmExclude))));
    // A stored filter that is rejected must not stop the dialog from opening, so the error is
    // caught here and reading goes on with the next keys.
    try {
        Task.RFilter.SetFilter(ini.ReadString(s, QStringLiteral("Filter"), Task.RFilter.MatchAll()));
    } catch (const Exception &) {
        // the filter keeps its match-all rule
    }
    Task.DeltaTime = ini.ReadInteger(s, QStringLiteral("Timespan"), 2);
    // Zero and negative values count as unset and become 2; a stored 1 is kept.
    if (Task.DeltaTime < 1)
        Task.DeltaTime = 2;
    Task.DstIgnore = ini.ReadBool(s, QStringLiteral("IgnoreDst"), false);
    Task.DriveIdent = DefaultDriveIdent();
    // These options start switched off each time. SaveToIni does not store them, so they last only
    // as long as the dialog or in a task file.
    Task.CreationTime = Task.CopyPermissions = Task.CopySummary = Task.CopyAltStreams = Task.AllowJunctions =
        Task.EmptyDirs = Task.ResetArchive = Task.SyncMode = false;
    ToControls();
    FLoading = false;
    SetEditStatus(TEditStatus::esSaved);
}

// Writes Task, not the controls, so anything not yet read by FromControls is not saved.
void TRestoreDialog::SaveToIni()
{
    WriteSettings(SourceHistory, DestHistory, [this](TUnicodeIniFile &ini) {
        const QString &s = RestoreIniSection;
        // Clears the section first, so keys that are no longer written do not linger.
        ini.EraseSectionValues(s);
        ini.WriteString(s, QStringLiteral("Source"), Task.Source);
        ini.WriteString(s, QStringLiteral("DestDir"), Task.DestDir);
        ini.WriteInteger(s, QStringLiteral("Overwrite"), Task.Overwrite);
        // "Mode" holds the age mode; the layout of the backup is under "RestoreMode". Init does
        // not read this key or "Overwrite", as both start with fixed values.
        ini.WriteInteger(s, QStringLiteral("Mode"), Task.AgeMode);
        ini.WriteInteger(s, QStringLiteral("TimeCount"), Task.TimeCount);
        WriteIniDate(ini, s, QStringLiteral("Date"), Task.Date);
        ini.WriteInteger(s, QStringLiteral("RestoreMode"), Task.RestMode);
        ini.WriteBool(s, QStringLiteral("Origin"), Task.Origin);
        // Joins the two options into the bits that Init takes apart again; with both off the value
        // is 0, which differs from a missing key.
        ini.WriteInteger(s, QStringLiteral("UnCompress"), (Task.GzUnpack ? ucGzip : 0) | (Task.ZipUnpack ? ucZip : 0));
        ini.WriteBool(s, QStringLiteral("NoDecrypt"), Task.NoDecrypt);
        ini.WriteBool(s, QStringLiteral("SecurityCopies"), Task.SecurityCopies);
        WriteSecSettings(ini, s, TSecKeyForm::Ignored, Task.BakSec, Task.SyncSec);
        ini.WriteBool(s, QStringLiteral("Regular"), Task.RFilter.Regular());
        ini.WriteInteger(s, QStringLiteral("FilterMode"), Task.RFilter.Mode());
        ini.WriteString(s, QStringLiteral("Filter"), Task.RFilter.Filter());
        ini.WriteInteger(s, QStringLiteral("Timespan"), Task.DeltaTime);
        ini.WriteBool(s, QStringLiteral("IgnoreDst"), Task.DstIgnore);
        ini.WriteString(s, QStringLiteral("DriveId"), Task.DriveIdent);
    });
}

// ---- Task files --------------------------------------------------------------------

void TRestoreDialog::SaveOptions()
{
    // Only the first call keeps a copy. If a second task is loaded before RestoreOptions runs, the
    // copy must still hold the dialog's own options and not those of the first task.
    if (FOptions)
        return;
    // The copy is made from Task, so recent input has to be read from the controls first.
    FromControls();
    FOptions = Task;
}

bool TRestoreDialog::ReadTaskFile(const QString &FileName, QString &Error)
{
    // Missing keys take the dialog's values (log mode, drive identifier).
    TRestoreTask loaded = Task;
    // Loads into a copy, so a file that fails halfway leaves Task as it was and only Error is
    // filled.
    if (!loaded.LoadTask(FileName, &Error))
        return false;
    Task = loaded;
    return true;
}

// Returns to the options set aside by SaveOptions. Without such a copy Task stays, but the values
// cleared below go in either case, so the name, password and mail mode of one task do not reach
// the next.
void TRestoreDialog::RestoreOptions()
{
    if (FOptions)
        Task = *FOptions;
    FOptions.reset();
    FLoadedTask = false;
    Task.RJobName.clear();
    Task.CreationTime = Task.CopyPermissions = Task.CopySummary = Task.CopyAltStreams = Task.AllowJunctions =
        Task.EmptyDirs = Task.SyncMode = false;
    Task.DefPwd.clear();
    Task.MailMode = mmNone;
    // Task may name an FTP source, and ToControls would then ask for the server if the window is
    // still visible.
    FLoading = true;
    ToControls();
    FLoading = false;
    SetCaption();
}

bool TRestoreDialog::WriteTaskFile(const QString &FileName, QString &Error)
{
    return Task.SaveTask(FileName, &Error);
}

// Starts a new task from the backup task BuTask and returns what ShowPrepared gives. The status is
// set to new after Task has been filled and before the dialog is shown.
QString TRestoreDialog::RestoreDir(const QString &BuTask)
{
    Task.PrepareFromBackupTask(BuTask);
    SetEditStatus(TEditStatus::esNew);
    return ShowPrepared();
}

QString TRestoreDialog::RestoreTask(const QString &RestFile)
{
    // When the task cannot be loaded, the dialog is not run and the caller gets an empty name.
    if (!LoadTask(RestFile))
        return QString();
    exec();
    return ResultName();
}

void TRestoreDialog::Closing()
{
    // Also covers a copy left by SaveOptions without a loaded task, so the next use starts with
    // the dialog's own options.
    if (FLoadedTask || FOptions)
        RestoreOptions();
}

// ---- Buttons ---------------------------------------------------------------------

void TRestoreDialog::btSourceClick()
{
    // The layout and source kind decided on below must be those now shown.
    FromControls();
    // A server is not browsed here; its connection data are edited instead, and only a confirmed
    // dialog counts as a change.
    if (Task.RsFtp) {
        if (EditFtpServer(Task.FtpPar))
            Changed();
        return;
    }
    const bool zip = Task.RestMode != rmSeparateFiles;
    const QString title = Task.RestMode == rmZipPerFolder ? TrDlg("Select zip archive in root folder for restore")
                                                          : TrDlg("Select zip archive for restore");
    QString root;
    SelectBackupLocation(zip, TrDlg("Select directory from which to restore files"), title, QString(), FLastSource, root);
}

void TRestoreDialog::FilterTitles(QString &Title, QString &Desc) const
{
    Title = TrDlg("Filter for filenames");
    Desc = TrDlg("Restore files");
}

// Edits local copies, so cancelling leaves the task and its status alone. The small dialog opens
// at the button's lower left corner.
void TRestoreDialog::btnTimeSettingsClick()
{
    int delta = Task.DeltaTime;
    bool dst = Task.DstIgnore;
    if (!EditTimeTolerance(btnTimeSettings->mapToGlobal(QPoint(0, btnTimeSettings->height())), delta, dst))
        return;
    Task.DeltaTime = delta;
    Task.DstIgnore = dst;
    Changed();
}

QString TRestoreDialog::SecCopiesTitle() const
{
    return TrDlg("Take security copies into account on restore");
}

TBuResult TRestoreDialog::RunInteractive(int Wait)
{
    // The run works on a copy: what it changes for itself (options the
    // backup's file system cannot honour) stays out of the task.
    TRestoreTask task = Task;
    TRestoreRun run(task);
    run.Seams = Seams.RunSeams;
    // A confirmation function supplied from outside has priority; the standard file list dialog
    // steps in only when there is none.
    if (!run.Seams.ConfirmFileList)
        run.Seams.ConfirmFileList = ConfirmFileRequest;
    return run.StartInteractive(Wait);
}

// ---- Entry points --------------------------------------------------------------------

TRestoreDialog *RestoreDialog()
{
    // The functions below reach the dialog through this one and share its instance, and with it
    // the remembered options.
    return TaskDialogInstance<TRestoreDialog>(IniName);
}

void ResetRestoreDialogPos()
{
    ResetTaskDialogPos<TRestoreDialog>();
}

QString NewRestoreTask(const QString &BuTask)
{
    return RestoreDialog()->RestoreDir(BuTask);
}

QString EditRestoreTask(const QString &RestFile)
{
    return RestoreDialog()->RestoreTask(RestFile);
}

void SaveRestoreSettings()
{
    SaveTaskDialogSettings<TRestoreDialog>();
}
