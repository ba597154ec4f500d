/*
 * Lets the user tick entries of a list and keeps each tick in the lowest bit of the entry's
 * Object. The widget sorts its items by text, so every item carries the index of its line in
 * SList, and Execute uses that index to write the ticks back. SList keeps its own order, and
 * nothing in it changes unless the dialog ends with OK.
 */
#include "controls/SelectListItemsDialog.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"

#include <QApplication>

namespace {

// Glyph indexes, in the order of the icon names in the constructor.
enum { glOk, glCancel, glAll, glNone };

constexpr int Margin = 8;
constexpr int TickBit = 1;
constexpr int FlagMask = 0xFFFF;

} // namespace

// An Object without a value converts to 0 and so counts as not ticked.
bool IsTicked(const QVariant &Object)
{
    return (Object.toInt() & TickBit) != 0;
}

// Only the low 16 bits survive, with the other flags among them kept. 0x10006 becomes 7 when
// ticked and 6 when not.
QVariant TickedObject(const QVariant &Object, bool Ticked)
{
    const int flags = Object.toInt() & FlagMask;
    return Ticked ? (flags | TickBit) : (flags & ~TickBit);
}

TSelectListItemsDialog::TSelectListItemsDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("SelectListItemsDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("select-all"),
                                       QStringLiteral("select-none")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    laDesc = new QLabel(this);
    laDesc->setWordWrap(true);
    laDesc->setGeometry(Margin, Margin, 375, 36);
    laName = new QLabel(this);
    laName->setGeometry(Margin, 48, 260, 18);
    clItems = new QListWidget(this);
    clItems->setObjectName(QStringLiteral("clItems"));
    clItems->setSortingEnabled(true);
    clItems->setGeometry(Margin, 68, 260, 250);
    laName->setBuddy(clItems);
    btSelAll = NewDialogButton(this, "btSelAll", imlGlyphs, glAll, 0);
    btSelAll->setGeometry(276, 68, 107, 32);
    connect(btSelAll, &QAbstractButton::clicked, this, [this] { TickAll(true); });
    btSelNone = NewDialogButton(this, "btSelNone", imlGlyphs, glNone, 0);
    btSelNone->setGeometry(276, 106, 107, 32);
    connect(btSelNone, &QAbstractButton::clicked, this, [this] { TickAll(false); });
    OKBtn = NewDialogButton(this, "OKBtn", imlGlyphs, glOk, mrOk);
    OKBtn->setDefault(true);
    OKBtn->setGeometry(276, 246, 107, 32);
    CancelBtn = NewDialogButton(this, "CancelBtn", imlGlyphs, glCancel, mrCancel);
    CancelBtn->SetCancel(true);
    CancelBtn->setGeometry(276, 286, 107, 32);
    // Leaves the margin of 8 at the right and bottom: 276 + 107 + 8 = 391 and 68 + 250 + 8 = 326.
    setFixedSize(391, 326);
    retranslate();
}

void TSelectListItemsDialog::retranslate()
{
    btSelAll->setToolTip(TrDlg("Select all"));
    btSelNone->setToolTip(TrDlg("Select none"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

// Changes the check marks in the widget only, so Cancel still discards them.
void TSelectListItemsDialog::TickAll(bool Ticked)
{
    for (int i = 0; i < clItems->count(); ++i)
        clItems->item(i)->setCheckState(Ticked ? Qt::Checked : Qt::Unchecked);
}

bool TSelectListItemsDialog::Execute(QPoint APos, const QString &ATitle, const QString &ADesc, const QString &AName,
                                     TListItems &SList)
{
    setWindowTitle(ATitle);
    laDesc->setText(ADesc);
    laName->setText(AName);
    clItems->setToolTip(AName);
    clItems->clear();
    for (int i = 0; i < SList.size(); ++i) {
        auto *item = new QListWidgetItem(SList[i].Text);
        item->setData(Qt::UserRole, i); // its line in SList
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(IsTicked(SList[i].Object) ? Qt::Checked : Qt::Unchecked);
        // The list takes ownership of the item, and the clear above deletes those of an earlier
        // call.
        clItems->addItem(item);
    }
    PlaceForm(this, APos);
    clItems->setFocus();
    if (exec() != mrOk)
        return false;
    // With the lines b and a the widget shows a first, whose stored index is 1, so its tick goes
    // to SList[1]. Objects of unchanged lines are rewritten too and thus also cut to 16 bits.
    for (int i = 0; i < clItems->count(); ++i) {
        const QListWidgetItem *item = clItems->item(i);
        TListItem &line = SList[item->data(Qt::UserRole).toInt()];
        line.Object = TickedObject(line.Object, item->checkState() == Qt::Checked);
    }
    return true;
}

bool SelectItemsOfList(QPoint APos, const QString &ATitle, const QString &ADesc, const QString &AName,
                       TListItems &SList)
{
    TSelectListItemsDialog form(QApplication::activeWindow());
    return form.Execute(APos, ATitle, ADesc, AName, SList);
}
