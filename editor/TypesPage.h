// The selection page "Types" of the task window: the file types of the
// selected source folder in two lists, "Only these" (include list) and
// "All except" (exclude list), each type with the number and size of its
// files; moving types between them, the include mode and the type filter.
// The page changes the folder entry it is shown; scanning is the window's.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QRadioButton;
class QTreeWidget;
class TExtensionList;
class TKqButton;
class TSVGIconImageList;
class TTextFilter;

// What the page asks of the task window.
struct TTypesPageSeams
{
    // A setting changed: the task is marked changed.
    std::function<void()> Changed;
    // The folder's entry text in the folder list is to be rebuilt.
    std::function<void()> EntryTextChanged;
    // The folder's types are to be shown again (with the status window),
    // rescanned first with Force.
    std::function<void(bool Force)> Refresh;
    // The type filter dialog on Filter; true on OK. Default: the filter
    // dialog.
    std::function<bool(TTextFilter &Filter)> EditTypeFilter;
};

class TTypesPage : public QWidget
{
    Q_OBJECT
public:
    TTypesPage(TSVGIconImageList *Glyphs, QWidget *Parent);

    TTypesPageSeams Seams;

    // Shows List (nullptr: nothing) in the views and selects the rows of
    // IncludeItem and ExcludeItem; changes nothing.
    void ShowTypes(TExtensionList *List);
    // The include and exclude totals of the shown folder.
    void ShowTotals();
    // Sorts View by its sort state and selects the type with the counter
    // Index Which (>= 0) or row -Which-1 (the last row when there are fewer).
    void SelectTypeListEntry(QTreeWidget *View, int Which);
    void retranslate();

    // Entry to select after the next refresh: a counter's Index, or -row-1.
    int IncludeItem = -1;
    int ExcludeItem = -1;
    // The folder holds so many files that moves do not rescan it.
    bool NoAutoUpdate = false;

    QRadioButton *IncludeRB;
    QRadioButton *ExcludeRB;
    QLabel *lbInclude;
    QLabel *lbExclude;
    QTreeWidget *lvInclude;
    QTreeWidget *lvExclude;
    TKqButton *AnBtn;
    TKqButton *AusBtn;
    TKqButton *AlleAnBtn;
    TKqButton *AlleAusBtn;
    TKqButton *ExtFilterBtn;
    TKqButton *btnTypesUpdate;
    QLabel *IncludeSumme;
    QLabel *ExcludeSumme;

    void AnBtnClick();
    void AusBtnClick();
    void AlleAnBtnClick();
    void AlleAusBtnClick();
    void IncludeRBClick();
    void ExtFilterBtnClick();
    // The sort column of View clicked (Type ascending, Count and Size
    // descending first; again: the other way).
    void lvColumnClick(QTreeWidget *View, int Column);

protected:
    bool eventFilter(QObject *Object, QEvent *Event) override;

private:
    void Build(TSVGIconImageList *Glyphs);
    void FillView(QTreeWidget *View, bool Include);
    void MoveSelected(bool ToInclude);
    void MoveAll(bool ToInclude);
    void Moved();

    TExtensionList *ExtList = nullptr;
    bool FFilling = false;
};
