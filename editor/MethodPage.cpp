/*
 * Edits how a backup task stores its files: method, mode, compression, splitting, encryption and
 * the remaining copy options. ShowTask loads the controls from Task; in the other direction a
 * click handler writes its field to Task and then normally calls Changed, which refreshes the
 * option states through UpdateMethodControls and informs the owner through the callbacks in Seams.
 * FFilling is set while code rather than the user fills the controls, and it keeps Changed quiet.
 * Options that depend on each other are settled in the handlers before Changed runs, so the states
 * shown are computed from a consistent task.
 */
#include "editor/MethodPage.h"

#include "controls/FileListDialogs.h"
#include "controls/ImageLoader.h"
#include "controls/KqButtons.h"
#include "controls/SelectFromListDialog.h"
#include "controls/VxForm.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/VxUtils.h"
#include "core/text/NumberUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/NewPwdDlg.h"
#include "editor/PageControls.h"
#include "editor/TimeCompareDlg.h"
#include "engine/run/TaskChecks.h"
#include "engine/task/BuTask.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>

namespace {

// Glyphs of the window's image list used here.
constexpr int glEdit = 3;
constexpr int glDocView = 14;

// Split sizes offered, in the order of the combo's items.
constexpr std::array<qint64, 7> SplitSizes = {0,          10485760,   104857600, 262144000,
                                              681574400, 2147483648, 4294967296};

// The entry that stands for files without an extension.
const QString NoExtensionEntry = QStringLiteral("<ohne>");

} // namespace

TMethodPage::TMethodPage(TBuTask &ATask, TSVGIconImageList *Glyphs, QWidget *Parent) : QWidget(Parent), Task(ATask)
{
    // The order is fixed: Connect needs the controls that Build creates, and retranslate gives
    // them their texts and then shows the option states.
    Build(Glyphs);
    Connect();
    retranslate();
}

void TMethodPage::Build(TSVGIconImageList *Glyphs)
{
    auto *grid = new QGridLayout(this);

    gbDestMode = new QGroupBox(this);
    gbDestMode->setObjectName(QStringLiteral("gbDestMode"));
    auto *method = new QVBoxLayout(gbDestMode);
    auto *kinds = new QHBoxLayout;
    rbSingle = NewRadio(gbDestMode, "rbSingle");
    rbZip = NewRadio(gbDestMode, "rbZip");
    kinds->addWidget(rbSingle);
    kinds->addWidget(rbZip);
    kinds->addStretch(1);
    method->addLayout(kinds);
    pcMethod = new QStackedWidget(gbDestMode);
    pcMethod->setObjectName(QStringLiteral("pcMethod"));
    tsSingle = new QWidget(pcMethod);
    tsZip = new QWidget(pcMethod);
    auto *single = new QVBoxLayout(tsSingle);
    lbRecommended = new QLabel(tsSingle);
    rbDrives = NewRadio(tsSingle, "rbDrives");
    rbOrigin = NewRadio(tsSingle, "rbOrigin");
    rbOneDir = NewRadio(tsSingle, "rbOneDir");
    rbRoot = NewRadio(tsSingle, "rbRoot");
    // "(recommended)" stands after the method it recommends.
    auto *drives = new QHBoxLayout;
    drives->addWidget(rbDrives);
    drives->addWidget(lbRecommended);
    drives->addStretch(1);
    single->addLayout(drives);
    for (QRadioButton *rb : {rbOrigin, rbOneDir, rbRoot})
        single->addWidget(rb);
    single->addStretch(1);
    auto *zip = new QVBoxLayout(tsZip);
    rbOneZip = NewRadio(tsZip, "rbOneZip");
    rbZipRoot = NewRadio(tsZip, "rbZipRoot");
    rbZipDir = NewRadio(tsZip, "rbZipDir");
    rbZipOrg = NewRadio(tsZip, "rbZipOrg");
    for (QRadioButton *rb : {rbOneZip, rbZipRoot, rbZipDir, rbZipOrg})
        zip->addWidget(rb);
    zip->addStretch(1);
    // Qt takes every radio button below one parent as one choice, which
    // would join the two kinds with the methods inside them (a click on
    // a kind unticked the method, and Tab skipped the methods).
    for (const auto &choice : {std::initializer_list<QRadioButton *>{rbSingle, rbZip},
                               {rbDrives, rbOrigin, rbOneDir, rbRoot}, {rbOneZip, rbZipRoot, rbZipDir, rbZipOrg}}) {
        // A QButtonGroup is exclusive by default, so each of the three lists becomes a choice of
        // its own, and a method stays ticked in its group while the other kind is selected.
        auto *group = new QButtonGroup(this);
        for (QRadioButton *rb : choice)
            group->addButton(rb);
    }
    pcMethod->addWidget(tsSingle);
    pcMethod->addWidget(tsZip);
    method->addWidget(pcMethod);
    grid->addWidget(gbDestMode, 0, 0);

    gbMode = new QGroupBox(this);
    gbMode->setObjectName(QStringLiteral("gbMode"));
    auto *mode = new QGridLayout(gbMode);
    lbMode = new QLabel(gbMode);
    BuModeCB = new QComboBox(gbMode);
    BuModeCB->setObjectName(QStringLiteral("BuModeCB"));
    // Four empty items fix the positions 0 to 3. retranslate fills in the texts in place, so a
    // change of language keeps the selected index.
    BuModeCB->addItems({QString(), QString(), QString(), QString()});
    lbMode->setBuddy(BuModeCB);
    UseArchivCB = NewBox(gbMode, "UseArchivCB");
    ResArchivCB = NewBox(gbMode, "ResArchivCB");
    cbArchFile = NewBox(gbMode, "cbArchFile");
    btnCompare = NewDialogButton(gbMode, "btnCompare", Glyphs, glEdit, mrNone);
    mode->addWidget(lbMode, 0, 0);
    mode->addWidget(BuModeCB, 0, 1, 1, 2);
    laArchiveBit = new QLabel(gbMode);
    laArchiveBit->setObjectName(QStringLiteral("laArchiveBit"));
    auto *bits = new QHBoxLayout;
    bits->addWidget(UseArchivCB);
    bits->addWidget(ResArchivCB);
    bits->addStretch(1);
    mode->addWidget(laArchiveBit, 1, 0);
    mode->addLayout(bits, 1, 1, 1, 2);
    mode->addWidget(cbArchFile, 2, 0, 1, 3);
    mode->addWidget(btnCompare, 3, 0, 1, 3, Qt::AlignLeft);
    grid->addWidget(gbMode, 1, 0);

    gbProcess = new QGroupBox(this);
    gbProcess->setObjectName(QStringLiteral("gbProcess"));
    auto *process = new QVBoxLayout(gbProcess);
    auto *compress = new QHBoxLayout;
    cbCompress = NewBox(gbProcess, "cbCompress");
    cbZipCompress = NewBox(gbProcess, "cbZipCompress");
    TypBtn = NewDialogButton(gbProcess, "TypBtn", Glyphs, glDocView, mrNone);
    compress->addWidget(cbCompress);
    compress->addWidget(cbZipCompress);
    compress->addStretch(1);
    compress->addWidget(TypBtn);
    process->addLayout(compress);
    lbComp = new QLabel(gbProcess);
    NoCompList = new QListWidget(gbProcess);
    NoCompList->setObjectName(QStringLiteral("NoCompList"));
    NoCompList->setFlow(QListView::LeftToRight);
    NoCompList->setWrapping(true);
    NoCompList->setMaximumHeight(60);
    process->addWidget(lbComp);
    process->addWidget(NoCompList);
    pnZip = new QWidget(gbProcess);
    auto *zipSize = new QHBoxLayout(pnZip);
    zipSize->setContentsMargins(0, 0, 0, 0);
    lbZipSize = new QLabel(pnZip);
    cbZipSize = new QComboBox(pnZip);
    cbZipSize->setObjectName(QStringLiteral("cbZipSize"));
    cbZipSize->setEditable(true);
    // Typed sizes must not become items, because ShowTask relies on an item's position being the
    // position of its size in SplitSizes.
    cbZipSize->setInsertPolicy(QComboBox::NoInsert);
    // Size 0 means no limit. Its item stays empty here and gets the translated word in
    // retranslate, which addresses it as item 0.
    for (qint64 size : SplitSizes)
        cbZipSize->addItem(size ? FormatByteSize(false, true, QChar(), size) : QString());
    lbZipSize->setBuddy(cbZipSize);
    zipSize->addWidget(lbZipSize);
    zipSize->addWidget(cbZipSize, 1);
    process->addWidget(pnZip);
    pnCrypt = new QWidget(gbProcess);
    auto *crypt = new QGridLayout(pnCrypt);
    crypt->setContentsMargins(0, 0, 0, 0);
    cbEncrypt = NewBox(pnCrypt, "cbEncrypt");
    cbFixPwd = NewBox(pnCrypt, "cbFixPwd");
    btnCryptPassword = NewDialogButton(pnCrypt, "btnCryptPassword", Glyphs, glEdit, mrNone);
    crypt->addWidget(cbEncrypt, 0, 0);
    crypt->addWidget(cbFixPwd, 1, 0);
    crypt->addWidget(btnCryptPassword, 1, 1, Qt::AlignLeft);
    crypt->setColumnStretch(2, 1);
    pnZipEnc = new QWidget(pnCrypt);
    auto *keys = new QHBoxLayout(pnZipEnc);
    keys->setContentsMargins(0, 0, 0, 0);
    lbKeyLength = new QLabel(pnZipEnc);
    // These three get no button group: they have the panel pnZipEnc to themselves, so Qt's rule of
    // one choice per parent already does what is needed.
    rbEnc128 = NewRadio(pnZipEnc, "rbEnc128");
    rbEnc256 = NewRadio(pnZipEnc, "rbEnc256");
    rbEncAuto = NewRadio(pnZipEnc, "rbEncAuto");
    keys->addWidget(lbKeyLength);
    for (QRadioButton *rb : {rbEnc128, rbEnc256, rbEncAuto})
        keys->addWidget(rb);
    keys->addStretch(1);
    crypt->addWidget(pnZipEnc, 2, 0, 1, 3);
    cbEncNames = NewBox(pnCrypt, "cbEncNames");
    crypt->addWidget(cbEncNames, 3, 0, 1, 3);
    process->addWidget(pnCrypt);
    process->addStretch(1);
    grid->addWidget(gbProcess, 0, 1);

    gbOther = new QGroupBox(this);
    gbOther->setObjectName(QStringLiteral("gbOther"));
    auto *other = new QGridLayout(gbOther);
    cbCreationTime = NewBox(gbOther, "cbCreationTime");
    cbCopyPerms = NewBox(gbOther, "cbCopyPerms");
    cbAltStreams = NewBox(gbOther, "cbAltStreams");
    cbCopySummary = NewBox(gbOther, "cbCopySummary");
    cbDelDir = NewBox(gbOther, "cbDelDir");
    cbVerify = NewBox(gbOther, "cbVerify");
    cbUseVss = NewBox(gbOther, "cbUseVss");
    cbSourceDelete = NewBox(gbOther, "cbSourceDelete");
    int i = 0;
    for (QCheckBox *box :
         {cbCreationTime, cbCopyPerms, cbAltStreams, cbCopySummary, cbDelDir, cbVerify, cbUseVss, cbSourceDelete}) {
        // Two boxes per row, filled from left to right: i = 2, cbAltStreams, lands in row 1,
        // column 0, and i = 5, cbVerify, in row 2, column 1.
        other->addWidget(box, i / 2, i % 2);
        ++i;
    }
    grid->addWidget(gbOther, 1, 1);

    paTaskLog = new QLabel(this);
    paTaskLog->setObjectName(QStringLiteral("paTaskLog"));
    grid->addWidget(paTaskLog, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
}

void TMethodPage::retranslate()
{
    gbDestMode->setTitle(Tr("Backup method"));
    rbSingle->setText(Tr("Separate files"));
    rbZip->setText(Tr("Zip archive(s)"));
    lbRecommended->setText(Tr("(recommended)"));
    rbDrives->setText(Tr("Separate directories for drives"));
    rbOrigin->setText(Tr("Full original directory structure"));
    rbOneDir->setText(Tr("One directory without full path"));
    rbRoot->setText(Tr("Separated by root directory"));
    rbOneZip->setText(Tr("All files into one zip archive"));
    rbZipRoot->setText(Tr("Separated by root directory"));
    rbZipDir->setText(Tr("Separated by drive and subdirectory"));
    rbZipOrg->setText(Tr("Separated by subdirectory"));
    gbMode->setTitle(Tr("Backup mode"));
    lbMode->setText(Tr("&Mode:"));
    const QString modes[] = {Tr("Update"), Tr("Full (new)"), Tr("Differential"), Tr("Incremental")};
    for (int m = 0; m < 4; ++m)
        BuModeCB->setItemText(m, modes[m]);
    laArchiveBit->setText(Tr("Archive bit:"));
    UseArchivCB->setText(Tr("Use"));
    ResArchivCB->setText(Tr("Reset"));
    cbArchFile->setText(Tr("Only files with archive bit set"));
    btnCompare->setText(Tr("Comparison settings"));
    btnCompare->setToolTip(Tr("Settings for timestamp and size comparison of files"));
    gbProcess->setTitle(Tr("File processing"));
    cbCompress->setText(Tr("Compress files"));
    cbZipCompress->setText(Tr("as zip"));
    TypBtn->setToolTip(Tr("Select file types not to be compressed"));
    lbComp->setText(Tr("No compression for these types:"));
    NoCompList->setToolTip(Tr("File types not to be compressed"));
    lbZipSize->setText(Tr("Maximum size:"));
    // SetZipSplitSize compares the entered text with this item, so the translated word is also
    // what a user may type for "no limit".
    cbZipSize->setItemText(0, Tr("unlimited"));
    cbEncrypt->setText(Tr("Encrypt files"));
    cbFixPwd->setText(Tr("Use fixed password"));
    btnCryptPassword->setToolTip(Tr("Enter fixed password for this task"));
    lbKeyLength->setText(Tr("AES encryption key length"));
    rbEnc128->setText(Tr("128 bit"));
    rbEnc256->setText(Tr("256 bit"));
    rbEncAuto->setText(Tr("Automatic"));
    cbEncNames->setText(Tr("Encrypt filenames"));
    gbOther->setTitle(Tr("Miscellaneous"));
    cbCreationTime->setText(Tr("Copy creation time"));
    cbCopyPerms->setText(Tr("Copy file permissions"));
    cbAltStreams->setText(Tr("Copy alternate data streams"));
    cbCopySummary->setText(Tr("Copy document summary"));
    cbCopySummary->setToolTip(Tr("Available only on NTFS destinations"));
    cbDelDir->setText(Tr("Delete empty directories at destination"));
    cbVerify->setText(Tr("Verify copied files"));
    cbUseVss->setText(Tr("Use Volume Shadow Copy service"));
    cbSourceDelete->setText(Tr("Delete source files after backup"));
    cbSourceDelete->setToolTip(Tr("Backed-up files will be moved to Recycle Bin after successful backup"));
    // The log line and the tooltip of cbUseVss are translated in UpdateMethodControls, so a new
    // language needs this call as well. Passing false keeps the refresh from altering the task.
    if (!FFilling)
        UpdateMethodControls(false);
}

// Nearly all handlers hang on clicked or activated, which Qt emits for user actions but not for
// setChecked or setCurrentIndex. Filling the page therefore does not write back to the task, and a
// handler that ticks another button has to trigger the follow-up itself.
void TMethodPage::Connect()
{
    const std::pair<QRadioButton *, int> methods[] = {
        {rbDrives, DestModeByDrive},  {rbOrigin, DestModeFullPath},       {rbOneDir, DestModeOneDir},
        {rbRoot, DestModeByRootDir},  {rbOneZip, DestModeZipAll},         {rbZipRoot, DestModeZipByRootDir},
        {rbZipDir, DestModeZipByDriveAndSubdir}, {rbZipOrg, DestModeZipBySubdir}};
    for (const auto &[rb, value] : methods) {
        // The mode is copied into the lambda, since the methods array no longer exists when a
        // click arrives.
        connect(rb, &QRadioButton::clicked, this, [this, value = value] { SetMethod(value); });
    }
    connect(rbSingle, &QRadioButton::clicked, this, [this] {
        // The page has to be switched first: pcMethodChange looks at the current page to decide
        // which set of method buttons counts.
        pcMethod->setCurrentWidget(tsSingle);
        pcMethodChange();
    });
    connect(rbZip, &QRadioButton::clicked, this, [this] {
        pcMethod->setCurrentWidget(tsZip);
        // The document summary and zip archives exclude each other. Choosing zip drops the summary
        // here, and ticking the summary below switches back to separate files.
        Task.cbCopySummary = false;
        pcMethodChange();
    });
    connect(BuModeCB, &QComboBox::activated, this, [this](int Index) { BuModeCBCloseUp(Index); });
    connect(UseArchivCB, &QCheckBox::clicked, this, [this](bool On) {
        Task.UseArchivCB = On;
        // Resetting the archive bit and selecting files by it both depend on its use, so switching
        // "Use" off clears them too.
        if (!On)
            Task.ResArchivCB = Task.cbArchFile = false;
        Changed();
    });
    connect(ResArchivCB, &QCheckBox::clicked, this, [this](bool On) {
        Task.ResArchivCB = On;
        Changed();
    });
    connect(cbArchFile, &QCheckBox::clicked, this, [this](bool On) {
        Task.cbArchFile = On;
        Changed();
    });
    connect(btnCompare, &QAbstractButton::clicked, this, [this] { DstBtnClick(); });
    connect(cbCompress, &QCheckBox::clicked, this, [this](bool On) {
        // "as zip" follows this box both ways: ticking sets both flags, unticking clears both.
        // Afterwards "as zip" can still be changed alone through its own handler.
        Task.cbCompress = Task.cbZipCompress = On;
        Changed();
    });
    connect(cbZipCompress, &QCheckBox::clicked, this, [this](bool On) {
        Task.cbZipCompress = On;
        Changed();
    });
    connect(TypBtn, &QAbstractButton::clicked, this, [this] { TypBtnClick(); });
    connect(cbZipSize, &QComboBox::activated, this, [this](int Index) { SetZipSplitSize(cbZipSize->itemText(Index)); });
    // This signal covers typed sizes, on Return or when the field loses the focus. It can
    // therefore arrive without a new value, which SetZipSplitSize recognizes by comparing with the
    // old size.
    connect(cbZipSize->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!FFilling)
            SetZipSplitSize(cbZipSize->currentText());
    });
    connect(cbEncrypt, &QCheckBox::clicked, this, [this] { cbEncryptClick(); });
    connect(cbFixPwd, &QCheckBox::clicked, this, [this] { cbFixPwdClick(); });
    connect(btnCryptPassword, &QAbstractButton::clicked, this, [this] { btnCryptPasswordClick(); });
    for (QRadioButton *rb : {rbEnc128, rbEnc256, rbEncAuto}) {
        connect(rb, &QRadioButton::clicked, this, [this] {
            // All three flags are written together, so the one just left goes back to false.
            // Otherwise ShowTask, which tests 128 before 256, could tick the wrong button.
            Task.rbEnc128 = rbEnc128->isChecked();
            Task.rbEnc256 = rbEnc256->isChecked();
            Task.rbEncAuto = rbEncAuto->isChecked();
            Changed();
        });
    }
    // Boxes whose click does nothing but store a bool share one handler through a pointer to the
    // member. A new box of this kind needs a row here and one in the table of
    // UpdateMethodControls, which sets its tick; boxes with side effects have their own handlers.
    const std::pair<QCheckBox *, bool TBuTaskSettings::*> boxes[] = {
        {cbEncNames, &TBuTaskSettings::cbEncNames},       {cbCreationTime, &TBuTaskSettings::cbCreationTime},
        {cbCopyPerms, &TBuTaskSettings::cbCopyPerms},     {cbAltStreams, &TBuTaskSettings::cbAltStreams},
        {cbDelDir, &TBuTaskSettings::cbDelDir},           {cbVerify, &TBuTaskSettings::cbVerify},
        {cbUseVss, &TBuTaskSettings::UseVss}};
    for (const auto &[box, field] : boxes) {
        connect(box, &QCheckBox::clicked, this, [this, field = field](bool On) {
            Task.*field = On;
            Changed();
        });
    }
    connect(cbCopySummary, &QCheckBox::clicked, this, [this](bool On) {
        Task.cbCopySummary = On;
        // setChecked emits no clicked, so the page switch and pcMethodChange are done by hand.
        // That path ends in SetMethod, which calls Changed itself, hence the return: the change is
        // reported once.
        if (On && pcMethod->currentWidget() != tsSingle) {
            rbSingle->setChecked(true);
            pcMethod->setCurrentWidget(tsSingle);
            pcMethodChange();
            return;
        }
        Changed();
    });
    connect(cbSourceDelete, &QCheckBox::clicked, this, [this] { cbSourceDeleteClick(); });
}

// The common end of the handlers. The controls are brought up to date before the owner is told, so
// its callback finds the page already settled.
void TMethodPage::Changed()
{
    if (FFilling)
        return;
    UpdateMethodControls();
    if (Seams.Changed)
        Seams.Changed();
}

// The array is indexed by the mode number, so its order has to match the DestMode constants. A
// number outside the range is clamped rather than rejected: -1 becomes 0 and yields rbDrives.
QRadioButton *TMethodPage::MethodButton(int DestMode) const
{
    QRadioButton *const buttons[] = {rbDrives, rbOrigin, rbOneDir, rbRoot, rbOneZip, rbZipRoot, rbZipDir, rbZipOrg};
    return buttons[std::clamp(DestMode, 0, LastDestMode)];
}

void TMethodPage::ShowTask()
{
    // A mode that empties the destination needs an archive-bit box: the
    // combo could show nothing else.
    NormalizeBackupMode(Task);
    // From here until the flag is cleared Changed returns at once and the split size field ignores
    // finished edits, so loading a task cannot count as editing it.
    FFilling = true;
    UpdateMethodButtons();
    cbCompress->setChecked(Task.cbCompress);
    // A size from the table selects its item, for example 104857600 the one at index 2. Any other
    // size stored in the task appears as free text in the edit field.
    const auto it = std::find(SplitSizes.begin(), SplitSizes.end(), Task.MaxZipSize);
    if (it != SplitSizes.end())
        cbZipSize->setCurrentIndex(int(it - SplitSizes.begin()));
    else
        cbZipSize->setEditText(FormatByteSize(false, true, QChar(), Task.MaxZipSize));
    (Task.rbEnc128 ? rbEnc128 : Task.rbEnc256 ? rbEnc256 : rbEncAuto)->setChecked(true);
    ShowNoCompList();
    FFilling = false;
    // Sets the ticks and states of the remaining boxes. It gets false because merely showing a
    // task should not adjust its settings.
    UpdateMethodControls(false);
}

// Brings the kind, the method and the visible page in line with Task.DestMode. The method ticked
// on the other page is left alone, so pcMethodChange finds it again when the user switches kinds.
void TMethodPage::UpdateMethodButtons()
{
    MethodButton(Task.DestMode)->setChecked(true);
    const bool zip = IsZipMethod(Task.DestMode);
    (zip ? rbZip : rbSingle)->setChecked(true);
    pcMethod->setCurrentWidget(zip ? tsZip : tsSingle);
}

// Computes which options are visible and enabled for the task and applies that to the controls.
// With Apply the computation gets Task itself; without it a copy, so whatever is adjusted there
// never reaches the task. The ticks are read from Task after the computation and so reflect what
// it then holds.
void TMethodPage::UpdateMethodControls(bool Apply)
{
    // The callbacks in Seams are optional. Without Facts the page works with default facts, and
    // the others are simply skipped when unset.
    const TTaskOptionFacts facts = Seams.Facts ? Seams.Facts() : TTaskOptionFacts{};
    TBuTaskSettings shown = Task;
    const TTaskOptionStates st = UpdateOptionStates(Apply ? Task : shown, facts);
    // The old value is put back at the end instead of false, so a call made while the page is
    // being filled does not end the filling early.
    const bool filling = FFilling;
    FFilling = true;
    BuModeCB->setCurrentIndex(st.ModeIndex);
    BuModeCB->setEnabled(st.BuModeCB.Enabled);
    const std::pair<QCheckBox *, bool> boxes[] = {
        {UseArchivCB, Task.UseArchivCB},     {ResArchivCB, Task.ResArchivCB},   {cbArchFile, Task.cbArchFile},
        {cbCompress, Task.cbCompress},       {cbZipCompress, Task.cbZipCompress}, {cbEncrypt, Task.cbEncrypt},
        {cbFixPwd, Task.cbFixPwd},           {cbEncNames, Task.cbEncNames},     {cbCreationTime, Task.cbCreationTime},
        {cbCopyPerms, Task.cbCopyPerms},     {cbAltStreams, Task.cbAltStreams}, {cbCopySummary, Task.cbCopySummary},
        {cbDelDir, Task.cbDelDir},           {cbVerify, Task.cbVerify},         {cbUseVss, Task.UseVss},
        {cbSourceDelete, Task.cbSourceDelete}};
    for (const auto &[box, on] : boxes)
        box->setChecked(on);
    ShowOptionState(UseArchivCB, st.UseArchivCB);
    ShowOptionState(ResArchivCB, st.ResArchivCB);
    // One label serves two boxes, so it is visible while at least one of them is, and enabled by
    // the same rule.
    laArchiveBit->setVisible(st.UseArchivCB.Visible || st.ResArchivCB.Visible);
    laArchiveBit->setEnabled(st.UseArchivCB.Enabled || st.ResArchivCB.Enabled);
    ShowOptionState(cbArchFile, st.cbArchFile);
    ShowOptionState(btnCompare, st.btnCompare);
    ShowOptionState(cbCompress, st.cbCompress);
    ShowOptionState(cbZipCompress, st.cbZipCompress);
    for (QWidget *w : std::initializer_list<QWidget *>{TypBtn, lbComp, NoCompList})
        ShowOptionState(w, st.NoCompTypes);
    ShowOptionState(pnZip, st.pnZip);
    // Qt disables the children of a disabled widget, so this one state overrules those set below
    // for the single encryption controls. The panel's visibility is not touched.
    pnCrypt->setEnabled(st.pnCrypt.Enabled);
    ShowOptionState(pnZipEnc, st.pnZipEnc);
    ShowOptionState(cbFixPwd, st.cbFixPwd);
    ShowOptionState(btnCryptPassword, st.btnCryptPassword);
    ShowOptionState(cbEncNames, st.cbEncNames);
    ShowOptionState(cbCopySummary, st.cbCopySummary);
    ShowOptionState(cbAltStreams, st.cbAltStreams);
    ShowOptionState(cbCopyPerms, st.cbCopyPerms);
    ShowOptionState(cbCreationTime, st.cbCreationTime);
    ShowOptionState(cbUseVss, st.cbUseVss);
    ShowOptionState(cbSourceDelete, st.cbSourceDelete);
    cbUseVss->setToolTip(st.cbUseVss.Enabled ? QString() : Tr("No snapshot service is available on this system"));
    paTaskLog->setText(Tr("Log: ") + GetLogModeText(Task.TaskProtMode));
    FFilling = filling;
    // Hands on the states just shown, after FFilling has its former value again, so other parts of
    // the window can follow them without computing them anew.
    if (Seams.StatesShown)
        Seams.StatesShown(st);
}

void TMethodPage::SetMethod(int DestMode)
{
    // Stored before the check, because CheckMethod takes no argument and can find the chosen
    // method only in the task.
    Task.DestMode = DestMode;
    if (Seams.CheckMethod && !Seams.CheckMethod()) {
        // A refused method is replaced by the drive-based one of the same kind: DestModeOneDir
        // becomes DestModeByDrive, DestModeZipAll becomes DestModeZipByDriveAndSubdir. The clicked
        // button is still ticked at this point, so the buttons have to be set again.
        Task.DestMode = IsZipMethod(DestMode) ? DestModeZipByDriveAndSubdir : DestModeByDrive;
        UpdateMethodButtons();
    }
    const TTaskOptionFacts facts = Seams.Facts ? Seams.Facts() : TTaskOptionFacts{};
    // Runs after a possible replacement, so it works with the final method, and before Changed, so
    // the states shown already include its effects.
    ApplyMethodChange(Task, facts);
    Changed();
}

// Derives the mode from the button ticked on the visible page. If none of the tested buttons is
// ticked, the result is DestModeByDrive for separate files and DestModeZipAll for zip.
void TMethodPage::pcMethodChange()
{
    if (pcMethod->currentWidget() == tsSingle)
        SetMethod(rbRoot->isChecked()     ? DestModeByRootDir
                  : rbOneDir->isChecked() ? DestModeOneDir
                  : rbOrigin->isChecked() ? DestModeFullPath
                                          : DestModeByDrive);
    else
        SetMethod(rbZipRoot->isChecked()  ? DestModeZipByRootDir
                  : rbZipDir->isChecked() ? DestModeZipByDriveAndSubdir
                  : rbZipOrg->isChecked() ? DestModeZipBySubdir
                                          : DestModeZipAll);
}

void TMethodPage::BuModeCBCloseUp(int Index)
{
    // The combo position is passed on as it is, so the order of the items in retranslate is
    // binding: 0 is Update, 1 Full, 2 Differential, 3 Incremental.
    SetBackupMode(Task, Index);
    Changed();
}

// Takes over a split size from the list or the edit field. The stored value is either 0 for no
// limit or at least MinZipSplitSize.
void TMethodPage::SetZipSplitSize(const QString &Text)
{
    const qint64 old = Task.MaxZipSize;
    const QString text = Text.trimmed();
    qint64 size = 0;
    // Both the translated word and the English one are accepted, in upper or lower case, before
    // the text is tried as a number.
    if (text.compare(cbZipSize->itemText(0), Qt::CaseInsensitive) == 0
        || text.compare(QStringLiteral("unlimited"), Qt::CaseInsensitive) == 0) {
        Task.MaxZipSize = 0;
    } else if (TryStrToByteSize(text, size) && size >= MinZipSplitSize) {
        Task.MaxZipSize = size;
    } else {
        // Reached by text that is no size as well as by a size below MinZipSplitSize. After the
        // message both the field and the task fall back to "unlimited" rather than to the previous
        // size.
        ShowErrorMessageAt(GetScreenBottomRight(cbZipSize), Tr("Invalid size value!"));
        FFilling = true;
        cbZipSize->setCurrentIndex(0);
        FFilling = false;
        Task.MaxZipSize = 0;
    }
    // Picking an item and then leaving the field can deliver the same size twice; only a real
    // difference is reported.
    if (Task.MaxZipSize != old)
        Changed();
}

// Asked before a stored password is replaced or removed. The result is true only if the entry
// equals Task.CryptPwd byte for byte; cancelling returns false silently, a wrong entry after a
// message.
bool TMethodPage::ConfirmCryptPassword(const QString &Prompt)
{
    QByteArray pwd;
    if (!QueryPasswordAnsi(GetScreenTopRight(btnCryptPassword), Tr("Use fixed password"),
                           Prompt + QStringLiteral("\r\n") + Tr("Type the current password to confirm the change!"),
                           pwd))
        return false;
    if (pwd != Task.CryptPwd) {
        ShowErrorMessage(Tr("The entered password is invalid!"));
        return false;
    }
    return true;
}

void TMethodPage::cbEncryptClick()
{
    // Switching encryption off also discards the stored password, so that case needs a
    // confirmation. The click has already cleared the box, which is why a refusal has to tick it
    // again.
    if (!cbEncrypt->isChecked() && !Task.CryptPwd.isEmpty()) {
        if (!AskConfirmationAt(GetScreenTopRight(btnCryptPassword), Tr("Do you really want to disable the encryption?"),
                               mbYes)) {
            cbEncrypt->setChecked(true);
            return;
        }
        Task.CryptPwd.clear();
        Task.cbFixPwd = false;
    }
    Task.cbEncrypt = cbEncrypt->isChecked();
    // A compressed, encrypted file on a server has no comparable size.
    if (Task.cbEncrypt && Task.BuFtp && Task.cbCompress && Task.CompareMode > CompareOtherTime)
        Task.CompareMode = CompareNewerOnly;
    // With cbZipCompress set and LastCrypt 0, ticking the box makes EncChg true and unticking it
    // makes it false again; with LastCrypt not 0 it is the other way round. Without cbZipCompress
    // it is false.
    Task.EncChg = Task.cbZipCompress && Task.cbEncrypt != (Task.LastCrypt != 0);
    Changed();
}

// Asks for the current password first and then for the new one. Task.CryptPwd is written only
// after the second dialog was accepted, so cancelling either step leaves the old password in
// force.
void TMethodPage::btnCryptPasswordClick()
{
    if (!ConfirmCryptPassword(Tr("Do you really want to change the password?")))
        return;
    QByteArray pwd;
    if (EnterNewPasswordAnsiAt(GetScreenTopRight(btnCryptPassword), Tr("File encryption"), pwd, true, false,
                               ProgSettings.OtherSettings.MinPwdLength)) {
        Task.CryptPwd = pwd;
        Changed();
    }
}

void TMethodPage::cbFixPwdClick()
{
    const bool on = cbFixPwd->isChecked();
    // Stays empty when a password is removed and is filled only by the dialog for a new one, so
    // the assignments at the end serve both cases.
    QByteArray pwd;
    if (!Task.CryptPwd.isEmpty()) {
        if (!ConfirmCryptPassword(Tr("Do you really want to remove the password?"))) {
            // Puts back the tick that the click removed. setChecked emits no clicked, so this
            // handler does not run again.
            cbFixPwd->setChecked(true);
            return;
        }
    } else if (on) {
        if (!EnterNewPasswordAnsi(Tr("File encryption"), pwd, true, false, ProgSettings.OtherSettings.MinPwdLength)) {
            cbFixPwd->setChecked(false);
            return;
        }
    }
    Task.CryptPwd = pwd;
    // The flag is derived from the password, so it cannot end up set without one. After a
    // confirmed removal pwd is empty: CryptPwd is cleared and cbFixPwd becomes false.
    Task.cbFixPwd = !pwd.isEmpty();
    Changed();
}

void TMethodPage::ShowNoCompList()
{
    NoCompList->clear();
    NoCompList->addItems(Task.AktNoComp);
}

void TMethodPage::TypBtnClick()
{
    // The dialog edits a copy, so cancelling leaves the task's list as it was.
    QStringList list = Task.AktNoComp;
    QString text;
    if (!SelectFromList(GetScreenTopRightXY(TypBtn, 20, 0), Tr("File types not to be compressed"), Tr("Type"),
                        QString(), {soEdit, soMulti, soNoConfirm}, 2, tcLower, ProgSettings.CopySettings.NoCompress,
                        list, text))
        return;
    // An empty entry means files without an extension. All such entries are removed and one
    // NoExtensionEntry is appended: "zip", "", "jpg" becomes "zip", "jpg", "<ohne>".
    if (list.removeAll(QString()) > 0)
        list.append(NoExtensionEntry);
    Task.AktNoComp = list;
    ShowNoCompList();
    Changed();
}

void TMethodPage::DstBtnClick()
{
    const TTaskOptionFacts facts = Seams.Facts ? Seams.Facts() : TTaskOptionFacts{};
    const auto isFat = [](TFileSystem Fs) { return Fs == fsExtFat || Fs == fsFat; };
    // Bit 2 of DstIgnore means "decide by the file systems" and takes precedence over bit 1, the
    // fixed choice. The rule yields true if the two types differ and at least one is FAT or exFAT:
    // fsFat against fsExtFat gives true, fsFat on both sides false.
    const bool flag = (Task.DstIgnore & 2) != 0
        ? facts.SourceType != facts.TargetType && (isFat(facts.SourceType) || isFat(facts.TargetType))
        : (Task.DstIgnore & 1) != 0;
    // Starts out equal to flag, so a difference after the dialog shows that the user changed it.
    // With DstIgnore 2 and flag true, unticking stores 0, while leaving it alone keeps 2.
    bool edited = flag;
    if (!EditCompareSettings(GetScreenTopLeft(btnCompare), true, true,
                             Task.BuFtp && (Task.cbCompress || Task.cbEncrypt), Task.CompareMode, Task.DeltaTime,
                             edited))
        return;
    // Only a flag the user changed replaces the rule "decide by the file
    // systems" with a fixed choice.
    if (edited != flag)
        Task.DstIgnore = edited ? 1 : 0;
    Changed();
}

// Switching the deletion off takes effect at once. Switching it on needs the user's consent first,
// and Task keeps its settings until the questions are answered.
void TMethodPage::cbSourceDeleteClick()
{
    if (!cbSourceDelete->isChecked()) {
        Task.cbSourceDelete = false;
        Changed();
        return;
    }
    int delDirs = 0;
    bool ok = ConfirmDeleteSource(window()->windowTitle(), delDirs);
    // Asked only if the first question was accepted and synchronization is in use, because
    // accepting switches synchronization off below.
    if (ok && Task.SyncMode != SyncModeOff)
        ok = AskConfirmation(Tr("Deleting of files at source and synchronization are incompatible!") + QStringLiteral("\r\n")
                             + Tr("Synchronization will be disabled by the program - continue?"));
    if (!ok) {
        Task.cbSourceDelete = false;
        Task.DelSourceDelDir = 0;
        cbSourceDelete->setChecked(false);
        return;
    }
    Task.cbSourceDelete = true;
    Task.DelSourceDelDir = delDirs;
    // Deleting the source brings verification with it and ends synchronization. Changed then
    // refreshes the page, so the tick of cbVerify follows without being set here.
    Task.cbVerify = true;
    Task.SyncMode = SyncModeOff;
    Changed();
}
