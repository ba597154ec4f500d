/*
 * Drives the message dialogs through their real windows. A callback is queued with WhenShown
 * before the blocking call; it reads the form, keeps what it saw in locals of the test, and ends
 * the dialog by a click or a key. The checks follow once the call has returned its result. The
 * fixture puts a GUI handler behind the free functions such as AskConfirmation, while the last
 * test runs without one and expects an answer with no window.
 */
#include "controls/ShowMessageDlg.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "tests/controls/DialogDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Shows the messages in the real windows for the time of a test.
class ShowMessageDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMessageHandler(&Handler); }
    // Handler is destroyed together with the fixture, so its address is withdrawn here while it
    // still exists.
    void TearDown() override { SetMessageHandler(nullptr); }

    // Runs Action on the message box once it is up.
    static void WhenShown(std::function<void(TShowMsgDialog *)> Action)
    {
        vxtest::WhenShown<TShowMsgDialog>(std::move(Action));
    }

    TGuiMessageHandler Handler;
};

// Asks the same question twice, once refused by Escape and once accepted by the centre button,
// which stands for Yes here.
TEST_F(ShowMessageDlgTest, EscapeAnswersAConfirmationWithNo)
{
    // Both start as false, so the checks below also fail when the callback did not run.
    bool yesDefault = false, noShown = false;
    WhenShown([&](TShowMsgDialog *form) {
        yesDefault = form->btCenter->isDefault();
        noShown = form->btClose->isVisible() && form->btClose->text() == "&No";
        QTest::keyClick(form, Qt::Key_Escape);
    });
    EXPECT_FALSE(AskConfirmation("Delete the old backups?"));
    EXPECT_TRUE(yesDefault);
    EXPECT_TRUE(noShown);

    WhenShown([](TShowMsgDialog *form) { form->btCenter->click(); });
    EXPECT_TRUE(AskConfirmation("Delete the old backups?"));
}

TEST_F(ShowMessageDlgTest, ButtonsGiveTheirKindsResults)
{
    struct Case
    {
        TMsgDialogType Kind;
        TMsgDlgBtn Default;
        const char *Button;
        TModalResult Result;
        const char *DefaultButton; // "" = none
    };
    // The same button can mean different things: in mdtConfirmYesNo the left one is Yes and the
    // centre one No, while in mdtConfirmError the centre one gives mrOk. Asking for mbCancel as
    // the default of mdtConfirmYesNo leaves no button marked, and mdtError marks btClose although
    // mbYes was asked for.
    const Case cases[] = {
        {mdtConfirmError, mbYes, "btCenter", mrOk, "btCenter"},
        {mdtConfirmError, mbYes, "btClose", mrCancel, "btCenter"},
        {mdtConfirmRetry, mbRetry, "btCenter", mrRetry, "btCenter"},
        {mdtConfirmCancel, mbYes, "btClose", mrCancel, "btCenter"},
        {mdtConfirmYesNo, mbNo, "btLeft", mrYes, "btCenter"},
        {mdtConfirmYesNo, mbNo, "btCenter", mrNo, "btCenter"},
        {mdtConfirmYesNo, mbCancel, "btClose", mrCancel, ""},
        {mdtError, mbYes, "btClose", mrCancel, "btClose"},
    };
    for (const Case &c : cases) {
        // Tells a callback that did not run ("unset") from a dialog without a default button, for
        // which the callback leaves the name empty.
        QString defaultName = "unset";
        WhenShown([&](TShowMsgDialog *form) {
            defaultName.clear();
            for (TKqButton *b : {form->btLeft, form->btCenter, form->btClose}) {
                // A hidden button may still carry the default flag, so only visible ones count.
                if (b->isVisible() && b->isDefault())
                    defaultName = b->objectName();
            }
            form->findChild<TKqButton *>(c.Button)->click();
        });
        EXPECT_EQ(ShowMsgDialog(QPoint(-1, -1), "Text", 0, c.Kind, c.Default, dmActiveForm), c.Result)
            << int(c.Kind) << " " << c.Button;
        EXPECT_EQ(defaultName.toStdString(), c.DefaultButton) << int(c.Kind);
    }
    // Escape gives the close button's result.
    WhenShown([](TShowMsgDialog *form) { QTest::keyClick(form, Qt::Key_Escape); });
    // The default mbYes has no influence on Escape.
    EXPECT_EQ(AskYesNoCancelAt(QPoint(-1, -1), "Keep?", mbYes), mrCancel);
}

TEST_F(ShowMessageDlgTest, TimedMessageClosesItselfWithCancel)
{
    QString caption;
    bool iconShown = false;
    // This callback only reads the form and closes nothing, so the call below returns only when
    // the dialog's own time is up.
    WhenShown([&](TShowMsgDialog *form) {
        caption = form->windowTitle();
        iconShown = form->imgIcon->isVisible();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ShowErrorMessage("The destination is not reachable.", 1), mrCancel);
    // The time of 1 is in seconds. The bound is below 1000 ms because a coarse Qt timer may fire
    // up to 5 percent early, that is at about 950 ms.
    EXPECT_GE(clock.elapsed(), 900);
    // A timed message is captioned "Information" even when it comes from ShowErrorMessage.
    EXPECT_EQ(caption, "Information");
    EXPECT_TRUE(iconShown);
}

TEST_F(ShowMessageDlgTest, AnyKeyClosesATimedMessage)
{
    int interval = 0;
    WhenShown([&](TShowMsgDialog *form) {
        interval = form->Timer->interval();
        QTest::keyClick(form, Qt::Key_A);
    });
    EXPECT_EQ(ShowInfoMessage("Backup finished.", 30), mrCancel);
    // The 30 seconds reach the timer as milliseconds. The key ends the message long before that,
    // with the same mrCancel as a timeout.
    EXPECT_EQ(interval, 30000);
}

TEST_F(ShowMessageDlgTest, CustomNoticeHasNoIconNorButtonsAndAReadingTime)
{
    int interval = 0;
    // Starts as true, so that the EXPECT_FALSE below fails if the callback did not run.
    bool anything = true;
    QString caption;
    WhenShown([&](TShowMsgDialog *form) {
        interval = form->Timer->interval();
        caption = form->windowTitle();
        anything = form->imgIcon->isVisible() || form->btClose->isVisible() || form->btCenter->isVisible()
            || form->btLeft->isVisible();
        QTest::keyClick(form, Qt::Key_F11);
    });
    EXPECT_EQ(ShowMsgDialog(QPoint(-1, -1), QString(50, 'x'), 0, mdtCustom, mbYes, dmActiveForm), mrCancel);
    // With a time of 0 the custom notice works out its own: 120 ms for each of the 50 characters
    // plus 2000 ms, which makes 8000 ms.
    EXPECT_EQ(interval, 50 * 120 + 2000);
    EXPECT_FALSE(anything);
    EXPECT_EQ(caption, "Information");
}

TEST_F(ShowMessageDlgTest, FormSizesItselfToTheText)
{
    QSize shortSize, longSize;
    int iconBottom = 0, textBottom = 0;
    WhenShown([&](TShowMsgDialog *form) {
        shortSize = form->size();
        iconBottom = form->imgIcon->geometry().bottom();
        textBottom = form->stInfo->geometry().bottom();
        form->btClose->click();
    });
    ShowInfoMessage("Short.");
    WhenShown([&](TShowMsgDialog *form) {
        longSize = form->size();
        form->btClose->click();
    });
    // One line of 300 wide letters and five short ones make the form grow in both directions; the
    // width must still stay within the screen.
    ShowInfoMessage(QString(300, 'W') + "\n2\n3\n4\n5\n6");
    EXPECT_GT(longSize.width(), shortSize.width());
    EXPECT_GT(longSize.height(), shortSize.height());
    EXPECT_GE(textBottom, iconBottom);
    EXPECT_LE(longSize.width(), QApplication::primaryScreen()->availableGeometry().width());
}

TEST_F(ShowMessageDlgTest, GermanCaptionsFitTheirButtons)
{
    InitTranslation(ProgramDir + "locale", {});
    SetTranslationLanguage("de");
    QString retry;
    bool fits = false, inside = false, apart = false;
    WhenShown([&](TShowMsgDialog *form) {
        retry = form->btCenter->text();
        // sizeHint is the width the style wants for the present caption, so a button at least that
        // wide does not cut the longer German text.
        fits = form->btCenter->width() >= form->btCenter->sizeHint().width()
            && form->btClose->width() >= form->btClose->sizeHint().width();
        // QRect::right() is the last pixel inside (x + width - 1), hence the strict comparison
        // with the form's width.
        inside = form->btCenter->x() >= 0 && form->btClose->geometry().right() < form->width();
        apart = form->btCenter->geometry().right() < form->btClose->x();
        form->btClose->click();
    });
    AskRetry("Laufwerk nicht bereit!");
    // TearDown takes back only the handler, so the language has to be changed back here.
    SetTranslationLanguage("");
    EXPECT_EQ(retry, "&Wiederholen");
    EXPECT_TRUE(fits);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(apart);
}

TEST_F(ShowMessageDlgTest, EmptyTextShowsNothing)
{
    // No callback is queued, as no window should come up. mrNone sets this case apart from a
    // message that was closed, which gives mrCancel.
    EXPECT_EQ(TShowMsgDialog().Execute(QPoint(-1, -1), "", 0, mdtError, mbYes, dmActiveForm), mrNone);
}

TEST_F(ShowMessageDlgTest, StandardDialogTimesOutWithOk)
{
    // Here the timeout answers mrOk, unlike the timed TShowMsgDialog, which ends with mrCancel.
    EXPECT_EQ(ShowTimedMessageBox("Program", "Cannot start the program.", mtError, {mbOK, mbCancel},
                                  QPoint(-1, -1), 1, dmActiveForm),
              mrOk);
    // This window is a QMessageBox, so the fixture's WhenShown does not fit. The timer fires
    // inside the box's own event loop and finds it as the active modal widget.
    QTimer::singleShot(50, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Retry)->click();
    });
    EXPECT_EQ(ShowTimedMessageBox("Program", "Again?", mtConfirmation, {mbRetry, mbCancel}, QPoint(10, 10), 0,
                                  dmActiveForm),
              mrRetry);
}

// A plain TEST, because the fixture would set a handler. Without a display none is installed, and
// a confirmation comes back as refused.
TEST(MessageWindowsTest, NoDisplayKeepsTheHeadlessAnswers)
{
    EXPECT_FALSE(HasDisplay());
    EXPECT_FALSE(InstallMessageWindows());
    EXPECT_FALSE(AskConfirmation("Anybody there?"));
}

} // namespace
