/*
 * Drives the selection question, the text input and the text window as running dialogs and checks
 * what comes back to the caller. Showing such a dialog blocks, so a test first hands WhenShown a
 * lambda and then makes the call; the lambda reads the widgets and presses something while the
 * dialog is up, and the locals it filled are checked once the call has returned. The fixture
 * installs the message handler around each of these tests. One plain test checks the arithmetic of
 * the button grid without showing a window.
 */
#include "controls/SelectDialog.h"
#include "controls/ShowMessageDlg.h"
#include "controls/ShowTextForm.h"
#include "controls/TextEingabe.h"
#include "tests/controls/DialogDriver.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

const QPoint Def(-1, -1);

// The selection question, the one-line input and the text window as the
// message seam shows them on a desktop.
class RunDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMessageHandler(&Handler); }
    // The handler is a member of the fixture, so the pointer to it is withdrawn before the fixture
    // is destroyed.
    void TearDown() override { SetMessageHandler(nullptr); }

    static int Ask(const QStringList &Buttons, const QString &Option = QString(), int PreSelection = 0)
    {
        return ShowSelectDialog("Backup", "Volume \"GONE\" not found!\r\nPlease insert medium!", mtConfirmation,
                                {}, Buttons, Option, 0, PreSelection, QString());
    }

    TGuiMessageHandler Handler;
};

TEST_F(RunDialogsTest, TwoButtonsGetCancelInTheSameRow)
{
    struct Case
    {
        const char *Name;
        std::function<void(TSelectDialog *)> Press;
        int Result;
    };
    // The dialog appends Cancel itself: two texts go in and three buttons exist, so last() is
    // Cancel and index 1 is Retry. Escape and closing the window must give the same result as
    // Cancel.
    const Case cases[] = {
        {"second button", [](TSelectDialog *f) { f->Buttons[1]->click(); }, 1},
        {"Cancel", [](TSelectDialog *f) { f->Buttons.last()->click(); }, SelectCancelled},
        {"Escape", [](TSelectDialog *f) { QTest::keyClick(f, Qt::Key_Escape); }, SelectCancelled},
        {"closed", [](TSelectDialog *f) { f->close(); }, SelectCancelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList texts;
        QList<int> rows;
        WhenShown<TSelectDialog>([&](TSelectDialog *f) {
            for (TKqButton *b : f->Buttons) {
                texts << b->text();
                rows << b->y();
            }
            c.Press(f);
        });
        EXPECT_EQ(Ask({"Skip", "Retry"}), c.Result);
        EXPECT_EQ(texts, QStringList({"Skip", "Retry", "Cancel"}));
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0], rows[2]);
        EXPECT_EQ(rows[1], rows[2]);
    }
}

TEST_F(RunDialogsTest, FourButtonsFillTwoRowsEndingAtTheRight)
{
    QList<QPoint> at;
    QString cancelText;
    WhenShown<TSelectDialog>([&](TSelectDialog *f) {
        for (TKqButton *b : f->Buttons)
            at << b->pos();
        cancelText = f->Buttons.last()->text();
        f->Buttons[3]->click();
    });
    EXPECT_EQ(ShowSelectDialogAt(QPoint(40, 40), "Start", "Which end action?", mtInformation, {fsBold},
                                 {"Only backup", "Standby", "Logoff", "Shutdown"}, QString(), 200, 0, "Close"),
              3);
    ASSERT_EQ(at.size(), 5);
    EXPECT_EQ(cancelText, "Close");
    // Five buttons with Close: indexes 0 to 2 fill the first row, 3 and 4 take the second and
    // third column of the next, so 3 stands under 1 and 4 under 2.
    EXPECT_EQ(at[0].y(), at[2].y());
    EXPECT_GT(at[3].y(), at[0].y());
    EXPECT_EQ(at[3].y(), at[4].y());
    EXPECT_EQ(at[3].x(), at[1].x()) << "the second row is right-aligned";
    EXPECT_EQ(at[4].x(), at[2].x());
}

TEST_F(RunDialogsTest, PreselectionTicksTheOptionAndFocusesItsButton)
{
    bool ticked = false;
    QString focused;
    WhenShown<TSelectDialog>([&](TSelectDialog *f) {
        ticked = f->cbOption->isVisible() && f->cbOption->isChecked();
        focused = f->focusWidget() ? f->focusWidget()->objectName() : QString();
        f->Buttons[0]->click();
    });
    // 0x101 holds the option bit 0x100 and the button index 1, so Edit gets the focus under the
    // zero-based name Button1. Clicking button 0 with the box ticked returns the option value plus
    // 0.
    EXPECT_EQ(Ask({"Add", "Edit"}, "Terminate all programs", 0x101), SelectOptionTicked + 0);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(focused, "Button1");

    // Without the option bit the box starts unticked; an index beyond the
    // buttons focuses Cancel.
    WhenShown<TSelectDialog>([&](TSelectDialog *f) {
        ticked = f->cbOption->isChecked();
        focused = f->focusWidget() ? f->focusWidget()->objectName() : QString();
        f->Buttons[1]->click();
    });
    EXPECT_EQ(Ask({"Add", "Edit"}, "Terminate all programs", 0x07), 1);
    EXPECT_FALSE(ticked);
    EXPECT_EQ(focused, "Button2");
}

TEST(SelectButtonCell, RowsOfThreeWithTheLastRowRightAligned)
{
    struct Case
    {
        int Index, Count, Row, Col;
    };
    // The free cells of the last row are on the left: with 5 buttons two are left for row 1, so
    // index 3 goes to column 1 and index 4 to column 2. A full row is not shifted, so 0 of 3 is
    // column 0.
    const Case cases[] = {
        {0, 1, 0, 2}, {0, 3, 0, 0}, {2, 3, 0, 2}, {0, 2, 0, 1}, {1, 2, 0, 2},
        {3, 5, 1, 1}, {4, 5, 1, 2}, {3, 4, 1, 2}, {6, 7, 2, 2}, {5, 6, 1, 2},
    };
    for (const Case &c : cases) {
        const TButtonCell cell = SelectButtonCell(c.Index, c.Count);
        EXPECT_EQ(cell.Row, c.Row) << c.Index << " of " << c.Count;
        EXPECT_EQ(cell.Col, c.Col) << c.Index << " of " << c.Count;
    }
}

TEST_F(RunDialogsTest, TextLineReturnsTheEntryOnlyOnOk)
{
    WhenShown<TTextEingabe>([](TTextEingabe *f) {
        QTest::keyClicks(f->TextFeld1, "changed");
        f->CancelBtn->click();
    });
    QString text = "archive";
    // Cancel must throw the typed text away, so the caller's variable keeps its old value.
    EXPECT_FALSE(InputTextLine(Def, "Backup to zip archive", "Filename:", text));
    EXPECT_EQ(text, "archive");

    bool oneField = false, selected = false;
    WhenShown<TTextEingabe>([&](TTextEingabe *f) {
        oneField = !f->Textfeld2->isVisible() && !f->Switch->isVisible();
        QTest::qWait(0); // the field selects its text once focused
        QTRY_VERIFY_WITH_TIMEOUT(f->TextFeld1->hasSelectedText(), 5000);
        selected = f->TextFeld1->selectedText() == "archive";
        // Typing replaces the selected text; were nothing selected, the result would not be plain
        // monday.
        QTest::keyClicks(f->TextFeld1, "monday");
        QTest::keyClick(f->TextFeld1, Qt::Key_Return);
    });
    EXPECT_TRUE(InputTextLine(Def, "Backup to zip archive", "Filename:", text));
    EXPECT_EQ(text, "monday");
    EXPECT_TRUE(oneField);
    EXPECT_TRUE(selected);
}

TEST_F(RunDialogsTest, TwoFieldsAndTheSwitchComeBackOnOk)
{
    WhenShown<TTextEingabe>([](TTextEingabe *f) {
        f->Textfeld2->setText("second");
        f->Switch->setChecked(true);
        f->OKBtn->click();
    });
    TTextEingabe form;
    // Both texts and the switch go in and out through the same variables; the first field is left
    // alone and must return as given.
    QString a = "first", b = "old";
    TSwitchMode sw = tsOff;
    EXPECT_TRUE(form.Execute(Def, "Dialog", "Name:", "Value:", "Enabled", a, b, sw));
    EXPECT_EQ(a, "first");
    EXPECT_EQ(b, "second");
    EXPECT_EQ(sw, tsOn);
}

TEST_F(RunDialogsTest, TextWindowWithADelayClosesItselfWithoutAButton)
{
    bool buttonShown = true;
    QString shownText;
    WhenShown<TfrmShow>([&](TfrmShow *f) {
        buttonShown = f->panButtons->isVisible();
        shownText = f->memShow->toPlainText();
    });
    QElapsedTimer clock;
    clock.start();
    ShowTextWindow("echo", "line 1\nline 2", 3);
    const qint64 elapsed = clock.elapsed();
    // The delay of 3 counts in seconds, so at least 3000 ms must pass; the upper limit is wide and
    // leaves room for a slow machine.
    EXPECT_GE(elapsed, 3000);
    EXPECT_LT(elapsed, 30000);
    EXPECT_FALSE(buttonShown);
    EXPECT_EQ(shownText, "line 1\nline 2");
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TfrmShow *>(w) && w->isVisible());
}

TEST_F(RunDialogsTest, TextWindowWithoutDelayWaitsForOk)
{
    bool modal = false, buttonShown = false;
    WhenShown<TfrmShow>([&](TfrmShow *f) {
        modal = QApplication::activeModalWidget() == f;
        buttonShown = f->btnOK->isVisible();
        // A delay of 0 makes the window wait, so without this click the call would not return.
        f->btnOK->click();
    });
    ShowTextWindow("echo", "output", 0);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(buttonShown);
}

} // namespace
