/*
 * Checks which file times a TTimePeriod selects, given the start of the run and the time of the
 * last backup. Period builds a period with all its fields filled, so that each case only has to
 * choose a mode and, if needed, the time reference. The tests move from a single time, through the
 * choice between modification and creation time, to the choice between a folder's period and one
 * from the command line.
 */
#include "core/fs/FileUtils.h"
#include "core/settings/TimePeriod.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// UTC has no daylight-saving gaps, so each date and time used here exists on any machine.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0, int Ms = 0)
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N, S, Ms), Qt::UTC), v);
    return v;
}

// Both dates are the same day, which makes the span exactly one day long and lets the "since" and
// "before" cases meet at the same midnight.
TTimePeriod Period(TTimeMode Mode, TTimeRef Ref = trModify)
{
    TTimePeriod p;
    p.Mode = Mode;
    p.TmRef = Ref;
    p.Days = 3;
    // 510 of 1440 minutes, about 0.354167 of a day. The fraction is not exact in binary, so the
    // 08:30 case below also checks that rounding does not lose a file on the limit.
    p.DayTime = (8 * 60 + 30) / 1440.0; // as the dialog stores 08:30
    p.Dat1 = At(2024, 3, 1);
    p.Dat2 = At(2024, 3, 1);
    return p;
}

} // namespace

// The run started on 2024-03-10 at 14:00; the last backup was on 2024-03-09
// at 20:00.
TEST(TimePeriodTest, SelectionRules)
{
    const TDateTime start = At(2024, 3, 10, 14);
    const TDateTime last = At(2024, 3, 9, 20);
    struct Case
    {
        TTimeMode Mode;
        TDateTime T;
        bool Selected;
        const char *Why;
    };
    // Day counts run from midnight, not from the hour of the start: three days back from 10 March
    // is 7 March 00:00, so 00:00:01 on that day is still selected although the run began at 14:00.
    // tmPrevDays takes up exactly where tmLastDays ends. The end date of a span includes its whole
    // day, whereas tmUpdate excludes the very moment of the last backup.
    const Case cases[] = {
        {tmAll, At(1990, 1, 1), true, "all"},
        {tmNewer, At(2024, 3, 1), true, "since: the start date itself"},
        {tmNewer, At(2024, 2, 29, 23, 59, 59, 999), false, "since: the day before"},
        {tmOlder, At(2024, 2, 29, 23, 59, 59), true, "before: the day before"},
        {tmOlder, At(2024, 3, 1), false, "before: the end date itself"},
        {tmSpan, At(2024, 3, 1), true, "span of one day: its midnight"},
        {tmSpan, At(2024, 3, 1, 23, 59, 59), true, "span: the end date counts whole"},
        {tmSpan, At(2024, 3, 2), false, "span: the next midnight is out"},
        {tmSpan, At(2024, 2, 29, 23, 59, 59), false, "span: before the start"},
        {tmToday, At(2024, 3, 10, 8, 29, 59), false, "today from 08:30: a second early"},
        {tmToday, At(2024, 3, 10, 8, 30), true, "today from 08:30: on the minute"},
        {tmToday, At(2024, 3, 9, 23), false, "today from: yesterday"},
        {tmLastDays, At(2024, 3, 7, 0, 0, 1), true, "not older than 3 days: the third day back"},
        {tmLastDays, At(2024, 3, 6, 23, 59), false, "not older than 3 days: the fourth day back"},
        {tmPrevDays, At(2024, 3, 6, 23, 59), true, "older than 3 days"},
        {tmPrevDays, At(2024, 3, 7), false, "older than 3 days: the third day back is not"},
        {tmUpdate, At(2024, 3, 9, 20, 0, 1), true, "after the last backup"},
        {tmUpdate, At(2024, 3, 9, 20), false, "at the last backup"},
        {tmError, At(2024, 3, 10), false, "an invalid command-line period selects nothing"},
        {tmOff, At(1990, 1, 1), true, "no command-line period is no filter"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsTimeInPeriod(Period(c.Mode), c.T, start, last), c.Selected) << c.Why;
}

TEST(TimePeriodTest, TimeReference)
{
    // The period starts on 1 March, so one time lies before it and one after. With trBoth a file
    // is selected as soon as either of its times fits.
    const TDateTime start = At(2024, 3, 10, 14);
    const TDateTime oldTime = At(2024, 2, 1);
    const TDateTime newTime = At(2024, 3, 5);
    struct Case
    {
        TTimeRef Ref;
        TDateTime Modified;
        TDateTime Created;
        bool Selected;
    };
    const Case cases[] = {
        {trModify, newTime, oldTime, true},  {trModify, oldTime, newTime, false},
        {trCreate, newTime, oldTime, false}, {trCreate, oldTime, newTime, true},
        {trBoth, oldTime, newTime, true},    {trBoth, newTime, oldTime, true},
        {trBoth, oldTime, oldTime, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsFileInTimePeriod(Period(tmNewer, c.Ref), c.Modified, c.Created, start, 0), c.Selected)
            << int(c.Ref);
}

TEST(TimePeriodTest, CommandLinePeriodReplacesTheFoldersUnlessOff)
{
    // Addresses are compared because the function returns a reference to one of its arguments, so
    // both must outlive the result. An invalid command-line period still replaces the folder's;
    // falling back would select files the user did not ask for.
    const TTimePeriod folder = Period(tmNewer);
    TTimePeriod cmd = Period(tmError);
    EXPECT_EQ(&GetEffectiveTimePeriod(folder, cmd), &cmd);
    cmd.Mode = tmOff;
    EXPECT_EQ(&GetEffectiveTimePeriod(folder, cmd), &folder);
}
