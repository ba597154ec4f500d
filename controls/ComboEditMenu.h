// The edit menu of a history combo box and its edit field: cut, copy, paste
// and delete of the selected text, the list cleared down to the current
// text, and the history editor in which entries can be deleted.
#pragma once

#include "controls/ComboBox.h"

#include <QMenu>

class TComboEditMenu : public QMenu
{
    Q_OBJECT
public:
    // Attached to Combo and its edit field.
    TComboEditMenu(TComboBox *Combo, QWidget *Parent);

    // Paste needs text on the clipboard, cut, copy and delete a selection,
    // clearing a list of more than one entry.
    void UpdateItems();
    void retranslate();

    QAction *itmCut, *itmCopy, *itmPaste, *itmDelete, *itmClearList, *itmEditItem;
    // What the list holds, shown above it in the history editor.
    QString Desc;

signals:
    // Cut, copy, paste or delete was chosen.
    void textActed();
    // Entries of the list were removed.
    void listChanged();

private:
    void ClearListClick();
    void EditItemClick();
    // The list's entries, the edit text kept.
    void SetList(const QStringList &Items);

    TComboBox *FCombo;
};
