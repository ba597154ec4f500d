// The dialog "Advanced Schedule Options": expiry, repetition, time limit,
// catch-up of missed starts, power and network conditions and waking the
// computer of one schedule (TAdvancedSettings).
#pragma once

#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "schedule/AdvancedSettings.h"
#include "schedule/ui/CloseUpComboBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QDateEdit>
#include <QTimeEdit>
#include <QWidget>

class TAdvancedScheduleDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TAdvancedScheduleDialog(QWidget *Parent = nullptr);

    // Shows AdvSet; True and AdvSet updated on OK, else False and AdvSet
    // unchanged.
    bool Execute(TAdvancedSettings &AdvSet);

    void retranslate() override;

    QCheckBox *cbExpire;
    QDateEdit *dpExpire;
    QTimeEdit *dtExpire;
    QCheckBox *cbRepeat;
    QWidget *paRepeat;
    TRangeEdit *edInterval;
    TNumUpDown *udInterval;
    QComboBox *cbRepUnit;
    TRangeEdit *edDuration;
    TNumUpDown *udDuration;
    TCloseUpComboBox *cbDurUnit;
    QCheckBox *cbStopAtEnd;
    QWidget *paLimit;
    QCheckBox *cbLimit;
    TRangeEdit *edLimit;
    TNumUpDown *udLimit;
    QComboBox *cbLimitUnit;
    QCheckBox *cbReRun;
    QCheckBox *cbPower;
    QCheckBox *cbOnBatteries;
    QCheckBox *cbWakeUp;
    QCheckBox *cbNetwork;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void EnableRepeatControls();
    void EnableLimitControls(bool Enabled);
    // Count, maximum and step of Edit for the unit Box shows.
    void UnitChanged(QComboBox *Box, TRangeEdit *Edit, TNumUpDown *UpDown, bool Limit);
    void ShowCount(const TUnitCount &Count, QComboBox *Box, TRangeEdit *Edit, TNumUpDown *UpDown, bool Limit);
    int ReadMinutes(QComboBox *Box, TRangeEdit *Edit, bool Limit);
    QLabel *laEvery;
    QLabel *laDuration;
};

// Creates the dialog, runs Execute and frees it.
bool EditAdvancedSettings(TAdvancedSettings &AdvSet);
