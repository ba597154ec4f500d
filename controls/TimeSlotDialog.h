// The dialog "Select time slot for backup": which files a backup takes by
// one of their time stamps (all, since or before a date, a date range,
// today from a time of day, not older or older than a number of days).
#pragma once

#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/TimePeriod.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

class TTimeSlotDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TTimeSlotDialog(QWidget *Parent = nullptr);

    // Shows TimeSlot; True on OK with every field written back (dates
    // without time of day). Cancel sets only Mode to tmOff, so that the run
    // applies the folders' own periods.
    bool Execute(TTimePeriod &TimeSlot);

    void retranslate() override;

    QGroupBox *gbTimeSlot;
    QRadioButton *rbTmAll;
    QRadioButton *rbTmNewer;
    QRadioButton *rbTmOlder;
    QRadioButton *rbTmSpan;
    QRadioButton *rbTmToday;
    QRadioButton *rbTmPrevDays;
    QRadioButton *rbTmLastDays;
    QDateTimeEdit *FromDate; // a date, or the time of day for "Today from"
    QDateEdit *ToDate;
    QLabel *lbFrom;
    QLabel *lbTo;
    QWidget *pnDays;
    TRangeEdit *reDays;
    TNumUpDown *udDays;
    QLabel *lbDays;
    QGroupBox *rgTimeSelect;
    QButtonGroup *TimeRefButtons;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    // The radio buttons from the top, each with the row beside it.
    QRadioButton *FModeButtons[7];
    QHBoxLayout *FRows[7];
    // Shows the pickers or the day count in the row of the selected mode.
    void UpdateVisibility();
    TTimeMode SelectedMode() const;
};

// Creates the dialog, runs Execute and frees it.
bool SelectTimeSlot(TTimePeriod &TimeSlot);
