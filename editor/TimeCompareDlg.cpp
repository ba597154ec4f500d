/*
 * Shows a modal dialog for the compare mode, the time tolerance and the summer-time option, and
 * returns them through reference parameters. The constructor builds the controls once; the long
 * Execute loads the caller's values, hides what does not apply, sizes and places the form, and
 * writes results back only after OK. The short Execute passes a throwaway mode to the long one.
 * The two free functions each create a dialog on the stack for a single run.
 */
#include "editor/TimeCompareDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Positions in the glyph list built by the constructor; both must keep the same order.
enum { glOk, glCancel };

// Compare modes as tasks store them.
constexpr int cmNewer = 0;
constexpr int cmExact = 1;
constexpr int cmTimeSize = 2;
constexpr int cmSizeOnly = 3;

constexpr int MinDiff = 1;
constexpr int MaxDiff = 7200;

} // namespace

// The order matters at the end: the button row must exist before retranslate, which sets the texts
// of OKBtn and CancelBtn.
TTimeCompareDialog::TTimeCompareDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("TimeCompareDialog", QStringLiteral("vx-options.html#compare"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    pnTop = new QWidget(this);
    auto *top = new QVBoxLayout(pnTop);
    top->setContentsMargins(0, 0, 0, 0);
    gbMode = new QGroupBox(pnTop);
    gbMode->setObjectName(QStringLiteral("gbMode"));
    auto *modes = new QVBoxLayout(gbMode);
    rbNewer = new QRadioButton(gbMode);
    rbExact = new QRadioButton(gbMode);
    rbTimeSize = new QRadioButton(gbMode);
    rbSizeOnly = new QRadioButton(gbMode);
    // Parallel to the button list of the loop below, so the two must be reordered together. The
    // loop also fixes the order on screen.
    const char *names[] = {"rbNewer", "rbExact", "rbTimeSize", "rbSizeOnly"};
    int i = 0;
    // All four share gbMode as parent, which makes them exclusive in Qt: checking one unchecks the
    // others.
    for (QRadioButton *rb : {rbNewer, rbExact, rbTimeSize, rbSizeOnly}) {
        rb->setObjectName(QString::fromLatin1(names[i++]));
        modes->addWidget(rb);
    }
    top->addWidget(gbMode);
    layout->addWidget(pnTop);

    pnCenter = new QWidget(this);
    auto *center = new QVBoxLayout(pnCenter);
    center->setContentsMargins(0, 0, 0, 0);
    gbTime = new QGroupBox(pnCenter);
    gbTime->setObjectName(QStringLiteral("gbTime"));
    auto *time = new QVBoxLayout(gbTime);
    auto *diff = new QHBoxLayout;
    lbTimeDiff = new QLabel(gbTime);
    reTimeDiff = new TRangeEdit(gbTime);
    reTimeDiff->setObjectName(QStringLiteral("reTimeDiff"));
    reTimeDiff->SetMinValue(MinDiff);
    reTimeDiff->SetMaxValue(MaxDiff);
    // Only a starting value; Execute overwrites it with the caller's tolerance.
    reTimeDiff->SetValue(2);
    reTimeDiff->setFixedWidth(60);
    udTimeDiff = new TNumUpDown(gbTime);
    lbTimeDiff->setBuddy(reTimeDiff);
    diff->addWidget(lbTimeDiff);
    diff->addWidget(reTimeDiff);
    diff->addSpacing(20); // the up-down pair sits here, outside the layout
    diff->addStretch(1);
    time->addLayout(diff);
    cbDstIgnore = new QCheckBox(gbTime);
    cbDstIgnore->setObjectName(QStringLiteral("cbDstIgnore"));
    time->addWidget(cbDstIgnore);
    udTimeDiff->SetAssociate(reTimeDiff);
    center->addWidget(gbTime);
    layout->addWidget(pnCenter);

    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TTimeCompareDialog::retranslate()
{
    setWindowTitle(Tr("Settings for file comparison"));
    gbMode->setTitle(Tr("Compare mode"));
    rbNewer->setText(Tr("Backup only files with newer timestamps"));
    rbExact->setText(Tr("Backup all files with differing timestamps"));
    rbTimeSize->setText(Tr("Backup all files with differing timestamps or differing sizes"));
    rbSizeOnly->setText(Tr("Backup all files with differing sizes, ignore timsteamps"));
    gbTime->setTitle(Tr("Timestamp comparison"));
    lbTimeDiff->setText(Tr("Time comparison tolerance in s:"));
    reTimeDiff->setToolTip(Tr("Number of seconds"));
    cbDstIgnore->setText(Tr("Ignore 1 hour winter/summer time difference"));
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

// An unknown AMode, say 7, selects rbNewer and therefore comes back as 0 after OK.
bool TTimeCompareDialog::Execute(QPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int &AMode, int &ADiff,
                                 bool &ADlSt)
{
    reTimeDiff->SetValue(ADiff);
    cbDstIgnore->setChecked(ADlSt);
    // Without IsBackup the whole mode panel disappears and the mode below is merely a placeholder;
    // AMode is neither read nor written.
    pnTop->setVisible(IsBackup);
    rbTimeSize->setVisible(!NoSzComp);
    rbSizeOnly->setVisible(!NoSzComp);
    const int mode = IsBackup ? AMode : cmNewer;
    // A hidden mode stays checked: it is what the task holds.
    (mode == cmExact ? rbExact : mode == cmTimeSize ? rbTimeSize : mode == cmSizeOnly ? rbSizeOnly : rbNewer)
        ->setChecked(true);
    // Must follow the visibility changes, since hidden panels and buttons take no room in the
    // layout. The height is then fixed to what is left, and placing comes last because it works
    // with the final size.
    adjustSize();
    setFixedHeight(sizeHint().height());
    if (Pos.x() < 0 || Pos.y() < 0)
        PlaceForm(this, QPoint(-1, 0));
    else
        PlaceForm(this, Pos, BottomPos);
    (IsBackup ? static_cast<QWidget *>(rbNewer) : reTimeDiff)->setFocus();
    // Leaving here on cancel keeps AMode, ADiff and ADlSt exactly as the caller passed them.
    if (exec() != mrOk)
        return false;
    // Sends the entered number through SetValue once more, so that ADiff is taken from what the
    // edit holds afterwards and not from raw typing.
    reTimeDiff->SetValue(reTimeDiff->Value());
    ADiff = int(reTimeDiff->Value());
    ADlSt = cbDstIgnore->isChecked();
    // The final branch covers rbNewer, so some mode is returned even if no other button is
    // checked.
    if (IsBackup)
        AMode = rbExact->isChecked()      ? cmExact
            : rbTimeSize->isChecked()     ? cmTimeSize
            : rbSizeOnly->isChecked()     ? cmSizeOnly
                                          : cmNewer;
    return true;
}

bool TTimeCompareDialog::Execute(QPoint Pos, int &ADiff, bool &ADlSt)
{
    // Exists only to satisfy the reference parameter; its value is dropped on return.
    int mode = cmNewer;
    return Execute(Pos, false, false, false, mode, ADiff, ADlSt);
}

bool EditCompareSettings(QPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int &AMode, int &ADiff,
                         bool &ADlSt)
{
    // The main form is the parent, but the dialog lives on the stack and is destroyed on return,
    // which also removes it from the parent's children.
    TTimeCompareDialog form(GetMainForm());
    return form.Execute(Pos, BottomPos, IsBackup, NoSzComp, AMode, ADiff, ADlSt);
}

bool EditTimeTolerance(QPoint Pos, int &ADiff, bool &ADlSt)
{
    TTimeCompareDialog form(GetMainForm());
    return form.Execute(Pos, ADiff, ADlSt);
}
