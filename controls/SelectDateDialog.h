// A small dialog that picks an age limit: a fixed date, or a number of
// days, weeks, months or years back from now (TDateSelection).
#pragma once

#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>

// Now less ACount units: 1 days of 24 hours, 2 weeks, 3 calendar months,
// any other unit years.
TDateTime RelativeDate(int AUnit, int ACount);

class TSelectDateDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TSelectDateDialog(QWidget *Parent = nullptr);

    // At APos (see PlaceForm) with the caption ATitle. On OK DateSel gets
    // Mode (0 fixed date, 1..4 the unit), Count and the date cut to the
    // whole day; Auto is never touched. True on OK.
    bool Execute(QPoint APos, const QString &ATitle, TDateSelection &DateSel);

    void retranslate() override;

    QRadioButton *rbFixed;
    QRadioButton *rbRelative;
    QStackedWidget *pcDate;
    QWidget *tsFixed;
    QWidget *tsRelative;
    QLabel *lbDate;
    QDateEdit *DateTimePicker;
    TRangeEdit *reCount;
    TNumUpDown *udCount;
    QComboBox *cbTimeUnit;
    QLabel *laDate;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    // 0 fixed date; 1..4 that unit; below 0 relative with the current unit.
    void SetMode(int M);
    void ShowRelativeDate();
    void UpdateCountHint();
};

// Creates the dialog, runs Execute and frees it.
bool SelectDate(QPoint APos, const QString &ATitle, TDateSelection &DateSel);
