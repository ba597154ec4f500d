// Edits the entries of a history list: remove, change and reorder them.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "controls/VxFormUtils.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

class TEditHistListDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TEditHistListDialog(QWidget *Parent = nullptr);

    // At APos (centred on the screen for a negative coordinate). ADelete
    // offers "Remove", AEdit "Edit"; AIndex (when in range) is selected.
    // OK: HList := the entries in their new order; AIndex := the current
    // row with AEdit, else the new row of the preselected entry (-1 when it
    // was removed; unchanged without one). Cancel changes nothing.
    bool Execute(QPoint APos, const QString &Titel, const QString &Desc, TListItems &HList, bool ADelete,
                 bool AEdit, int &AIndex);

    void retranslate() override;

    QLabel *lbDesc;
    QListWidget *lbxStringList;
    TKqButton *btnEdit;
    TKqButton *btnDelete;
    QGroupBox *gbMove;
    TKqButton *UpBtn;
    TKqButton *DownBtn;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;
    // Entries removed so far; dropped on OK.
    TListItems DelList;

private:
    TListItems Items() const;
    void SetItems(const TListItems &Items, const QList<int> &Selected, int Current);
    QList<int> SelectedRows() const;
    void RemoveClick();
    void EditClick();
    void MoveClick(bool Up);

    bool FTitled = false;
};

bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, TListItems &HList, bool ADelete,
                     bool AEdit, int &AIndex);
// Removing allowed, editing off, nothing preselected.
bool DeleteHistoryEntries(QPoint APos, const QString &Titel, const QString &Desc, TListItems &HList);
