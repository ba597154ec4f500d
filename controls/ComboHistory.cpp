/*
 * Moves history lists between an INI section and a combo box, and lets the user edit them. Entries
 * are read with Items, changed as a plain list by helper functions and put back with SetItems.
 * Loading and inserting then select the first entry, which replaces the edit text, while the
 * history editor restores the old text. After each of these the number of entries decides the
 * combo's style, so SetStyle calls made earlier do not last.
 */
#include "controls/ComboHistory.h"

#include "controls/EditHistListDialog.h"
#include "controls/VxForm.h"
#include "controls/WinUtils.h"
#include "core/settings/ListUtils.h"

#include <QLineEdit>
#include <QMenu>

namespace {

const QString HistoryPrefix = QStringLiteral("History");

void SelectFirstAndSetStyle(TComboBox *Combo)
{
    if (Combo->count() > 0)
        Combo->setCurrentIndex(0);
    // One entry needs no list, so the arrow appears from two on. Selecting the first entry above
    // has also put it into the edit field.
    Combo->SetStyle(Combo->count() >= 2 ? csDropDown : csSimple);
}

} // namespace

void LoadComboHistory(const QString &FileName, const QString &Section, TComboBox *Combo, int MaxCount,
                      bool Unquote)
{
    if (MaxCount < 0)
        MaxCount = Combo->DropDownCount();
    QStringList items = Combo->Items();
    LoadHistoryFileEx(FileName, Section, HistoryPrefix, items, MaxCount, Unquote);
    Combo->SetItems(items);
    SelectFirstAndSetStyle(Combo);
}

void SaveComboHistory(const QString &FileName, const QString &Section, bool Erase, TComboBox *Combo,
                      int MaxCount, bool Quote)
{
    if (MaxCount < 0)
        MaxCount = Combo->DropDownCount();
    SaveHistoryFileEx(FileName, Section, HistoryPrefix, Erase, Combo->Items(), MaxCount, Quote);
}

void InsertComboHistory(TComboBox *Combo, const QString &Text)
{
    QStringList items = Combo->Items();
    AddHistoryEntry(items, Text, Combo->DropDownCount());
    Combo->SetItems(items);
    SelectFirstAndSetStyle(Combo);
}

void AddHistoryEditMenu(TComboBox *Combo, QWidget *Owner, std::function<void()> Edit)
{
    auto showMenu = [Owner, Edit](QWidget *At, const QPoint &Pos) {
        QMenu menu(Owner);
        QAction *edit = menu.addAction(TrDlg("Edit list ..."));
        menu.addAction(TrDlg("Cancel"));
        // exec returns null when the menu is dismissed, which like "Cancel" runs nothing.
        if (menu.exec(At->mapToGlobal(Pos)) == edit)
            Edit();
    };
    OnComboContextMenu(Combo, Owner, showMenu);
}

void OnComboContextMenu(TComboBox *Combo, QObject *Context, const std::function<void(QWidget *, QPoint)> &Show)
{
    // A right click in the text reaches the line edit, not the combo, so both are connected. A
    // csDropDownList combo has no line edit and is connected alone; a line edit created later is
    // not covered.
    for (QWidget *w : {static_cast<QWidget *>(Combo), static_cast<QWidget *>(Combo->lineEdit())}) {
        if (!w)
            continue;
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(w, &QWidget::customContextMenuRequested, Context,
                         [w, Show](const QPoint &Pos) { Show(w, Pos); });
    }
}

bool EditComboHistoryEntries(TComboBox *Combo)
{
    TListItems items;
    for (const QString &text : Combo->Items())
        items.append({text, QVariant()});
    if (!DeleteHistoryEntries(GetScreenBottomLeft(Combo), Combo->toolTip(), QString(), items))
        return false;
    QStringList kept;
    for (const TListItem &item : std::as_const(items))
        kept << item.Text;
    const QString text = Combo->currentText();
    Combo->SetItems(kept);
    Combo->setEditText(text);
    Combo->SetStyle(kept.size() >= 2 ? csDropDown : csSimple);
    return true;
}
