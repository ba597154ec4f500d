// The dialog "Alternating schedule": the full, differential and incremental
// cycle of one internal schedule (its recurrence, steps per cycle, current
// step, backup mode, the weekday of the full backup and when the cycle
// begins). The cycle rules themselves are the schedule's.
#pragma once

#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"
#include "core/text/DateTime.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class TKqButton;
class TNumUpDown;
class TRangeEdit;
class TSVGIconImageList;

class TScheduleDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TScheduleDialog(QWidget *Parent = nullptr);

    // True when confirmed with OK; only then ASched is changed. NextTime is
    // not used.
    bool Execute(TDateTime NextTime, TSchedule &ASched);
    void retranslate() override;

    // Recurrence (index = StepMode) and backup mode (index = SchedMode).
    int StepIndex() const;
    void rgSchedClick(int Index);
    int ModeIndex() const;
    void rgModeClick(int Index);
    void reZyklusChange();
    void cbFullChange();

    QGroupBox *rgSched, *rgMode, *gbFull, *gbStart, *gbCycle;
    QButtonGroup *SchedButtons, *ModeButtons;
    QRadioButton *rbSched[4], *rbMode[5];
    QLabel *laZyklus, *laAktZyk;
    TRangeEdit *reZyklus, *reAktZyk;
    TNumUpDown *udZyklus, *udAktZyk;
    QComboBox *cbFull;
    QRadioButton *rbImmediate, *rbSchedStart;
    TKqButton *OKBtn, *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void FormShow();
    // The current step disabled, showing today's weekday.
    void ShowWeekdayStep();
    void EnableCurrentStep(bool Value);
    void ShowFullGroups(bool Value);

    TSchedule FSched;
    int LastMode = 0;
    int FLastZyk = 0;
    bool FShowing = false;
};

// Creates the dialog, runs Execute and frees it.
bool EditAlternatingSchedule(TDateTime NextTime, TSchedule &ASched);
