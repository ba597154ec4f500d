// The splash window, the information window and the start-now question.
#include "controls/ShowInfoDlg.h"
#include "controls/StartImmDlg.h"
#include "controls/StartScreen.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "tests/controls/DialogDriver.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// A fixed work area, so that the expected positions do not depend on the machine's screen.
const QRect Screen(0, 0, 1280, 800);

TEST(InfoDialogsTest, WhereTheInformationWindowGoes)
{
    struct Case
    {
        QPoint Pos;
        bool BottomRight;
        QPoint TopLeft;
    };
    const QSize Size(300, 200);
    // QRect puts the centre of the area at (639, 399), and half the window off that gives 489 and
    // 299. Two negative coordinates centre the window whatever their values. Elsewhere the corner
    // is limited to 0 and to 1280 - 300 = 980 and 800 - 200 = 600: (50, 50) as the bottom-right
    // corner would give -250 and -150, so both become 0.
    const Case Cases[] = {
        {{-1, -1}, false, {489, 299}},   // centred
        {{-5, -1}, true, {489, 299}},
        {{100, 50}, false, {100, 50}},   // at the point
        {{1270, 780}, true, {970, 580}}, // its bottom-right corner there (a tray click)
        {{1200, 700}, false, {980, 600}}, // kept on the screen
        {{50, 50}, true, {0, 0}},
        {{-1, 100}, false, {0, 100}},    // one negative coordinate does not centre
    };
    for (const Case &C : Cases)
        EXPECT_EQ(InfoWindowPosition(C.Pos, C.BottomRight, Size, Screen), C.TopLeft)
            << C.Pos.x() << "," << C.Pos.y() << " " << C.BottomRight;
}

TEST(InfoDialogsTest, ButtonsFollowWhatTheCallerGives)
{
    struct Case
    {
        const char *What;
        bool OpenButton;
        bool WithList;
    };
    const Case Cases[] = {
        {"no file list: neither list nor start button", true, false},
        {"file list: both", false, true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        // Everything is copied out while the window is open, because it can no longer be asked
        // once ShowInfoDialog has returned.
        QMap<QString, bool> Seen;
        QString OpenCaption, Title;
        QPoint Centre;
        // Has to be set up before the call below, which blocks until the window closes. The click
        // at the end of the handler is what lets it return.
        WhenShown<TShowInfoDialog>([&](TShowInfoDialog *D) {
            // The casts give the list one element type, since the members are of different widget
            // classes.
            for (QWidget *W : {static_cast<QWidget *>(D->btOpen), static_cast<QWidget *>(D->btShowList),
                               static_cast<QWidget *>(D->btStart), static_cast<QWidget *>(D->laStatus),
                               static_cast<QWidget *>(D->btClose)})
                Seen[W->objectName()] = W->isVisible();
            OpenCaption = D->btOpen->text();
            Title = D->windowTitle();
            Centre = D->frameGeometry().center();
            D->btClose->click();
        });
        // The argument after the open button's is true in both cases, yet the start button appears
        // only together with a file list.
        const int Result = ShowInfoDialog("VxWatchdog", "Watching 2 folders\nLast copy: none", "Control Panel",
                                          QPoint(-1, -1), false, C.OpenButton, true,
                                          C.WithList ? TGetFileList([](QStringList &F) { F << "a"; }) : TGetFileList());
        EXPECT_EQ(Result, mrCancel);
        EXPECT_EQ(Title, "VxWatchdog");
        EXPECT_EQ(Seen["btOpen"], C.OpenButton);
        EXPECT_EQ(OpenCaption, "Control Panel");
        EXPECT_EQ(Seen["btShowList"], C.WithList);
        EXPECT_EQ(Seen["btStart"], C.WithList);
        EXPECT_FALSE(Seen["laStatus"]); // until ShowStatus
        EXPECT_TRUE(Seen["btClose"]);
        // (-1, -1): the middle of the screen.
        const QPoint Middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Two pixels in all are allowed for rounding when odd sizes are halved.
        EXPECT_LE((Centre - Middle).manhattanLength(), 2) << Centre.x() << "," << Centre.y();
    }
}

TEST(InfoDialogsTest, TheFileListAndTheStartButton)
{
    // Counts the calls of the callback, to show that the list is fetched again and not kept from
    // the first time.
    int Filled = 0;
    const TGetFileList Files = [&](QStringList &F) {
        ++Filled;
        F << "/home/u/a.txt" << "/home/u/b c.txt";
    };
    int Rows = 0;
    QString Status;
    WhenShown<TShowInfoDialog>([&](TShowInfoDialog *D) {
        // The label takes the first of the two texts and becomes visible with this call.
        D->ShowStatus("Next copy in 5 minutes", "2 files waiting");
        Status = D->laStatus->isVisible() ? D->laStatus->text() : QString();
        D->btShowList->click(); // shows the list, the window stays
        // The count can be read right after the click because showing the list does not block.
        Rows = D->FileListDlg->lbSelect->count();
        D->btStart->click();
    });
    EXPECT_EQ(ShowInfoDialog("VxWatchdog", "Info", "Open", QPoint(100, 100), false, false, true, Files),
              InfoResultStart);
    EXPECT_EQ(Rows, 2);
    EXPECT_EQ(Filled, 2); // the start button lets the list be filled too
    EXPECT_EQ(Status, "Next copy in 5 minutes");
}

TEST(InfoDialogsTest, StartNowStaysInsideTheWorkArea)
{
    struct Case
    {
        QPoint Pos;
        QPoint TopLeft;
    };
    const QSize Size(200, 150);
    // The corner is the point less the window's size and 20 more: 1270 - 200 - 20 = 1050 and 790 -
    // 150 - 20 = 620. What would fall below 10 becomes 10, each axis by itself, so (300, 40) keeps
    // its 80 across and only its height is corrected.
    const Case Cases[] = {
        {{1270, 790}, {1050, 620}}, // 20 left of and above the point
        {{30, 40}, {10, 10}},       // near the top-left corner: 10 inside
        {{300, 40}, {80, 10}},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(StartImmPosition(C.Pos, Size, Screen), C.TopLeft) << C.Pos.x() << "," << C.Pos.y();

    // The window itself, opened at the screen's top-left corner.
    QString Title;
    QPoint TopLeft;
    QRect Work;
    WhenShown<TStartImmDialog>([&](TStartImmDialog *D) {
        Title = D->windowTitle();
        TopLeft = D->frameGeometry().topLeft();
        // Taken from the dialog's own screen while it is open, so the margins are measured against
        // the work area it was really placed in.
        Work = FormScreen(D)->availableGeometry();
        D->bbStandby->click();
    });
    // From (5, 5) the plain subtraction would end far outside the screen, so this opens the real
    // window on the corrected path.
    EXPECT_EQ(AskStartImmediate(QPoint(5, 5), "daily"), StartImmStandby);
    EXPECT_EQ(Title, "Backup task: daily");
    EXPECT_GE(TopLeft.x() - Work.left(), 10);
    EXPECT_GE(TopLeft.y() - Work.top(), 10);

    // Pairs of a button's index in the array below and the result it must give. Index 1, standby,
    // was pressed above.
    for (const auto &[Press, Result] : std::initializer_list<std::pair<int, int>>{{0, mrOk}, {2, StartImmHibernate},
                                                                                  {3, mrCancel}}) {
        // The capture makes a variable of its own because C++17 lambdas cannot capture a
        // structured binding directly.
        WhenShown<TStartImmDialog>([Press = Press](TStartImmDialog *D) {
            TKqButton *const Buttons[] = {D->bbBackup, D->bbStandby, D->bbHibernate, D->bbCancel};
            Buttons[Press]->click();
        });
        EXPECT_EQ(AskStartImmediate(QPoint(600, 400), "daily"), Result);
    }
}

TEST(InfoDialogsTest, TheSplashShowsItsLinesAfterTheFirstTick)
{
    TStartScreen Splash;
    // The window is visible as soon as this returns, but its lines wait for the timer, whose tick
    // needs a running event loop.
    Splash.ShowMsg("Voskara 6.4.0", CopyrightLine(), "Start up");
    ASSERT_TRUE(Splash.isVisible());
    EXPECT_FALSE(Splash.paVers->isVisible());
    EXPECT_TRUE(Splash.Timer->isActive());
    // The splash is centred on the whole screen, unlike the information window, which uses the
    // available area without task bars.
    const QPoint Middle = QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE((Splash.geometry().center() - Middle).manhattanLength(), 2);
    const QDeadlineTimer Deadline(30000);
    // qWait runs the event loop so the timer can fire; a plain sleep would hold it back. The loop
    // ends as soon as the line shows, and the 30 seconds only limit a failing run.
    while (!Splash.paVers->isVisible() && !Deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_TRUE(Splash.paVers->isVisible());
    EXPECT_TRUE(Splash.paCop->isVisible());
    EXPECT_EQ(Splash.paHint->text(), "Start up");
    EXPECT_FALSE(Splash.Timer->isActive()); // once
    EXPECT_EQ(Splash.paVers->text(), "Voskara 6.4.0");
}

} // namespace
