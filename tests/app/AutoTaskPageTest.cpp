// The decisions of the schedules page: fields per start mode, the box
// mappings, and the next start a changed time, mode or weekday gives.
#include "app/AutoTaskPage.h"

#include "core/settings/VxUtils.h"
#include "schedule/AutoCycle.h"
#include "tests/schedule/support/TestClock.h"

#include <gtest/gtest.h>

namespace {

// Each view is compared as a whole, so a field shown too many fails like a missing one. The mode
// is printed because EXPECT goes on after a failure.
TEST(AutoTaskPageTest, FieldsOfEachStartMode)
{
    const struct
    {
        TAutoStart Mode;
        TAutoModeView View;
    } Cases[] = {
        {asNone, {}},
        {asLogon, {}},
        {asDaily, {}},
        {asDailyAt, {true, true, true}},
        {asLogoff, {true, false, false}},
        {asWeekly, {false, true, true}},
        {asWeekDay, {false, true, true}},
        {asByRequest, {false, true, false}},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(AutoModeView(C.Mode), C.View) << int(C.Mode);
}

// The boxes cannot show every stored value, so Back is what a load and save through the page
// yields, not always what was stored. iaNone shares index 1 with iaDelay and comes back as
// iaDelay.
TEST(AutoTaskPageTest, StatusWindowAndPriorityBoxes)
{
    const struct
    {
        TInteraction Stored;
        int Index;
        TInteraction Back;
    } Ends[] = {
        {iaPrompt, 0, iaPrompt},         {iaDelay, 1, iaDelay},         {iaQuiet, 2, iaQuiet},
        {iaErrorPrompt, 3, iaErrorPrompt}, {iaQuietError, 4, iaQuietError}, {iaNone, 1, iaDelay},
    };
    for (const auto &C : Ends) {
        EXPECT_EQ(AutoEndIndex(C.Stored), C.Index) << int(C.Stored);
        EXPECT_EQ(AutoEndOfIndex(C.Index), C.Back) << C.Index;
    }
    // Just outside the valid indexes 0 to 4, -1 being a box without a selection, the answer is
    // iaDelay.
    EXPECT_EQ(AutoEndOfIndex(-1), iaDelay);
    EXPECT_EQ(AutoEndOfIndex(5), iaDelay);

    // tpIdle and tpTimeCritical have no entry of their own: they show as index 0 and come back as
    // tpNormal.
    const struct
    {
        int Stored;
        int Index;
        int Back;
    } Priorities[] = {
        {tpNormal, 0, tpNormal}, {tpLowest, 1, tpLowest}, {tpLower, 2, tpLower},
        {tpHigher, 3, tpHigher}, {tpIdle, 0, tpNormal},   {tpTimeCritical, 0, tpNormal},
    };
    for (const auto &C : Priorities) {
        EXPECT_EQ(PriorityIndex(C.Stored), C.Index) << C.Stored;
        EXPECT_EQ(PriorityOfIndex(C.Index), C.Back) << C.Index;
    }
}

TEST(AutoTaskPageTest, NextStartOfAChange)
{
    const TDateTime Now = At(2026, 12, 10, 9, 30); // a Thursday
    // TDateTime counts days, so this is about 1.16e-6. It lies just above the 1e-6 tolerance used
    // below, so a result without the tenth of a second fails.
    const double TenthSecond = 0.1 / 86400;
    // One bit per weekday from Monday = 1: Thursday is bit 3, and all seven bits make 127.
    const unsigned Monday = 1, Thursday = 8, All = 127;
    // A time equal to Now counts as passed, so 9:30 moves to the next day. An invalid time gives
    // noon of the next day, although noon today is still ahead. Without a time field the start is
    // a tenth of a second after midnight: asWeekDay may take today's Thursday, the 10th, while
    // asWeekly goes on to the 17th.
    const struct
    {
        const char *Name;
        TAutoStart Mode;
        bool TimeShown;
        QTime Time;
        bool WeekdaysShown;
        unsigned Mask;
        TDateTime Next;
    } Cases[] = {
        {"later today", asLogoff, true, QTime(18, 0), false, 0, At(2026, 12, 10, 18, 0)},
        {"passed today", asLogoff, true, QTime(9, 30), false, 0, At(2026, 12, 11, 9, 30)},
        {"no valid time (25:99)", asLogoff, true, QTime(), false, 0, At(2026, 12, 11, 12, 0)},
        {"daily at a time on Monday", asDailyAt, true, QTime(18, 0), true, Monday, At(2026, 12, 14, 18, 0)},
        {"daily at a time, every day", asDailyAt, true, QTime(18, 0), true, All, At(2026, 12, 10, 18, 0)},
        {"first logoff on Thursday", asWeekDay, false, QTime(), true, Thursday, At(2026, 12, 10) + TenthSecond},
        {"first logon on Thursday: next week", asWeekly, false, QTime(), true, Thursday,
         At(2026, 12, 17) + TenthSecond},
        {"by request", asByRequest, false, QTime(), true, All, At(2026, 12, 10) + TenthSecond},
    };
    for (const auto &C : Cases)
        EXPECT_NEAR(NextStartOfChange(Now, C.Mode, C.TimeShown, C.Time, C.WeekdaysShown, C.Mask), C.Next, 1e-6)
            << C.Name;
    // 23:59 is 1439/1440 of a day, which a double holds only nearly; the exact comparison demands
    // the full minute back.
    EXPECT_EQ(TimeOfDay(At(2026, 12, 10, 23, 59)), QTime(23, 59));
}

// Entries without a task are left out of the text, yet the others keep their number: index 2 is
// listed as "3rd". WeekDay 3 is Monday plus Tuesday.
TEST(AutoTaskPageTest, TextsOfAllSchedules)
{
    TTestClock Clock(At(2026, 12, 10, 9, 30));
    TAutoTaskList Tasks(AutoTaskCount, TAutoTask(QString()));
    EXPECT_EQ(GetSchedulesAsText(Tasks), "No automatic backups configured");
    Tasks[0] = TAutoTask("/t/daily.buj");
    Tasks[0].BuProcess = asDailyAt;
    Tasks[0].NextTime = At(2026, 12, 10, 18, 0);
    Tasks[0].WeekDay = 3;
    Tasks[2] = TAutoTask("/t/off.buj");
    EXPECT_EQ(AutoModeText(Tasks[0]), "At 18:00 on " + WeekdaysToStr(3));
    EXPECT_EQ(AutoModeText(Tasks[2]), "Deactivated");
    EXPECT_EQ(GetSchedulesAsText(Tasks), "1st : Backup task: daily\r\n     - Next backup: " + Tasks[0].GetScheduleDesc()
                                             + "\r\n3rd : Backup task: off\r\n     - " + Tasks[2].GetScheduleDesc());
    // Number 11 appears as one character, "b", as a hexadecimal digit would.
    EXPECT_EQ(StartMenuCaption(11, "x"), "b - x");
}

} // namespace
