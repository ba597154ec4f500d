/*
 * Gives a combo box a context menu whose text commands act on its line edit and whose list
 * commands rewrite its entries. The menu attaches itself in the constructor, and each opening runs
 * UpdateItems through aboutToShow, so the enabled states match the selection and clipboard of that
 * moment. Text commands emit textActed; list commands, once confirmed, end in SetList, which
 * silences the combo and emits listChanged. An owner therefore learns of list changes from the
 * menu, not from the combo.
 */
#include "controls/ComboEditMenu.h"

#include "controls/ComboHistory.h"
#include "controls/EditHistListDialog.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/ListUtils.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalBlocker>

TComboEditMenu::TComboEditMenu(TComboBox *Combo, QWidget *Parent) : QMenu(Parent), FCombo(Combo)
{
    setObjectName(QStringLiteral("pmComboBox"));
    const auto acted = [this](void (*Action)(QLineEdit *)) {
        return [this, Action] {
            // The line edit is fetched at each click, since SetStyle can destroy it and create
            // another.
            if (QLineEdit *e = FCombo->lineEdit())
                Action(e);
            emit textActed();
        };
    };
    itmCut = addAction(QString(), this, acted([](QLineEdit *e) { e->cut(); }));
    itmCopy = addAction(QString(), this, acted([](QLineEdit *e) { e->copy(); }));
    itmPaste = addAction(QString(), this, acted([](QLineEdit *e) { e->paste(); }));
    itmDelete = addAction(QString(), this, acted([](QLineEdit *e) { e->del(); }));
    addSeparator();
    itmClearList = addAction(QString(), this, [this] { ClearListClick(); });
    itmEditItem = addAction(QString(), this, [this] { EditItemClick(); });
    connect(this, &QMenu::aboutToShow, this, [this] { UpdateItems(); });
    OnComboContextMenu(Combo, this, [this](QWidget *At, QPoint Pos) { popup(At->mapToGlobal(Pos)); });
    retranslate();
}

void TComboEditMenu::UpdateItems()
{
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    const QLineEdit *edit = FCombo->lineEdit();
    const bool selected = edit && edit->hasSelectedText();
    itmPaste->setEnabled(edit && clip && clip->hasText() && !clip->text().isEmpty());
    itmCut->setEnabled(selected);
    itmCopy->setEnabled(selected);
    itmDelete->setEnabled(selected);
    itmClearList->setEnabled(FCombo->count() > 1);
}

void TComboEditMenu::retranslate()
{
    itmCut->setText(TrDlg("Cut selected text"));
    itmCopy->setText(TrDlg("Copy selected text"));
    itmPaste->setText(TrDlg("Paste from clipboard"));
    itmDelete->setText(TrDlg("Delete selected text"));
    itmClearList->setText(TrDlg("Clear whole list"));
    itmEditItem->setText(TrDlg("Edit list ..."));
}

void TComboEditMenu::ClearListClick()
{
    if (!AskConfirmation(TrDlg("Remove all items from list?")))
        return;
    // No old entry is carried over: the list starts empty and AddToHistory gets just the edit
    // text.
    QStringList items;
    AddToHistory(items, FCombo->currentText());
    SetList(items);
}

void TComboEditMenu::EditItemClick()
{
    TListItems items;
    for (const QString &text : FCombo->Items())
        items.append({text, QVariant()});
    // The editor works on this copy, so a cancelled edit leaves the combo as it was.
    if (!DeleteHistoryEntries(GetScreenBottomLeft(FCombo), QString(), Desc, items))
        return;
    QStringList kept;
    for (const TListItem &item : std::as_const(items))
        kept << item.Text;
    SetList(kept);
}

// Leaves the style alone: a csDropDown combo cut down to one entry still opens its list.
void TComboEditMenu::SetList(const QStringList &Items)
{
    {
        // The text stays as it is: no edit to report.
        const QSignalBlocker quiet(FCombo);
        const QString text = FCombo->currentText();
        FCombo->SetItems(Items);
        FCombo->setEditText(text);
    }
    emit listChanged();
}
