#include "editor/RestoreDlg.h"

#include "controls/BuFtpDlg.h"
#include "controls/ComboHistory.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/ImageLoader.h"
#include "controls/InputStringDialog.h"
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

enum { glFolder, glZip, glFtp, glStart, glLoad, glSave, glSaveAs, glClose, glEdit, glKeyRun, glKeyQuery, glSettings,
       glInfo, glView };

const QString RestoreIniSection = QStringLiteral("Restore");
const QString SourceHistory = QStringLiteral("RSource");
const QString DestHistory = QStringLiteral("RDestination");
const QString TaskExt = QStringLiteral("rsj");
constexpr int HistoryCount = 50;
constexpr int MaxTimeCount = 999;
constexpr int DaysAhead = 365;
constexpr int DialogPosition = 50;

// Age modes of the radio buttons; the periods 3 to 10 come from the unit.
constexpr int amAll = 0, amBefore = 1, amSince = 2, amOlder = 3, amNewer = 4, amDate = 11;

TRestoreDialog *TheDialog = nullptr;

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

bool IsZipPath(const QString &Path)
{
    return Path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

// The nearest folder of Path that exists; Fallback when none.
QString NearestFolder(const QString &Path, const QString &Fallback)
{
    QString dir = Path;
    while (!dir.isEmpty() && !DirectoryExists(dir)) {
        const QString parent = GetParentDir(ExcludeTrailingDelimiter(dir));
        if (parent == dir)
            break;
        dir = parent;
    }
    return dir.isEmpty() || !DirectoryExists(dir) ? Fallback : dir;
}

} // namespace

TRestoreDialog::TRestoreDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("RestoreDialog", QStringLiteral("vx-restore.html"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("folder"), QStringLiteral("doc-save-zip"),
                                       QStringLiteral("refresh"), QStringLiteral("start"), QStringLiteral("doc-open"),
                                       QStringLiteral("ok"), QStringLiteral("add"), QStringLiteral("close"),
                                       QStringLiteral("edit"), QStringLiteral("show-pwd"), QStringLiteral("query-green"),
                                       QStringLiteral("edit"), QStringLiteral("info-blue"), QStringLiteral("doc-view")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto button = [this](const char *Name, int Glyph) { return NewDialogButton(this, Name, imlGlyphs, Glyph, mrNone); };
    auto check = [this](const char *Name, QWidget *Parent) {
        auto *c = new QCheckBox(Parent);
        c->setObjectName(QLatin1String(Name));
        connect(c, &QCheckBox::clicked, this, [this] { Changed(); });
        return c;
    };
    auto radio = [](const char *Name, QWidget *Parent) {
        auto *r = new QRadioButton(Parent);
        r->setObjectName(QLatin1String(Name));
        return r;
    };

    auto *layout = new QVBoxLayout(this);
    auto *columns = new QHBoxLayout;
    auto *leftCol = new QVBoxLayout;
    auto *rightCol = new QVBoxLayout;
    columns->addLayout(leftCol, 3);
    columns->addLayout(rightCol, 2);
    layout->addLayout(columns);

    // Restore from.
    gbxSource = new QGroupBox(this);
    auto *src = new QGridLayout(gbxSource);
    rbLocal = radio("rbLocal", gbxSource);
    rbFtp = radio("rbFtp", gbxSource);
    rbLocal->setChecked(true);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(rbLocal);
    kinds->addWidget(rbFtp);
    kinds->addStretch(1);
    src->addLayout(kinds, 0, 0, 1, 2);
    pcSource = new QStackedWidget(gbxSource);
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
    edtFtp->setReadOnly(true);
    ftpRow->addWidget(edtFtp);
    pcSource->addWidget(tsDir);
    pcSource->addWidget(tsFtp);
    btSource = button("btSource", glFolder);
    src->addWidget(pcSource, 1, 0);
    src->addWidget(btSource, 1, 1);
    rbSingle = radio("rbSingle", gbxSource);
    rbFolderZip = radio("rbFolderZip", gbxSource);
    rbZip = radio("rbZip", gbxSource);
    rbSingle->setChecked(true);
    // Two choices in one group box: each its own group.
    auto *kindGroup = new QButtonGroup(gbxSource);
    kindGroup->addButton(rbLocal);
    kindGroup->addButton(rbFtp);
    auto *layoutGroup = new QButtonGroup(gbxSource);
    for (QRadioButton *rb : {rbSingle, rbFolderZip, rbZip})
        layoutGroup->addButton(rb);
    auto *layouts = new QHBoxLayout;
    layouts->addWidget(rbSingle);
    layouts->addWidget(rbFolderZip);
    layouts->addWidget(rbZip);
    layouts->addStretch(1);
    src->addLayout(layouts, 2, 0, 1, 2);
    leftCol->addWidget(gbxSource);

    // Restore to.
    gbxDest = new QGroupBox(this);
    auto *dst = new QGridLayout(gbxDest);
    rbtOrigin = radio("rbtOrigin", gbxDest);
    rbtSelect = radio("rbtSelect", gbxDest);
    rbtSelect->setChecked(true);
    auto *targets = new QHBoxLayout;
    targets->addWidget(rbtOrigin);
    targets->addWidget(rbtSelect);
    targets->addStretch(1);
    dst->addLayout(targets, 0, 0, 1, 2);
    pcDest = new QStackedWidget(gbxDest);
    auto *tsOrigin = new QWidget(pcDest);
    auto *originRow = new QHBoxLayout(tsOrigin);
    originRow->setContentsMargins(0, 0, 0, 0);
    laOrigin = new QLabel(tsOrigin);
    laOrigin->setWordWrap(true);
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
    btnTimeSettings = NewDialogButton(OverwriteRG, "btnTimeSettings", imlGlyphs, glSettings, mrNone);
    over->addWidget(btnTimeSettings);
    row3->addWidget(OverwriteRG);
    leftCol->addLayout(row3);
    gbxFilter = new QGroupBox(this);
    auto *filt = new QHBoxLayout(gbxFilter);
    FilterText = new QLabel(gbxFilter);
    FilterText->setObjectName(QStringLiteral("FilterText"));
    FilterBtn = NewDialogButton(gbxFilter, "FilterBtn", imlGlyphs, glEdit, mrNone);
    filt->addWidget(FilterText, 1);
    filt->addWidget(FilterBtn);
    leftCol->addWidget(gbxFilter);

    // Age of files.
    gbTimeSlot = new QGroupBox(this);
    auto *age = new QGridLayout(gbTimeSlot);
    rbAll = radio("rbAll", gbTimeSlot);
    rbOlder = radio("rbOlder", gbTimeSlot);
    rbNewer = radio("rbNewer", gbTimeSlot);
    rbBefore = radio("rbBefore", gbTimeSlot);
    rbSince = radio("rbSince", gbTimeSlot);
    rbDate = radio("rbDate", gbTimeSlot);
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
    rightCol->addWidget(gbTimeSlot);

    // Security copies, password, log, mail.
    gbBakFiles = new TCheckGroupBox(this);
    gbBakFiles->setObjectName(QStringLiteral("gbBakFiles"));
    auto *sec = new QGridLayout(gbBakFiles);
    laBakSecCaption = new QLabel(gbBakFiles);
    laBakSec = new QLabel(gbBakFiles);
    laBakSec->setObjectName(QStringLiteral("laBakSec"));
    laSyncSecCaption = new QLabel(gbBakFiles);
    lasyncSec = new QLabel(gbBakFiles);
    lasyncSec->setObjectName(QStringLiteral("lasyncSec"));
    btnBakCopies = NewDialogButton(gbBakFiles, "btnBakCopies", imlGlyphs, glEdit, mrNone);
    sec->addWidget(laBakSecCaption, 0, 0);
    sec->addWidget(laBakSec, 0, 1);
    sec->addWidget(laSyncSecCaption, 1, 0);
    sec->addWidget(lasyncSec, 1, 1);
    sec->addWidget(btnBakCopies, 0, 2, 2, 1);
    sec->setColumnStretch(1, 1);
    rightCol->addWidget(gbBakFiles);
    bbPassword = button("bbPassword", glKeyQuery);
    rightCol->addWidget(bbPassword);
    gbLog = new QGroupBox(this);
    auto *log = new QHBoxLayout(gbLog);
    lbProt = new QLabel(gbLog);
    lbProt->setObjectName(QStringLiteral("lbProt"));
    bbtShowLog = NewDialogButton(gbLog, "bbtShowLog", imlGlyphs, glView, mrNone);
    btnLog = NewDialogButton(gbLog, "btnLog", imlGlyphs, glEdit, mrNone);
    log->addWidget(lbProt, 1);
    log->addWidget(bbtShowLog);
    log->addWidget(btnLog);
    rightCol->addWidget(gbLog);
    gbMail = new QGroupBox(this);
    auto *mail = new QHBoxLayout(gbMail);
    cbMail = new QCheckBox(gbMail);
    cbMail->setObjectName(QStringLiteral("cbMail"));
    MailBtn = NewDialogButton(gbMail, "MailBtn", imlGlyphs, glEdit, mrNone);
    mail->addWidget(cbMail, 1);
    mail->addWidget(MailBtn);
    rightCol->addWidget(gbMail);
    rightCol->addStretch(1);

    // The bottom row.
    auto *bottom = new QHBoxLayout;
    bbtStart = button("bbtStart", glStart);
    btnSchedTask = button("btnSchedTask", glSettings);
    LoadBtn = button("LoadBtn", glLoad);
    SaveAsBtn = button("SaveAsBtn", glSaveAs);
    SaveBtn = button("SaveBtn", glSave);
    bbtInfo = button("bbtInfo", glInfo);
    bbtBack = NewDialogButton(this, "bbtBack", imlGlyphs, glClose, mrOk);
    bottom->addWidget(bbtStart);
    bottom->addWidget(btnSchedTask);
    bottom->addStretch(1);
    for (TKqButton *b : {LoadBtn, SaveAsBtn, SaveBtn, bbtInfo, bbtBack})
        bottom->addWidget(b);
    layout->addLayout(bottom);

    // Reactions.
    connect(rbLocal, &QRadioButton::clicked, this, [this] { rbLocalFtpClick(false); });
    connect(rbFtp, &QRadioButton::clicked, this, [this] { rbLocalFtpClick(true); });
    connect(btSource, &QAbstractButton::clicked, this, [this] { btSourceClick(); });
    connect(btnTools, &QAbstractButton::clicked, this,
            [this] { pmDest->popup(btnTools->mapToGlobal(QPoint(0, btnTools->height()))); });
    connect(pmiUser, &QAction::triggered, this, [this] { btnAccountClick(); });
    connect(pmiVolName, &QAction::triggered, this, [this] { btnVolumeClick(); });
    connect(rbSingle, &QRadioButton::clicked, this, [this] { RestModeClick(rmSeparateFiles); });
    connect(rbFolderZip, &QRadioButton::clicked, this, [this] { RestModeClick(rmZipPerFolder); });
    connect(rbZip, &QRadioButton::clicked, this, [this] { RestModeClick(rmSingleZip); });
    connect(rbtOrigin, &QRadioButton::clicked, this, [this] {
        pcDest->setCurrentIndex(0);
        Changed();
    });
    connect(rbtSelect, &QRadioButton::clicked, this, [this] {
        pcDest->setCurrentIndex(1);
        Changed();
    });
    connect(btDest, &QAbstractButton::clicked, this, [this] { btDestClick(); });
    connect(bbtDriveId, &QAbstractButton::clicked, this, [this] { bbtDriveIdClick(); });
    for (TComboBox *c : {cbSource, cbDest}) {
        connect(c, &QComboBox::editTextChanged, this, [this] { Changed(); });
        connect(c, &QComboBox::activated, this, [this] { Changed(); });
    }
    const std::pair<QRadioButton *, int> ages[] = {{rbAll, amAll},       {rbBefore, amBefore}, {rbSince, amSince},
                                                   {rbOlder, amOlder},   {rbNewer, amNewer},   {rbDate, amDate}};
    for (const auto &[rb, mode] : ages)
        connect(rb, &QRadioButton::clicked, this, [this, mode = mode] { AgeModeClick(mode); });
    connect(cbTimeUnits, &QComboBox::activated, this, [this](int Unit) {
        if (!isVisible())
            return;
        // Keeps "older" (odd) or "newer" (even).
        SetAgeMode(2 * Unit + 4 - (Task.AgeMode % 2 == 1 ? 1 : 0), false);
    });
    // The number and the date go into the task only when the user sets
    // them: a task's 0 or a date beyond the field's range stays as loaded.
    connect(reCount, &QSpinBox::valueChanged, this, [this](int Value) {
        if (FShowing || FLoading)
            return;
        Task.TimeCount = Value;
        Changed();
    });
    connect(dpDate, &QDateEdit::dateChanged, this, [this](const QDate &Value) {
        if (FShowing || FLoading)
            return;
        Task.Date = DateValue(Value);
        Changed();
    });
    for (QRadioButton *rb : {rbOverAll, rbOverOlder, rbOverNone})
        connect(rb, &QRadioButton::clicked, this, [this] {
            btnTimeSettings->setEnabled(rbOverOlder->isChecked());
            Changed();
        });
    connect(btnTimeSettings, &QAbstractButton::clicked, this, [this] { btnTimeSettingsClick(); });
    connect(FilterBtn, &QAbstractButton::clicked, this, [this] { FilterBtnClick(); });
    connect(gbBakFiles, &TCheckGroupBox::checkClicked, this, [this] {
        ShowSecCopies();
        Changed();
    });
    connect(btnBakCopies, &QAbstractButton::clicked, this, [this] { btnBakCopiesClick(); });
    connect(bbPassword, &QAbstractButton::clicked, this, [this] { bbPasswordClick(); });
    connect(btnLog, &QAbstractButton::clicked, this, [this] { btnLogClick(); });
    connect(bbtShowLog, &QAbstractButton::clicked, this, [this] {
        if (Seams.ShowLog)
            Seams.ShowLog(ExpandTaskLogName(Task.TaskLogName, Task.RJobName));
    });
    connect(cbMail, &QCheckBox::clicked, this, [this] { cbMailClick(); });
    connect(MailBtn, &QAbstractButton::clicked, this, [this] { MailBtnClick(); });
    connect(bbtStart, &QAbstractButton::clicked, this, [this] { bbtStartClick(); });
    connect(btnSchedTask, &QAbstractButton::clicked, this, [this] { btnSchedTaskClick(); });
    connect(LoadBtn, &QAbstractButton::clicked, this, [this] { LoadTaskDialog(); });
    connect(SaveAsBtn, &QAbstractButton::clicked, this, [this] { SaveTaskAsDialog(); });
    connect(SaveBtn, &QAbstractButton::clicked, this, [this] { SaveBtnClick(); });
    connect(bbtInfo, &QAbstractButton::clicked, this, [this] {
        if (Seams.ShowInfo)
            Seams.ShowInfo();
    });

    OpenFile = [this](const QString &Title, const QString &Dir, const QString &Filter) {
        return QFileDialog::getOpenFileName(this, Title, Dir, Filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
    SaveFile = [this](const QString &Title, const QString &Dir, const QString &Filter) {
        QFileDialog dialog(this, Title, Dir, Filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(TaskExt);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().constFirst()
                   : QString();
    };

    FLastSource = DocumentsDir;
    Task.GzUnpack = true;
    Task.ZipUnpack = false;
    Task.CreationTime = false;
    Task.Overwrite = owWhenOlder;
    Task.ProtMode = 0;
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
    ToControls();
    SetEditStatus(TEditStatus::esSaved);
}

TRestoreDialog::~TRestoreDialog()
{
    SaveToIni();
    if (TheDialog == this)
        TheDialog = nullptr;
}

void TRestoreDialog::retranslate()
{
    SetCaption();
    gbxSource->setTitle(TrDlg("Restore from"));
    rbLocal->setText(TrDlg("Local or network directory"));
    rbFtp->setText(TrDlg("FTP server directory"));
    btnTools->setToolTip(TrDlg("Replace drive letter by volume name"));
    pmiUser->setText(TrDlg("Connect to network resource using different credentials"));
    pmiVolName->setText(TrDlg("Use volume name instead of drive letter"));
    rbSingle->setText(TrDlg("Separated files"));
    rbFolderZip->setText(TrDlg("Zip archives per directory"));
    rbZip->setText(TrDlg("Single zip archive"));
    gbxDest->setTitle(TrDlg("Restore to"));
    rbtOrigin->setText(TrDlg("Source directory"));
    rbtSelect->setText(TrDlg("Selected directory"));
    laOrigin->setText(TrDlg("Only available if the backup destination was separated by drives") + QStringLiteral("\n")
                      + TrDlg("(backups made here keep the full source path)"));
    bbtDriveId->setText(TrDlg("Settings"));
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
    gbxFilter->setTitle(TrDlg("File filter"));
    FilterBtn->setText(TrDlg("Edit"));
    OverwriteRG->setTitle(TrDlg("Overwrite"));
    rbOverAll->setText(TrDlg("all existing files"));
    rbOverOlder->setText(TrDlg("existing files when older"));
    rbOverNone->setText(TrDlg("no existing files"));
    btnTimeSettings->setText(TrDlg("Time-comparison settings"));
    gbBakFiles->setTitle(TrDlg("Take security copies into account"));
    laBakSecCaption->setText(TrDlg("from backup:"));
    laSyncSecCaption->setText(TrDlg("from synchronization:"));
    btnBakCopies->setText(TrDlg("Edit"));
    bbPassword->setText(TrDlg("Password"));
    gbLog->setTitle(TrDlg("Log"));
    bbtShowLog->setText(TrDlg("Show"));
    btnLog->setText(TrDlg("Edit"));
    gbMail->setTitle(TrDlg("Mail settings"));
    cbMail->setText(TrDlg("Send mail"));
    MailBtn->setText(TrDlg("Edit"));
    bbtStart->setText(TrDlg("Show selected files\r\nand start restore").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    btnSchedTask->setText(TrDlg("Scheduled tasks"));
    LoadBtn->setText(TrDlg("Load"));
    SaveAsBtn->setText(TrDlg("Save as"));
    SaveBtn->setText(TrDlg("Save"));
    bbtInfo->setToolTip(TrDlg("Information"));
    bbtBack->setText(TrDlg("Close"));
    ShowSecCopies();
    ShowFilter();
    ShowLogMode();
    SetAgeMode(Task.AgeMode, true);
    SetSourceKind(Task.RsFtp);
}

void TRestoreDialog::SetCaption()
{
    const QString title = TrDlg("Restore files from backup");
    setWindowTitle(FLoadedTask && !Task.RJobName.isEmpty() ? MakeCaption(title, Task.RJobName) : title);
}

void TRestoreDialog::Changed()
{
    if (!FLoading && !FShowing)
        SetEditStatus(TEditStatus::esChanged);
}

void TRestoreDialog::SetEditStatus(TEditStatus Status)
{
    FEditStatus = Status;
    SaveBtn->setEnabled(Status == TEditStatus::esChanged);
}

// ---- Task and controls --------------------------------------------------------

void TRestoreDialog::ToControls()
{
    const bool showing = FShowing;
    FShowing = true;
    cbSource->setEditText(Task.Source);
    cbDest->setEditText(Task.DestDir);
    (Task.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
    pcDest->setCurrentIndex(Task.Origin ? 0 : 1);
    (Task.Overwrite == owAll ? rbOverAll : Task.Overwrite == owWhenOlder ? rbOverOlder : rbOverNone)->setChecked(true);
    btnTimeSettings->setEnabled(Task.Overwrite == owWhenOlder);
    reCount->setValue(std::max(1, Task.TimeCount));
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
    SetRestMode(Task.RestMode, true);
    SetAgeMode(Task.AgeMode, true);
    ShowFilter();
    ShowSecCopies();
    ShowPasswordState();
    ShowLogMode();
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Task.DriveIdent}));
    FShowing = showing;
    // The options the layout and the backup allow, as shown.
    if (!FShowing)
        FromControls();
}

void TRestoreDialog::FromControls()
{
    Task.RsFtp = rbFtp->isChecked();
    Task.Source = cbSource->currentText().trimmed();
    Task.DestDir = cbDest->currentText().trimmed();
    Task.Origin = rbtOrigin->isChecked();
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

void TRestoreDialog::UpdateOptions()
{
    // While the task is being shown the controls are not the task yet.
    if (!FShowing)
        FromControls();
    const bool layout0 = Task.RestMode == rmSeparateFiles;
    for (QWidget *w : {static_cast<QWidget *>(GzUnPackCB), static_cast<QWidget *>(ZipUnpackCB),
                       static_cast<QWidget *>(laUncompress), static_cast<QWidget *>(cbSync)})
        w->setVisible(layout0);
    rbFtp->setEnabled(layout0);
    // The options as a run takes them, on the backup's file system.
    TRestoreTask allowed = Task;
    allowed.CreationTime = allowed.CopyPermissions = allowed.AllowJunctions = allowed.CopySummary =
        allowed.CopyAltStreams = allowed.NoDecrypt = allowed.SecurityCopies = true;
    allowed.UpdateOptions();
    const std::pair<QCheckBox *, bool> options[] = {
        {cbCreationTime, allowed.CreationTime}, {cbPerms, allowed.CopyPermissions},
        {cbJunctions, allowed.AllowJunctions},  {cbSummary, allowed.CopySummary},
        {cbAltStreams, allowed.CopyAltStreams}, {cbDecrypt, allowed.NoDecrypt}};
    for (const auto &[box, enabled] : options) {
        box->setEnabled(enabled);
        if (!enabled)
            box->setChecked(false);
    }
    cbDecrypt->setVisible(allowed.NoDecrypt || Task.RestMode == rmSeparateFiles);
    gbBakFiles->setVisible(allowed.SecurityCopies);
    if (!FShowing)
        FromControls();
}

bool TRestoreDialog::SetSourceKind(bool Ftp)
{
    bool accepted = Ftp;
    if (Ftp && isVisible() && !FLoading) {
        TFtpParams p = Task.FtpPar;
        accepted = EditFtpSettings(p, false, FtpPageGeneral);
        if (accepted)
            Task.FtpPar = p;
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
    Task.RsFtp = accepted;
    UpdateOptions();
    btSource->setIcon(imlGlyphs->Icon(accepted ? glFtp : Task.RestMode == rmSeparateFiles ? glFolder : glZip));
    btSource->setToolTip(accepted ? TrDlg("Select backup directory on FTP server") : TrDlg("Select backup directory"));
    return accepted || !Ftp;
}

void TRestoreDialog::rbLocalFtpClick(bool Ftp)
{
    if (!isVisible())
        return;
    if (SetSourceKind(Ftp)) {
        // Files fetched from a server are new: their archive bit goes.
        cbResArchive->setChecked(Ftp);
        Changed();
    }
}

void TRestoreDialog::RestModeClick(int Mode)
{
    if (isVisible())
        SetRestMode(Mode, false);
}

void TRestoreDialog::SetRestMode(int Mode, bool NoChange)
{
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
    if (Mode != rmSeparateFiles) {
        rbtSelect->setChecked(true);
        pcDest->setCurrentIndex(1);
        if (!NoChange && !IsZipPath(cbSource->currentText()))
            btSourceClick();
    } else {
        const QString source = cbSource->currentText();
        if (IsZipPath(source))
            cbSource->setEditText(GetParentDir(source));
    }
    if (!FShowing)
        FromControls();
    if (!NoChange)
        Changed();
}

void TRestoreDialog::AgeModeClick(int Mode)
{
    if (!isVisible())
        return;
    // "older" and "newer" keep the unit shown.
    if (Mode == amOlder || Mode == amNewer)
        Mode += 2 * cbTimeUnits->currentIndex();
    SetAgeMode(Mode, false);
}

void TRestoreDialog::SetAgeMode(int Mode, bool NoChange)
{
    Task.AgeMode = Mode;
    if (Mode == amBefore || Mode == amSince || Mode == amDate) {
        (Mode == amBefore ? rbBefore : Mode == amSince ? rbSince : rbDate)->setChecked(true);
        pcDate->setCurrentIndex(1);
        pcDate->setVisible(true);
    } else if (Mode >= amOlder && Mode <= 10) {
        const int unit = (Mode - amOlder) / 2;
        (Mode % 2 == 1 ? rbOlder : rbNewer)->setChecked(true);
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

void TRestoreDialog::ShowFilter()
{
    FilterText->setText(FilterToStr(Task.RFilter));
}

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
    btnBakCopies->setEnabled(on && Seams.EditSecCopies != nullptr);
}

void TRestoreDialog::ShowPasswordState()
{
    bbPassword->setIcon(imlGlyphs->Icon(Task.DefPwd.isEmpty() ? glKeyQuery : glKeyRun));
    bbPassword->setToolTip(Task.DefPwd.isEmpty() ? TrDlg("The password is asked for at the start")
                                                 : TrDlg("A fixed password is set"));
}

void TRestoreDialog::ShowLogMode()
{
    lbProt->setText(GetLogModeText(Task.ProtMode));
    btnLog->setEnabled(Seams.EditLogMode != nullptr);
    bbtShowLog->setEnabled(Seams.ShowLog != nullptr);
    MailBtn->setEnabled(Seams.EditMailSettings != nullptr);
    cbMail->setEnabled(Seams.EditMailSettings != nullptr || Task.MailMode != mmNone);
    btnSchedTask->setVisible(Seams.ScheduleTask != nullptr);
    bbtInfo->setVisible(Seams.ShowInfo != nullptr);
}

// ---- Settings file ---------------------------------------------------------------

void TRestoreDialog::Init(const QString &AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    FLoading = true;
    LoadComboHistory(FIniName, SourceHistory, cbSource, HistoryCount, false);
    LoadComboHistory(FIniName, DestHistory, cbDest, HistoryCount, false);
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
    const QString &s = RestoreIniSection;
    FLastSource = ini.ReadString(s, QStringLiteral("Source"), DocumentsDir);
    Task.Source = ini.ReadString(s, QStringLiteral("Source"), QString());
    Task.DestDir = ini.ReadString(s, QStringLiteral("DestDir"), QString());
    if (!Task.Source.isEmpty())
        InsertComboHistory(cbSource, Task.Source);
    if (!Task.DestDir.isEmpty())
        InsertComboHistory(cbDest, Task.DestDir);
    // The dialog always starts with these.
    Task.Overwrite = owWhenOlder;
    Task.AgeMode = amAll;
    Task.TimeCount = std::clamp(ini.ReadInteger(s, QStringLiteral("TimeCount"), 0), 0, MaxTimeCount);
    Task.Date = std::floor(ReadIniDate(ini, s, QStringLiteral("Date"), Today()));
    Task.RestMode = std::clamp(ini.ReadInteger(s, QStringLiteral("RestoreMode"), rmSeparateFiles), rmSeparateFiles,
                               rmSingleZip);
    Task.Origin = ini.ReadBool(s, QStringLiteral("Origin"), false);
    if (!IsZipPath(Task.Source))
        Task.RestMode = rmSeparateFiles;
    const int unpack = ini.ReadInteger(s, QStringLiteral("UnCompress"), ucGzip);
    Task.GzUnpack = unpack & ucGzip;
    Task.ZipUnpack = unpack & ucZip;
    Task.NoDecrypt = ini.ReadBool(s, QStringLiteral("NoDecrypt"), false);
    Task.SecurityCopies = ini.ReadBool(s, QStringLiteral("SecurityCopies"), false);
    ReadSecSettings(ini, s, TSecKeyForm::Ignored, Task.BakSec, Task.SyncSec);
    Task.RFilter.SetRegular(ini.ReadBool(s, QStringLiteral("Regular"), false));
    Task.RFilter.SetMode(TFilterMode(std::clamp(ini.ReadInteger(s, QStringLiteral("FilterMode"), fmOff), int(fmOff),
                                                int(fmExclude))));
    try {
        Task.RFilter.SetFilter(ini.ReadString(s, QStringLiteral("Filter"), Task.RFilter.MatchAll()));
    } catch (const Exception &) {
        // the filter keeps its match-all rule
    }
    Task.DeltaTime = ini.ReadInteger(s, QStringLiteral("Timespan"), 2);
    if (Task.DeltaTime < 1)
        Task.DeltaTime = 2;
    Task.DstIgnore = ini.ReadBool(s, QStringLiteral("IgnoreDst"), false);
    Task.DriveIdent = DefaultDriveIdent();
    Task.CreationTime = Task.CopyPermissions = Task.CopySummary = Task.CopyAltStreams = Task.AllowJunctions =
        Task.EmptyDirs = Task.ResetArchive = Task.SyncMode = false;
    ToControls();
    FLoading = false;
    SetEditStatus(TEditStatus::esSaved);
}

void TRestoreDialog::SaveToIni()
{
    if (FIniName.isEmpty())
        return;
    FromControls();
    try {
        SaveComboHistory(FIniName, SourceHistory, true, cbSource, HistoryCount, false);
        SaveComboHistory(FIniName, DestHistory, true, cbDest, HistoryCount, false);
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        const QString &s = RestoreIniSection;
        ini.EraseSectionValues(s);
        ini.WriteString(s, QStringLiteral("Source"), Task.Source);
        ini.WriteString(s, QStringLiteral("DestDir"), Task.DestDir);
        ini.WriteInteger(s, QStringLiteral("Overwrite"), Task.Overwrite);
        ini.WriteInteger(s, QStringLiteral("Mode"), Task.AgeMode);
        ini.WriteInteger(s, QStringLiteral("TimeCount"), Task.TimeCount);
        WriteIniDate(ini, s, QStringLiteral("Date"), Task.Date);
        ini.WriteInteger(s, QStringLiteral("RestoreMode"), Task.RestMode);
        ini.WriteBool(s, QStringLiteral("Origin"), Task.Origin);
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
        ini.UpdateFile();
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
    }
}

// ---- Task files --------------------------------------------------------------------

void TRestoreDialog::SaveOptions()
{
    FromControls();
    FOptions = Task;
}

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
    FLoading = true;
    ToControls();
    FLoading = false;
    SetCaption();
}

bool TRestoreDialog::LoadTask(const QString &FileName)
{
    if (!FOptions)
        SaveOptions();
    FLoading = true;
    QString error;
    TRestoreTask loaded;
    const bool ok = loaded.LoadTask(FileName, &error);
    if (ok) {
        Task = loaded;
        FLoadedTask = true;
        dpDate->setMaximumDate(QDate::currentDate());
        if (!Task.Source.isEmpty())
            InsertComboHistory(cbSource, Task.Source);
        if (!Task.DestDir.isEmpty())
            InsertComboHistory(cbDest, Task.DestDir);
        ToControls();
        SetCaption();
    }
    FLoading = false;
    if (!ok) {
        ShowErrorMessage(error);
        return false;
    }
    SetEditStatus(TEditStatus::esSaved);
    return true;
}

bool TRestoreDialog::SaveTask(const QString &FileName)
{
    FromControls();
    QString error;
    if (!Task.SaveTask(FileName, &error)) {
        // Nothing was written: the changes stay to be saved.
        ShowErrorMessage(SafeFormat(TrDlg("Error saving task \"%s\"!"), {FileName})
                         + (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error));
        SetEditStatus(TEditStatus::esChanged);
        return false;
    }
    FLoadedTask = true;
    SetCaption();
    SetEditStatus(TEditStatus::esSaved);
    return true;
}

int TRestoreDialog::QuerySaveTask()
{
    if (FEditStatus != TEditStatus::esChanged && FEditStatus != TEditStatus::esNew)
        return 0;
    const bool unnamed = Task.RJobName.isEmpty();
    const QString question = unnamed ? TrDlg("Save restore task") + QLatin1Char('?')
                                     : SafeFormat(TrDlg("Save changed task to \"%s\"?"), {Task.RJobName});
    const TModalResult answer =
        AskYesNoCancelAt(gbOptions->mapToGlobal(QPoint(0, 0)), question, mbYes);
    if (answer == mrYes) {
        const bool saved = unnamed ? SaveTaskAsDialog() : SaveTask(Task.RJobName);
        // A failed or cancelled save keeps the dialog open with the changes.
        return saved ? 0 : 2;
    }
    if (answer == mrNo) {
        if (unnamed)
            return 1;
        SetEditStatus(TEditStatus::esSaved);
        return 0;
    }
    return 2;
}

bool TRestoreDialog::LoadTaskDialog()
{
    if (QuerySaveTask() > 1)
        return false;
    const QString file = OpenFile(TrDlg("Load restore task"), Task.RJobName.isEmpty() ? TaskDir : Task.RJobName,
                                  SafeFormat(TrDlg("Restore tasks (*.%s)"), {TaskExt}) + QStringLiteral(";;")
                                      + TrDlg("all") + QStringLiteral(" (*)"));
    if (file.isEmpty())
        return false;
    if (!LoadTask(file))
        return false;
    UpdateOptions();
    return true;
}

bool TRestoreDialog::SaveTaskAsDialog()
{
    const QString file = SaveFile(TrDlg("Save restore task"), Task.RJobName.isEmpty() ? TaskDir : Task.RJobName,
                                  SafeFormat(TrDlg("Restore tasks (*.%s)"), {TaskExt}) + QStringLiteral(";;")
                                      + TrDlg("all") + QStringLiteral(" (*)"));
    if (file.isEmpty())
        return false;
    return SaveTask(file);
}

void TRestoreDialog::SaveBtnClick()
{
    if (Task.RJobName.isEmpty())
        SaveTaskAsDialog();
    else
        SaveTask(Task.RJobName);
}

QString TRestoreDialog::RestoreDir(const QString &BuTask)
{
    FLoading = true;
    Task.PrepareFromBackupTask(BuTask);
    FLoadedTask = false;
    dpDate->setMaximumDate(QDate::currentDate());
    if (!Task.RsFtp && !Task.Source.isEmpty())
        InsertComboHistory(cbSource, Task.Source);
    if (!Task.Origin && !Task.DestDir.isEmpty())
        InsertComboHistory(cbDest, Task.DestDir);
    ToControls();
    SetCaption();
    FLoading = false;
    SetEditStatus(TEditStatus::esNew);
    exec();
    return Task.RJobName;
}

QString TRestoreDialog::RestoreTask(const QString &RestFile)
{
    if (!LoadTask(RestFile))
        return QString();
    exec();
    return Task.RJobName;
}

void TRestoreDialog::ResetPosition()
{
    move(DialogPosition, DialogPosition);
}

void TRestoreDialog::done(int r)
{
    // Close, Escape and the close box: a changed task is saved first or
    // the dialog stays.
    if (QuerySaveTask() == 2)
        return;
    if (FLoadedTask || FOptions)
        RestoreOptions();
    SetEditStatus(TEditStatus::esSaved);
    TVxForm::done(r);
}

// ---- Buttons ---------------------------------------------------------------------

void TRestoreDialog::btSourceClick()
{
    FromControls();
    if (Task.RsFtp) {
        TFtpParams p = Task.FtpPar;
        if (EditFtpSettings(p, false, FtpPageGeneral)) {
            Task.FtpPar = p;
            edtFtp->setText(GetFtpUrl(p));
            Changed();
        }
        return;
    }
    QString start = cbSource->currentText().trimmed();
    QString volume;
    const int resolved = ResolveVolumePath(start, volume, true);
    if (resolved == 2)
        start = DocumentsDir;
    if (Task.RestMode == rmSeparateFiles) {
        QString dir = NearestFolder(start, DocumentsDir);
        if (!SelectShellDirectoryEx(TrDlg("Select directory from which to restore files"), false, true, true,
                                    QString(), dir))
            return;
        if (resolved == 1)
            dir = DriveToVolumePath(dir, volume);
        InsertComboHistory(cbSource, dir);
        Changed();
        return;
    }
    const QString title = Task.RestMode == rmZipPerFolder ? TrDlg("Select zip archive in root folder for restore")
                                                          : TrDlg("Select zip archive for restore");
    const QString folder = IsZipPath(start) ? GetParentDir(start) : start.isEmpty() ? FLastSource : start;
    QString file = OpenFile(title, NearestFolder(folder, DocumentsDir),
                            TrDlg("Zip archives") + QStringLiteral(" (*.zip);;") + TrDlg("all") + QStringLiteral(" (*)"));
    if (file.isEmpty()) {
        // No archive, no location.
        cbSource->setEditText(QString());
        Changed();
        return;
    }
    if (resolved == 1)
        file = DriveToVolumePath(file, volume);
    InsertComboHistory(cbSource, file);
    Changed();
}

void TRestoreDialog::btDestClick()
{
    QString dir = NearestFolder(cbDest->currentText().trimmed(), DocumentsDir);
    if (!SelectShellDirectory(TrDlg("Select directory to which to restore files"), false, false, QString(), dir))
        return;
    InsertComboHistory(cbDest, dir);
    Changed();
}

void TRestoreDialog::bbtDriveIdClick()
{
    QString text = WithDrivePlaceholder(Task.DriveIdent);
    if (!EditString(bbtDriveId->mapToGlobal(QPoint(bbtDriveId->width(), 0)), TrDlg("Drive identifier"),
                    TrDlg("Use ? as placeholder for drive letter"), text))
        return;
    Task.DriveIdent = WithDrivePlaceholder(text);
    bbtDriveId->setToolTip(SafeFormat(TrDlg("Drive identifier = %s"), {Task.DriveIdent}));
}

void TRestoreDialog::btnVolumeClick()
{
    const QString path = MakeVolumePath(cbSource->currentText().trimmed());
    if (path.isEmpty())
        return;
    cbSource->setEditText(path);
    Changed();
}

void TRestoreDialog::btnAccountClick()
{
    QString user = Task.UserAccount, pwd = Task.UserPwd;
    if (!EditAccount(TrDlg("Restore files"),
                     TrDlg("User account for connection to") + QStringLiteral("\r\n") + cbSource->currentText(), user,
                     pwd, false, false, 0))
        return;
    Task.UserAccount = user;
    Task.UserPwd = pwd;
    Changed();
}

void TRestoreDialog::FilterBtnClick()
{
    TTextFilter filter = Task.RFilter;
    if (!EditFilterAt(FilterBtn->mapToGlobal(QPoint(0, FilterBtn->height())), TrDlg("Filter for filenames"),
                      TrDlg("Restore files"), true, true, filter))
        return;
    Task.RFilter = filter;
    ShowFilter();
    Changed();
}

void TRestoreDialog::bbPasswordClick()
{
    QByteArray pwd = Task.DefPwd;
    if (!EnterNewPasswordAnsi(TrDlg("Use fixed password"), pwd, true, false, ProgSettings.OtherSettings.MinPwdLength))
        return;
    Task.DefPwd = pwd;
    ShowPasswordState();
    Changed();
}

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

void TRestoreDialog::btnBakCopiesClick()
{
    if (!Seams.EditSecCopies)
        return;
    TSecSettings bak = Task.BakSec, sync = Task.SyncSec;
    if (!Seams.EditSecCopies(TrDlg("Take security copies into account on restore"), bak, sync, Task.BuJobName))
        return;
    Task.BakSec = bak;
    Task.SyncSec = sync;
    ShowSecCopies();
    Changed();
}

void TRestoreDialog::btnLogClick()
{
    if (!Seams.EditLogMode)
        return;
    int mode = Task.ProtMode;
    QString name = Task.TaskLogName;
    if (!Seams.EditLogMode(LoadBtn, FLoadedTask, mode, name))
        return;
    Task.ProtMode = mode;
    if (FLoadedTask)
        Task.TaskLogName = name;
    ShowLogMode();
    Changed();
}

void TRestoreDialog::cbMailClick()
{
    if (!cbMail->isChecked()) {
        Task.MailMode = mmNone;
    } else if (Task.MailMode == mmNone) {
        Task.MailMode = mmAlways;
        MailBtnClick();
        cbMail->setChecked(Task.MailMode != mmNone);
    }
    Changed();
}

void TRestoreDialog::MailBtnClick()
{
    if (!Seams.EditMailSettings) {
        if (Task.MailMode == mmAlways && Task.MailData.Recipients.isEmpty())
            Task.MailMode = mmNone;
        return;
    }
    TMailMode mode = Task.MailMode;
    TMailData data = Task.MailData;
    const QString name = Task.RJobName.isEmpty() ? QString() : QFileInfo(Task.RJobName).completeBaseName();
    if (Seams.EditMailSettings(TrDlg("Restore task") + QStringLiteral(": ") + name, mode, data)) {
        Task.MailMode = mode;
        Task.MailData = data;
        Changed();
    } else if (cbMail->isChecked() && Task.MailData.Recipients.isEmpty()) {
        Task.MailMode = mmNone;
    }
    cbMail->setChecked(Task.MailMode != mmNone);
}

void TRestoreDialog::btnSchedTaskClick()
{
    if (!Seams.ScheduleTask)
        return;
    if (AskConfirmation(TrDlg("Use current settings?"))) {
        if (!(Task.RJobName.isEmpty() ? SaveTaskAsDialog() : SaveTask(Task.RJobName)))
            return;
    } else if (!LoadTaskDialog()) {
        return;
    }
    if (!Task.RJobName.isEmpty())
        Seams.ScheduleTask(Task.RJobName);
}

void TRestoreDialog::bbtStartClick()
{
    FromControls();
    if (FEditStatus == TEditStatus::esNew)
        SetEditStatus(TEditStatus::esChanged);
    if (!Task.RsFtp) {
        if (!Task.Source.isEmpty())
            InsertComboHistory(cbSource, Task.Source);
        if (!Task.Origin && !Task.DestDir.isEmpty())
            InsertComboHistory(cbDest, Task.DestDir);
    }
    // The run works on a copy: what it changes for itself (options the
    // backup's file system cannot honour) stays out of the task.
    TRestoreTask task = Task;
    TRestoreRun run(task);
    run.Seams = Seams.RunSeams;
    if (!run.Seams.ConfirmFileList)
        run.Seams.ConfirmFileList = ConfirmFileRequest;
    setEnabled(false);
    const TBuResult result = run.StartInteractive(ProgSettings.ViewSettings.AutoWaitTime);
    setEnabled(true);
    activateWindow();
    if (result != brError && result != brOK && Seams.PerformAction)
        Seams.PerformAction(result);
}

// ---- Entry points --------------------------------------------------------------------

TRestoreDialog *RestoreDialog()
{
    if (!TheDialog) {
        TheDialog = new TRestoreDialog(nullptr);
        TheDialog->Init(IniName);
    }
    return TheDialog;
}

void ResetRestoreDialogPos()
{
    if (TheDialog)
        TheDialog->ResetPosition();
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
    if (!TheDialog)
        return;
    TheDialog->SaveToIni();
    // Written once: the dialog goes without writing again.
    TheDialog->ReleaseIni();
    delete TheDialog;
}
