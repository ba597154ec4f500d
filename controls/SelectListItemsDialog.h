// Ticks entries of a list: a sorted check list over the lines of a list
// whose objects hold the ticks (bit 0).
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "controls/VxFormUtils.h"

#include <QLabel>
#include <QListWidget>

// The object of an entry with its tick set or cleared (bit 0 of a 16-bit
// flag word; a missing object counts as 0).
QVariant TickedObject(const QVariant &Object, bool Ticked);
bool IsTicked(const QVariant &Object);

class TSelectListItemsDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TSelectListItemsDialog(QWidget *Parent = nullptr);

    // At APos (see PlaceForm). On OK the ticks go into the objects of SList,
    // whose order stays; Cancel changes nothing.
    bool Execute(QPoint APos, const QString &ATitle, const QString &ADesc, const QString &AName,
                 TListItems &SList);

    void retranslate() override;

    QLabel *laDesc;
    QLabel *laName;
    QListWidget *clItems;
    TKqButton *btSelNone;
    TKqButton *btSelAll;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void TickAll(bool Ticked);
};

bool SelectItemsOfList(QPoint APos, const QString &ATitle, const QString &ADesc, const QString &AName,
                       TListItems &SList);
