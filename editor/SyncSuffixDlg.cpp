/*
 * Edits where and under which names files and directories deleted by a synchronization are kept.
 * Execute works on a local copy of the mode, loads the controls, calls UpdateView to match them to
 * the location, and writes SyncSec only after OK. Before that, done refuses invalid names and
 * keeps the dialog open. The directory prefix has two edits, one in the location group and one
 * beside the directory suffix, which must hold the same text because only the first is read back.
 */
#include "editor/SyncSuffixDlg.h"

#include "controls/ImageLoader.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/SyncSuffix.h"
#include "core/text/Translate.h"
#include "editor/SecCopyControls.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

enum { glOk, glCancel, glSuffix };

} // namespace

TSyncSuffixDialog::TSyncSuffixDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("SyncSuffixDialog", QStringLiteral("vx-options.html#savesync"));
    imlGlyphs = new TSVGIconImageList(QStringList{QStringLiteral("ok"), QStringLiteral("cancel")} + SuffixGlyphNames,
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The handler uses widgets that are created further down, so it must not run before the
    // constructor has finished. Changing the location drops the separation by drive.
    Location = NewLocationGroup(this, [this] {
        UpdateView();
        cbSepDrives->setChecked(false);
    });
    cbSepDrives = new QCheckBox(Location.gbLocation);
    cbSepDrives->setObjectName(QStringLiteral("cbSepDrives"));
    Location.Boxes->addWidget(cbSepDrives);
    layout->addWidget(Location.gbLocation);

    gbFiles = new QGroupBox(this);
    gbFiles->setObjectName(QStringLiteral("gbFiles"));
    auto *files = new QHBoxLayout(gbFiles);
    edtSuffix = new QLineEdit(gbFiles);
    edtSuffix->setObjectName(QStringLiteral("edtSuffix"));
    edtSuffix->setMinimumWidth(200);
    files->addWidget(edtSuffix, 1);
    const TSuffixButtons fileButtons = AddSuffixButtons(files, gbFiles, imlGlyphs, glSuffix + sgFileDate, edtSuffix,
                                                        {"btnFileDate", "btnBuDate", "btnBuTime"});
    btnFileDate = fileButtons.FileDate;
    btnBuDate = fileButtons.BuDate;
    btnBuTime = fileButtons.BuTime;
    layout->addWidget(gbFiles);

    gbDirs = new QGroupBox(this);
    gbDirs->setObjectName(QStringLiteral("gbDirs"));
    auto *dirs = new QHBoxLayout(gbDirs);
    laPrefix = new QLabel(gbDirs);
    edPrefix1 = new QLineEdit(gbDirs);
    edPrefix1->setObjectName(QStringLiteral("edPrefix1"));
    edPrefix1->setFixedWidth(80);
    laPrefix->setBuddy(edPrefix1);
    edDirSuffix = new QLineEdit(gbDirs);
    edDirSuffix->setObjectName(QStringLiteral("edDirSuffix"));
    dirs->addWidget(laPrefix);
    dirs->addWidget(edPrefix1);
    dirs->addWidget(edDirSuffix, 1);
    const TSuffixButtons dirButtons = AddSuffixButtons(dirs, gbDirs, imlGlyphs, glSuffix + sgFileDate, edDirSuffix,
                                                       {"btnDirDate", "btnBuDirDate", "btnBuDirTime"});
    btnDirDate = dirButtons.FileDate;
    btnBuDirDate = dirButtons.BuDate;
    btnBuDirTime = dirButtons.BuTime;
    layout->addWidget(gbDirs);
    // One prefix, shown in either place.
    connect(Location.edPrefix, &QLineEdit::textEdited, edPrefix1, &QLineEdit::setText);
    // textEdited reports typing but not setText, so the two connections do not trigger each other.
    // For the same reason Execute has to fill both edits itself.
    connect(edPrefix1, &QLineEdit::textEdited, Location.edPrefix, &QLineEdit::setText);

    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TSyncSuffixDialog::retranslate()
{
    setWindowTitle(Tr("Security copies during synchronization"));
    Location.gbLocation->setTitle(Tr("Location for files and directories to be deleted"));
    Location.Retranslate();
    cbSepDrives->setText(Tr("Separated by drive"));
    laPrefix->setText(Tr("Prefix"));
    edPrefix1->setPlaceholderText(Tr("Prefix"));
    gbFiles->setTitle(Tr("Rename files to be deleted"));
    gbDirs->setTitle(Tr("Rename directories to be deleted"));
    for (QLineEdit *e : {edtSuffix, edDirSuffix})
        e->setPlaceholderText(Tr("Suffix"));
    SetSuffixButtonHints({btnFileDate, btnBuDate, btnBuTime}, false);
    SetSuffixButtonHints({btnDirDate, btnBuDirDate, btnBuDirTime}, true);
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

// Runs on a change of location and once from Execute, there after the stored texts are loaded, so
// that an empty file suffix is seen and replaced by the default when copies stay in the original
// place.
void TSyncSuffixDialog::UpdateView()
{
    Location.ShowDirFields();
    const bool inPlace = Location.rbOrg->isChecked();
    edPrefix1->setVisible(inPlace);
    laPrefix->setVisible(inPlace);
    if (inPlace && edtSuffix->text().isEmpty())
        edtSuffix->setText(ProgSettings.SecCopySettings.SyncSuffix);
    cbSepDrives->setVisible(Location.rbRoot->isChecked() && FSepDrives);
}

// Drops leading dots, so "..del" becomes "del" and a text of dots only becomes empty. Since done
// and Execute both read the suffix through this method, the text that was checked is the text that
// is stored.
QString TSyncSuffixDialog::FileSuffix() const
{
    QString suffix = edtSuffix->text();
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix;
}

void TSyncSuffixDialog::done(int r)
{
    if (r == mrOk) {
        // A "/" would move copies into other folders, "*" or "?" make the
        // copy mask match ordinary files.
        QLineEdit *wrong = nullptr;
        // The first field that fails gets the focus. For the prefix this is the edit belonging to
        // the chosen location, as edPrefix1 is hidden unless copies stay in place.
        if (!IsValidSyncFileSuffix(FileSuffix()))
            wrong = edtSuffix;
        else if (!IsValidSecSuffixText(Location.edPrefix->text()))
            wrong = Location.rbOrg->isChecked() ? edPrefix1 : Location.edPrefix;
        else if (!IsValidSecSuffixText(edDirSuffix->text()))
            wrong = edDirSuffix;
        if (wrong) {
            ShowErrorMessage(Tr("Invalid suffix for backup copies!"));
            wrong->setFocus();
            return;
        }
    }
    TVxForm::done(r);
}

bool TSyncSuffixDialog::Execute(bool IsFtp, bool SepDrives, TSecSettings &SyncSec)
{
    Location.edtDir->setText(ProgSettings.SecCopySettings.SyncSuffix);
    Location.rbSepDir->setVisible(!IsFtp);
    Location.rbRoot->setVisible(!IsFtp);
    btnDirDate->setEnabled(!IsFtp);
    btnFileDate->setEnabled(!IsFtp);
    // The mode is adjusted in a local variable, so cancelling leaves SyncSec as it was. Over FTP
    // sdSepDir becomes sdSubDir, and without separate drives sdRootDrive becomes sdRootDir.
    TSecDirMode mode = SyncSec.DirMode;
    if (IsFtp && mode == sdSepDir)
        mode = sdSubDir;
    if (!SepDrives && mode == sdRootDrive)
        mode = sdRootDir;
    FSepDrives = SepDrives;
    Location.Button(mode)->setChecked(true);
    // Set after the location button, because the location handler clears this box.
    cbSepDrives->setChecked(mode == sdRootDrive);
    Location.edPrefix->setText(SyncSec.DirPrefix);
    edPrefix1->setText(SyncSec.DirPrefix);
    edDirSuffix->setText(SyncSec.DirSuffix);
    edtSuffix->setText(SyncSec.FileSuffix);
    UpdateView();
    SetShowHints(this, ProgSettings.ViewSettings.ShowToolTips);
    adjustSize();
    PlaceForm(this, QPoint(-1, -1));
    Location.Button(mode)->setFocus();
    if (exec() != mrOk)
        return false;
    SyncSec.DirMode = Location.Checked();
    // Separation by drive is the root location plus the checked box; in other locations the box
    // has no effect.
    if (SyncSec.DirMode == sdRootDir && cbSepDrives->isChecked())
        SyncSec.DirMode = sdRootDrive;
    SyncSec.FileSuffix = FileSuffix();
    // Catches a suffix emptied after the last change of location, or one made of dots only, for
    // which UpdateView supplied no default.
    if (SyncSec.DirMode == sdNone && SyncSec.FileSuffix.isEmpty())
        SyncSec.FileSuffix = ProgSettings.SecCopySettings.SyncSuffix;
    // Reading this edit is enough, even if the user typed into edPrefix1. An empty prefix gets the
    // default in any location, whereas the directory suffix is stored as typed, empty or with
    // leading dots.
    SyncSec.DirPrefix = Location.edPrefix->text();
    if (SyncSec.DirPrefix.isEmpty())
        SyncSec.DirPrefix = ProgSettings.SecCopySettings.SyncPrefix;
    SyncSec.DirSuffix = edDirSuffix->text();
    return true;
}

bool EditSyncSecSettings(bool IsFtp, bool SepDrives, TSecSettings &SyncSec)
{
    // Lives on the stack although it has a parent: its destructor removes it from the parent, so
    // it is not deleted twice.
    TSyncSuffixDialog form(GetMainForm());
    return form.Execute(IsFtp, SepDrives, SyncSec);
}
