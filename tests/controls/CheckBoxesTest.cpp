/*
 * Checks a combo box whose items carry ticks and a group box whose caption switches its controls
 * on and off. The combo tests fill a box from "long|short" texts, change ticks through masks,
 * index sets or real clicks, and read the result back as box text, hint or mask. A mask reaches
 * the first 32 items, while index sets reach beyond them. The popup test needs a shown, active
 * form and waits for the list before it clicks. The group test finds the caption's check box
 * through the style and clicks it there.
 */
#include "controls/CheckBoxes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The long text stands before the bar and the short one after it. The position in the array is
// also the bit number in a mask, so Monday is bit 0.
const char *const Weekdays[] = {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th",
                                "Friday|Fr", "Saturday|Sa", "Sunday|Su"};

// Bit i of Ticked ticks item i: 0b101 ticks Monday and Wednesday.
void AddWeekdays(TCheckComboBox &Box, std::uint32_t Ticked = 0)
{
    for (int i = 0; i < 7; ++i)
        Box.AddChecked(QString::fromLatin1(Weekdays[i]), (Ticked >> i) & 1);
}

// Keeps the event loop running between checks, for up to 30 seconds. The condition is asked once
// more at the end, so one that comes true during the last wait still counts.
bool WaitFor(const std::function<bool()> &Condition)
{
    const QDeadlineTimer Deadline(30000);
    while (!Condition() && !Deadline.hasExpired())
        QTest::qWait(10);
    return Condition();
}

TEST(CheckBoxesTest, TheClosedBoxShowsTheShortTextsOfTheTickedItems)
{
    // DefaultIndex -1 means no default item. A caption that is not empty replaces the box text but
    // not the hint, which goes on naming the ticked days.
    struct Case
    {
        std::uint32_t Ticked;
        int DefaultIndex;
        const char *Caption;
        const char *Box;
        const char *Hint;
    };
    const Case cases[] = {
        {0b101, -1, "", "Mo,We", "Days: Monday,Wednesday"},
        {0, -1, "", "", "Days: "},
        {0, 0, "", "Mo", "Days: Monday"},          // the default stands in for nothing
        {0b100, 0, "", "We", "Days: Wednesday"},   // but not beside a ticked item
        {0b1000000, -1, "Weekly", "Weekly", "Days: Sunday"},
    };
    for (const Case &c : cases) {
        TCheckComboBox Box;
        Box.SetHintPrefix(QStringLiteral("Days: "));
        AddWeekdays(Box, c.Ticked);
        Box.SetDefaultIndex(c.DefaultIndex);
        Box.SetCaption(QString::fromLatin1(c.Caption));
        EXPECT_EQ(Box.BoxText(), QString::fromLatin1(c.Box)) << c.Ticked;
        EXPECT_EQ(Box.toolTip(), QString::fromLatin1(c.Hint)) << c.Ticked;
        EXPECT_EQ(Box.GetLongString(2), QStringLiteral("Wednesday"));
    }
    // New texts (another language) keep the ticks and split as added.
    TCheckComboBox Box;
    AddWeekdays(Box, 0b11);
    Box.SetItemTexts(0, QStringLiteral("Montag|Mo"));
    Box.SetItemTexts(1, QStringLiteral("Dienstag|Di"));
    // There are seven items, so index 9 does not exist and the call must change nothing.
    Box.SetItemTexts(9, QStringLiteral("none|no"));
    EXPECT_EQ(Box.BoxText(), QStringLiteral("Mo,Di"));
    EXPECT_EQ(Box.GetLongString(1), QStringLiteral("Dienstag"));
    EXPECT_EQ(Box.Selected(), 0b11u);
    TCheckComboBox Plain;
    Plain.AddChecked(QStringLiteral("Last"), true);
    EXPECT_EQ(Plain.BoxText(), QStringLiteral("Last")) << "without \"|\" both texts are the whole";
}

// The closed box is as wide as its text with every day ticked, not only as
// its longest item: "Mo,Tu,We,Th,Fr,Sa,Su" is not cut.
TEST(CheckBoxesTest, TheClosedBoxIsWideEnoughForEveryDay)
{
    TCheckComboBox box;
    AddWeekdays(box, 0b1111111);
    ASSERT_EQ(box.BoxText(), "Mo,Tu,We,Th,Fr,Sa,Su");
    QStyleOptionComboBox option;
    option.initFrom(&box);
    // Measured before the resize and used only in the failure message.
    const QRect text = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    box.resize(box.sizeHint());
    // The option still holds the rectangle from before the resize; without this line the old size
    // would be measured again.
    option.rect = box.rect();
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    EXPECT_GE(field.width(), box.fontMetrics().horizontalAdvance(box.BoxText())) << text.width();
}

TEST(CheckBoxesTest, MasksAndIndexSetsCoverTheirItems)
{
    TCheckComboBox Box;
    // Items 32 to 39 start ticked: eight items that no 32-bit mask can reach.
    for (int i = 0; i < 40; ++i)
        Box.AddChecked(QString::number(i + 1), i >= 32);
    Box.SetSelected(5);
    EXPECT_TRUE(Box.IsChecked(0));
    EXPECT_FALSE(Box.IsChecked(1));
    EXPECT_TRUE(Box.IsChecked(2));
    EXPECT_EQ(Box.Selected(), 5u);
    EXPECT_TRUE(Box.IsChecked(39)) << "items past the 32nd keep their state";
    // Mask 5 is 0b101 and ticks items 0 and 2; the eight items past the mask stay ticked, which
    // makes ten.
    EXPECT_EQ(Box.CheckedCount(), 2 + 8);

    Box.SetSelected(0xFFFFFFFFu);
    EXPECT_EQ(Box.SelectedIndexes().size(), 40u);
    // Unlike a mask, an index set replaces the state of all items, so 32 to 39 are cleared except
    // 35. The mask then shows just bit 1, which is 2.
    Box.SetSelectedIndexes({1, 35});
    EXPECT_EQ(Box.SelectedIndexes(), (std::set<int>{1, 35}));
    EXPECT_EQ(Box.Selected(), 2u);
    EXPECT_FALSE(Box.IsChecked(-1));
    EXPECT_FALSE(Box.IsChecked(40));

    QSignalSpy Clicks(&Box, &TCheckComboBox::checkClicked);
    Box.SetChecked(40, true); // no such item: passed over
    Box.SetChecked(3, true);
    // Setting a tick from code sends the signal too; the call for the missing item 40 sends none.
    EXPECT_EQ(Clicks.count(), 1);
    Box.CheckAll(false);
    EXPECT_TRUE(Box.SelectedIndexes().empty());
}

TEST(CheckBoxesTest, TheOpenListTogglesItemsAndStaysOpen)
{
    QWidget Form;
    auto *Box = new TCheckComboBox(&Form);
    AddWeekdays(*Box, 0b1);
    Box->SetDefaultIndex(0);
    Form.show();
    QApplication::setActiveWindow(&Form);
    Box->showPopup();
    QAbstractItemView *List = Box->view();
    // Item rectangles are asked for after this wait, once the list is on screen.
    ASSERT_TRUE(WaitFor([&] { return List->isVisible(); }));

    const QRect Tuesday = List->visualRect(Box->model()->index(1, 0));
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Tuesday.center());
    EXPECT_TRUE(Box->IsChecked(1));
    EXPECT_TRUE(List->isVisible()) << "the list stays open while items are ticked";
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Tuesday.center());
    EXPECT_FALSE(Box->IsChecked(1));

    // Space toggles the current item, so Friday has to be made current first.
    List->setCurrentIndex(Box->model()->index(4, 0));
    QTest::keyClick(List, Qt::Key_Space);
    EXPECT_TRUE(Box->IsChecked(4));
    EXPECT_TRUE(List->isVisible());
    EXPECT_EQ(Box->BoxText(), QStringLiteral("Mo,Fr"));

    // Nothing left ticked when the list closes: the default item is.
    Box->SetChecked(0, false);
    Box->SetChecked(4, false);
    // Both ticks are gone by now. Closing the list really ticks default item 0, so the count goes
    // from 0 to 1.
    Box->hidePopup();
    EXPECT_EQ(Box->CheckedCount(), 1);
    EXPECT_TRUE(Box->IsChecked(0));
}

TEST(CheckBoxesTest, TheGroupsCaptionEnablesItsControls)
{
    QWidget Form;
    auto *Group = new TCheckGroupBox(QStringLiteral("Send mail"), &Form);
    Group->setGeometry(0, 0, 200, 120);
    auto *Address = new QLineEdit(Group);
    Address->setObjectName(QStringLiteral("edAddress"));
    auto *Attach = new QCheckBox(QStringLiteral("Attach log"), Group);
    Attach->setObjectName(QStringLiteral("cbAttach"));
    Attach->move(0, 40);
    // Disabled on its own beforehand, to show that ticking the caption overrides a control's own
    // state.
    Attach->setEnabled(false);
    Group->SetChecked(false);
    Form.show();
    EXPECT_FALSE(Address->isEnabled());
    EXPECT_FALSE(Attach->isEnabled());

    QSignalSpy Clicks(Group, &TCheckGroupBox::checkClicked);
    // The caption's check box sits at the group's top left.
    QStyleOptionGroupBox Option;
    Option.initFrom(Group);
    Option.subControls = QStyle::SC_GroupBoxCheckBox;
    Option.features = QStyleOptionFrame::None;
    Option.text = Group->title();
    Option.lineWidth = 1;
    // The place of the check box depends on the style, so it is asked for instead of being fixed
    // in pixels.
    const QRect Check = Group->style()->subControlRect(QStyle::CC_GroupBox, &Option, QStyle::SC_GroupBoxCheckBox, Group);
    QTest::mouseClick(Group, Qt::LeftButton, {}, Check.center());
    EXPECT_TRUE(Group->Checked());
    // The spy was set up after SetChecked(false), so this counts the mouse click alone.
    EXPECT_EQ(Clicks.count(), 1);
    EXPECT_TRUE(Address->isEnabled());
    EXPECT_TRUE(Attach->isEnabled()) << "every control follows the caption";
    Group->SetChecked(false);
    EXPECT_FALSE(Address->isEnabled());
}

} // namespace
