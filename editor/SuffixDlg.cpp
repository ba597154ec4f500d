/*
 * Shows a task's BakSec settings in a dialog and writes the answers back on OK. Execute corrects
 * the location mode, fills the controls, runs the dialog and composes the stored values, while
 * done checks the input before the dialog may close. In between, handlers keep the controls
 * consistent: the suffix text decides whether numbered copies are possible, and the count decides
 * which placeholder buttons and minimum fields are usable. They share the enabled state of
 * edMaxCounter: while it is disabled, one copy is stored, whatever number it shows.
 */
#include "editor/SuffixDlg.h"

#include "controls/ImageLoader.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/SecSuffix.h"
#include "core/text/Translate.h"
#include "editor/SecCopyControls.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Positions in imlGlyphs. The constructor appends SuffixGlyphNames to the two button glyphs, so a
// suffix glyph is addressed as glSuffix plus its own index.
enum { glOk, glCancel, glSuffix };

constexpr int MaxAge = 999;
constexpr int MaxHistCount = 99;
const QChar HistoryMark = QLatin1Char('#');
const QString HistoryEnd = QStringLiteral("-#");

// Numbered copies take no placeholders: the count is free only without.
bool HasSuffixPlaceholder(const QString &Suffix)
{
    // Both percent signs are needed: "%BDATE%" matches in upper or lower case, "%bdate" does not.
    static const QRegularExpression Placeholder(QStringLiteral("%(fdate|bdate|btime)%"),
                                                QRegularExpression::CaseInsensitiveOption);
    return Placeholder.match(Suffix).hasMatch();
}

// "..old" gives "old", and a text of dots only gives an empty string. Both done and Execute apply
// it to numbered copies, so the checked suffix and the stored one agree.
QString DropLeadingDots(const QString &Text)
{
    qsizetype i = 0;
    while (i < Text.size() && Text.at(i) == QLatin1Char('.'))
        ++i;
    return Text.mid(i);
}

// A number edit with its up-down pair beside it, outside the layout.
TRangeEdit *NewCounter(QWidget *Parent, const char *Name, int Min, int Max, TNumUpDown *&UpDown)
{
    auto *edit = new TRangeEdit(Parent);
    edit->setObjectName(QString::fromLatin1(Name));
    edit->SetMinValue(Min);
    edit->SetMaxValue(Max);
    edit->SetValue(Min);
    edit->setFixedWidth(50);
    // Only created here; the constructor ties it to the edit with SetAssociate once the layouts
    // are built.
    UpDown = new TNumUpDown(Parent);
    return edit;
}

QHBoxLayout *CounterRow(QLabel *Label, TRangeEdit *Edit, QLabel *After = nullptr)
{
    auto *row = new QHBoxLayout;
    Label->setBuddy(Edit);
    row->addWidget(Label);
    row->addStretch(1);
    row->addWidget(Edit);
    row->addSpacing(20); // the up-down pair
    if (After)
        row->addWidget(After);
    return row;
}

} // namespace

TSuffixDialog::TSuffixDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("SuffixDialog", QStringLiteral("vx-options.html#save"));
    QStringList glyphs{QStringLiteral("ok"), QStringLiteral("cancel")};
    imlGlyphs = new TSVGIconImageList(glyphs + SuffixGlyphNames, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Location = NewLocationGroup(this, [this] { LocationClick(); });
    cbUseBuDate = new QCheckBox(Location.gbLocation);
    cbUseBuDate->setObjectName(QStringLiteral("cbUseBuDate"));
    cbSepDrives = new QCheckBox(Location.gbLocation);
    cbSepDrives->setObjectName(QStringLiteral("cbSepDrives"));
    Location.Boxes->addWidget(cbUseBuDate);
    Location.Boxes->addWidget(cbSepDrives);
    Location.Boxes->addStretch(1);
    // clicked reports user action, not setChecked, so code that changes this box must call
    // UseBuDateClick or set the dependent controls itself.
    connect(cbUseBuDate, &QCheckBox::clicked, this, [this] { UseBuDateClick(); });
    layout->addWidget(Location.gbLocation);

    gbFiles = new QGroupBox(this);
    gbFiles->setObjectName(QStringLiteral("gbFiles"));
    auto *files = new QHBoxLayout(gbFiles);
    laSuffix = new QLabel(gbFiles);
    edtSuffix = new QLineEdit(gbFiles);
    edtSuffix->setObjectName(QStringLiteral("edtSuffix"));
    edtSuffix->setMinimumWidth(160);
    laSuffix->setBuddy(edtSuffix);
    files->addWidget(laSuffix);
    files->addWidget(edtSuffix, 1);
    const TSuffixButtons buttons = AddSuffixButtons(files, gbFiles, imlGlyphs, glSuffix + sgFileDate, edtSuffix,
                                                    {"btnFileDate", "btnBuDate", "btnBuTime"});
    btnFileDate = buttons.FileDate;
    btnBuDate = buttons.BuDate;
    btnBuTime = buttons.BuTime;
    connect(edtSuffix, &QLineEdit::textChanged, this, [this] { SuffixChange(); });
    layout->addWidget(gbFiles);

    auto *counts = new QHBoxLayout;
    gbAge = new QGroupBox(this);
    gbAge->setObjectName(QStringLiteral("gbAge"));
    auto *age = new QVBoxLayout(gbAge);
    edAge = NewCounter(gbAge, "edAge", 0, MaxAge, udAge);
    laWeeks = new QLabel(gbAge);
    auto *ageRow = new QHBoxLayout;
    ageRow->addWidget(edAge);
    ageRow->addSpacing(20);
    ageRow->addWidget(laWeeks);
    ageRow->addStretch(1);
    age->addLayout(ageRow);
    laAgeNote = new QLabel(gbAge);
    laAgeNote->setWordWrap(true);
    age->addWidget(laAgeNote);
    age->addStretch(1);
    counts->addWidget(gbAge, 1);
    connect(edAge, &QLineEdit::textChanged, this, [this] { UpdateCounterControls(); });

    gbHistory = new QGroupBox(this);
    gbHistory->setObjectName(QStringLiteral("gbHistory"));
    auto *history = new QVBoxLayout(gbHistory);
    laMaxCounter = new QLabel(gbHistory);
    edMaxCounter = NewCounter(gbHistory, "edMaxCounter", 1, MaxHistCount, udMaxCounter);
    laMinCounter = new QLabel(gbHistory);
    edMinCounter = NewCounter(gbHistory, "edMinCounter", 1, MaxHistCount, udMinCounter);
    history->addLayout(CounterRow(laMaxCounter, edMaxCounter));
    history->addLayout(CounterRow(laMinCounter, edMinCounter));
    laHistNote = new QLabel(gbHistory);
    laHistNote->setWordWrap(true);
    history->addWidget(laHistNote);
    counts->addWidget(gbHistory, 1);
    connect(edMaxCounter, &QLineEdit::textChanged, this, [this] { CounterChange(); });
    connect(edMinCounter, &QLineEdit::textChanged, this, [this] { CounterChange(); });
    layout->addLayout(counts);

    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    udAge->SetAssociate(edAge);
    udMaxCounter->SetAssociate(edMaxCounter);
    udMinCounter->SetAssociate(edMinCounter);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TSuffixDialog::retranslate()
{
    setWindowTitle(Tr("Security copies during backups"));
    Location.gbLocation->setTitle(Tr("Location for older file versions"));
    Location.Retranslate();
    cbUseBuDate->setText(Tr("Separated by backup date"));
    cbSepDrives->setText(Tr("Separated by drive"));
    gbFiles->setTitle(Tr("Rename older file versions"));
    laSuffix->setText(Tr("Filename suffix:"));
    edtSuffix->setPlaceholderText(Tr("Suffix"));
    SetSuffixButtonHints({btnFileDate, btnBuDate, btnBuTime}, false);
    gbAge->setTitle(cbUseBuDate->isChecked() ? Tr("Maximum age of backup") : Tr("Maximum age of older versions"));
    laWeeks->setText(Tr("weeks"));
    laAgeNote->setText(Tr("Set to 0 to retain all older versions"));
    gbHistory->setTitle(Tr("History copies"));
    laMaxCounter->setText(Tr("Maximum number:"));
    laMinCounter->setText(Tr("Minimum number:"));
    for (QWidget *w : {static_cast<QWidget *>(edMaxCounter), static_cast<QWidget *>(edMinCounter)})
        w->setToolTip(Tr("Number of legacy copies to be kept"));
    laHistNote->setText(Tr("For automatic history copies no placeholders are allowed, use a fixed suffix."));
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

int TSuffixDialog::MaxCount()
{
    // Clamped before narrowing to int: an edit value of 0 counts as one copy, and nothing above 99
    // gets through.
    return int(std::clamp<qint64>(edMaxCounter->Value(), 1, MaxHistCount));
}

int TSuffixDialog::Age()
{
    return int(std::clamp<qint64>(edAge->Value(), 0, MaxAge));
}

void TSuffixDialog::LocationClick()
{
    Location.ShowDirFields();
    const bool root = Location.rbRoot->isChecked();
    cbUseBuDate->setVisible(root);
    // Choosing a location undoes the separation by date, and UseBuDateClick brings the suffix and
    // history groups back. The drive box is set after this because that call changes it too.
    if (cbUseBuDate->isChecked()) {
        cbUseBuDate->setChecked(false);
        UseBuDateClick();
    }
    if (edtSuffix->text().isEmpty())
        edtSuffix->setText(ProgSettings.SecCopySettings.BakSuffix);
    cbSepDrives->setVisible(root && FSepDrives);
    cbSepDrives->setEnabled(root);
    cbSepDrives->setChecked(false);
}

// Separation by date replaces renaming, so the suffix is cleared and its groups disappear, while
// the drive box is shown checked but locked. Switching back fills in the default suffix, since the
// text typed before has been discarded.
void TSuffixDialog::UseBuDateClick()
{
    const bool byDate = cbUseBuDate->isChecked();
    gbFiles->setVisible(!byDate);
    gbHistory->setVisible(!byDate);
    cbSepDrives->setEnabled(!byDate);
    cbSepDrives->setChecked(byDate);
    if (byDate)
        edtSuffix->clear();
    else if (edtSuffix->text().isEmpty())
        edtSuffix->setText(ProgSettings.SecCopySettings.BakSuffix);
    gbAge->setTitle(byDate ? Tr("Maximum age of backup") : Tr("Maximum age of older versions"));
}

void TSuffixDialog::SuffixChange()
{
    // A placeholder disables the maximum counter but keeps its number: with 5 entered, adding
    // %btime% makes the count 1, and removing it brings 5 back. The enabling must precede
    // UpdateCounterControls, which reads it.
    const bool counted = !HasSuffixPlaceholder(edtSuffix->text());
    for (QWidget *w : {static_cast<QWidget *>(edMaxCounter), static_cast<QWidget *>(udMaxCounter),
                       static_cast<QWidget *>(laMaxCounter)})
        w->setEnabled(counted);
    UpdateCounterControls();
}

void TSuffixDialog::CounterChange()
{
    UpdateCounterControls();
    const int maxCount = MaxCount();
    // Numbered copies need a fixed suffix; not while the stored one is shown.
    if (!FLoading && maxCount >= 2 && edtSuffix->text().isEmpty())
        edtSuffix->setText(ProgSettings.SecCopySettings.BakSuffix);
    // Lowering the maximum from 10 to 3 turns a minimum of 5 into 3. The limit is set before the
    // value because SetValue can reenter this method through textChanged; the nested call then
    // finds the limit up to date and ends.
    if (edMinCounter->MaxValue() != maxCount) {
        edMinCounter->SetMaxValue(maxCount);
        if (edMinCounter->Value() > maxCount)
            edMinCounter->SetValue(maxCount);
    }
}

void TSuffixDialog::UpdateCounterControls()
{
    // A disabled maximum counts as one copy, as it does in Execute. The placeholder buttons need a
    // single copy, since a placeholder rules out numbering.
    const int maxCount = edMaxCounter->isEnabled() ? MaxCount() : 1;
    const bool single = maxCount == 1 && gbFiles->isEnabled();
    btnBuDate->setEnabled(single);
    btnBuTime->setEnabled(single);
    // isHidden tells whether the button itself was hidden. isVisible would be false until the
    // dialog is on screen, and Execute triggers this code before exec.
    btnFileDate->setEnabled(single && !Location.rbSepDir->isHidden());
    // A minimum matters only when age can remove copies: maximum 5 with age 4 enables it, maximum
    // 5 with age 0 does not, as 0 retains older versions.
    const bool minimum = maxCount >= 2 && Age() > 0;
    for (QWidget *w : {static_cast<QWidget *>(edMinCounter), static_cast<QWidget *>(udMinCounter),
                       static_cast<QWidget *>(laMinCounter)})
        w->setEnabled(minimum);
}

void TSuffixDialog::done(int r)
{
    // Cancelling closes with any input. After a failed check the base call is skipped, which keeps
    // the dialog open.
    if (r == mrOk) {
        const QString text = edtSuffix->text();
        // The suffix is checked as Execute will store it, apart from the history mark: with a
        // maximum of 3, ".old" is tested as "old", with 1 it is tested unchanged.
        const bool counted = edMaxCounter->isEnabled() && MaxCount() >= 2;
        const QString stored = counted ? DropLeadingDots(text) : text;
        if ((text.isEmpty() && Location.rbOrg->isChecked()) || !IsValidSecSuffixText(text)
            || (!stored.isEmpty() && !IsValidSecSuffix(stored))) {
            ShowErrorMessage(Tr("Invalid suffix for backup copies!"));
            edtSuffix->setFocus();
            return;
        }
    }
    TVxForm::done(r);
}

bool TSuffixDialog::Execute(TBakOptions Options, bool SepDrives, TSecSettings &BakSec)
{
    Location.edtDir->setText(BakSec.DirSuffix);
    gbAge->setVisible(Options != boFTP);
    // Must be settled before the suffix and counters are filled, because UpdateCounterControls
    // reads whether this button is hidden.
    Location.rbSepDir->setVisible(Options != boFTP && Options != boZip);
    Location.rbRoot->setVisible(Options != boFTP && Options != boZip);
    // Relies on the order of TSecDirMode. The corrections go straight into BakSec, so they remain
    // even when the dialog is cancelled.
    if (Options == boFTP && BakSec.DirMode > sdSubDir)
        BakSec.DirMode = sdSubDir;
    if (!SepDrives && BakSec.DirMode == sdRootDrive)
        BakSec.DirMode = sdRootDir;
    FSepDrives = SepDrives;
    for (TKqButton *b : {btnFileDate, btnBuDate, btnBuTime})
        b->setVisible(Options != boZip);
    Location.edPrefix->setText(BakSec.DirPrefix);
    // While loading, CounterChange must leave an empty suffix alone: a stored "#" is shown as an
    // empty text and would otherwise become the default suffix once the maximum is set.
    FLoading = true;
    // Undoes the stored form on a copy: "old-#" is shown as "old". The marks go first, since the
    // hyphen stands at the end only afterwards.
    edtSuffix->setText(BakSec.MaxHist < 2 ? BakSec.FileSuffix
                                          : QString(BakSec.FileSuffix)
                                                .remove(QRegularExpression(QStringLiteral("#+$")))
                                                .remove(QRegularExpression(QStringLiteral("-+$"))));
    // The maximum comes before the minimum. In the other order a stored minimum of 3 would meet
    // the initial maximum of 1, and CounterChange would cut it to 1.
    edMaxCounter->SetValue(BakSec.MaxHist);
    edAge->SetValue(BakSec.AgeInWeeks);
    edMinCounter->SetValue(BakSec.MinHist);
    FLoading = false;
    const TSecDirMode mode = BakSec.DirMode;
    Location.Button(mode)->setChecked(true);
    // Both modes are variants of the root location, told apart by the boxes. As setChecked does
    // not emit clicked, the groups that UseBuDateClick would hide are hidden here.
    if (mode == sdRootDate || mode == sdRootDrive) {
        cbUseBuDate->setVisible(true);
        cbUseBuDate->setChecked(mode == sdRootDate);
        cbSepDrives->setVisible(SepDrives);
        cbSepDrives->setEnabled(mode == sdRootDrive);
        cbSepDrives->setChecked(true);
        if (mode == sdRootDate) {
            gbFiles->setVisible(false);
            gbHistory->setVisible(false);
            gbAge->setTitle(Tr("Maximum age of backup"));
        }
    } else {
        cbUseBuDate->setVisible(false);
        cbSepDrives->setVisible(false);
        cbSepDrives->setEnabled(true);
        cbSepDrives->setChecked(false);
    }
    Location.ShowDirFields();
    SetShowHints(this, ProgSettings.ViewSettings.ShowToolTips);
    adjustSize();
    PlaceForm(this, QPoint(-1, -1));
    Location.Button(mode)->setFocus();
    if (exec() != mrOk)
        return false;
    // Numbered copies only for a suffix without placeholders.
    const int maxHist = edMaxCounter->isEnabled() ? MaxCount() : 1;
    BakSec.MaxHist = maxHist;
    BakSec.MinHist = int(std::clamp<qint64>(edMinCounter->Value(), 1, maxHist));
    const QString text = edtSuffix->text();
    if (maxHist < 2) {
        BakSec.FileSuffix = text;
    } else {
        // With 3 copies "..old" is stored as "old-#", and an empty suffix as the bare "#".
        const QString fixed = DropLeadingDots(text);
        BakSec.FileSuffix = fixed.isEmpty() ? QString(HistoryMark) : fixed + HistoryEnd;
    }
    BakSec.AgeInWeeks = Age();
    BakSec.DirMode = Location.Checked();
    // The date box is asked first because it checks the drive box as well. Clearing the suffix
    // also drops a "#" composed above.
    if (BakSec.DirMode == sdRootDir && cbUseBuDate->isChecked()) {
        BakSec.DirMode = sdRootDate;
        BakSec.FileSuffix.clear();
    } else if (BakSec.DirMode == sdRootDir && cbSepDrives->isChecked()) {
        BakSec.DirMode = sdRootDrive;
    }
    // For sdNone the prefix field is not taken over: an existing prefix stays, and an empty one
    // gets the default.
    if (BakSec.DirMode != sdNone)
        BakSec.DirPrefix = Location.edPrefix->text();
    else if (BakSec.DirPrefix.isEmpty())
        BakSec.DirPrefix = ProgSettings.SecCopySettings.BakPrefix;
    return true;
}

bool EditBakSecSettings(TBakOptions Options, bool SepDrives, TSecSettings &BakSec)
{
    TSuffixDialog form(GetMainForm());
    return form.Execute(Options, SepDrives, BakSec);
}
