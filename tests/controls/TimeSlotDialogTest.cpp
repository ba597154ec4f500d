/*
 * Drives the period dialog the way a user would and checks the TTimePeriod that SelectTimeSlot
 * hands back. A test first registers a script with WhenShown and then calls SelectTimeSlot; the
 * script changes the controls and clicks OK or Cancel, and the expectations follow once the call
 * has returned. The period passed in is both the dialog's starting state and its result. The last
 * test goes further and applies two stored periods to the times of real files, which is why the
 * fixture fixes the time zone.
 */
#include "controls/TimeSlotDialog.h"
#include "core/fs/FileUtils.h"
#include "core/text/DateTime.h"
#include "tests/controls/DialogDriver.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>

namespace {

using vxtest::WhenShown;

// Midnight at the start of the given day, the form in which the dialog hands its dates back.
TDateTime Day(int Y, int M, int D)
{
    TDateTime value = 0;
    EncodeDateTime(QDate(Y, M, D), 0, value);
    return value;
}

TDateTime At(int Y, int M, int D, int H, int N)
{
    TDateTime value = 0;
    // The time of day goes in as milliseconds: 17:45 is 1065 minutes, so 63900000.
    EncodeDateTime(QDate(Y, M, D), (H * 60 + N) * 60000, value);
    return value;
}

// Local times are UTC here, so that file times read back as set.
class TimeSlotDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OldTz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        // The C library keeps the zone it has read, so the changed variable has to be announced to
        // it.
        tzset();
    }
    void TearDown() override
    {
        // A null value means TZ was not set at all; an empty one was set and is put back as such.
        if (OldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", OldTz);
        tzset();
    }
    QByteArray OldTz;
};

TTimePeriod Stored()
{
    TTimePeriod p;
    p.Mode = tmSpan;
    p.TmRef = trCreate;
    p.Days = 12;
    // A fraction of a day: 510 minutes of 1440, about 0.354.
    p.DayTime = (8 * 60 + 30) / 1440.0;
    p.Dat1 = Day(2024, 3, 1);
    p.Dat2 = Day(2024, 3, 5);
    return p;
}

TEST_F(TimeSlotDialogTest, CancelTurnsTheCommandLinePeriodOffAndKeepsTheRest)
{
    TTimePeriod p = Stored();
    WhenShown<TTimeSlotDialog>([](TTimeSlotDialog *f) {
        // Both edits differ from the stored period, so a dialog that wrote them through in spite
        // of Cancel would be caught below.
        f->rbTmNewer->click();
        f->FromDate->setDate(QDate(2025, 1, 1));
        f->CancelBtn->click();
    });
    EXPECT_FALSE(SelectTimeSlot(p));
    const TTimePeriod s = Stored();
    // Cancel is not a plain no-op: the mode goes from tmSpan to tmOff while the other five fields
    // stay.
    EXPECT_EQ(p.Mode, tmOff);
    EXPECT_EQ(p.TmRef, s.TmRef);
    EXPECT_EQ(p.Days, s.Days);
    EXPECT_EQ(p.DayTime, s.DayTime);
    EXPECT_EQ(p.Dat1, s.Dat1);
    EXPECT_EQ(p.Dat2, s.Dat2);
}

// Each mode opens on its button and comes back on OK; the values outside
// the dialog's own are taken as shown.
TEST_F(TimeSlotDialogTest, ModesOpenOnTheirButtonAndComeBack)
{
    struct Case
    {
        TTimeMode Mode;
        const char *Button;
        TTimeMode Result;
        const char *Shown; // object names of what is visible besides the buttons
    };
    const Case cases[] = {
        {tmAll, "rbTmAll", tmAll, ""},
        {tmNewer, "rbTmNewer", tmNewer, "FromDate"},
        {tmOlder, "rbTmOlder", tmOlder, "ToDate"},
        {tmSpan, "rbTmSpan", tmSpan, "FromDate ToDate"},
        {tmToday, "rbTmToday", tmToday, "FromDate"},
        {tmPrevDays, "rbTmPrevDays", tmPrevDays, "reDays"},
        {tmLastDays, "rbTmLastDays", tmLastDays, "reDays"},
        {tmUpdate, "rbTmAll", tmAll, ""}, // no button of its own: opens on "All"
        {tmPrompt, "rbTmAll", tmAll, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Button);
        TTimePeriod p = Stored();
        p.Mode = c.Mode;
        QString checked;
        QStringList shown;
        WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog *f) {
            for (QRadioButton *rb : f->gbTimeSlot->findChildren<QRadioButton *>())
                if (rb->isChecked())
                    checked = rb->objectName();
            // This order fixes the order of the names in Shown; the casts give the list a single
            // element type.
            for (QWidget *w : {static_cast<QWidget *>(f->FromDate), static_cast<QWidget *>(f->ToDate),
                               static_cast<QWidget *>(f->reDays)})
                if (w->isVisible())
                    shown << w->objectName();
            f->OKBtn->click();
        });
        ASSERT_TRUE(SelectTimeSlot(p));
        EXPECT_EQ(checked, QString::fromLatin1(c.Button));
        EXPECT_EQ(shown.join(' '), QString::fromLatin1(c.Shown));
        EXPECT_EQ(p.Mode, c.Result);
        EXPECT_EQ(p.TmRef, trCreate);
        // Fields whose controls are hidden must survive as well: tmAll shows no date, yet both
        // dates come back.
        EXPECT_EQ(p.Dat1, Day(2024, 3, 1));
        EXPECT_EQ(p.Dat2, Day(2024, 3, 5));
        EXPECT_DOUBLE_EQ(p.DayTime, (8 * 60 + 30) / 1440.0);
        EXPECT_EQ(p.Days, 12);
    }
}

TEST_F(TimeSlotDialogTest, StoresDatesWithoutTimeOfDayAndTheTimeAsWholeMinutes)
{
    TTimePeriod p;
    p.Mode = tmToday;
    p.Dat1 = At(2024, 3, 1, 17, 45);
    p.Dat2 = At(2024, 3, 9, 6, 10);
    WhenShown<TTimeSlotDialog>([](TTimeSlotDialog *f) {
        // The seconds are cut off, not rounded: 08:30:59 comes back as 510 minutes, not 511.
        f->FromDate->setTime(QTime(8, 30, 59));
        f->TimeRefButtons->button(trBoth)->click();
        f->OKBtn->click();
    });
    ASSERT_TRUE(SelectTimeSlot(p));
    EXPECT_EQ(p.Dat1, Day(2024, 3, 1));
    EXPECT_EQ(p.Dat2, Day(2024, 3, 9));
    EXPECT_DOUBLE_EQ(p.DayTime, (8 * 60 + 30) / 1440.0);
    EXPECT_EQ(p.TmRef, trBoth);
}

TEST_F(TimeSlotDialogTest, TheRangeNeverRunsBackwards)
{
    TTimePeriod p = Stored();
    WhenShown<TTimeSlotDialog>([](TTimeSlotDialog *f) {
        f->FromDate->setDate(QDate(2024, 4, 1)); // after "to": "to" follows
        f->ToDate->setDate(QDate(2024, 2, 1));   // before "from": "from" follows
        f->OKBtn->click();
    });
    ASSERT_TRUE(SelectTimeSlot(p));
    // Starting from 1 to 5 March, the first edit makes both dates 1 April and the second makes
    // both 1 February.
    EXPECT_EQ(p.Dat1, Day(2024, 2, 1));
    EXPECT_EQ(p.Dat2, Day(2024, 2, 1));
}

TEST_F(TimeSlotDialogTest, DayCountAndDatesStayInRange)
{
    TTimePeriod p;
    p.Mode = tmLastDays;
    // Zero days and a date before 1601 are out of range already on entry. The date comes back
    // raised to 1 January 1601, and the count typed over the zero comes back capped at 9999.
    p.Days = 0;
    p.Dat1 = Day(1500, 1, 1);
    WhenShown<TTimeSlotDialog>([](TTimeSlotDialog *f) {
        f->reDays->setText("123456");
        f->OKBtn->click();
    });
    ASSERT_TRUE(SelectTimeSlot(p));
    EXPECT_EQ(p.Days, 9999);
    EXPECT_EQ(p.Dat1, Day(1601, 1, 1));
}

// The periods the dialog stores, applied by the run to files dated with touch.
TEST_F(TimeSlotDialogTest, StoredPeriodsSelectFilesAsDesigned)
{
    QTemporaryDir dir;
    auto touched = [&](const char *Name, const char *When) {
        const QString path = dir.filePath(QString::fromLatin1(Name));
        // The child process inherits TZ from this one, so touch reads the given time as UTC.
        EXPECT_EQ(QProcess::execute("touch", {"-d", When, path}), 0);
        return FileAge(path);
    };
    // Two times just inside 1 March and two just outside, one second apart at either end of the
    // day.
    const TDateTime lastOfDay = touched("last", "2024-03-01 23:59:59");
    const TDateTime nextDay = touched("next", "2024-03-02 00:00:00");
    const TDateTime firstOfDay = touched("first", "2024-03-01 00:00:00");
    const TDateTime before = touched("before", "2024-02-29 23:59:59");

    TTimePeriod span;
    span.Mode = tmNewer;
    WhenShown<TTimeSlotDialog>([](TTimeSlotDialog *f) {
        f->rbTmSpan->click();
        f->ToDate->setDate(QDate(2024, 3, 1));
        f->FromDate->setDate(QDate(2024, 3, 1));
        f->OKBtn->click();
    });
    ASSERT_TRUE(SelectTimeSlot(span));
    const TDateTime start = At(2024, 3, 2, 12, 0);
    EXPECT_TRUE(IsTimeInPeriod(span, firstOfDay, start, 0));
    EXPECT_TRUE(IsTimeInPeriod(span, lastOfDay, start, 0));
    EXPECT_FALSE(IsTimeInPeriod(span, nextDay, start, 0));
    EXPECT_FALSE(IsTimeInPeriod(span, before, start, 0));

    TTimePeriod today;
    WhenShown<TTimeSlotDialog>([](TTimeSlotDialog *f) {
        f->rbTmToday->click();
        f->FromDate->setTime(QTime(8, 30));
        f->TimeRefButtons->button(trBoth)->click();
        f->OKBtn->click();
    });
    ASSERT_TRUE(SelectTimeSlot(today));
    const TDateTime at0829 = touched("a", "2024-03-01 08:29:00");
    const TDateTime at0830 = touched("b", "2024-03-01 08:30:00");
    const TDateTime runStart = At(2024, 3, 1, 12, 0);
    EXPECT_FALSE(IsFileInTimePeriod(today, at0829, at0829, runStart, 0));
    // The limit itself counts: 08:30 passes where 08:29 fails, and here the first of the two times
    // is enough.
    EXPECT_TRUE(IsFileInTimePeriod(today, at0830, at0829, runStart, 0));
    // Both: the creation time alone is enough.
    EXPECT_TRUE(IsFileInTimePeriod(today, at0829, at0830, runStart, 0));
}

} // namespace
