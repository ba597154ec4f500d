// The progress window: its display rules as tables, and the window itself
// on the offscreen platform with the requests it posts recorded.
#include "controls/Anzeige.h"
#include "controls/LangUtils.h"
#include "controls/ProgressDisplay.h"
#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "tests/support/ScriptedMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TRequests = std::vector<std::pair<int, int>>;

// ---- Display rules ----

TEST(ProgressState, TotalIsCappedWhileRunningAndTempTotalKeepsItsBase)
{
    // Shown is the sum of Total and Temp kept within 0 to 99. Base is what LastTotal gives: the
    // cap at 99 applies to it, but the lower bound does not, so -5 stays -5 there.
    struct Case { int Total; int Temp; int Shown; int Base; };
    const Case cases[] = {
        {100, 0, 99, 99}, // 100 shows 99 until the final status
        {97, 5, 99, 97},
        {50, 5, 55, 50},
        {-5, 0, 0, -5},   // the bar keeps its range
    };
    for (const Case &c : cases) {
        TProgressState s;
        s.SetTotalProgress(c.Total);
        if (c.Temp)
            s.SetTempTotalProgress(c.Temp);
        // For 97 and 5 the sum 102 shows as 99 while the base stays 97, so the next temporary part
        // is not added on top of this one.
        EXPECT_EQ(s.Snapshot().Total, c.Shown) << c.Total << " + " << c.Temp;
        EXPECT_EQ(s.LastTotal(), c.Base) << c.Total;
    }
    TProgressState s;
    s.SetTotalProgress(100);
    // Only the final status may lift the bar from 99 to 100.
    s.SetFinalTotal(psOK);
    EXPECT_EQ(s.Snapshot().Total, 100);
}

// A full bar at the end only for a run that went through.
TEST(ProgressState, FinalTotalTellsTheOutcome)
{
    // An error at 99 still ends at 100, since 99 is the cap for a total that was reached in full;
    // an error at 40 stays at 40. A cancelled run keeps its value even at 99.
    const struct {
        TResultStatus Mode;
        int Reached, Shown;
    } cases[] = {
        {psOK, 0, 100},     {psOK, 40, 100},     {psWarning, 40, 100}, {psError, 99, 100},
        {psError, 0, 0},    {psError, 40, 40},   {psCancel, 40, 40},   {psCancel, 99, 99},
    };
    for (const auto &c : cases) {
        TProgressState s;
        s.SetTotalAmount("5 files");
        s.SetTotalProgress(c.Reached);
        s.SetFinalTotal(c.Mode);
        EXPECT_EQ(s.Snapshot().Total, c.Shown) << c.Mode << " " << c.Reached;
    }
}

TEST(ProgressState, ActionTexts)
{
    TProgressState s;
    // Setting the same action twice must leave its text as it is.
    s.SetAction(acCopy);
    s.SetAction(acCopy);
    EXPECT_EQ(s.Snapshot().Action, "is being copied");
    s.SetAction(acAddVerify);
    s.SetAction(acAddVerify);
    EXPECT_EQ(s.Snapshot().Action, "is being copied and verified");
    // A hint replaces the text, and the same action is taken again after it.
    s.SetAction(acCopy);
    s.SetActionHint("is being prepared by hand");
    EXPECT_EQ(s.Snapshot().Action, "is being prepared by hand");
    s.SetAction(acCopy);
    EXPECT_EQ(s.Snapshot().Action, "is being copied");
    s.SetActionHint(QString()); // an empty hint keeps the text
    EXPECT_EQ(s.Snapshot().Action, "is being copied");
    EXPECT_EQ(ActionText(acZipVerify), "is being verified");
    EXPECT_EQ(ActionText(acSegmentCopy), "is being added to zip archive");
}

// Hours run on past a day: 25 * 3600 + 3 * 60 + 7 seconds give 25:03:07, not 01:03:07. Parts of a
// second are cut off, so 59999 ms is still 59 seconds, and a negative time counts as zero.
TEST(ProgressState, SubjectsAndElapsedTime)
{
    const std::pair<TSourceSelection, const char *> subjects[] = {
        {ssNoSrc, ""}, {ssFile, "File "}, {ssDir, "Directory "}, {ssZip, "Zip archive "},
        {ssTempZip, "Temporary zip archive "}};
    for (const auto &[source, text] : subjects)
        EXPECT_EQ(SourceTypeText(source), QString::fromLatin1(text));
    const std::pair<qint64, const char *> times[] = {
        {0, "00:00:00"}, {(25 * 3600 + 3 * 60 + 7) * 1000LL, "25:03:07"}, {36 * 3600 * 1000LL, "36:00:00"},
        {59999, "00:00:59"}, {-20, "00:00:00"}};
    for (const auto &[ms, text] : times)
        EXPECT_EQ(FormatElapsedTime(ms), QString::fromLatin1(text)) << ms;
}

TEST(ProgressState, StatusLines)
{
    // Writes (index, text) in order, then the two lines.
    struct Case { bool Swapped; std::vector<std::pair<int, const char *>> Writes; const char *L1; const char *L2; };
    const Case cases[] = {
        {false, {{2, "b"}}, "b", ""},                 // 2 before any 1 goes to line 1
        {false, {{1, "a"}, {2, "b"}}, "a", "b"},
        {false, {{2, "b"}, {1, "a"}, {2, "c"}}, "a", "c"},
        {true, {{1, "a"}}, "a", ""},                  // swapped: 1 is the other one now
        {true, {{2, "b"}, {1, "a"}}, "b", "a"},
        {true, {{1, "a"}, {2, "b"}}, "b", ""},
    };
    for (const Case &c : cases) {
        TProgressState s;
        s.SetSwapped(c.Swapped);
        for (const auto &[index, text] : c.Writes)
            s.WriteStatus(index, QString::fromLatin1(text));
        EXPECT_EQ(s.Snapshot().Status1, QString::fromLatin1(c.L1));
        EXPECT_EQ(s.Snapshot().Status2, QString::fromLatin1(c.L2));
    }
    // After the final status the next run starts at line 1 again.
    TProgressState s;
    s.WriteStatus(1, "a");
    s.RestartStatusLines();
    s.WriteStatus(2, "b");
    EXPECT_EQ(s.Snapshot().Status1, "b");
}

// A negative amount announces the size of a step and later positive amounts are measured against
// it: 50 of 200 gives 25 percent.
TEST(ProgressState, WorkerProgressGivesTheStepPercentage)
{
    TProgressState s;
    s.FileProgress(acCompress, -200);
    EXPECT_EQ(s.Snapshot().Action, "is being compressed");
    s.FileProgress(acCompress, 50);
    EXPECT_EQ(s.Snapshot().Single, 25);
    s.FileProgress(acCompress, 400); // more than announced stays at the end
    EXPECT_EQ(s.Snapshot().Single, 100);
    // An announcement of -1 also clears the 100 percent left by the step before, and the 1000 that
    // follow must not bring a percentage back.
    s.FileProgress(acCopy, -1); // size unknown: no percentage
    s.FileProgress(acCopy, 1000);
    EXPECT_EQ(s.Snapshot().Single, 0);
}

// Waits tells whether the final status stays open at all, and Countdown after how many seconds it
// closes by itself; 0 with Waits set means it stays until a button is pressed.
TEST(ProgressRules, FinalWait)
{
    struct Case { TResultStatus Mode; int Wait; bool Chosen; bool Waits; int Countdown; };
    const int autoWait = 30;
    // A plain wait is the countdown itself. With WaitAfterErrorsFlag an error or a cancel drops
    // the countdown, while a warning keeps it like a success. -1 never waits, and -2 waits only
    // after an error or a cancel. An action chosen during the run replaces the countdown by
    // autoWait, so 5 becomes 30, but it neither overrides -1 nor applies to a cancelled run.
    const Case cases[] = {
        {psOK, 0, false, true, 0},
        {psOK, 10, false, true, 10},
        {psError, 10, false, true, 10},
        {psError, 10 | WaitAfterErrorsFlag, false, true, 0},
        {psCancel, 10 | WaitAfterErrorsFlag, false, true, 0},
        {psOK, 10 | WaitAfterErrorsFlag, false, true, 10},
        {psWarning, 10 | WaitAfterErrorsFlag, false, true, 10},
        {psError, WaitAfterErrorsFlag, false, true, 0},
        {psOK, -1, false, false, 0},
        {psError, -1, false, false, 0},
        {psOK, -2, false, false, 0},
        {psWarning, -2, false, false, 0},
        {psCancel, -2, false, true, 0},
        {psError, -2, false, true, 0},
        {psError, -7, false, true, 0},
        // A subsequent action chosen during the run gives time to stop it.
        {psOK, 0, true, true, autoWait},
        {psError, 5, true, true, autoWait},
        {psCancel, 0, true, true, 0},
        {psOK, -1, true, false, 0},
    };
    for (const Case &c : cases) {
        const TStatusWait w = DecideStatusWait(c.Mode, c.Wait, c.Chosen, autoWait);
        EXPECT_EQ(w.Wait, c.Waits) << c.Mode << " " << c.Wait << " " << c.Chosen;
        EXPECT_EQ(w.Countdown, c.Countdown) << c.Mode << " " << c.Wait << " " << c.Chosen;
    }
}

// The result is one number made of an outcome and a log flag of 256. Repeat gives 13 whatever the
// status, so 13 + 256 = 269.
TEST(ProgressRules, FinalResult)
{
    struct Case { bool Repeat; TResultStatus Mode; int Action; bool Log; int Result; };
    // Actions 1 to 4 give 9 to 12, even after an error. A cancelled run drops its action and gives
    // 7, and an action out of range, such as 9, counts as none.
    const Case cases[] = {
        {false, psOK, 0, false, 1},   {false, psOK, 1, false, 9},    {false, psOK, 2, false, 10},
        {false, psOK, 3, false, 11},  {false, psError, 4, false, 12}, {false, psCancel, 1, false, 7},
        {true, psCancel, 1, false, 13}, {true, psOK, 0, true, 269},  {false, psOK, 0, true, 257},
        {false, psWarning, 9, false, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FinalStatusResult(c.Repeat, c.Mode, c.Action, c.Log), c.Result)
            << c.Repeat << c.Mode << c.Action << c.Log;
    // The log flag must not hide the repeat: 269 still converts to brRepeat.
    EXPECT_EQ(ModalResultToBuResult(FinalStatusResult(true, psOK, 0, true)), brRepeat);
}

TEST(ProgressRules, Placement)
{
    // The sizes are chosen so that the expected positions can be worked out by hand, with a margin
    // of 50 for KeepInWorkArea and a gap of 10 for TilePosition.
    const QRect work(0, 0, 1280, 800);
    const QSize size(571, 260);
    struct Case { QPoint Pos; QPoint Kept; };
    const Case kept[] = {
        {{50, 50}, {50, 50}},
        {{1000, 700}, {1280 - 571 - 50, 800 - 260 - 50}},
        {{-30, 0}, {50, 50}},
    };
    // For (1000, 700) the right limit is 1280 - 571 - 50 = 659 and the lower one 800 - 260 - 50 =
    // 490. A position too far left or up moves to 50.
    for (const Case &c : kept)
        EXPECT_EQ(KeepInWorkArea(c.Pos, size, work), c.Kept) << c.Pos.x() << "," << c.Pos.y();
    // 800 / 270 = 2 rows: copy 1 and 2 in the first column, 3 in the second.
    struct Tile { int Instance; QPoint Pos; };
    // A column is 571 + 10 = 581 wide, so the second one starts at 10 + 581 = 591; the second row
    // starts at 10 + 270 = 280.
    const Tile tiles[] = {{1, {10, 10}}, {2, {10, 280}}, {3, {591, 10}}};
    for (const Tile &t : tiles)
        EXPECT_EQ(TilePosition(t.Instance, size, work), t.Pos) << t.Instance;
    // A window taller than the work area: one row, no division by zero.
    EXPECT_EQ(TilePosition(2, QSize(571, 900), work), QPoint(591, 10));
    // With no height at all there is still one row, so copy 3 takes the third column at 10 + 2 *
    // 581 = 1172, and the top is 24 + 10 = 34.
    EXPECT_EQ(TilePosition(3, QSize(571, 900), QRect(0, 24, 1280, 0)), QPoint(1172, 34));
}

// ---- The window ----

class ZeigFortschrittTest : public ::testing::Test
{
protected:
    // ProgSettings is shared by the whole program and some tests change it, so a copy is kept for
    // TearDown. The short CountdownInterval keeps the countdown tests from taking real seconds.
    void SetUp() override
    {
        FSavedSettings = ProgSettings;
        Window.CountdownInterval = 20;
        QObject::connect(&Window, &TZeigFortschritt::requestPosted, [this](int r, int p) { Requests.push_back({r, p}); });
    }
    void TearDown() override
    {
        // Clears a pause, cancel or lock that a test left set before the window is destroyed.
        Window.RunControl().Reset();
        ProgSettings = FSavedSettings;
    }

    // Runs Action once the final status waits (inside its event loop).
    void WhileWaiting(std::function<void()> Action)
    {
        // Call this before ShowStatus, which blocks until the wait ends; the timer then fires in
        // its event loop. The text check makes sure the button is already labelled. Variables that
        // Action captures by reference must live until ShowStatus returns.
        QTimer::singleShot(0, &Window, [this, Action] {
            ASSERT_TRUE(QTest::qWaitFor([this] { return Window.isVisible() && !Window.Button->text().isEmpty(); }));
            Action();
        });
    }
    // Runs the event loop until at least Count requests have arrived or 10 seconds are over. More
    // may follow, so the tests compare the complete list afterwards.
    bool WaitForRequests(size_t Count)
    {
        return QTest::qWaitFor([&] { return Requests.size() >= Count; }, 10000);
    }

    // Declared before Window, so the scripted answers are in place while the window is built and
    // until it is destroyed.
    vxtest::TScriptedMessagesGuard Messages;
    TZeigFortschritt Window;
    TRequests Requests;
    TVxSettings FSavedSettings;
};

TEST_F(ZeigFortschrittTest, ShowsTheRunAndItsFinalStatusCountsDown)
{
    Window.ShowProgress("Daily", "Destination", {poBackup, poPause, poMinimize}, 0, 10, false);
    EXPECT_TRUE(Window.isVisible());
    EXPECT_TRUE(Window.windowTitle().contains(" => Daily"));
    EXPECT_TRUE(Window.PauseBtn->isVisibleTo(&Window));
    EXPECT_FALSE(Window.rgAction->isVisibleTo(&Window));
    Window.UpdatePrompt(ssFile, QString(), "/home/u/big file.dat", 2048);
    Window.SetAction(acCopy);
    Window.SetTotalProgress(100);
    Window.UpdateView();
    EXPECT_EQ(Window.FileLabel->text(), "File ");
    EXPECT_EQ(Window.ActionLabel->text(), "is being copied");
    // The 100 set above shows as 99 here, because the run has not reached its final status.
    EXPECT_EQ(Window.GesamtBalken->Position(), 99);

    QStringList captions;
    // This slot is connected after the window's own one and so reads the caption that the tick has
    // already changed.
    QObject::connect(Window.tmWait, &QTimer::timeout, [&] { captions << Window.Button->text(); });
    WhileWaiting([&] { captions.prepend(Window.Button->text()); });
    // Nobody presses a button here, so the call returns only when the countdown has run out.
    const int result = Window.ShowStatus(psOK, "Backup completed", "3 files copied", QString(), 0x008000, 10);
    EXPECT_EQ(result, StatusCodeOK);
    // The caption seen first is "Done (10 s)"; ten ticks then give 9 down to 1 and at last the
    // plain "Done", which makes 11.
    ASSERT_EQ(captions.size(), 11);
    EXPECT_EQ(captions.first(), "Done (10 s)");
    EXPECT_EQ(captions[1], "Done (9 s)");
    EXPECT_EQ(captions.last(), "Done");
    EXPECT_FALSE(Window.isVisible());
    EXPECT_TRUE(Requests.empty());
}

// Every row must wait for a press, offer both the log and the repeat, and return the code that
// belongs to the control used.
TEST_F(ZeigFortschrittTest, FinalStatusWaitsAfterErrorsAndOffersLogAndRepeat)
{
    struct Case { TResultStatus Mode; int Wait; const char *Press; int Result; };
    const Case cases[] = {
        {psError, 10 | WaitAfterErrorsFlag, "Button", StatusCodeOK},
        {psError, 0, "ViewLog", StatusCodeOK + StatusShowLogFlag},
        {psCancel, WaitErrorsOnly, "Button", StatusCodeError},
        {psCancel, 0, "Repeat", StatusCodeRepeat},
        {psWarning, 0, "Repeat+Log", StatusCodeRepeat + StatusShowLogFlag},
    };
    for (const Case &c : cases) {
        Window.ShowProgress("t", "Destination", {poBackup, poPause}, 0, 0, false);
        bool repeatOffered = false, logOffered = false;
        QString caption;
        WhileWaiting([&] {
            caption = Window.Button->text();
            repeatOffered = Window.cbRepeat->isVisible();
            logOffered = Window.ViewLog->isVisible();
            // Press is matched by its ends: "Repeat+Log" ticks the box and then clicks ViewLog,
            // "Repeat" ticks the box and clicks Button. ViewLog ends the wait just as Button does,
            // but adds the log flag to the result.
            const QString press = QString::fromLatin1(c.Press);
            if (press.startsWith("Repeat"))
                Window.cbRepeat->setChecked(true);
            if (press.endsWith("Log"))
                Window.ViewLog->click();
            else
                Window.Button->click();
        });
        EXPECT_EQ(Window.ShowStatus(c.Mode, "Backup completed", "x", QString(), 255, c.Wait), c.Result) << c.Press;
        // No seconds in the caption, even for the row with a wait of 10, because its flag turns
        // the countdown off after an error.
        EXPECT_EQ(caption, "Done") << c.Press;
        EXPECT_TRUE(repeatOffered) << c.Press;
        EXPECT_TRUE(logOffered) << c.Press;
    }
}

// A status line longer than the room beside the percentage (the German
// ones are longer still) shows whole: the window widens while it shows and
// is as wide as before for the next run.
TEST_F(ZeigFortschrittTest, LongStatusLinesShowWhole)
{
    const QString lines[][2] = {
        {"No information found concerning with which source the files are to be compared!", ""},
        {"Keine Informationen darüber gefunden, mit welcher Quelle die Dateien verglichen werden sollen!",
         "Überprüfung fehlgeschlagen - bitte die Einstellungen der Überprüfung kontrollieren"},
    };
    for (const auto &line : lines) {
        SCOPED_TRACE(line[0].toStdString());
        Window.ShowProgress("t", "Compare to", {poAction, poPause}, 0, 0, false);
        Window.SetTotalAmount(QStringLiteral("3 files"));
        Window.SetTotalProgress(100);
        // Taken before the final status, as the window widens only for that and must return to
        // this width.
        const int before = Window.width();
        QStringList cut;
        // Measured inside the wait, since the widths are back to normal once ShowStatus returns.
        // What does not fit is collected in cut, and the click comes last because it ends the
        // wait.
        WhileWaiting([&] {
            for (QLabel *l : {Window.StatusLabel1, Window.StatusLabel2}) {
                // The label is cut to the window's area first, so a label that is wide enough but
                // reaches beyond the window's edge still counts as cut.
                const QRect shown = QRect(l->mapTo(&Window, QPoint()), l->size()).intersected(Window.rect());
                if (shown.width() < l->fontMetrics().horizontalAdvance(l->text()))
                    cut << l->objectName();
            }
            // The first line ends before the total's percentage begins.
            const QLabel *percent = Window.TotalPercentLabel;
            // The percentage is taken as right-aligned: its text begins at the label's right edge
            // less the text's width, not at the label's left edge.
            if (!percent->text().isEmpty()
                && Window.StatusLabel1->x() + Window.StatusLabel1->fontMetrics().horizontalAdvance(line[0])
                       >= percent->x() + percent->width()
                              - percent->fontMetrics().horizontalAdvance(percent->text()))
                cut << "beside the percentage";
            Window.Button->click();
        });
        Window.ShowStatus(psError, "Verification completed", line[0], line[1], 255, 0);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
        EXPECT_EQ(Window.width(), before);
    }
}

TEST_F(ZeigFortschrittTest, FinalStatusWithoutWaitingReturnsAtOnce)
{
    struct Case { TResultStatus Mode; int Wait; };
    for (const Case &c : {Case{psOK, WaitNoWindow}, Case{psError, WaitNoWindow}, Case{psOK, WaitErrorsOnly},
                          Case{psWarning, WaitErrorsOnly}}) {
        // With these wait values the window stays hidden from the start of the run on. The standby
        // action given here does not appear in the result, which is StatusCodeOK in each row.
        Window.ShowProgress("t", "Destination", {poBackup}, EndActionStandby, c.Wait, false);
        EXPECT_FALSE(Window.isVisible());
        EXPECT_EQ(Window.ShowStatus(c.Mode, "h", "s", QString(), 0, c.Wait), StatusCodeOK);
        EXPECT_FALSE(Window.isVisible());
    }
}

TEST_F(ZeigFortschrittTest, SubsequentActionChosenDuringTheRunCountsDown)
{
    ProgSettings.ViewSettings.AutoWaitTime = 3;
    Window.ShowProgress("t", "Destination", {poBackup, poAction}, EndActionNone, 0, false);
    ASSERT_TRUE(Window.rgAction->isVisible());
    // The click stands for the user's choice during the run. That choice is what starts the
    // countdown of AutoWaitTime, although the wait itself is 0.
    qobject_cast<QRadioButton *>(Window.rgActionItems->button(EndActionStandby))->click();
    QString caption;
    WhileWaiting([&] { caption = Window.Button->text(); });
    EXPECT_EQ(Window.ShowStatus(psOK, "h", "s", QString(), 0, 0), StatusCodeStandby);
    EXPECT_EQ(caption, "Done (3 s)");
    // Preselected by the start: no countdown of its own, the wait stays.
    Window.ShowProgress("t", "Destination", {poBackup, poAction}, EndActionShutdown, 0, false);
    // This wait has no countdown, so the button must be pressed or ShowStatus would not return.
    WhileWaiting([&] {
        caption = Window.Button->text();
        Window.Button->click();
    });
    EXPECT_EQ(Window.ShowStatus(psOK, "h", "s", QString(), 0, 0), StatusCodeShutdown);
    EXPECT_EQ(caption, "Done");
}

// The subsequent actions in German ("Herunterfahren", "Energie sparen") are
// whole and side by side, none over the next; the user line follows the
// language too.
TEST_F(ZeigFortschrittTest, SubsequentActionsInGermanAreWholeAndApart)
{
    // A function rather than a fixed text, so the window can ask for the line again when the
    // language changes.
    Window.UserText = [] { return Tr("User name: ") + QStringLiteral("anna"); };
    InitTranslation(ProgramDir + "locale", {});
    ChangeLanguage("de");
    Window.ShowProgress("t", "Destination", {poBackup, poAction}, EndActionNone, 0, false);
    ASSERT_TRUE(Window.rgAction->isVisible());
    // The first column not yet taken by an item; the next item must not begin before it.
    int right = 0;
    for (int i = 0; i < 5; ++i) {
        QAbstractButton *item = Window.rgActionItems->button(i);
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_GE(item->width(), item->sizeHint().width());
        EXPECT_GE(item->x(), right);
        EXPECT_LE(item->geometry().right(), Window.rgAction->width());
        // QRect::right() is the last column inside the rectangle, so the next free one is 1
        // further.
        right = item->geometry().right() + 1;
    }
    EXPECT_EQ(Window.UserLabel->text(), "Benutzername: anna");
    // Shows that the label follows a change in both directions, and leaves English set for the
    // tests after this one.
    ChangeLanguage("en");
    EXPECT_EQ(Window.UserLabel->text(), "User name: anna");
    Window.CloseProgress();
}

// Cancel pauses the run first and then asks, so each row begins with rqPause 1. Answer 0 cancels
// this backup, 1 cancels all of them, and continuing only lifts the pause.
TEST_F(ZeigFortschrittTest, CancelOfAnAutomaticBackupAsksAndPostsItsChoice)
{
    struct Case { int Answer; TRequests Posted; bool Canceled; bool All; };
    const Case cases[] = {
        {0, {{rqPause, 1}, {rqCancel, 0}}, true, false},
        {1, {{rqPause, 1}, {rqCancel, 1}}, true, true},
        {SelectCancelled, {{rqPause, 1}, {rqPause, 0}}, false, false}, // "Continue"
    };
    for (const Case &c : cases) {
        Requests.clear();
        // The cancel flags of the row before would otherwise still be set and spoil the checks
        // below.
        Window.RunControl().Reset();
        Window.ShowProgress("auto", "Destination", {poBackup, poPause, poAutoTask}, 0, 0, false);
        Messages.Handler.Answers = {c.Answer};
        Messages.Handler.Questions.clear();
        Window.Button->click();
        ASSERT_TRUE(WaitForRequests(c.Posted.size())) << c.Answer;
        EXPECT_EQ(Requests, c.Posted) << c.Answer;
        EXPECT_EQ(Messages.Handler.Questions,
                  QStringList{"An automatic backup is running!\r\nDo you really want to cancel?"});
        EXPECT_EQ(Window.RunControl().Canceled(), c.Canceled);
        EXPECT_EQ(Window.RunControl().CancelAll(), c.All);
        // The pause held during the question must be gone after a cancel as well, not only after
        // "Continue".
        EXPECT_FALSE(Window.RunControl().Paused());
        Window.CloseProgress();
    }
}

// A run without poAutoTask gets a plain yes or no question and has no choice to cancel all.
TEST_F(ZeigFortschrittTest, CancelOfARunAsksYesOrNo)
{
    for (const int answer : {mrYes, mrNo}) {
        Requests.clear();
        Window.RunControl().Reset();
        Window.ShowProgress("t", "Destination", {poBackup, poPause}, 0, 0, false);
        Messages.Handler.Answers = {answer};
        Messages.Handler.Questions.clear();
        Window.Button->click();
        ASSERT_TRUE(WaitForRequests(2));
        // Both answers post two requests; after the common pause only the kind of the second one
        // differs, rqCancel for Yes and rqPause with 0 for No.
        EXPECT_EQ(Requests, (TRequests{{rqPause, 1}, {answer == mrYes ? rqCancel : rqPause, 0}}));
        EXPECT_EQ(Messages.Handler.Questions, QStringList{"Do you really want to cancel the action?"});
        EXPECT_EQ(Window.RunControl().Canceled(), answer == mrYes);
        Window.CloseProgress();
    }
}

TEST_F(ZeigFortschrittTest, LockedButtonsAndTheExternalProgram)
{
    Window.ShowProgress("t", "Destination", {poBackup, poPause, poMinimize}, 0, 0, false);
    // With lock 1 the three clicks that follow must have no effect at all: no request and no
    // question.
    Window.RunControl().SetLockStatus(1); // a prompt of the run is up
    Window.Button->click();
    Window.PauseBtn->click();
    Window.MinimizeBtn->click();
    // With lock 2 the same button asks for the external program to be stopped, without a question
    // and without cancelling the run.
    Window.RunControl().SetLockStatus(2); // an external program runs
    Window.Button->click();
    ASSERT_TRUE(WaitForRequests(1));
    // Gives a request from the locked clicks time to arrive, so that the comparison below would
    // catch it.
    QTest::qWait(50); // nothing else may follow
    EXPECT_EQ(Requests, (TRequests{{rqStopProgram, 1}}));
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Window.RunControl().TakeStopProgramRequest());
    EXPECT_FALSE(Window.RunControl().Canceled());
}

// The same button pauses and resumes. Cancel is locked in between and must be usable again after
// the second click.
TEST_F(ZeigFortschrittTest, PauseHoldsTheRunAndLocksCancel)
{
    Window.ShowProgress("t", "Destination", {poBackup, poPause}, 0, 0, false);
    Window.PauseBtn->click();
    ASSERT_TRUE(WaitForRequests(1));
    EXPECT_TRUE(Window.RunControl().Paused());
    EXPECT_FALSE(Window.Button->isEnabled());
    Window.PauseBtn->click();
    ASSERT_TRUE(WaitForRequests(2));
    EXPECT_EQ(Requests, (TRequests{{rqPause, 1}, {rqPause, 0}}));
    EXPECT_FALSE(Window.RunControl().Paused());
    EXPECT_TRUE(Window.Button->isEnabled());
}

TEST_F(ZeigFortschrittTest, RunWithoutHandlersIsStoppedByItsFlagOnly)
{
    // The cleanup run: no pause, Cancel sets the flag it polls.
    Window.ShowProgress("cleanup", "Directory", {poAction}, 0, 0, false);
    EXPECT_FALSE(Window.PauseBtn->isVisibleTo(&Window));
    EXPECT_FALSE(Window.MinimizeBtn->isVisibleTo(&Window));
    Messages.Handler.Answers = {mrYes};
    Window.Button->click();
    // Checked right after the click without waiting for a request, because here the flag alone
    // carries the cancel.
    EXPECT_TRUE(Window.RunControl().Canceled());
    QTest::qWait(50);
    EXPECT_TRUE(Requests.empty());
}

TEST_F(ZeigFortschrittTest, TallWindowOfAFurtherCopyOpens)
{
    // A further copy is placed by tiles, and a window of 5000 leaves no full row on the screen.
    // This is the one-row case of the Placement test, tried on the real window.
    Window.VxInstance = 2;
    Window.setMinimumHeight(5000);
    Window.ShowProgress("t", "Destination", {poBackup}, 0, 0, false);
    EXPECT_TRUE(Window.isVisible());
    Window.CloseProgress();
    EXPECT_FALSE(Window.isVisible());
}

TEST_F(ZeigFortschrittTest, PositionIsStoredByTheFirstCopyOnly)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Voskarex.ini");
    // The further copy goes first, while the file has no position yet: had it saved 121, the read
    // would not give the default -1. The first copy then stores 120.
    for (const int instance : {1, 0}) {
        Window.VxInstance = instance;
        // SaveToIni takes no path of its own, so the file must be made known here first.
        Window.LoadFromIni(ini);
        Window.Left1 = Window.Left2 = 120 + instance;
        Window.Top1 = Window.Top2 = 90;
        Window.SaveToIni();
        const TUnicodeIniFile read = TUnicodeIniFile::CreateForRead(ini);
        EXPECT_EQ(read.ReadInteger("StatusWindow", "Left", -1), instance == 0 ? 120 : -1) << instance;
    }
    // A new window proves that the position comes from the file and not from members set above.
    TZeigFortschritt second;
    second.LoadFromIni(ini);
    EXPECT_EQ(second.Left1, 120);
    EXPECT_EQ(second.Top1, 90);
}

TEST_F(ZeigFortschrittTest, ProgressFromAWorkerThreadIsDrawnByTheTimer)
{
    Window.ShowProgress("t", "Destination", {poBackup}, 0, 0, false);
    // Widgets may be touched only in the main thread, so the worker only leaves its values with
    // the window, and the labels change later in the event loop.
    std::thread worker([this] {
        Window.FileProgress(acEncrypt, -400, true);
        Window.FileProgress(acEncrypt, 100, true);
        Window.WriteStatus(1, "1 file copied");
    });
    worker.join();
    // The worker has ended, so its values are complete; 100 of the announced 400 give 25. The
    // texts are checked after the bar has moved.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window.EinzelBalken->Position() == 25; }, 10000));
    EXPECT_EQ(Window.ActionLabel->text(), "is being encrypted");
    EXPECT_EQ(Window.StatusLabel1->text(), "1 file copied");
    Window.CloseProgress();
}

} // namespace
