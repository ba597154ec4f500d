/*
 * Checks the conversions between a stored number of minutes and the unit, maximum, count and step
 * shown for it, and the proposed and entered expiry times, each against fixed expected values.
 */
#include "schedule/AdvancedSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(AdvancedSettings, MinutesAreShownInTheUnitThatFits)
{
    using U = TTimeUnit;
    // A TUnitCount lists unit, maximum, count and step. A repeat stays in minutes unless it is
    // whole hours, and may exceed the maximum (1510 of 1439). A limit beyond its maximum moves to
    // a coarser unit and drops the rest: 10500 minutes are 175 hours, over 167, so 7 days.
    const struct
    {
        int Minutes;
        TUnitCount Repeat, Limit;
    } cases[] = {
        {90, {U::Minutes, 1439, 90, 10}, {U::Minutes, 1439, 90, 10}},
        {120, {U::Hours, 167, 2, 1}, {U::Hours, 167, 2, 1}},
        {0, {U::Hours, 167, 0, 1}, {U::Days, 365, 0, 1}},
        {1500, {U::Hours, 167, 25, 1}, {U::Hours, 167, 25, 1}},
        {1510, {U::Minutes, 1439, 1510, 10}, {U::Hours, 167, 25, 1}},
        {4320, {U::Hours, 167, 72, 1}, {U::Days, 365, 3, 1}},
        {10500, {U::Hours, 167, 175, 1}, {U::Days, 365, 7, 1}},
        {10079, {U::Minutes, 1439, 10079, 10}, {U::Hours, 167, 167, 1}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RepeatCountOf(c.Minutes), c.Repeat) << c.Minutes;
        EXPECT_EQ(LimitCountOf(c.Minutes), c.Limit) << c.Minutes;
    }
}

TEST(AdvancedSettings, APickedUnitSetsItsDefaultCount)
{
    using U = TTimeUnit;
    EXPECT_EQ(UnitChosen(U::Minutes, false), (TUnitCount{U::Minutes, 1439, 30, 10}));
    EXPECT_EQ(UnitChosen(U::Hours, false), (TUnitCount{U::Hours, 167, 1, 1}));
    EXPECT_EQ(UnitChosen(U::Days, true), (TUnitCount{U::Days, 3650, 3, 1}));
    EXPECT_EQ(UnitChosen(U::Hours, true), (TUnitCount{U::Hours, 167, 6, 1}));
    EXPECT_EQ(UnitChosen(U::Minutes, true), (TUnitCount{U::Minutes, 1439, 30, 10}));
    EXPECT_EQ(MinutesOf(U::Days, 7), 10080);
    EXPECT_EQ(MinutesOf(U::Hours, 0), 0);
    EXPECT_EQ(MinutesOf(U::Minutes, 45), 45);
}

TEST(AdvancedSettings, ExpiryProposalAndTimeCutToTheMinute)
{
    EXPECT_EQ(ProposedExpiry(QDate(2028, 3, 1)), QDate(2029, 3, 2)); // leap year: 366 days
    // The length of the starting year is added, not a calendar year: 365 days from 1 March 2027
    // end on 29 February because that day lies in between.
    EXPECT_EQ(ProposedExpiry(QDate(2027, 3, 1)), QDate(2028, 2, 29));
    const TDateTime end = ExpiryOf(QDate(2027, 5, 4), QTime(18, 30, 59, 999));
    EXPECT_EQ(DateTimeToQDateTime(end), QDateTime(QDate(2027, 5, 4), QTime(18, 30), Qt::UTC));
}

} // namespace
