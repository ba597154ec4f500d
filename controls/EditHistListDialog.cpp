/*
 * Lets the user remove, rename and reorder list entries in a modal dialog, working on a copy held
 * in the list widget. Removing and moving read the whole widget into a TListItems, change that and
 * fill the widget again with the new selection and current row; renaming changes the row in place.
 * The caller's list is written only after OK, so Cancel needs no undo. Execute also follows the
 * preselected entry to its new row.
 */
#include "controls/EditHistListDialog.h"

#include "controls/ImageLoader.h"
#include "controls/InputTextDialog.h"
#include "controls/ListMoves.h"
#include "controls/WinUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/seams/MsgDialogs.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {

// Positions in imlGlyphs: the order must match the names given to the image list in the
// constructor.
enum { glOk, glCancel, glEdit, glRemove, glUp, glDown };

constexpr int Margin = 8;
constexpr int ButtonWidth = 110;

} // namespace

TEditHistListDialog::TEditHistListDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("EditHistListDialog"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("edit"),
                                       QStringLiteral("remove"), QStringLiteral("arrow-up"),
                                       QStringLiteral("arrow-down")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    lbDesc = new QLabel(this);
    lbxStringList = new QListWidget(this);
    lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
    lbxStringList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbDesc->setBuddy(lbxStringList);
    // The result 0 means that the button doesn't end the dialog; only OK and Cancel carry a modal
    // result.
    btnEdit = NewDialogButton(this, "btnEdit", imlGlyphs, glEdit, 0);
    connect(btnEdit, &QAbstractButton::clicked, this, &TEditHistListDialog::EditClick);
    btnDelete = NewDialogButton(this, "btnDelete", imlGlyphs, glRemove, 0);
    connect(btnDelete, &QAbstractButton::clicked, this, &TEditHistListDialog::RemoveClick);
    gbMove = new QGroupBox(this);
    auto *move = new QVBoxLayout(gbMove);
    UpBtn = NewDialogButton(gbMove, "UpBtn", imlGlyphs, glUp, 0);
    DownBtn = NewDialogButton(gbMove, "DownBtn", imlGlyphs, glDown, 0);
    move->addWidget(UpBtn);
    move->addWidget(DownBtn);
    connect(UpBtn, &QAbstractButton::clicked, this, [this] { MoveClick(true); });
    connect(DownBtn, &QAbstractButton::clicked, this, [this] { MoveClick(false); });
    OKBtn = NewDialogButton(this, "OKBtn", imlGlyphs, glOk, mrOk);
    OKBtn->setDefault(true);
    CancelBtn = NewDialogButton(this, "CancelBtn", imlGlyphs, glCancel, mrCancel);
    CancelBtn->SetCancel(true);

    const int listWidth = 300, listHeight = 260;
    lbDesc->setGeometry(Margin, Margin, listWidth, 18);
    lbxStringList->setGeometry(Margin, Margin + 20, listWidth, listHeight);
    // The buttons stand in a column right of the list: 8 + 300 + 8 gives x = 316, and the form
    // becomes 316 + 110 + 8 = 434 wide. Cancel ends level with the list's lower edge (28 + 260 =
    // 288), with OK 8 pixels above it.
    const int right = Margin + listWidth + Margin;
    btnEdit->setGeometry(right, Margin + 20, ButtonWidth, 32);
    btnDelete->setGeometry(right, Margin + 60, ButtonWidth, 32);
    gbMove->setGeometry(right, Margin + 100, ButtonWidth, 110);
    OKBtn->setGeometry(right, Margin + 20 + listHeight - 72, ButtonWidth, 32);
    CancelBtn->setGeometry(right, Margin + 20 + listHeight - 32, ButtonWidth, 32);
    resize(right + ButtonWidth + Margin, Margin + 20 + listHeight + Margin);
    retranslate();
}

void TEditHistListDialog::retranslate()
{
    // A title passed to Execute stays when the language changes; the default one is set only as
    // long as none was given.
    if (!FTitled)
        setWindowTitle(TrDlg("Edit list entries"));
    btnEdit->setText(TrDlg("Edit"));
    btnEdit->setToolTip(TrDlg("Edit item"));
    btnDelete->setText(TrDlg("Remove"));
    btnDelete->setToolTip(TrDlg("Remove item"));
    gbMove->setTitle(TrDlg("Move entry"));
    UpBtn->setToolTip(TrDlg("Move item up"));
    DownBtn->setToolTip(TrDlg("Move item down"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

// Takes each entry's Object along from the user role where SetItems put it, so it survives the
// rebuilding of the list.
TListItems TEditHistListDialog::Items() const
{
    TListItems items;
    for (int i = 0; i < lbxStringList->count(); ++i) {
        const QListWidgetItem *it = lbxStringList->item(i);
        items.append({it->text(), it->data(Qt::UserRole)});
    }
    return items;
}

void TEditHistListDialog::SetItems(const TListItems &Items, const QList<int> &Selected, int Current)
{
    lbxStringList->clear();
    for (const TListItem &item : Items) {
        auto *it = new QListWidgetItem(item.Text, lbxStringList);
        it->setData(Qt::UserRole, item.Object);
    }
    // NoUpdate moves the current row without selecting it; the selection comes from Selected
    // alone. With Current at -1 the fresh list has no current row.
    if (Current >= 0 && Current < lbxStringList->count())
        lbxStringList->setCurrentRow(Current, QItemSelectionModel::NoUpdate);
    // item() gives null for a row out of range, so such rows are passed over.
    for (int row : Selected)
        if (QListWidgetItem *it = lbxStringList->item(row))
            it->setSelected(true);
}

// Walks the rows from top to bottom, so the result is in ascending order whatever order the user
// clicked them in.
QList<int> TEditHistListDialog::SelectedRows() const
{
    QList<int> rows;
    for (int i = 0; i < lbxStringList->count(); ++i)
        if (lbxStringList->item(i)->isSelected())
            rows.append(i);
    return rows;
}

void TEditHistListDialog::RemoveClick()
{
    TListItems items = Items();
    // The removed entries are gathered in DelList. The row returned becomes both current and
    // selected, so that Remove can be pressed repeatedly; a negative one leaves nothing selected.
    const int current = RemoveSelectedRows(items, SelectedRows(), lbxStringList->currentRow(), DelList);
    SetItems(items, current >= 0 ? QList<int>{current} : QList<int>{}, current);
}

void TEditHistListDialog::EditClick()
{
    // Edits the current row, which with extended selection needn't be the only selected one, or
    // selected at all.
    const int row = lbxStringList->currentRow();
    if (row < 0)
        return;
    QString text = lbxStringList->item(row)->text();
    if (!InputTextEx(GetScreenBottomRight(btnEdit), TrDlg("Edit item"), lbDesc->text(), false, QString(), nullptr,
                     false, text))
        return;
    // The new text must differ from each other row, compared with case. The row itself is skipped,
    // so confirming an unchanged text is no duplicate. On a match the message is shown and the old
    // text stays.
    for (int i = 0; i < lbxStringList->count(); ++i)
        if (i != row && lbxStringList->item(i)->text() == text) {
            ShowErrorMessageAt(GetScreenTopLeft(btnEdit), SafeFormat(TrDlg("Item \"%s\" already exists!"), {text}));
            return;
        }
    lbxStringList->item(row)->setText(text);
}

void TEditHistListDialog::MoveClick(bool Up)
{
    TListItems items = Items();
    QList<int> selected = SelectedRows();
    if (selected.isEmpty())
        return;
    MoveSelectedRows(items, selected, Up);
    // The current row goes to the leading edge of the moved block: its first row when moving up,
    // its last when moving down.
    SetItems(items, selected, Up ? selected.first() : selected.last());
}

bool TEditHistListDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, TListItems &HList,
                                  bool ADelete, bool AEdit, int &AIndex)
{
    if (!Titel.isEmpty()) {
        setWindowTitle(Titel);
        FTitled = true;
    }
    lbDesc->setText(Desc);
    DelList.clear();
    btnDelete->setVisible(ADelete);
    btnEdit->setVisible(AEdit);
    // An index outside the list counts as no preselection: with three entries, 0 to 2 are
    // remembered, -1 or 3 are not.
    const bool remembered = AIndex >= 0 && AIndex < HList.size();
    SetItems(HList, remembered ? QList<int>{AIndex} : QList<int>{}, remembered ? AIndex : -1);
    // Kept before the dialog runs, because HList is overwritten after OK and the old index then no
    // longer tells which entry was meant.
    const QString rememberedText = remembered ? HList[AIndex].Text : QString();
    // One negative coordinate is enough to drop the whole position: (200, -5) is placed like (-1,
    // 0).
    if (APos.x() < 0 || APos.y() < 0)
        PlaceForm(this, QPoint(-1, 0));
    else
        PlaceForm(this, APos);
    lbxStringList->setFocus();
    if (exec() != mrOk)
        return false;
    HList = Items();
    DelList.clear();
    // With editing allowed the caller gets the row the user ended on, -1 when there is none.
    if (AEdit)
        AIndex = lbxStringList->currentRow();
    else if (remembered) {
        // Without editing the texts can't change, so the entry is found again by its text. From A,
        // B, C with index 1, moving B up gives 0 and removing it gives -1; among equal texts the
        // first counts.
        AIndex = -1;
        for (int i = 0; i < HList.size(); ++i)
            if (HList[i].Text == rememberedText) {
                AIndex = i;
                break;
            }
    }
    return true;
}

bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, TListItems &HList, bool ADelete,
                     bool AEdit, int &AIndex)
{
    TEditHistListDialog form(QApplication::activeWindow());
    return form.Execute(APos, Titel, Desc, HList, ADelete, AEdit, AIndex);
}

bool DeleteHistoryEntries(QPoint APos, const QString &Titel, const QString &Desc, TListItems &HList)
{
    // Only fills the reference parameter: with no preselection and no editing, Execute leaves it
    // at -1.
    int index = -1;
    return EditHistoryList(APos, Titel, Desc, HList, true, false, index);
}
