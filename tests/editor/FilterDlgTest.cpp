/*
 * Works the modal filter dialog through EditFilter and EditFilterAt, which return true on OK and
 * leave the TTextFilter as it was on Cancel. Because these calls block until the dialog closes, a
 * test first registers an action with WhenShown; the action operates the widgets, copies what it
 * sees into locals and closes the dialog, and the checks follow once the call has returned. The
 * message handler and the ini section of the history are set through global functions, so the
 * fixture sets them before a test and resets them after it.
 */
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "controls/SelectFromListDialog.h"
#include "editor/FilterDlg.h"
#include "tests/controls/DialogDriver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

const QPoint Pos(30, 30);

class FilterDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageHandler(&Messages);
        SetFilterIniSection(QString(), QString());
    }
    void TearDown() override
    {
        // The handler is a member of the fixture, so the global pointer to it has to go before the
        // fixture is destroyed.
        SetMessageHandler(nullptr);
        // The history test points the section to a file in its own temporary directory, which is
        // already deleted when this runs.
        SetFilterIniSection(QString(), QString());
    }
    // A name filter: no extension rules change the texts.
    TTextFilter Filter(TFilterMode Mode, bool Regular, const QString &Text)
    {
        TTextFilter f(false, true);
        f.SetRegular(Regular);
        f.SetFilter(Text);
        f.SetMode(Mode);
        return f;
    }
    THeadlessMessageHandler Messages;
};

TEST_F(FilterDlgTest, AllShowsAStarButKeepsTheRule)
{
    struct Case
    {
        bool Regular;
        const char *Text;
    };
    for (const Case &c : {Case{false, "*.doc|*.txt"}, Case{true, "^re[0-9]+$"}}) {
        SCOPED_TRACE(c.Text);
        TTextFilter f = Filter(fmInclude, c.Regular, c.Text);
        QString shown;
        bool regularCleared = false, editOff = false;
        WhenShown<TFilterDialog>([&](TFilterDialog *d) {
            d->NoMaskBtn->click();
            // The widgets are read before OK is clicked, while the dialog is certain to be open.
            shown = d->cbFilter->currentText();
            regularCleared = !d->RegExpCB->isChecked() && !d->RegExpCB->isEnabled();
            editOff = !d->cbFilter->isEnabled();
            d->OKBtn->click();
        });
        ASSERT_TRUE(EditFilter("Filter for filenames", "Backup files", true, true, f));
        EXPECT_EQ(shown, "*");
        EXPECT_TRUE(regularCleared);
        EXPECT_TRUE(editOff);
        // The star was display only: for "^re[0-9]+$" the mode becomes fmOff, while the text and
        // the regular kind stay stored for a later switch back.
        EXPECT_EQ(f.Mode(), fmOff);
        EXPECT_EQ(f.Regular(), c.Regular);
        EXPECT_EQ(f.Filter(), c.Text);
    }
}

TEST_F(FilterDlgTest, OkStoresModeRuleKindAndText)
{
    struct Case
    {
        const char *Button;
        bool Regular;
        QString Typed;
        TFilterMode Mode;
        bool ResultRegular;
        QString Result;
    };
    // An empty text turns into "*" and drops the regular kind, even with RegExpCB ticked.
    // Separators at the ends, as in "|a|", are kept, and ten thousand characters come back uncut.
    const Case cases[] = {
        {"IncMaskBtn", false, "", fmInclude, false, "*"}, // empty: the match-all text
        {"IncMaskBtn", true, "", fmInclude, false, "*"},
        {"ExcMaskBtn", false, "*.tmp|~*", fmExclude, false, "*.tmp|~*"},
        {"IncMaskBtn", true, "\\.(jpe?g|png)$", fmInclude, true, "\\.(jpe?g|png)$"},
        {"IncMaskBtn", false, "|a|", fmInclude, false, "|a|"},
        {"IncMaskBtn", false, QString(10000, 'x'), fmInclude, false, QString(10000, 'x')},
    };
    for (const Case &c : cases) {
        // Shortened so that the long row doesn't flood the trace.
        SCOPED_TRACE(c.Typed.left(20).toStdString());
        TTextFilter f = Filter(fmOff, false, "*");
        WhenShown<TFilterDialog>([&](TFilterDialog *d) {
            // The button is found by its object name; a renamed button gives a null pointer here.
            d->findChild<QRadioButton *>(c.Button)->click();
            if (c.Regular)
                d->RegExpCB->click();
            // Typed after the rule kind is chosen, since toggling RegExpCB can replace the text
            // itself, "*" by "." and back.
            d->cbFilter->setEditText(c.Typed);
            d->OKBtn->click();
        });
        ASSERT_TRUE(EditFilterAt(Pos, "Filter for filenames", "Backup files", true, true, f));
        EXPECT_EQ(f.Mode(), c.Mode);
        EXPECT_EQ(f.Regular(), c.ResultRegular);
        EXPECT_EQ(f.Filter(), c.Result);
    }
    // The records are not cleared between rows, so this covers all of them.
    EXPECT_TRUE(Messages.Records().isEmpty());
}

TEST_F(FilterDlgTest, MatchAllTextFollowsTheRuleKind)
{
    TTextFilter f = Filter(fmInclude, false, "*");
    QStringList seen;
    WhenShown<TFilterDialog>([&](TFilterDialog *d) {
        d->RegExpCB->click();
        seen << d->cbFilter->currentText() << QString::number(d->btnEditMask->isEnabled());
        d->RegExpCB->click();
        seen << d->cbFilter->currentText() << QString::number(d->btnEditMask->isEnabled());
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditFilter("Filter", "Backup files", true, true, f));
    // QString::number turns the enabled state into "0" or "1": the regular kind shows "." with the
    // mask editor off, and the second click brings back "*" with the editor on.
    EXPECT_EQ(seen, QStringList({".", "0", "*", "1"}));
    EXPECT_EQ(f.Filter(), "*");
    EXPECT_EQ(f.Mode(), fmInclude);
}

TEST_F(FilterDlgTest, AndOperationAndTheListEditor)
{
    // AND is held in the text itself as a leading "+", so "a|b" becomes "+a|b" without a field of
    // its own in the filter.
    TTextFilter f = Filter(fmInclude, false, "a|b");
    QString afterAnd;
    QStringList listed;
    QString listTitle;
    WhenShown<TFilterDialog>([&](TFilterDialog *d) {
        d->rbAnd->click();
        afterAnd = d->cbFilter->currentText();
        // The list dialog is modal too: its action must be registered before btnEditMask is
        // clicked, because that click returns only after the list has closed.
        WhenShown<TSelectFromListDialog>([&](TSelectFromListDialog *l) {
            listTitle = l->windowTitle();
            for (int i = 0; i < l->lbxStringList->count(); ++i)
                listed << l->lbxStringList->item(i)->text();
            l->OKBtn->click();
        });
        d->btnEditMask->click();
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFilter("Filter for filenames", "Backup files", true, true, f));
    EXPECT_EQ(afterAnd, "+a|b");
    // The list gets the parts without the "+", and its OK puts the mark back, as the stored text
    // below shows.
    EXPECT_EQ(listed, QStringList({"a", "b"}));
    EXPECT_EQ(listTitle, "Filter for filenames:");
    EXPECT_EQ(f.Filter(), "+a|b");

    // A text with "+" opens on AND; OR takes the mark away.
    bool andChecked = false;
    QString afterOr;
    // The second round opens on the filter the first one stored, "+a|b".
    WhenShown<TFilterDialog>([&](TFilterDialog *d) {
        andChecked = d->rbAnd->isChecked();
        d->rbOr->click();
        afterOr = d->cbFilter->currentText();
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFilter("Filter for filenames", "Backup files", true, true, f));
    EXPECT_TRUE(andChecked);
    EXPECT_EQ(afterOr, "a|b");
}

TEST_F(FilterDlgTest, ARefusedTextKeepsTheDialogOpenAndNamesIt)
{
    struct Case
    {
        bool Regular;
        const char *Bad;
        const char *Example1;
        const char *Example2;
    };
    for (const Case &c : {Case{true, "a(b", "\\D", "A+[bc]."}, Case{false, "[ab", "*", "[ab]*"}}) {
        SCOPED_TRACE(c.Bad);
        Messages.ClearRecords();
        // The filter starts with the match-all text of its kind, which is valid, so just the typed
        // text can be refused.
        TTextFilter f = Filter(fmExclude, c.Regular, c.Regular ? "." : "*");
        bool stayed = false;
        WhenShown<TFilterDialog>([&](TFilterDialog *d) {
            d->cbFilter->setEditText(c.Bad);
            d->OKBtn->click();
            // An accepted dialog would be hidden by now. After the refusal a valid text has to
            // follow, or the dialog would stay open and EditFilter would not return.
            stayed = d->isVisible();
            d->cbFilter->setEditText("ok");
            d->OKBtn->click();
        });
        ASSERT_TRUE(EditFilter("Filter", "Backup files", true, true, f));
        EXPECT_TRUE(stayed);
        // One record means that the first OK complained and the second, with "ok", did not.
        ASSERT_EQ(Messages.Records().size(), 1);
        const QString text = Messages.Records().at(0).Text;
        EXPECT_EQ(text, QString("\"%1\"\r\nInvalid filter mask!\r\nShould resemble %2 or %3")
                            .arg(c.Bad, c.Example1, c.Example2));
        EXPECT_EQ(f.Filter(), "ok");
    }
}

TEST_F(FilterDlgTest, HistoryKeepsTheLast15InSectionFileFilter)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Voskarex.ini");
    {
        // The block ends the writer before the dialog uses the same file; UpdateFile brings the
        // keys to disk.
        TMemIniFile file(ini);
        for (int i = 0; i < 15; ++i)
            file.WriteString("FileFilter", QString("History%1").arg(i), QString("*.old%1").arg(i));
        file.UpdateFile();
    }
    SetFilterIniSection(ini, "FileFilter");
    TTextFilter f = Filter(fmInclude, false, "*.doc");
    int entries = 0;
    WhenShown<TFilterDialog>([&](TFilterDialog *d) {
        entries = d->cbFilter->count();
        d->cbFilter->setEditText("*.new");
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFilter("Filter", "Backup files", true, true, f));
    // Fifteen old entries plus "*.doc" would be sixteen, so "*.old14" falls out on opening.
    EXPECT_EQ(entries, 15); // the task's text on top, the oldest one out
    const TMemIniFile file(ini);
    EXPECT_EQ(file.ReadString("FileFilter", "History0", ""), "*.new");
    EXPECT_EQ(file.ReadString("FileFilter", "History1", ""), "*.doc");
    EXPECT_EQ(file.ReadString("FileFilter", "History2", ""), "*.old0");
    // With "*.new" and "*.doc" on top each old entry has moved down two places, so place 14 holds
    // number 12.
    EXPECT_EQ(file.ReadString("FileFilter", "History14", ""), "*.old12");
    EXPECT_FALSE(file.ValueExists("FileFilter", "History15"));

    // Cancel writes the history too, without a new entry.
    WhenShown<TFilterDialog>([](TFilterDialog *d) {
        d->cbFilter->setEditText("*.cancelled");
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditFilter("Filter", "Backup files", true, true, f));
    // Read through a new object, since the one above was loaded before this second round.
    EXPECT_EQ(TMemIniFile(ini).ReadString("FileFilter", "History0", ""), "*.new");
}

} // namespace
