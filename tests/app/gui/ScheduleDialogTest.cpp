// The alternating-schedule dialog offscreen: what it shows of a stored
// cycle and what OK returns after the user's changes, on a fixed Thursday.
#include "app/ScheduleDialog.h"

#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "tests/controls/DialogDriver.h"
#include "tests/schedule/support/TestClock.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs a table of cycles through the modal dialog function and compares both the first display and
// the returned schedule. For each case a callback set up beforehand reads the widgets into a
// TSeen, lets the case act on them and clicks OK. The edited copy is then compared field by field
// with the expected schedule. A second test makes a change, clicks Cancel and expects the old
// values. The step numbers expected as Thursday hold only under the fixed clock.
constexpr int Thursday = 4;

// LastZyk 3 and WeekZyk 2 differ from 0 and 1000, the values expected after a restart, so a case
// shows whether the dialog kept or reset them.
TSchedule Sched(int StepMode, int NumZyk, TSchedMode Mode, int AktZyk = 1, int LastZyk = 3, int WeekZyk = 2)
{
    TSchedule S;
    S.StepMode = StepMode;
    S.NumZyk = NumZyk;
    S.SchedMode = Mode;
    S.AktZyk = AktZyk;
    S.LastZyk = LastZyk;
    S.WeekZyk = WeekZyk;
    // Cases that return a daily recurrence (StepMode 1) keep this 2; those that return another
    // recurrence expect 0 and set it by hand.
    S.FullZyk = 2;
    return S;
}

struct TSeen
{
    QString Steps;
    bool StepEnabled = false;
    bool FullVisible = false;
};

struct TCase
{
    const char *Name;
    TSchedule In;
    std::function<void(TScheduleDialog *)> Act; // before OK
    TSeen Shown;                                // before Act
    TSchedule Out;
};

// Sets the text without key presses, so a case can enter values outside the range, such as 0 or
// 999.
void SetText(TRangeEdit *Edit, const QString &Text)
{
    Edit->setText(Text);
}

TEST(ScheduleDialogTest, ShowsTheCycleAndReturnsWhatWasChosen)
{
    TTestClock Clock(At(2026, 12, 10, 9, 30)); // a Thursday
    const TCase Cases[] = {
        {"a daily cycle of 56 steps comes back unchanged", Sched(1, 56, TSchedMode::smNormal, Thursday),
         [](TScheduleDialog *) {}, {"56", false, false}, Sched(1, 56, TSchedMode::smNormal, Thursday)},
        {"two-level modes show half the steps and store them doubled", Sched(1, 14, TSchedMode::smIncr2, Thursday),
         [](TScheduleDialog *) {}, {"7", false, true}, [] {
             // Shown as 7 and stored as 14 again, but LastZyk and WeekZyk go from 3 and 2 to 0.
             TSchedule S = Sched(1, 14, TSchedMode::smIncr2, Thursday, 0, 0);
             return S;
         }()},
        {"reselecting the recurrence changes nothing", Sched(2, 14, TSchedMode::smNormal, 9),
         [](TScheduleDialog *D) { D->rbSched[2]->click(); }, {"14", true, false},
         [] {
             TSchedule S = Sched(2, 14, TSchedMode::smNormal, 9);
             S.FullZyk = 0;
             return S;
         }()},
        {"a new recurrence starts the cycle anew", Sched(2, 14, TSchedMode::smNormal, 9),
         [](TScheduleDialog *D) { D->rbSched[3]->click(); }, {"14", true, false},
         [] {
             // Going from recurrence 2 to 3 replaces step 9 of 14 by step 1 of 4 and sets LastZyk
             // to 1000, while WeekZyk stays 2.
             TSchedule S = Sched(3, 4, TSchedMode::smNormal, 1, 1000);
             S.FullZyk = 0;
             return S;
         }()},
        {"a new daily recurrence with a cycle mode begins at once", Sched(2, 4, TSchedMode::smDiff, 2),
         [](TScheduleDialog *D) {
             D->rbSched[1]->click();
             // Checked inside the callback, between the click that must reveal the group and the
             // OK that ends the dialog.
             EXPECT_FALSE(D->gbStart->isHidden());
             D->rbImmediate->setChecked(true);
         },
         {"4", true, false}, Sched(1, 7, TSchedMode::smDiff, Thursday, 0, 0)},
        {"daily with 7 steps and a differential mode runs by weekday", Sched(1, 7, TSchedMode::smDiff, 1),
         [](TScheduleDialog *D) { D->rbSchedStart->setChecked(true); }, {"7", false, true},
         Sched(1, 7, TSchedMode::smDiff, Thursday)},
        {"a weekly cycle of 14 keeps the entered step", Sched(2, 14, TSchedMode::smNormal, 3),
         [](TScheduleDialog *D) { SetText(D->reAktZyk, "9"); }, {"14", true, false},
         [] {
             TSchedule S = Sched(2, 14, TSchedMode::smNormal, 9);
             S.FullZyk = 0;
             return S;
         }()},
        {"no recurrence is the task's own mode", Sched(1, 7, TSchedMode::smIncr, 1),
         [](TScheduleDialog *D) { D->rbSched[0]->click(); }, {"7", false, true},
         [] {
             TSchedule S = Sched(0, 7, TSchedMode::smNormal, Thursday, 1000);
             S.FullZyk = 0;
             return S;
         }()},
        {"a cycle of 0 steps is one step", Sched(2, 4, TSchedMode::smNormal, 2),
         [](TScheduleDialog *D) { SetText(D->reZyklus, "0"); }, {"4", true, false},
         [] {
             TSchedule S = Sched(2, 1, TSchedMode::smNormal, 1);
             S.FullZyk = 0;
             return S;
         }()},
        {"a weekly cycle above the range is its largest", Sched(2, 4, TSchedMode::smNormal, 2),
         [](TScheduleDialog *D) { SetText(D->reZyklus, "999"); }, {"4", true, false},
         [] {
             // 999 is cut to 52, and the changed length also moves the step from 2 back to 1.
             TSchedule S = Sched(2, 52, TSchedMode::smNormal, 1);
             S.FullZyk = 0;
             return S;
         }()},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TSeen Seen;
        // Must be set up before EditAlternatingSchedule, which returns only after the dialog has
        // been closed by this callback.
        vxtest::WhenShown<TScheduleDialog>([&](TScheduleDialog *D) {
            // The widgets are read before Act changes them; isHidden tells the group's own state,
            // whatever its parents show.
            Seen = {D->reZyklus->text(), D->reAktZyk->isEnabled(), !D->gbFull->isHidden()};
            C.Act(D);
            D->OKBtn->click();
        });
        TSchedule S = C.In;
        ASSERT_TRUE(EditAlternatingSchedule(0, S));
        EXPECT_EQ(Seen.Steps, C.Shown.Steps);
        EXPECT_EQ(Seen.StepEnabled, C.Shown.StepEnabled);
        EXPECT_EQ(Seen.FullVisible, C.Shown.FullVisible);
        EXPECT_EQ(S.StepMode, C.Out.StepMode);
        EXPECT_EQ(S.NumZyk, C.Out.NumZyk);
        EXPECT_EQ(S.SchedMode, C.Out.SchedMode);
        EXPECT_EQ(S.AktZyk, C.Out.AktZyk);
        EXPECT_EQ(S.LastZyk, C.Out.LastZyk);
        EXPECT_EQ(S.WeekZyk, C.Out.WeekZyk);
        EXPECT_EQ(S.FullZyk, C.Out.FullZyk);
    }
}

TEST(ScheduleDialogTest, CancelLeavesTheScheduleAlone)
{
    vxtest::WhenShown<TScheduleDialog>([](TScheduleDialog *D) {
        D->rbSched[0]->click();
        D->CancelBtn->click();
    });
    // With OK, the first radio button would give StepMode 0 and smNormal, so the old 1 and smDiff
    // show that the choice was dropped.
    TSchedule S = Sched(1, 7, TSchedMode::smDiff, 5);
    EXPECT_FALSE(EditAlternatingSchedule(0, S));
    EXPECT_EQ(S.StepMode, 1);
    EXPECT_EQ(S.SchedMode, TSchedMode::smDiff);
    EXPECT_EQ(S.LastZyk, 3);
}

} // namespace
