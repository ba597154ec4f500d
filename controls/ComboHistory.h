// Recently-used lists in combo boxes: the "History" entries of an INI
// section loaded into a combo's list, saved back, and a new entry put on
// top. A combo with two or more entries shows a drop-down list, with fewer
// it is a plain edit field. The list functions themselves are in
// core/settings/ListUtils.h.
#pragma once

#include "controls/ComboBox.h"

#include <QPoint>
#include <QString>

#include <functional>

// Loads the entries History0 .. (MaxCount - 1) of Section (MaxCount below 0:
// the combo's DropDownCount) into the combo, selects the first one and sets
// the style. A missing section leaves the entries as they were.
void LoadComboHistory(const QString &FileName, const QString &Section, TComboBox *Combo, int MaxCount,
                      bool Unquote);
// Saves the combo's entries as the History entries of Section (MaxCount below
// 0: the combo's DropDownCount); Erase removes the section first.
void SaveComboHistory(const QString &FileName, const QString &Section, bool Erase, TComboBox *Combo,
                      int MaxCount, bool Quote);
// Puts Text at the top of the combo's entries (at most DropDownCount), selects
// the first entry and sets the style.
void InsertComboHistory(TComboBox *Combo, const QString &Text);

// Show gets the context-menu requests of the combo and of its edit field
// (the widget asked and the position in it); Context ends the connection.
void OnComboContextMenu(TComboBox *Combo, QObject *Context, const std::function<void(QWidget *, QPoint)> &Show);
// The popup menu of a history combo and of its edit field: "Edit list ..."
// runs Edit, "Cancel" nothing. Owner parents the menu.
void AddHistoryEditMenu(TComboBox *Combo, QWidget *Owner, std::function<void()> Edit);
// The history editor below the combo, in which entries can be deleted
// (titled with the combo's hint); the edit text stays. True when confirmed.
bool EditComboHistoryEntries(TComboBox *Combo);
