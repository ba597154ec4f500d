/*
 * Lets the user choose after which errors of a run the follow-up action is skipped, and turns five
 * check boxes into a bit mask and back. The constructor builds the boxes and buttons once. Execute
 * stores the action's name, refreshes the captions that contain it, loads the mask into the boxes
 * and writes a new mask only after OK. EditErrorActions wraps this for callers that need the
 * dialog just once.
 */
#include "schedule/ui/ErrorActionDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"
#include "core/text/ExtSysUtils.h"

#include <QVBoxLayout>

namespace {

// The values index the icon list built in the constructor, so both must keep the same order.
enum { glOk, glCancel };

} // namespace

TErrorActionDialog::TErrorActionDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("ErrorActionDialog", QStringLiteral("vx-dlink.html#errors"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto *layout = new QVBoxLayout(this);
    gbSettings = new QGroupBox(this);
    gbSettings->setObjectName(QStringLiteral("gbSettings"));
    auto *boxes = new QVBoxLayout(gbSettings);
    const char *names[] = {"cbErr1", "cbErr2", "cbErr4", "cbErr8", "cbErr16"};
    // Pointers to the member pointers let one loop create, name and lay out the boxes. Both arrays
    // must list them in the same order.
    QCheckBox **fields[] = {&cbErr1, &cbErr2, &cbErr4, &cbErr8, &cbErr16};
    for (int i = 0; i < 5; ++i) {
        *fields[i] = new QCheckBox(gbSettings);
        (*fields[i])->setObjectName(QString::fromLatin1(names[i]));
        boxes->addWidget(*fields[i]);
    }
    layout->addWidget(gbSettings);
    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    // Comes last because it sets texts on the group, the boxes and both buttons, which must exist
    // by then.
    retranslate();
}

void TErrorActionDialog::retranslate()
{
    setWindowTitle(TrDlg("Subsequent action"));
    gbSettings->setTitle(SafeFormat(TrDlg("No %s on these errors"), {FSubAction}));
    cbErr1->setText(TrDlg("Task file not found"));
    cbErr2->setText(TrDlg("Destination not accessible"));
    cbErr4->setText(TrDlg("Source directory not found"));
    cbErr8->setText(TrDlg("Invalid task configuration"));
    cbErr16->setText(TrDlg("Other errors during backup"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

// For example, a CheckMask of 5 checks cbErr1 and cbErr4. If the user then clears the first and
// checks cbErr16, the result is 4 + 16 = 20.
bool TErrorActionDialog::Execute(QPoint APos, const QString &SubAction, int &CheckMask)
{
    FSubAction = SubAction;
    retranslate();
    const std::pair<QCheckBox *, int> bits[] = {{cbErr1, eaTaskNotFound}, {cbErr2, eaDestination},
                                                {cbErr4, eaSourceMissing}, {cbErr8, eaInvalidTask},
                                                {cbErr16, eaOtherErrors}};
    for (const auto &[box, bit] : bits)
        box->setChecked(CheckMask & bit);
    // The group title now holds the action's name and may need more room, so the size is settled
    // before the form is placed.
    adjustSize();
    PlaceForm(this, APos);
    cbErr1->setFocus();
    if (exec() != mrOk)
        return false;
    int mask = 0;
    for (const auto &[box, bit] : bits)
        if (box->isChecked())
            mask |= bit;
    CheckMask = mask;
    return true;
}

bool EditErrorActions(QPoint APos, const QString &SubAction, int &CheckMask)
{
    TErrorActionDialog form(GetMainForm());
    return form.Execute(APos, SubAction, CheckMask);
}
