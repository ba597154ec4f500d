/*
 * Checks the dialog that offers placeholders on several pages of radio buttons, and the folder
 * dialog that opens it to insert one. Callbacks queued with WhenShown click items by page and
 * button id while the entry function waits, and the token or folder it returns is compared
 * afterwards. The offered tokens are held against the shared placeholder lists, so a list and its
 * page cannot drift apart unnoticed.
 */
#include "core/settings/BuConsts.h"
#include "core/settings/Placeholders.h"
#include "editor/PhDirDlg.h"
#include "editor/PhDlg.h"
#include "tests/controls/DialogDriver.h"

#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

const QPoint Pos(20, 20);
using TP = TPlaceHolderDialog;

// Every token each list offers, as the dialog returns it.
QStringList Offered(TPlaceHolderDialog *d, TP::TPage Page)
{
    QStringList tokens;
    d->ShowPage(Page, -1);
    for (QAbstractButton *b : d->Items[Page]->buttons()) {
        // Unlike the click() used in the other tests, setChecked emits no clicked signal; the
        // token is read straight from the dialog.
        b->setChecked(true);
        tokens << d->SelectedPlaceholder();
    }
    return tokens;
}

TEST(PhDlg, EveryPageOffersWhatTheRunExpands)
{
    QMap<int, QStringList> offered;
    WhenShown<TPlaceHolderDialog>([&](TPlaceHolderDialog *d) {
        for (int p = 0; p < TP::PageCount; ++p)
            offered[p] = Offered(d, TP::TPage(p));
        // Cancel makes the call below return an empty string, whatever was checked last.
        d->CancelBtn->click();
    });
    EXPECT_EQ(SelectPlaceholder(Pos, ptTime, QString()), "");
    const QStringList date = DatePlaceholders.mid(0, 12);
    // The empty string belongs to the item "Other", button 12, which leads to another page and has
    // no token of its own.
    EXPECT_EQ(offered[TP::pgDateTime], date + QStringList{""});
    QStringList time = TimePlaceholders;
    // The list has a question mark where the cycle number goes. The dialog puts in a number, which
    // is 2 as long as nobody has typed one.
    for (QString &t : time)
        t.replace("?", "2");
    EXPECT_EQ(offered[TP::pgTime], time + QStringList{""});
    EXPECT_EQ(offered[TP::pgPath], PathPlaceholders.mid(0, 9) + QStringList{""});
    EXPECT_EQ(offered[TP::pgSystem], EnvPlaceholders.mid(0, 9));
    EXPECT_EQ(offered[TP::pgMail], MailPlaceholders.mid(0, 7));
    // On the two program pages the item without a token comes first, so the tokens start at button
    // 1. Before the run only the first 8 task placeholders are offered, after it the whole list.
    EXPECT_EQ(offered[TP::pgPreExec], QStringList{""} + TaskPlaceholders.mid(0, 8));
    EXPECT_EQ(offered[TP::pgPostExec], QStringList{""} + TaskPlaceholders);
    EXPECT_EQ(offered[TP::pgBuLog], LogPlaceholders);
    EXPECT_EQ(offered[TP::pgOtherLog], LogPlaceholders.mid(0, 7));
    EXPECT_EQ(offered[TP::pgPortable], DevicePlaceholders);
}

TEST(PhDlg, AlternatingItemsTakeTheCycleWithinTheirLimit)
{
    struct Case
    {
        int Item;
        const char *Typed;
        const char *Result;
        int Max;
    };
    // Typed numbers are brought into the range from 2 to the item's maximum: 99 weeks become 53,
    // 13 months become 12 and 1 becomes 2, while 366 is the limit itself and stays.
    const Case cases[] = {
        {4, "4", "%w#4%", 53}, {4, "99", "%w#53%", 53}, {3, "366", "%d#366%", 366},
        {5, "13", "%m#12%", 12}, {6, "1", "%v#2%", 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Result);
        int max = 0;
        bool cycleShown = false;
        WhenShown<TPlaceHolderDialog>([&](TPlaceHolderDialog *d) {
            // The dialog opens on the date page, and the time items are reached by the click on
            // this one.
            d->Items[TP::pgDateTime]->button(12)->click(); // "Other"
            d->Items[TP::pgTime]->button(c.Item)->click();
            // Read before OK, while the dialog is still open; the maximum has been set by the
            // click on the item.
            cycleShown = d->reCycle->isVisible();
            max = int(d->reCycle->MaxValue());
            d->reCycle->setText(c.Typed);
            d->OKBtn->click();
        });
        EXPECT_EQ(SelectPlaceholder(Pos, ptTime, QString()), c.Result);
        EXPECT_TRUE(cycleShown);
        EXPECT_EQ(max, c.Max);
    }
}

TEST(PhDlg, PageSwitchesAndTheResultComesFromTheVisiblePage)
{
    struct Case
    {
        TPhType Type;
        std::vector<std::pair<TP::TPage, int>> Clicks;
        const char *Result;
    };
    // Clicks are pairs of page and button id, done in order. In the second row button 12 leads to
    // the time page and its button 11 back, so the result is the first date item and nothing from
    // the time page. Rows without clicks show the preselection, which on the program page is the
    // second item because the first has no token.
    const Case cases[] = {
        {ptTime, {{TP::pgDateTime, 12}}, "%time%"},                       // "Other": Time on its first item
        {ptTime, {{TP::pgDateTime, 12}, {TP::pgTime, 11}}, "%date%"},     // and back
        {ptPath, {{TP::pgPath, 9}}, "%appdata%"},                         // environment variables
        {ptPreEx, {}, "%taskname%"},                                      // second item preselected
        {ptPostEx, {{TP::pgPostExec, 0}, {TP::pgDateTime, 2}}, "%dow%"},  // "Date and time"
        {ptPostEx, {{TP::pgPostExec, 10}}, "%status%"},
        {ptPortable, {}, "%device%"},
        {ptBuLog, {{TP::pgBuLog, 8}}, "%drive%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Result);
        bool cycleHidden = false;
        WhenShown<TPlaceHolderDialog>([&](TPlaceHolderDialog *d) {
            for (const auto &[page, item] : c.Clicks)
                d->Items[page]->button(item)->click();
            // None of these results carries a cycle number, so the field for it must be out of
            // sight.
            cycleHidden = !d->reCycle->isVisible();
            d->OKBtn->click();
        });
        EXPECT_EQ(SelectPlaceholder(QPoint(-1, -1), c.Type, QString()), c.Result);
        EXPECT_TRUE(cycleHidden);
    }
}

TEST(PhDlg, MailPageNamesTheAction)
{
    QString title;
    WhenShown<TPlaceHolderDialog>([&](TPlaceHolderDialog *d) {
        // The third argument of the entry function ends up in the title of the group.
        title = d->Groups[TP::pgMail]->title();
        d->Items[TP::pgMail]->button(6)->click();
        d->OKBtn->click();
    });
    EXPECT_EQ(SelectPlaceholder(Pos, ptMail, "Backup"), "%status%");
    EXPECT_EQ(title, "Placeholder for Backup");
}

TEST(PhDirDlg, PlaceholderReplacesTheSelectionAndCancelKeepsTheFolder)
{
    QString dir = "/home/user/old";
    WhenShown<TPhDirDialog>([](TPhDirDialog *d) {
        // Six characters into the path, four long. The token takes the place of just these, which
        // gives "/home/" + "%username%" + "/old".
        d->edFolder->setSelection(6, 4); // "user"
        // Must be queued before the button is clicked: that click opens the second dialog and
        // comes back only after it has closed.
        WhenShown<TPlaceHolderDialog>([](TPlaceHolderDialog *p) {
            p->Items[TP::pgPath]->button(7)->click(); // "User name"
            p->OKBtn->click();
        });
        d->bbPlaceholder->click();
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditPlaceholderDir(Pos, "Explanation", dir));
    EXPECT_EQ(dir, "/home/%username%/old");

    WhenShown<TPhDirDialog>([](TPhDirDialog *d) {
        WhenShown<TPlaceHolderDialog>([](TPlaceHolderDialog *p) { p->CancelBtn->click(); });
        d->bbPlaceholder->click();
        // Changed after the placeholder dialog was cancelled, so the unchanged folder below is due
        // to the Cancel of this dialog.
        d->edFolder->setText("/elsewhere");
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditPlaceholderDir(Pos, QString(), dir));
    EXPECT_EQ(dir, "/home/%username%/old");
}

TEST(PhDirDlg, WithoutExplanationTheDialogIsShorter)
{
    // Both start at 0, so the comparison fails if either dialog was not measured. Only the
    // relation is tested, as the heights depend on font and style.
    int with = 0, without = 0;
    bool hintShown = true;
    WhenShown<TPhDirDialog>([&](TPhDirDialog *d) {
        with = d->height();
        d->CancelBtn->click();
    });
    QString dir = "/tmp";
    EditPlaceholderDir(QPoint(-1, -1), "Folders given with placeholders are resolved at each run.", dir);
    WhenShown<TPhDirDialog>([&](TPhDirDialog *d) {
        without = d->height();
        hintShown = d->laHint->isVisible();
        d->CancelBtn->click();
    });
    EditPlaceholderDir(QPoint(-1, -1), QString(), dir);
    EXPECT_FALSE(hintShown);
    EXPECT_LT(without, with);
}

} // namespace
