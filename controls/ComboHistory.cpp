#include "controls/ComboHistory.h"

#include "core/settings/ListUtils.h"

namespace {

const QString HistoryPrefix = QStringLiteral("History");

void SelectFirstAndSetStyle(TComboBox *Combo)
{
    if (Combo->count() > 0)
        Combo->setCurrentIndex(0);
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
