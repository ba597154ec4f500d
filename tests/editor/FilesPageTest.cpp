/*
 * Drives a TFilesPage directly, without a dialog around it: the tests click its controls or call
 * its handlers, then read the TExtensionList it was bound to and the state of its widgets. The
 * page reaches its surroundings through callbacks in Seams, which the fixture fills with two
 * counters and a pointer to the preceding entry. ShowFileFilters binds the page to an entry; the
 * copying test calls it again after changing that pointer, so that the copy buttons are set anew.
 */
#include "editor/FilesPage.h"

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "core/text/DateTime.h"
#include "tests/support/ScriptedMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

class FilesPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The callbacks are in place before ShowFileFilters runs, because the page may ask for the
        // previous entry while it fills itself.
        Page.Seams.Refresh = [this] { ++Refreshes; };
        Page.Seams.Changed = [this] { ++Changes; };
        Page.Seams.PreviousDir = [this] { return Previous; };
        Page.ShowFileFilters(&Entry);
    }

    vxtest::TScriptedMessagesGuard Messages;
    TSVGIconImageList Glyphs{{QStringLiteral("edit")}, 24, nullptr};
    // Page gets a pointer to Glyphs, so Glyphs has to stand before it: members are built in this
    // order and destroyed in reverse.
    TFilesPage Page{&Glyphs, nullptr};
    TExtensionList Entry{TTimePeriod(), sdmNormal};
    TExtensionList First{TTimePeriod(), sdmNormal};
    const TExtensionList *Previous = nullptr;
    int Refreshes = 0;
    int Changes = 0;
};

TEST_F(FilesPageTest, AttributeBoxesInPairs)
{
    struct Step
    {
        QCheckBox *Box;
        TAttrMode Archive;
        bool Refreshed;
    };
    // The steps share one page, so each row starts from the ticks the row before it left. The last
    // row touches the read-only box, which is why Archive stays at amIgnore.
    const Step steps[] = {
        {Page.cbArcExclude, amExclude, true},
        {Page.cbArcInclude, amInclude, true}, // unticks "Not"
        {Page.cbArcInclude, amIgnore, true},  // both unticked
        {Page.cbRoInclude, amIgnore, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Box->objectName().toStdString());
        const int before = Refreshes;
        s.Box->click();
        EXPECT_EQ(Entry.Attributes.Archive, s.Archive);
        // Only a rise of the counter is tested, not its size, since one click can change two
        // boxes.
        EXPECT_EQ(Refreshes > before, s.Refreshed);
        EXPECT_FALSE(Page.cbArcInclude->isChecked() && Page.cbArcExclude->isChecked());
    }
    EXPECT_EQ(Entry.Attributes.ReadOnly, amInclude);
    EXPECT_FALSE(Page.cbArcExclude->isChecked());
    EXPECT_EQ(AttrModeOf(true, true), amInclude);
}

TEST_F(FilesPageTest, SizeLimits)
{
    struct Case
    {
        QRadioButton *Mode;
        const char *Min;
        const char *Max;
        TSizeMode Stored;
        bool Refreshed;
        bool Message;
    };
    // The mode is stored even when a size can't be read: "10 X" gives a message and no refresh,
    // yet szBetween is in the entry.
    const Case cases[] = {
        {Page.rbSzSmaller, "0", "2 KiB", szSmaller, true, false},
        {Page.rbSzBetween, "1 KiB", "10 X", szBetween, false, true},
        {Page.rbSzAll, "0", "0", szAll, true, false},
        {Page.rbSzLarger, "abc", "0", szLarger, true, true}, // refreshes whatever the reading gave
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Mode->objectName().toStdString());
        Page.edMin->setText(QString::fromLatin1(c.Min));
        Page.edMax->setText(QString::fromLatin1(c.Max));
        Messages.Handler.Questions.clear();
        const int before = Refreshes;
        c.Mode->click();
        EXPECT_EQ(Entry.SizeLimits.Mode, c.Stored);
        EXPECT_EQ(Refreshes > before, c.Refreshed);
        EXPECT_EQ(Messages.Handler.Questions.contains(QStringLiteral("Invalid size value!")), c.Message);
    }
    Page.rbSzSmaller->click();
    Page.edMax->setText(QStringLiteral("3 KiB"));
    // setText moves no focus, so the exit handler is called by hand to have the text read: 3 *
    // 1024 = 3072.
    Page.edMaxExit();
    EXPECT_EQ(Entry.SizeLimits.MaxSize, 3072);
    // The page itself is never shown, so isVisible would be false for both fields; isVisibleTo
    // tells what would appear with the page.
    EXPECT_TRUE(Page.edMax->isVisibleTo(&Page));
    EXPECT_FALSE(Page.edMin->isVisibleTo(&Page));
}

TEST_F(FilesPageTest, TimeSlot)
{
    // "Today from": a time picker whose changes are stored at once.
    Page.cbTimeSlotCloseUp(tmToday);
    EXPECT_EQ(Entry.TmPeriod.Mode, tmToday);
    EXPECT_TRUE(Page.FromDate->displayFormat().contains(QStringLiteral("mm")));
    const int before = Refreshes;
    Page.FromDate->setTime(QTime(6, 30));
    // The time is stored as a fraction of a day: 6:30 is 390 of 1440 minutes.
    EXPECT_DOUBLE_EQ(Entry.TmPeriod.DayTime, 390.0 / 1440);
    EXPECT_GT(Refreshes, before);

    // Dates wait for "Apply settings"; "All before" keeps FromDate <= ToDate.
    Page.cbTimeSlotCloseUp(tmOlder);
    const TDateTime stored = Entry.TmPeriod.Dat2;
    Page.FromDate->setDate(QDate(2024, 5, 10));
    Page.ToDate->setDate(QDate(2024, 5, 1));
    EXPECT_EQ(Page.FromDate->date(), QDate(2024, 5, 1));
    EXPECT_EQ(Entry.TmPeriod.Dat2, stored);
    Page.bbApplyTimeslotClick();
    EXPECT_EQ(DateTimeToQDateTime(Entry.TmPeriod.Dat2).date(), QDate(2024, 5, 1));
    EXPECT_TRUE(Page.ToDate->isVisibleTo(&Page));
    EXPECT_FALSE(Page.reDays->isVisibleTo(&Page));

    Page.cbTimeSlotCloseUp(tmAll);
    EXPECT_FALSE(Page.rgTimeSelect->isVisibleTo(&Page));
    EXPECT_FALSE(Page.bbApplyTimeslot->isVisibleTo(&Page));
}

TEST_F(FilesPageTest, CopyingFromThePreviousEntry)
{
    EXPECT_FALSE(Page.CopyBtn->isEnabled()) << "the first entry";
    First.TmPeriod.Mode = tmLastDays;
    First.TmPeriod.Days = 7;
    First.FFilter.SetMode(fmExclude);
    First.FFilter.SetFilter(QStringLiteral("*.tmp"));
    Previous = &First;
    Page.ShowFileFilters(&Entry);
    EXPECT_TRUE(Page.CopyTimeBtn->isEnabled());
    Page.CopyTimeBtnClick();
    EXPECT_EQ(Entry.TmPeriod.Mode, tmLastDays);
    EXPECT_EQ(Page.reDays->value(), 7);
    Page.CopyBtnClick();
    EXPECT_EQ(Entry.FFilter.Filter(), QStringLiteral("*.tmp"));
    EXPECT_TRUE(Page.paFilterMask->text().contains(QStringLiteral("*.tmp")));

    // Previous still points to First, so here it is the kind sdmFiles that turns the copy buttons
    // off, not a lack of a predecessor.
    TExtensionList files(TTimePeriod(), sdmFiles);
    Page.ShowFileFilters(&files);
    EXPECT_FALSE(Page.CopyBtn->isEnabled()) << "single files";
    EXPECT_FALSE(Page.CopyTimeBtn->isEnabled());
    EXPECT_EQ(Page.FilterBtn->text(), QStringLiteral("Files"));
}

} // namespace
