/*
 * Drives the list dialogs by clicking their real buttons and checks what they hand back to the
 * caller. The calls that open a dialog block until it closes, so the clicks are queued with
 * WhenShown beforehand and run once a dialog of that type is up. Confirmed results come back
 * through the list and text arguments, which keep their old contents after Cancel.
 * TListSelectDialog does not block and is operated directly after ShowList.
 */
#include "controls/InputStringDialog.h"
#include "controls/ListSelectDialog.h"
#include "controls/SelectFromListDialog.h"
#include "controls/SelectListItemsDialog.h"
#include "tests/controls/DialogDriver.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

const QPoint At(60, 60);

TEST(SelectFromList, MultiSelectionJoinsTheEntriesInListOrder)
{
    WhenShown<TSelectFromListDialog>([](TSelectFromListDialog *f) {
        f->lbxStringList->setCurrentRow(2);
        // Row 2 is chosen before row 0, yet the result is "a|c": the order of the list counts, not
        // that of the clicks.
        f->lbxStringList->item(0)->setSelected(true);
        f->OKBtn->click();
    });
    QStringList list{"a", "b", "c"};
    QString text;
    EXPECT_TRUE(SelectFromList(At, "Select", "Types:", QString(), {soMulti}, 1, tcNone, QString(), list, text));
    EXPECT_EQ(text, "a|c");
    EXPECT_EQ(list, QStringList({"a", "b", "c"}));

    // The text still holds "a|c" from the first run, which shows that Cancel leaves it alone.
    WhenShown<TSelectFromListDialog>([](TSelectFromListDialog *f) { f->CancelBtn->click(); });
    EXPECT_FALSE(SelectFromList(At, "Select", "Types:", QString(), {soMulti}, 1, tcNone, QString(), list, text));
    EXPECT_EQ(text, "a|c");
}

TEST(SelectFromList, EditingReturnsTheEditedListAndRemovingTheLastMakesTheNewLastCurrent)
{
    // Qt reports -1 for no current row, so -2 tells a handler that never ran from an empty
    // selection.
    int current = -2;
    bool promptShown = false;
    WhenShown<TSelectFromListDialog>([&](TSelectFromListDialog *f) {
        promptShown = f->btnPrompt->isVisible();
        f->lbxStringList->setCurrentRow(2);
        // Deleting row 2 leaves "a" and "b", and row 1 becomes current. No answer is queued for a
        // question about the deletion, so the options must include soNoConfirm.
        f->btnDelete->click();
        current = f->lbxStringList->currentRow();
        f->UpBtn->click(); // "b" moves above "a"
        // No other button is pressed after this one, so it closes the dialog and counts as a
        // confirmation, just like OK.
        f->btnPrompt->click();
    });
    QStringList list{"A", "B", "C"};
    QString text = "A";
    EXPECT_TRUE(SelectFromList(At, "Select", "Names:", "A hint", {soEdit, soOrder, soNoConfirm, soPrompt}, 1,
                               tcLower, "x,y", list, text));
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(list, QStringList({"b", "a"}));
    EXPECT_EQ(text, "b");

    WhenShown<TSelectFromListDialog>([](TSelectFromListDialog *f) {
        // Replaces the edited entries with the two from "x,y".
        f->btnDefault->click();
        f->OKBtn->click();
    });
    EXPECT_TRUE(SelectFromList(At, "Select", "Names:", QString(), {soEdit, soNoConfirm}, 1, tcNone, "x,y", list, text));
    EXPECT_EQ(list, QStringList({"x", "y"}));
    EXPECT_EQ(text, "");
}

TEST(SelectItemsOfList, TicksGoIntoTheObjectsInTheListsOwnOrder)
{
    // The dialog shows these sorted, so its row 1 is "fig", which is index 2 here. The ticks must
    // find their way back to the caller's order.
    TListItems list{{"pear", 0}, {"apple", 1}, {"fig", QVariant()}};
    QStringList shown;
    WhenShown<TSelectListItemsDialog>([&](TSelectListItemsDialog *f) {
        for (int i = 0; i < f->clItems->count(); ++i)
            shown << f->clItems->item(i)->text();
        f->btSelNone->click();
        f->clItems->item(1)->setCheckState(Qt::Checked); // "fig"
        f->OKBtn->click();
    });
    EXPECT_TRUE(SelectItemsOfList(At, "Items", "Tick the ones to keep", "Fruit:", list));
    EXPECT_EQ(shown, QStringList({"apple", "fig", "pear"}));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].Text, "pear");
    EXPECT_EQ(list[1].Text, "apple");
    EXPECT_FALSE(IsTicked(list[0].Object));
    EXPECT_FALSE(IsTicked(list[1].Object));
    EXPECT_TRUE(IsTicked(list[2].Object));

    WhenShown<TSelectListItemsDialog>([](TSelectListItemsDialog *f) {
        f->btSelAll->click();
        f->CancelBtn->click();
    });
    EXPECT_FALSE(SelectItemsOfList(At, "Items", "", "Fruit:", list));
    EXPECT_FALSE(IsTicked(list[0].Object));
    // The tick is bit 0: 6 becomes 7 when ticked. Clearing it in 0x10007 gives 6, so bit 16 is
    // dropped as well.
    EXPECT_EQ(TickedObject(QVariant(6), true), QVariant(7));
    EXPECT_EQ(TickedObject(QVariant(0x10007), false), QVariant(6));
}

TEST(ListSelectDialog, EmptyListShowsNothingAndTallListsTakeTheGivenHeight)
{
    TListSelectDialog pick;
    pick.ShowList(At, 200);
    EXPECT_FALSE(pick.isVisible());

    // The numbers are padded to two digits, as in "entry 07", so sorting by text keeps them in
    // numeric order.
    for (int i = 0; i < 30; ++i)
        pick.Add(QStringLiteral("entry %1").arg(i, 2, 10, QLatin1Char('0')));
    pick.ShowList(At, 200);
    EXPECT_TRUE(pick.isVisible());
    EXPECT_EQ(pick.height(), 200);
    pick.close();

    TListSelectDialog shortList;
    shortList.Add("one");
    shortList.Add("two");
    shortList.ShowList(At, 200);
    // Two rows need less than the 200 allowed, so the height follows the contents: the rows plus 6
    // pixels.
    EXPECT_EQ(shortList.height(), 2 * ListSelectItemHeight + 6);
    shortList.close();
}

TEST(ListSelectDialog, ClickReportsTheEntrysIndexAndCloses)
{
    TListSelectDialog pick;
    // This handler must be replaced by the next one, not called beside it. The click reports 2, so
    // its check for 0 would fail if it still ran.
    pick.SetOnSelect([&](int Index) { EXPECT_EQ(Index, 0); });
    int reported = -1;
    pick.SetOnSelect([&](int Index) { reported = Index; });
    pick.AddList({"utf-8", "latin-1", "cp437"}, "");
    pick.ShowList(At, 0);
    ASSERT_EQ(pick.GetItem(0), "cp437") << "sorted by default";
    QListWidgetItem *item = pick.lbSelect->item(0);
    const QRect r = pick.lbSelect->visualItemRect(item);
    // Item views receive the mouse on their viewport, and visualItemRect gives its coordinates.
    // "cp437" is shown first but was added third, so the index reported is 2, the position in the
    // order of adding.
    QTest::mouseClick(pick.lbSelect->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(reported, 2);
    EXPECT_FALSE(pick.isVisible());
}

} // namespace

namespace {

TEST(SelectFromList, DelimitedTextsSplitAndJoinWithTheirQuote)
{
    // Joined differs from Text where the round trip tidies up: an item with a blank gets quotes,
    // and empty items are dropped. A quote inside a quoted item is written twice.
    struct
    {
        const char *Text;
        QStringList Items;
        const char *Joined;
    } const cases[] = {
        {"a;b;c", {"a", "b", "c"}, "a;b;c"},
        {"'x;y';z", {"x;y", "z"}, "'x;y';z"},
        {"'it''s';b c", {"it's", "b c"}, "'it''s';'b c'"},
        {"a;;b", {"a", "b"}, "a;b"},
        {"", {}, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SplitDelimited(c.Text, ';', '\''), c.Items) << c.Text;
        EXPECT_EQ(JoinDelimited(c.Items, ';', '\''), c.Joined) << c.Text;
    }
}

TEST(SelectFromList, DelimitedListIsShownSortedAndComesBackSorted)
{
    QStringList shown;
    // Both start as the opposite of what is expected, so a handler that never ran cannot pass.
    // Visibility has to be read while the dialog is open.
    bool cancelShown = false, editShown = true;
    WhenShown<TSelectFromListDialog>([&](TSelectFromListDialog *f) {
        for (int i = 0; i < f->lbxStringList->count(); ++i)
            shown << f->lbxStringList->item(i)->text();
        cancelShown = f->CancelBtn->isVisible();
        editShown = f->gbxEdit->isVisible();
        f->OKBtn->click();
    });
    TSelectFromListDialog form;
    QString text = "pdf;doc;'a b'";
    EXPECT_TRUE(form.Select(At, "Types", "Extensions:", QString(), 1, tcNone, QString(), text, ';', '\''));
    EXPECT_EQ(shown, QStringList({"a b", "doc", "pdf"}));
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(editShown);
    EXPECT_EQ(text, "'a b';doc;pdf");
}

TEST(SelectFromList, AddedEntriesPassTheEntryCheckOrAreRefused)
{
    THeadlessMessageHandler messages;
    SetMessageHandler(&messages);
    WhenShown<TSelectFromListDialog>([](TSelectFromListDialog *f) {
        for (const char *typed : {"bad entry", "good"}) {
            // The answer for the input dialog is queued before the click on btnInsert, because
            // that click does not return until the input dialog has closed.
            WhenShown<TInputStringDialog>([typed](TInputStringDialog *e) {
                e->TextFeld->setText(typed);
                e->OKBtn->click();
            });
            f->btnInsert->click();
        }
        f->OKBtn->click();
    });
    TSelectFromListDialog form;
    QStringList list{"first"};
    QString text;
    const TCheckEntry noBlanks = [](const QString &Text) { return !Text.contains(' '); };
    EXPECT_EQ(form.Execute(At, "Names", "Name:", QString(), {soEdit}, 1, tcNone, QString(), list, text, true, noBlanks),
              mrOk);
    // The global handler pointer must be cleared before messages goes out of scope. It happens
    // ahead of the ASSERT below, which would leave the test early on failure.
    SetMessageHandler(nullptr);
    EXPECT_EQ(list, QStringList({"first", "good"}));
    EXPECT_EQ(text, "good") << "the added entry is current";
    const QList<TMessageRecord> shown = messages.Records();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].Text, "Invalid entry: \"bad entry\"");
}

} // namespace
