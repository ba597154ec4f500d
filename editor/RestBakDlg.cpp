/*
 * Lets the user state which prefixes and suffixes mark security copies, once for copies made on
 * backup and once for copies made on synchronization. EditRestoreSecCopies builds the form, and
 * Execute copies two TSecSettings records into the controls, runs the form modally and writes the
 * controls back only when it ends with OK. An import changes just the four edits, so it too
 * reaches the caller's records only through OK. FAction picks the hint text and must be set before
 * retranslate runs, and BuJobName decides where the import's file dialog starts.
 */
#include "editor/RestBakDlg.h"

#include "controls/ImageLoader.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/text/Exceptions.h"
#include "core/text/Translate.h"
#include "editor/SecCopyControls.h"
#include "maintenance/TaskFileKeys.h"

#include <QAccessible>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Indexes into imlGlyphs, in the order in which the constructor lists the names. The suffix glyphs
// follow the first three, so glSuffix is 3 and glSuffix + sgHistory is the history icon; a new
// glyph must go before glSuffix both here and in that list.
enum { glOk, glCancel, glImport, glSuffix };

// Held without a dot, because the file filter puts "*." before it and setDefaultSuffix takes the
// bare extension.
const QString BackupTaskExt = QStringLiteral("buj");
// The text that btnBuHist is given to append to the suffix for backup copies; the synchronization
// group has no such button.
const QString HistoryEnd = QStringLiteral("-#");

// Prefix and suffix edits with their labels, the selections above them.
QGroupBox *NewSecGroup(QWidget *Parent, const char *Name, TIncludeGroup *Dirs, TIncludeGroup *Files,
                       QLabel *&PrefixLabel, QLineEdit *&Prefix, const char *PrefixName, QLabel *&SuffixLabel,
                       QLineEdit *&Suffix, const char *SuffixName, QHBoxLayout *&SuffixRow)
{
    // The grid has directories in column 0 and files in column 1, with the selection in row 0, the
    // label in row 1 and the edit in row 2. The labels stay without text here, because retranslate
    // sets it.
    auto *group = new QGroupBox(Parent);
    group->setObjectName(QString::fromLatin1(Name));
    auto *grid = new QGridLayout(group);
    // The caller created both selections as children of the dialog; from here on they belong to
    // the group and are laid out with it.
    Dirs->setParent(group);
    Files->setParent(group);
    grid->addWidget(Dirs, 0, 0);
    grid->addWidget(Files, 0, 1);
    PrefixLabel = new QLabel(group);
    Prefix = new QLineEdit(group);
    Prefix->setObjectName(QString::fromLatin1(PrefixName));
    PrefixLabel->setBuddy(Prefix);
    SuffixLabel = new QLabel(group);
    Suffix = new QLineEdit(group);
    Suffix->setObjectName(QString::fromLatin1(SuffixName));
    SuffixLabel->setBuddy(Suffix);
    grid->addWidget(PrefixLabel, 1, 0);
    grid->addWidget(Prefix, 2, 0);
    grid->addWidget(SuffixLabel, 1, 1);
    // Handed back to the caller, which appends the placeholder buttons. The stretch of 1 gives the
    // edit the spare width, so the buttons keep their size.
    SuffixRow = new QHBoxLayout;
    SuffixRow->addWidget(Suffix, 1);
    grid->addLayout(SuffixRow, 2, 1);
    return group;
}

} // namespace

// Both radio buttons share this box as parent, which makes them exclude each other. One is ticked
// from the start, so Included always has a clear answer and SetIncluded needs to tick only the
// wanted one.
TIncludeGroup::TIncludeGroup(QWidget *Parent, const char *Name) : QGroupBox(Parent)
{
    setObjectName(QString::fromLatin1(Name));
    auto *row = new QHBoxLayout(this);
    rbIgnore = new QRadioButton(this);
    rbIgnore->setChecked(true);
    rbInclude = new QRadioButton(this);
    row->addWidget(rbIgnore);
    row->addWidget(rbInclude);
    row->addStretch(1);
}

// The title of the box is left to the dialog, since it differs for directories and files.
void TIncludeGroup::retranslate()
{
    rbIgnore->setText(Tr("Ignore"));
    rbInclude->setText(Tr("Include"));
}

// Creates the controls in the order in which they are shown and leaves their texts to retranslate.
// Until Execute sets another action, FAction is taRestore, so the first hint is the one for
// restoring.
TRestBakDialog::TRestBakDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("RestBakDialog", QStringLiteral("vx-restore.html#bak"));
    // The order of the names must match the glyph enum, with SuffixGlyphNames last.
    imlGlyphs = new TSVGIconImageList(
        QStringList{QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("import")} + SuffixGlyphNames, 24,
        this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    // Ties the window to its layout's size hint, so it shrinks when Execute hides the selections
    // for a verify task.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    laHint = new QLabel(this);
    laHint->setObjectName(QStringLiteral("laHint"));
    layout->addWidget(laHint);

    // Filled anew by each NewSecGroup call: first it is the row of the backup group, later that of
    // the synchronization group. Buttons must therefore be added before the next call replaces it.
    QHBoxLayout *suffixRow = nullptr;
    rgBakDir = new TIncludeGroup(this, "rgBakDir");
    rgBakFile = new TIncludeGroup(this, "rgBakFile");
    gbBak = NewSecGroup(this, "gbBak", rgBakDir, rgBakFile, laBakPrefix, edtBakPrefix, "edtBakPrefix", laBakSuffix,
                        edtBakSuffix, "edtBakSuffix", suffixRow);
    const TSuffixButtons bak = AddSuffixButtons(suffixRow, gbBak, imlGlyphs, glSuffix + sgFileDate, edtBakSuffix,
                                                {"btnFileDate", "btnBuDate", "btnBuTime"});
    btnFileDate = bak.FileDate;
    btnBuDate = bak.BuDate;
    btnBuTime = bak.BuTime;
    btnBuHist = AddAppendButton(suffixRow, gbBak, imlGlyphs, glSuffix + sgHistory, edtBakSuffix, "btnBuHist",
                                HistoryEnd);
    layout->addWidget(gbBak);

    rgSyncDir = new TIncludeGroup(this, "rgSyncDir");
    rgSyncFile = new TIncludeGroup(this, "rgSyncFile");
    gbSync = NewSecGroup(this, "gbSync", rgSyncDir, rgSyncFile, laSyncPrefix, edtSyncPrefix, "edtSyncPrefix",
                         laSyncSuffix, edtSyncSuffix, "edtSyncSuffix", suffixRow);
    const TSuffixButtons sync = AddSuffixButtons(suffixRow, gbSync, imlGlyphs, glSuffix + sgFileDate, edtSyncSuffix,
                                                 {"btnSyncFileDate", "btnSyncBuDate", "btnSyncBuTime"});
    btnSyncFileDate = sync.FileDate;
    btnSyncBuDate = sync.BuDate;
    btnSyncBuTime = sync.BuTime;
    layout->addWidget(gbSync);

    auto *bottom = new QHBoxLayout;
    // Created with mrNone, because the import only fills the edits and is no answer to the dialog.
    btnImport = NewDialogButton(this, "btnImport", imlGlyphs, glImport, mrNone);
    btnImport->setMinimumHeight(32);
    connect(btnImport, &QAbstractButton::clicked, this, [this] { ImportClick(); });
    bottom->addWidget(btnImport);
    bottom->addStretch(1);
    AddOkCancelButtons(bottom, this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    layout->addLayout(bottom);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TRestBakDialog::retranslate()
{
    // Only a default caption. A title set by Execute is kept when the language changes later.
    if (windowTitle().isEmpty())
        setWindowTitle(Tr("Take security copies into account on restore"));
    // N_ only marks the texts for translation; Tr translates the chosen one below. FAction is the
    // index, so the order must follow the TAction values for restore, verify and cleanup, and an
    // action beyond these three must not get here.
    static const char *const hints[] = {N_("Specify the same settings used for the backup to be restored."),
                                        N_("Specify the same settings used for the backup to be verified."),
                                        N_("Specify the same settings used for the backup to be cleaned up.")};
    laHint->setText(Tr(hints[FAction]));
    gbBak->setTitle(Tr("Security copies created on backup"));
    gbSync->setTitle(Tr("Security copies created on synchronization"));
    for (TIncludeGroup *g : {rgBakDir, rgBakFile, rgSyncDir, rgSyncFile})
        g->retranslate();
    for (TIncludeGroup *g : {rgBakDir, rgSyncDir})
        g->setTitle(Tr("Directories with matching prefix"));
    for (TIncludeGroup *g : {rgBakFile, rgSyncFile})
        g->setTitle(Tr("Files with matching suffix"));
    for (QLabel *l : {laBakPrefix, laSyncPrefix})
        l->setText(Tr("Directory prefix"));
    for (QLabel *l : {laBakSuffix, laSyncSuffix})
        l->setText(Tr("Filename suffix"));
    SetSuffixButtonHints({btnFileDate, btnBuDate, btnBuTime}, false);
    SetSuffixButtonHints({btnSyncFileDate, btnSyncBuDate, btnSyncBuTime}, false);
    btnBuHist->setToolTip(Tr("Insert placeholder for history"));
    btnImport->setText(Tr("Import settings from backup task"));
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

// Reads into local records first, so a file that cannot be read leaves the edits as they were
// after the message. The imported selections are dropped.
void TRestBakDialog::ImportFrom(const QString &TaskFile)
{
    TSecSettings bak, sync;
    try {
        ImportSecSettings(TUnicodeIniFile::CreateForRead(TaskFile), bak, sync);
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
        return;
    }
    edtBakPrefix->setText(bak.DirPrefix);
    edtBakSuffix->setText(bak.FileSuffix);
    edtSyncPrefix->setText(sync.DirPrefix);
    edtSyncSuffix->setText(sync.FileSuffix);
}

void TRestBakDialog::ImportClick()
{
    // Starts beside the backup task when one is known, otherwise in the general task folder.
    const QString dir = BuJobName.isEmpty() ? ProgSettings.Directories.TaskDir : GetParentDir(BuJobName);
    QFileDialog dialog(this, Tr("Import settings from backup task"), dir,
                       Tr("Backup tasks") + QStringLiteral(" (*.") + BackupTaskExt + QStringLiteral(");;")
                           + Tr("all") + QStringLiteral(" (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(BackupTaskExt);
    // Preselects the known backup task, so the usual import needs just a confirmation.
    if (!BuJobName.isEmpty())
        dialog.selectFile(BuJobName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ImportFrom(dialog.selectedFiles().constFirst());
}

// Returns true only after OK. Until then BakSec and SyncSec are only read, so a cancelled dialog
// leaves the caller's settings untouched.
bool TRestBakDialog::Execute(TAction AAction, const QString &ATitle, TSecSettings &BakSec, TSecSettings &SyncSec,
                             const QString &BuTask)
{
    // Must precede retranslate, which picks the hint by FAction. The title follows it, so that the
    // caller's caption replaces the default one.
    FAction = AAction;
    BuJobName = BuTask;
    retranslate();
    setWindowTitle(ATitle);
    // Verification always looks at both kinds by prefix and suffix.
    for (TIncludeGroup *g : {rgBakDir, rgBakFile, rgSyncDir, rgSyncFile})
        g->setVisible(AAction != taVerify);
    // Filled for verification too, although the boxes are hidden then.
    rgBakDir->SetIncluded(BakSec.Selection.Contains(TSecSelection::ssDirs));
    rgBakFile->SetIncluded(BakSec.Selection.Contains(TSecSelection::ssFiles));
    rgSyncDir->SetIncluded(SyncSec.Selection.Contains(TSecSelection::ssDirs));
    rgSyncFile->SetIncluded(SyncSec.Selection.Contains(TSecSelection::ssFiles));
    edtBakPrefix->setText(BakSec.DirPrefix);
    edtBakSuffix->setText(BakSec.FileSuffix);
    edtSyncPrefix->setText(SyncSec.DirPrefix);
    edtSyncSuffix->setText(SyncSec.FileSuffix);
    SetShowHints(this, ProgSettings.ViewSettings.ShowToolTips);
    // Comes after the selections were shown or hidden, so the form is placed with its final size.
    adjustSize();
    PlaceForm(this, QPoint(-1, -1));
    (AAction == taVerify ? static_cast<QWidget *>(edtBakPrefix) : rgBakDir->rbIgnore->isChecked()
                                                                      ? rgBakDir->rbIgnore
                                                                      : rgBakDir->rbInclude)
        ->setFocus();
    if (exec() != mrOk)
        return false;
    // For verification the selections were not on view, so the caller's values stay.
    if (AAction != taVerify) {
        // Builds the set afresh from the two boxes: with directories on "Ignore" and files on
        // "Include" it holds only ssFiles, and with both on "Ignore" it is empty.
        const auto selection = [](const TIncludeGroup *Dirs, const TIncludeGroup *Files) {
            TSecSelections s;
            if (Dirs->Included())
                s.Include(TSecSelection::ssDirs);
            if (Files->Included())
                s.Include(TSecSelection::ssFiles);
            return s;
        };
        BakSec.Selection = selection(rgBakDir, rgBakFile);
        SyncSec.Selection = selection(rgSyncDir, rgSyncFile);
    }
    // The texts are taken as typed, without trimming, so a space in a prefix or suffix counts.
    BakSec.DirPrefix = edtBakPrefix->text();
    BakSec.FileSuffix = edtBakSuffix->text();
    SyncSec.DirPrefix = edtSyncPrefix->text();
    SyncSec.FileSuffix = edtSyncSuffix->text();
    return true;
}

bool EditRestoreSecCopies(TAction AAction, const QString &ATitle, TSecSettings &BakSec, TSecSettings &SyncSec,
                          const QString &BuTask)
{
    // Lives on the stack and is gone on return; the results survive in the two records passed by
    // reference.
    TRestBakDialog form(GetMainForm());
    return form.Execute(AAction, ATitle, BakSec, SyncSec, BuTask);
}
