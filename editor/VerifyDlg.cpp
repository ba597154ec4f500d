/*
 * Lets the user compare backed-up files with their originals or with another folder, and prepares
 * that comparison from a finished backup, a backup task or a saved verify task. Task holds the
 * settings: ToControls() shows them, FromControls() reads back the source, target and layout, and
 * a run gets a copy. The entry functions at the end use one shared dialog, fill its Task and show
 * it. Settings of the user are set aside by SaveOptions() and come back through RestoreOptions()
 * when the dialog closes. The flags FLoading and FShowing, with the test for visibility, separate
 * filling the controls from input by the user.
 */
#include "editor/VerifyDlg.h"

#include "controls/BuFtpDlg.h"
#include "controls/ComboHistory.h"
#include "controls/ScreenFit.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/StoredDates.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/FilterDlg.h"
#include "maintenance/TaskFileKeys.h"
#include "maintenance/VerifyRun.h"

#include <QAccessible>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The names under which the two path histories are kept. Init() and SaveToIni() must use the same
// ones.
const QString SourceHistory = QStringLiteral("VSource");
const QString DestHistory = QStringLiteral("VDestination");
constexpr int HistoryCount = 50;
constexpr int MaxTimeCount = 999;
constexpr int DaysAhead = 365;
// The backup methods up to which a backup keeps separate files, and up to
// which it is one archive.
constexpr int LastSeparateMethod = 3;
constexpr int LastSingleZipMethod = 5;

const TTaskDialogKind VerifyKind = {lkVerify,
                                    taVerify,
                                    QStringLiteral("vfj"),
                                    NDlg_("Save verify task"),
                                    NDlg_("Load verify task"),
                                    NDlg_("Save verify task"),
                                    NDlg_("Verify tasks (*.%s)"),
                                    NDlg_("Verify task")};


} // namespace

// Builds the controls, sets defaults and fills the controls while the dialog is still hidden, so
// no selection dialog opens. Stored settings come later with Init().
TVerifyDialog::TVerifyDialog(QWidget *Parent) : TTaskDialog(Parent, VerifyKind)
{
    InitDialog("VerifyDialog", QStringLiteral("vx-verify.html"));
    // F points at fields inside Task. Task must therefore be changed by assignment, as
    // ReadTaskFile() and RestoreOptions() do, so that these addresses stay valid.
    F = {&Task.VJobName, &Task.ProtMode, &Task.TaskLogName, &Task.MailMode, &Task.MailData, &Task.AgeMode,
         &Task.TimeCount, &Task.Date,    &Task.DefPwd,      &Task.RFilter,  &Task.BakSec,   &Task.SyncSec,
         &Task.BuJobName};

    // At a large scale its page scrolls rather than squeeze its controls.
    auto *layout = new QVBoxLayout(ScrollingPage(this));
    auto *columns = new QHBoxLayout;
    auto *leftCol = new QVBoxLayout;
    auto *rightCol = new QVBoxLayout;
    columns->addLayout(leftCol, 3);
    columns->addLayout(rightCol, 2);
    layout->addLayout(columns);

    gbxSource = NewSourceGroup(true);
    leftCol->addWidget(gbxSource);
    gbxDest = NewReferenceGroup();
    // Relies on NewReferenceGroup() giving its group a QGridLayout; with another layout class this
    // cast would be undefined behaviour.
    auto *dst = static_cast<QGridLayout *>(gbxDest->layout());
    UnpackCB = NewCheck("UnpackCB", gbxDest);
    cbDecrypt = NewCheck("cbDecrypt", gbxDest);
    dst->addWidget(UnpackCB, 2, 0);
    dst->addWidget(cbDecrypt, 2, 1);
    leftCol->addWidget(gbxDest);
    leftCol->addWidget(NewFilterGroup());
    gbBakFiles = new QGroupBox(this);
    FillSecCopiesGroup(gbBakFiles);
    leftCol->addWidget(gbBakFiles);
    leftCol->addStretch(1);

    rightCol->addWidget(NewAgeGroup());
    rightCol->addWidget(NewPasswordButton());
    rightCol->addWidget(NewLogGroup());
    rightCol->addWidget(NewMailGroup());
    rightCol->addStretch(1);
    layout->addLayout(NewBottomRow());

    connect(rbLocal, &QRadioButton::clicked, this, [this] {
        if (isVisible() && SetFtpSource(false))
            Changed();
    });
    connect(rbFtp, &QRadioButton::clicked, this, [this] {
        if (!isVisible())
            return;
        // False means that the server dialog was cancelled. The source is local again by then, and
        // the task is not marked changed.
        if (SetFtpSource(true))
            Changed();
        else
            rbLocal->setChecked(true);
    });
    connect(btSource, &QAbstractButton::clicked, this, [this] { btSourceClick(); });
    connect(pmiUser, &QAction::triggered, this,
            [this] { EditNetAccount(TrDlg("Verify files"), Task.UserAccount, Task.UserPwd); });
    connect(pmiVolName, &QAction::triggered, this, [this] { UseVolumeName(cbSource); });
    const std::pair<QRadioButton *, int> layouts[] = {
        {rbSingle, vmSeparateFiles}, {rbFolderZip, vmZipPerFolder}, {rbZip, vmSingleZip}};
    // The init capture copies the mode, since before C++20 a lambda cannot capture a structured
    // binding directly and the loop variable is gone when the click comes.
    for (const auto &[rb, mode] : layouts)
        connect(rb, &QRadioButton::clicked, this, [this, mode = mode] {
            if (isVisible())
                SetVerifyMode(mode, false);
        });
    connect(btDest, &QAbstractButton::clicked, this,
            [this] { SelectFolderFor(cbDest, TrDlg("Select directory to which to restore files")); });
    connect(bbtDriveId, &QAbstractButton::clicked, this, [this] { EditDriveIdent(Task.DriveIdent); });

    FLastSource = DocumentsDir;
    Task.Date = Today();
    Task.DriveIdent = DefaultDriveIdent();
    Task.ProtMode = 0;
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
    ToControls();
    // Set last, so that nothing done while filling the controls leaves a new dialog marked as
    // changed.
    SetEditStatus(TEditStatus::esSaved);
}

TVerifyDialog::~TVerifyDialog()
{
    // Must run while Task and the controls still exist, as it writes the settings from them.
    SaveToIni();
    // Clears the shared pointer only if it refers to this dialog, so that it does not dangle and
    // another instance stays registered.
    if (TheTaskDialog<TVerifyDialog>() == this)
        TheTaskDialog<TVerifyDialog>() = nullptr;
}

void TVerifyDialog::retranslate()
{
    SetCaption();
    RetranslateShared();
    gbxSource->setTitle(TrDlg("Backed-up files"));
    gbxDest->setTitle(TrDlg("Compare to"));
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Task.DriveIdent}));
    btDest->setToolTip(TrDlg("Select directory for comparison"));
    cbSource->setToolTip(TrDlg("Backup directory or zip archive"));
    cbDest->setToolTip(TrDlg("Select directory for comparison"));
    UnpackCB->setText(TrDlg("Examine compressed single files"));
    cbDecrypt->setText(TrDlg("No decryption of *.enc files"));
    gbBakFiles->setTitle(TrDlg("Exclude security copies from verification"));
    bbtStart->setText(TrDlg("Verify files"));
    // These texts combine translated words with values of Task, so they are rebuilt from the task
    // instead of being set directly.
    ShowSecCopies();
    ShowFilterText();
    ShowLogMode();
    SetAgeMode(Task.AgeMode, true);
    SetFtpSource(Task.VfFtp);
}

void TVerifyDialog::SetCaption()
{
    SetCaptionTitle(TrDlg("Verify backed-up files"));
}

// ---- Task and controls --------------------------------------------------------

void TVerifyDialog::ToControls()
{
    // The old value is put back at the end and not simply false, so a call made while FShowing was
    // already set does not end that state early.
    const bool showing = FShowing;
    FShowing = true;
    cbSource->setEditText(Task.Source);
    cbDest->setEditText(Task.DestDir);
    (Task.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
    // Page 0 stands for the original place, page 1 for a chosen folder. SetVerifyMode() below
    // switches to page 1 for both archive layouts, whatever Origin says.
    pcDest->setCurrentIndex(Task.Origin ? 0 : 1);
    // Worked out at each call, as the dialog may live on past midnight.
    dpDate->setMaximumDate(QDate::currentDate().addDays(DaysAhead));
    UnpackCB->setChecked(Task.Unpack);
    cbDecrypt->setChecked(Task.NoDecrypt);
    cbMail->setChecked(Task.MailMode != mmNone);
    edtFtp->setText(GetFtpUrl(Task.FtpPar));
    SetFtpSource(Task.VfFtp);
    // Needs the source text set above, because it may shorten it to a folder. With NoChange the
    // task is not marked changed and no archive is asked for.
    SetVerifyMode(Task.VerifyMode, true);
    ShowAgeControls();
    ShowFilterText();
    ShowSecCopies();
    ShowPasswordState();
    ShowLogMode();
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Task.DriveIdent}));
    FShowing = showing;
}

// Takes over source, target, layout and the two options for single files. Age, log, mail, filter
// and password are not read here. Surrounding blanks of typed paths are dropped.
void TVerifyDialog::FromControls()
{
    Task.VfFtp = rbFtp->isChecked();
    Task.Source = cbSource->currentText().trimmed();
    Task.DestDir = cbDest->currentText().trimmed();
    Task.Origin = rbtOrigin->isChecked();
    // Separate files is the fallback when neither archive button is checked.
    Task.VerifyMode = rbZip->isChecked() ? vmSingleZip : rbFolderZip->isChecked() ? vmZipPerFolder : vmSeparateFiles;
    Task.Unpack = UnpackCB->isChecked();
    Task.NoDecrypt = cbDecrypt->isChecked();
}

// Shows and enables what fits the layout. FTP and archives exclude each other: the FTP button
// needs separate files, and the archive buttons need a local source.
void TVerifyDialog::UpdateLayoutControls()
{
    const bool layout0 = Task.VerifyMode == vmSeparateFiles;
    rbtOrigin->setVisible(Task.VerifyMode != vmSingleZip);
    rbtSelect->setVisible(Task.VerifyMode != vmSingleZip);
    UnpackCB->setVisible(layout0);
    cbDecrypt->setVisible(layout0);
    // Unchecked along with hiding it, otherwise FromControls() would take over an option the user
    // can no longer see.
    if (!layout0)
        cbDecrypt->setChecked(false);
    // The choice of security copies applies to separate files from a local folder only.
    gbBakFiles->setVisible(layout0 && !Task.VfFtp);
    rbFtp->setEnabled(layout0);
    rbFolderZip->setEnabled(!Task.VfFtp);
    rbZip->setEnabled(!Task.VfFtp);
    btSource->setIcon(imlGlyphs->Icon(Task.VfFtp ? glFtp : layout0 ? glFolder : glZip));
    btSource->setToolTip(Task.VfFtp ? TrDlg("Select backup directory on FTP server")
                                    : TrDlg("Select backup directory"));
}

// Switches the layout in Task and in the controls. NoChange is for showing a task; without it the
// user chose the layout, so an archive may be asked for and the task is marked changed.
void TVerifyDialog::SetVerifyMode(int Mode, bool NoChange)
{
    // A value that is no archive layout counts as separate files.
    if (Mode != vmZipPerFolder && Mode != vmSingleZip)
        Mode = vmSeparateFiles;
    // Task and the radio button are set before the archive is asked for, as btSourceClick() starts
    // with FromControls(), which reads the mode back from the buttons.
    Task.VerifyMode = Mode;
    (Mode == vmZipPerFolder ? rbFolderZip : Mode == vmSingleZip ? rbZip : rbSingle)->setChecked(true);
    if (Mode != vmSeparateFiles) {
        // The archives keep no source of their own to compare with.
        rbtSelect->setChecked(true);
        pcDest->setCurrentIndex(1);
    } else {
        const QString source = cbSource->currentText().trimmed();
        // Separate files lie in a folder, so a source that names an archive or some other file is
        // replaced by its parent folder.
        if (!source.isEmpty() && (IsZipPath(source) || QFileInfo(source).isFile()))
            cbSource->setEditText(GetParentDir(source));
    }
    UpdateLayoutControls();
    // A zip layout wants an archive; never while a task is loaded or the
    // dialog is hidden (a batch run shows nothing).
    if (Mode != vmSeparateFiles && !NoChange && isVisible() && !FLoading
        && !QFileInfo(cbSource->currentText().trimmed()).isFile())
        btSourceClick();
    if (!NoChange)
        Changed();
}

// Switches between server and local folder. The result is false only when the server dialog was
// shown and cancelled; switching to local always succeeds.
bool TVerifyDialog::SetFtpSource(bool AFtp)
{
    bool accepted = AFtp;
    // Only a visible dialog that is not loading asks for the server. Otherwise the parameters in
    // FtpPar are taken as they are.
    if (AFtp && isVisible() && !FLoading) {
        accepted = EditFtpServer(Task.FtpPar);
    }
    // After a cancel this is false, so the code below puts the page and the radio button back to
    // local.
    Task.VfFtp = accepted;
    if (accepted) {
        edtFtp->setText(GetFtpUrl(Task.FtpPar));
        pcSource->setCurrentIndex(1);
        rbFtp->setChecked(true);
    } else {
        pcSource->setCurrentIndex(0);
        rbLocal->setChecked(true);
    }
    UpdateLayoutControls();
    return accepted || !AFtp;
}

void TVerifyDialog::ShowSecCopies()
{
    // Gives a line for each selected kind: with both, the directory prefix comes above the file
    // suffix. With neither the text is "none".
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
    // Without a handler the button has nothing to open. A handler set later takes effect when this
    // runs again, for instance through ToControls().
    btnBakCopies->setEnabled(Seams.EditSecCopies != nullptr);
}

// ---- Settings file ---------------------------------------------------------------

void TVerifyDialog::Init(const QString &AIniName)
{
    // The settings are read once, at the first call with a name. Later calls keep Task as it was
    // left and only reset Origin and ZipBase below.
    if (FIniName.isEmpty() && !AIniName.isEmpty()) {
        FIniName = AIniName;
        // Keeps the archive and server dialogs closed while settings are loaded.
        FLoading = true;
        LoadHistories(SourceHistory, DestHistory);
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
        const QString &s = VerifySection;
        // The same key is read twice with different defaults: the selection dialog needs a folder
        // to start in, while the source itself may stay empty.
        FLastSource = ini.ReadString(s, QStringLiteral("Source"), DocumentsDir);
        Task.Source = ini.ReadString(s, QStringLiteral("Source"), QString());
        Task.DestDir = ini.ReadString(s, QStringLiteral("DestDir"), QString());
        if (!Task.Source.isEmpty())
            InsertComboHistory(cbSource, Task.Source);
        if (!Task.DestDir.isEmpty())
            InsertComboHistory(cbDest, Task.DestDir);
        // The age mode starts with all files, whatever was stored, so an old limit does not
        // silently narrow a new comparison. Count and date are still restored.
        Task.AgeMode = amgAll;
        // A damaged or edited file cannot bring in a wild value: 5000 becomes 999 and -3 becomes
        // 0.
        Task.TimeCount = std::clamp(ini.ReadInteger(s, QStringLiteral("TimeCount"), 0), 0, MaxTimeCount);
        // Cuts off the time of day: 45000.75 becomes 45000, the start of that day.
        Task.Date = std::floor(ReadIniDate(ini, s, QStringLiteral("Date"), Today()));
        Task.VerifyMode =
            std::clamp(ini.ReadInteger(s, QStringLiteral("VerifyMode"), vmSeparateFiles), vmSeparateFiles, vmSingleZip);
        // An archive layout makes sense only with an archive as source. If the stored source is a
        // folder, the stored layout is dropped.
        if (!IsZipPath(Task.Source))
            Task.VerifyMode = vmSeparateFiles;
        Task.ProtMode = 0;
        Task.Unpack = ini.ReadBool(s, QStringLiteral("UnCompress"), true);
        Task.NoDecrypt = ini.ReadBool(s, QStringLiteral("NoDecrypt"), false);
        TVerifyTask::ReadSecSettings(ini, Task.BakSec, Task.SyncSec);
        Task.DriveIdent = DefaultDriveIdent();
        FLoading = false;
    }
    // Done at each call, so a place or root folder left by an earlier comparison does not carry
    // over.
    Task.Origin = true;
    Task.ZipBase.clear();
    ToControls();
    SetEditStatus(TEditStatus::esSaved);
}

void TVerifyDialog::SaveToIni()
{
    WriteSettings(SourceHistory, DestHistory, [this](TUnicodeIniFile &ini) {
        const QString &s = VerifySection;
        // Old values go first, so keys that are no longer written do not stay behind. The names
        // below must match those read in Init().
        ini.EraseSectionValues(s);
        ini.WriteString(s, QStringLiteral("Source"), Task.Source);
        ini.WriteString(s, QStringLiteral("DestDir"), Task.DestDir);
        ini.WriteInteger(s, QStringLiteral("Mode"), Task.AgeMode);
        ini.WriteInteger(s, QStringLiteral("TimeCount"), Task.TimeCount);
        WriteIniDate(ini, s, QStringLiteral("Date"), Task.Date);
        ini.WriteInteger(s, QStringLiteral("VerifyMode"), Task.VerifyMode);
        ini.WriteBool(s, QStringLiteral("UnCompress"), Task.Unpack);
        ini.WriteBool(s, QStringLiteral("NoDecrypt"), Task.NoDecrypt);
        TVerifyTask::WriteSecSettings(ini, Task.BakSec, Task.SyncSec);
        ini.WriteString(s, QStringLiteral("DriveId"), Task.DriveIdent);
    });
}

// ---- Task files --------------------------------------------------------------------

void TVerifyDialog::SaveOptions()
{
    // The first copy wins. If a second task is loaded on top of the first, the user's own settings
    // are still the ones that come back.
    if (FOptions)
        return;
    // Paths typed but not yet taken over would otherwise be missing from the copy.
    FromControls();
    FOptions = Task;
}

// Loads into a copy and assigns it only on success, so a file that cannot be read leaves the
// current settings untouched and its message in Error.
bool TVerifyDialog::ReadTaskFile(const QString &FileName, QString &Error)
{
    // Missing keys take the dialog's values (log mode, drive identifier).
    TVerifyTask loaded = Task;
    if (!loaded.LoadTask(FileName, &Error))
        return false;
    Task = loaded;
    return true;
}

void TVerifyDialog::RestoreOptions()
{
    // Without a saved copy Task keeps its values, and only the fields below are cleared.
    if (FOptions)
        Task = *FOptions;
    FOptions.reset();
    FLoadedTask = false;
    Task.LoadedTask = false;
    // Name, password and mail belong to the loaded task and must not pass into the next
    // comparison, whichever settings were put back.
    Task.VJobName.clear();
    Task.DefPwd.clear();
    Task.MailMode = mmNone;
    // Showing the restored task must not open a selection dialog.
    FLoading = true;
    ToControls();
    FLoading = false;
    SetCaption();
}

bool TVerifyDialog::WriteTaskFile(const QString &FileName, QString &Error)
{
    return Task.SaveTask(FileName, &Error);
}

void TVerifyDialog::Closing()
{
    // Settings that were neither loaded nor set aside are the user's own and stay for the next
    // time.
    if (FLoadedTask || FOptions)
        RestoreOptions();
}

QString TVerifyDialog::VerifyNew(const QString &BuTask)
{
    Task.PrepareFromBackupTask(BuTask);
    // Marks the task as new, whereas VerifyDir() and VerifyFTP() mark theirs as saved.
    SetEditStatus(TEditStatus::esNew);
    return ShowPrepared();
}

// Prepares the comparison of a backup in a local folder or archive and shows the dialog. An empty
// ASource or ADest leaves the path already in Task.
QString TVerifyDialog::VerifyDir(const QString &BuTask, const QString &ASource, const QString &ABase,
                                 const QString &ADest, const QString &DriveId, int DestMode, bool UnComp,
                                 TTextChange CaseRule)
{
    Task.BuJobName = BuTask;
    Task.CaseRule = CaseRule;
    Task.DriveIdent = WithDrivePlaceholder(DriveId);
    // Clears server data left by an earlier comparison, as this one is local.
    InitFtpParams(Task.FtpPar);
    Task.ProtMode = GetDefaultLogMode(VerifyLogKind);
    Task.TaskLogName.clear();
    Task.VJobName.clear();
    if (!ASource.isEmpty())
        Task.Source = CutPathAtPlaceholder(ASource);
    Task.ZipBase = ABase;
    Task.SetFtpSource(false);
    // Turns the backup method into a layout: up to 3 gives separate files, 4 and 5 give a single
    // archive, and 6 or more gives an archive per folder.
    Task.SetVerifyMode(DestMode <= LastSeparateMethod ? vmSeparateFiles
                       : DestMode <= LastSingleZipMethod ? vmSingleZip
                                                         : vmZipPerFolder);
    // With no target given, the files are compared at their original place. A single archive is
    // the exception and needs a chosen folder.
    Task.Origin = ADest.isEmpty() && Task.VerifyMode != vmSingleZip;
    if (!ADest.isEmpty())
        Task.DestDir = ADest;
    Task.Unpack = UnComp;
    // Filter and age are reset to let everything through. Limits left from an earlier comparison
    // would otherwise leave files out unnoticed.
    Task.RFilter.SetRegular(false);
    Task.RFilter.SetMode(fmOff);
    Task.RFilter.SetFilter(Task.RFilter.MatchAll());
    Task.AgeMode = amgAll;
    SetEditStatus(TEditStatus::esSaved);
    return ShowPrepared();
}

// The counterpart of VerifyDir() for a backup on a server. The settings are prepared in the same
// way, but the source is in FtpPar and Task.Source is left alone.
QString TVerifyDialog::VerifyFTP(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest,
                                 const QString &DriveId, bool UnComp)
{
    Task.BuJobName = BuTask;
    Task.DriveIdent = WithDrivePlaceholder(DriveId);
    // With the backup's case rule: it tells where older runs stored the
    // copies and which source name each stored name was made of (the run
    // asks for every name as the server lists it).
    Task.FtpPar = AFtpPar;
    // Only the task's own rule is switched off; the one for the server came in with FtpPar.
    Task.CaseRule = tcNone;
    if (!Task.FtpPar.Directory.isEmpty())
        Task.FtpPar.Directory = CutPathAtPlaceholder(Task.FtpPar.Directory);
    Task.ProtMode = GetDefaultLogMode(VerifyLogKind);
    Task.TaskLogName.clear();
    Task.VJobName.clear();
    Task.SetFtpSource(true);
    // Unlike in VerifyDir() the layout plays no part here: without a target the original place is
    // used.
    Task.Origin = ADest.isEmpty();
    if (!ADest.isEmpty())
        Task.DestDir = ADest;
    // As the backup stored its files, not as the dialog was left.
    Task.Unpack = UnComp;
    Task.RFilter.SetRegular(false);
    Task.RFilter.SetMode(fmOff);
    Task.RFilter.SetFilter(Task.RFilter.MatchAll());
    Task.AgeMode = amgAll;
    SetEditStatus(TEditStatus::esSaved);
    return ShowPrepared();
}

QString TVerifyDialog::VerifyTask(const QString &VerFile)
{
    // If the file cannot be loaded, the dialog does not open and the result is empty.
    if (!LoadTask(VerFile))
        return QString();
    exec();
    return ResultName();
}

// ---- Buttons ---------------------------------------------------------------------

void TVerifyDialog::btSourceClick()
{
    // Takes over typed text and the chosen layout first, as the branches below decide by Task.
    FromControls();
    if (Task.VfFtp) {
        if (EditFtpServer(Task.FtpPar))
            Changed();
        return;
    }
    const bool perFolder = Task.VerifyMode == vmZipPerFolder;
    // A working copy, handed over as the start value. It replaces ZipBase only if the user
    // confirmed a choice and the layout uses archives, so a cancel changes nothing.
    QString root = Task.ZipBase;
    if (SelectBackupLocation(Task.VerifyMode != vmSeparateFiles, TrDlg("Select directory for verification"),
                             perFolder ? TrDlg("Select zip archive in root folder for verification")
                                       : TrDlg("Select zip archive for verification"),
                             perFolder ? TrDlg("Select directory for verification") : QString(), FLastSource, root)
        && Task.VerifyMode != vmSeparateFiles)
        Task.ZipBase = root;
}

void TVerifyDialog::FilterTitles(QString &Title, QString &Desc) const
{
    Title = TrDlg("Filter for filenames");
    Desc = TrDlg("Verify files");
}

QString TVerifyDialog::SecCopiesTitle() const
{
    return gbBakFiles->title();
}

TBuResult TVerifyDialog::RunInteractive(int Wait)
{
    // The run gets its own copy, so whatever it changes in its task does not reach the dialog's
    // settings.
    TVerifyTask task = Task;
    TVerifyRun run(task);
    run.Seams = Seams.RunSeams;
    return run.StartInteractive(Wait);
}

// ---- The backup of a backup task ---------------------------------------------------

TVerifyPlace VerifyPlaceOfBackup(int DestMode, const QString &S, const QString &D, const QString &Z,
                                 const QString &RunZip, const QString &DriveId, const QString &Volume, int Counter)
{
    // No drive letters here: the drive of a source is the root.
    const QString drive = S.isEmpty() ? QString() : QStringLiteral("/");
    // Location is where the backup of source S lies under the target D, and Reference is the
    // folder its contents are compared with. Base is set only for archives per folder.
    TVerifyPlace p;
    p.Location = D;
    switch (DestMode) {
    // No reference is set here; it stays empty unless S is empty too.
    case DestModeByDrive:
        break;
    // The stored paths repeat the whole source path, so they are compared from the root.
    case DestModeFullPath:
        p.Reference = drive;
        break;
    // The contents of S lie directly in D, so they are compared with S itself.
    case DestModeOneDir:
        p.Reference = S;
        break;
    case DestModeByRootDir:
        // The backup starts with the last folder of S, so the reference is one level up: for
        // /home/a/docs/ it is /home/a. The trailing delimiter is removed first, so that the parent
        // is not taken as the same folder.
        p.Reference = S.isEmpty() ? QString() : GetParentDir(ExcludeTrailingDelimiter(S));
        break;
    case DestModeZipAll:
        p.Location = JoinPath(D, RunZip);
        p.Reference = drive;
        break;
    case DestModeZipByRootDir: {
        // The archive is named after the last folder of S, followed by the part of Z from its
        // first dash. With S = /home/a/docs and Z = set-full the name is docs-full.zip; without a
        // dash in Z it is docs.zip.
        const int dash = Z.indexOf(QLatin1Char('-'));
        const QString tail = dash < 0 ? QString() : ExpandVolumeAndEnvVars(Z.mid(dash), Volume, Counter);
        p.Location = JoinPath(D, AddExtension(ExtractLastDir(ExcludeTrailingDelimiter(S)) + tail,
                                              QStringLiteral("zip"), 0));
        p.Reference = S;
        break;
    }
    default:
        // Archives per folder below the full source path.
        p.Location = JoinPath(S.isEmpty() ? D : MakeDestDirName(DestMode, DriveId, D, S), RunZip);
        // The archives are spread over subfolders, so the top folder is passed along as well.
        p.Base = D;
        if (DestMode == DestModeZipBySubdir)
            p.Reference = drive;
        break;
    }
    // Overrides the choice made above: without a source there is nothing to derive a reference
    // from, so the documents folder is used.
    if (S.isEmpty())
        p.Reference = DocumentsDir;
    return p;
}

// ---- Entry points --------------------------------------------------------------------

TVerifyDialog *VerifyDialog()
{
    // The functions below that open the dialog share this instance. A setting that one of them
    // does not fill in keeps the value from the call before.
    return TaskDialogInstance<TVerifyDialog>(IniName);
}

void ResetVerifyDialogPos()
{
    ResetTaskDialogPos<TVerifyDialog>();
}

QString VerifyTaskBackupDir(const QString &BuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                            const QString &DriveId, int DestMode, bool UnComp, TTextChange CaseRule)
{
    return VerifyDialog()->VerifyDir(BuTask, ASource, ABase, ADest, DriveId, DestMode, UnComp, CaseRule);
}

QString VerifyTaskBackupFtp(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest,
                            const QString &DriveId, bool UnComp)
{
    return VerifyDialog()->VerifyFTP(AFtpPar, BuTask, ADest, DriveId, UnComp);
}

QString NewVerifyTask(const QString &BuTask)
{
    return VerifyDialog()->VerifyNew(BuTask);
}

// Opens a saved verify task. The result is empty if the file cannot be loaded.
QString EditVerifyTask(const QString &VerFile)
{
    return VerifyDialog()->VerifyTask(VerFile);
}

void SaveVerifySettings()
{
    SaveTaskDialogSettings<TVerifyDialog>();
}
