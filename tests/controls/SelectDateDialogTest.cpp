/*
 * Checks the date selection dialog and the calculation behind its relative dates. SelectDate takes
 * a record, shows it in the dialog and writes the choice back only on OK. Mode 0 stands for a
 * fixed date, while 1 to 4 count back Count days, weeks, months or years from now. As in the other
 * dialog tests, the lambda given to WhenShown must be registered before the call and has to close
 * the dialog.
 */
#include "controls/SelectDateDialog.h"
#include "core/text/DateTime.h"
#include "core/text/DateTimeFormat.h"
#include "tests/controls/DialogDriver.h"

#include <gtest/gtest.h>


namespace {

using vxtest::WhenShown;

const QPoint Pos(50, 50);

// Midnight of the given day: the time passed along is 0. A date chosen in the dialog is expected
// in this form.
TDateTime Day(int Y, int M, int D)
{
    TDateTime value = 0;
    EncodeDateTime(QDate(Y, M, D), 0, value);
    return value;
}

TEST(SelectDateDialog, RelativeDateCountsCalendarUnits)
{
    const QDate today = QDate::currentDate();
    struct Case
    {
        int Unit, Count;
        QDate Expected;
    };
    // Three weeks are 21 days, but months and years follow the calendar, so 14 months cross a year
    // boundary. Unit 9 is outside 1 to 4 and counts as years.
    const Case cases[] = {
        {1, 3, today.addDays(-3)},   {2, 3, today.addDays(-21)},  {3, 1, today.addMonths(-1)},
        {3, 14, today.addMonths(-14)}, {4, 2, today.addYears(-2)}, {9, 1, today.addYears(-1)},
    };
    for (const Case &c : cases) {
        // Packs both numbers into one for the trace: unit 3 with count 14 reads 3014.
        SCOPED_TRACE(c.Unit * 1000 + c.Count);
        const TDateTime back = RelativeDate(c.Unit, c.Count);
        // The time of day is now's; the date may have turned meanwhile.
        const QDate date = DecodeDateTime(back).Date;
        // The day after is accepted too, because today was read earlier and midnight may have
        // passed since.
        EXPECT_TRUE(date == c.Expected || date == c.Expected.addDays(1)) << date.toString().toStdString();
    }
}

TEST(SelectDateDialog, OpensOnTheStoredUnitAndShowsTheDateItMeans)
{
    TDateSelection sel;
    sel.Mode = 2;
    sel.Count = 3;
    sel.Auto = 2;
    sel.Date = Day(2020, 5, 6);
    QString unit, label, hint;
    bool relative = false;
    WhenShown<TSelectDateDialog>([&](TSelectDateDialog *f) {
        relative = f->rbRelative->isChecked() && f->tsRelative->isVisible();
        unit = f->cbTimeUnit->currentText();
        label = f->laDate->text();
        hint = f->reCount->toolTip();
        f->OKBtn->click();
    });
    ASSERT_TRUE(SelectDate(Pos, "Delete logs", sel));
    EXPECT_TRUE(relative);
    EXPECT_EQ(unit, "week(s)");
    EXPECT_EQ(hint, "Number of week(s)");
    EXPECT_EQ(label, "< " + FormatDateTime(DateFormat, RelativeDate(2, 3)));
    EXPECT_EQ(sel.Mode, 2);
    EXPECT_EQ(sel.Count, 3);
    EXPECT_EQ(sel.Auto, 2);
}

TEST(SelectDateDialog, FixedDateStoresModeZeroAndTheWholeDay)
{
    TDateSelection sel;
    sel.Mode = 1;
    sel.Count = 10;
    sel.Auto = 1;
    WhenShown<TSelectDateDialog>([](TSelectDateDialog *f) {
        f->rbFixed->click();
        f->DateTimePicker->setDate(QDate(2023, 7, 14));
        f->OKBtn->click();
    });
    ASSERT_TRUE(SelectDate(Pos, "Delete logs", sel));
    EXPECT_EQ(sel.Mode, 0);
    EXPECT_EQ(sel.Date, Day(2023, 7, 14));
    // Auto is not touched by the switch to a fixed date and comes back as it was.
    EXPECT_EQ(sel.Auto, 1);
}

TEST(SelectDateDialog, CancelLeavesTheRecord)
{
    TDateSelection sel;
    sel.Mode = 3;
    sel.Count = 7;
    // The fraction is a time of day, 0.75 being 18:00. It would be lost if Cancel wrote back the
    // picker's whole day.
    sel.Date = 45000.75;
    WhenShown<TSelectDateDialog>([](TSelectDateDialog *f) {
        f->rbFixed->click();
        f->reCount->setText("2");
        f->CancelBtn->click();
    });
    EXPECT_FALSE(SelectDate(Pos, "Delete logs", sel));
    EXPECT_EQ(sel.Mode, 3);
    EXPECT_EQ(sel.Count, 7);
    EXPECT_EQ(sel.Date, 45000.75);
}

TEST(SelectDateDialog, CountStaysInRangeAndUnitChangesTheLabel)
{
    struct Case
    {
        int Stored;
        const char *Typed;
        int Result;
    };
    // The count is held between 1 and 999, whether it was stored out of range (0 and 5000) or
    // typed so ("1200" and "0").
    const Case cases[] = {{0, "", 1}, {5000, "", 999}, {5, "1200", 999}, {5, "0", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Typed);
        TDateSelection sel;
        sel.Mode = 1;
        sel.Count = c.Stored;
        QString label;
        WhenShown<TSelectDateDialog>([&](TSelectDateDialog *f) {
            // An empty Typed leaves the field as the dialog opened it, which tests the limit on
            // the stored count.
            if (*c.Typed)
                f->reCount->setText(c.Typed);
            // The list counts from 0 and Mode from 1, so entry 3, the years, is stored as 4.
            f->cbTimeUnit->setCurrentIndex(3);
            // Read before OK, so the label must already use the limited count: for "1200" it shows
            // the date 999 years back.
            label = f->laDate->text();
            f->OKBtn->click();
        });
        ASSERT_TRUE(SelectDate(Pos, "Delete logs", sel));
        EXPECT_EQ(sel.Count, c.Result);
        EXPECT_EQ(sel.Mode, 4);
        EXPECT_EQ(label, "< " + FormatDateTime(DateFormat, RelativeDate(4, c.Result)));
    }
}

TEST(SelectDateDialog, AModeOutsideTheUnitsIsAFixedDate)
{
    TDateSelection sel;
    // Modes 1 to 4 are units, so 7 matches none. The dialog opens on the stored date instead, and
    // OK turns the mode into 0.
    sel.Mode = 7;
    sel.Count = 2;
    sel.Date = Day(2021, 1, 2);
    bool fixed = false;
    WhenShown<TSelectDateDialog>([&](TSelectDateDialog *f) {
        fixed = f->rbFixed->isChecked() && f->DateTimePicker->date() == QDate(2021, 1, 2);
        f->OKBtn->click();
    });
    ASSERT_TRUE(SelectDate(Pos, "Delete logs", sel));
    EXPECT_TRUE(fixed);
    EXPECT_EQ(sel.Mode, 0);
}

} // namespace
