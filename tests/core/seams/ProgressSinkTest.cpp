/*
 * Pins the numbers behind wait markers, status codes and end actions, then exercises the run
 * control that a run and its window share, and the sink used when there is no window. Pause,
 * cancel and one-shot requests are tried on one thread, from a second thread, and through an event
 * of the waiting thread. The sink tests collect printed lines through a log callback and compare
 * them with what was written. The last test swaps the installed sink, which is shared state, so it
 * has to take its own sink out again.
 */
#include "core/seams/ProgressSink.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

// The wait markers a run hands to its window keep their numbers.
TEST(ProgressSinkTest, WaitMarkersKeepTheirNumbers)
{
    const struct {
        int Marker;
        int Number;
    } cases[] = {
        {WaitUntilClosed, 0},
        {WaitNoWindow, -1},
        {WaitErrorsOnly, -2},
        {WaitAfterErrorsFlag, 4096},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Marker, c.Number);
}

// The window's codes and the end actions are passed between programs and
// kept in settings: their numbers must not move.
TEST(ProgressSinkTest, StatusCodesAndEndActionsKeepTheirNumbers)
{
    const struct {
        int Value;
        int Number;
    } cases[] = {
        {StatusCodeOK, 1},       {StatusCodeError, 7},     {StatusCodeShutdown, 9},   {StatusCodeLogOff, 10},
        {StatusCodeStandby, 11}, {StatusCodeHibernate, 12}, {StatusCodeRepeat, 13},    {StatusShowLogFlag, 256},
        {EndActionNone, 0},      {EndActionShutdown, 1},    {EndActionLogOff, 2},      {EndActionStandby, 3},
        {EndActionHibernate, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Value, c.Number);
    // StatusShowLogFlag is 256, above the largest code listed, 13, so it can be or-ed onto a code
    // without changing the code's own bits. Converting back must ignore the flag.
    EXPECT_EQ(ModalResultToBuResult(BuResultToModalResult(EndActionStandby) | StatusShowLogFlag), brStandby);
    // Repeat has a status code but no end action in the table above, so it is only converted in
    // this direction.
    EXPECT_EQ(ModalResultToBuResult(StatusCodeRepeat), brRepeat);
    // No end action is still a valid result: 0 goes in and 1, the plain OK code, comes out.
    EXPECT_EQ(BuResultToModalResult(EndActionNone), StatusCodeOK);
}

TEST(RunControl, CancelEndsAPauseAndRequestsAreOneShot)
{
    TRunControl rc;
    rc.SetPaused(true);
    EXPECT_TRUE(rc.Paused());
    rc.Cancel();
    EXPECT_TRUE(rc.Canceled());
    // A plain Cancel covers the current run only. The later call with true raises it to cancel
    // all.
    EXPECT_FALSE(rc.CancelAll());
    EXPECT_FALSE(rc.Paused());
    // False means stop, true means go on. After a cancel the wait must return false at once,
    // although the pause has ended as well.
    EXPECT_FALSE(rc.WaitWhilePaused(false));
    rc.Cancel(true);
    EXPECT_TRUE(rc.CancelAll());

    // Taking a request reads and clears it in one step, so a second take finds nothing and one
    // click cannot act twice.
    EXPECT_FALSE(rc.TakeStopProgramRequest());
    rc.RequestStopProgram();
    EXPECT_TRUE(rc.TakeStopProgramRequest());
    EXPECT_FALSE(rc.TakeStopProgramRequest());
    rc.RequestMinimize();
    EXPECT_TRUE(rc.TakeMinimizeRequest());
    EXPECT_FALSE(rc.TakeMinimizeRequest());

    // Every kind of state is now set, with the cancel flags still on from above, so that Reset has
    // something to clear, including a stop request nobody has taken.
    rc.SetLockStatus(2);
    rc.RequestStopProgram();
    rc.SetPaused(true);
    rc.Reset();
    EXPECT_FALSE(rc.Canceled());
    EXPECT_FALSE(rc.CancelAll());
    EXPECT_FALSE(rc.Paused());
    EXPECT_EQ(rc.LockStatus(), 0);
    EXPECT_FALSE(rc.TakeStopProgramRequest());
    // If Reset left the pause on, this call would block instead of returning true.
    EXPECT_TRUE(rc.WaitWhilePaused(false));
}

TEST(RunControl, PauseWaitIsReleasedFromAnotherThread)
{
    // Resume lets the run go on; cancel ends the wait with False.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        TRunControl rc;
        rc.SetPaused(true);
        std::atomic<bool> waiting{false};
        bool result = !cancel;
        std::thread run([&] {
            waiting = true;
            result = rc.WaitWhilePaused(false);
        });
        // The flag is set just before the wait begins, so the release may arrive shortly before or
        // during WaitWhilePaused. Both orders must give the same result.
        while (!waiting)
            std::this_thread::yield();
        if (cancel)
            rc.Cancel();
        else
            rc.SetPaused(false);
        // The join must come before result is read: it is a plain bool written by the other
        // thread.
        run.join();
        EXPECT_EQ(result, !cancel);
    }
}

TEST(RunControl, PauseWaitKeepsEventsRunning)
{
    // The resume comes as an event of the waiting thread itself, as the
    // progress window's button does.
    TRunControl rc;
    rc.SetPaused(true);
    bool resumed = false;
    // The timer fires only when this thread processes events, and nothing does so before the wait
    // below. A wait that merely slept would never return.
    QTimer::singleShot(0, [&] {
        resumed = true;
        rc.SetPaused(false);
    });
    EXPECT_TRUE(rc.WaitWhilePaused());
    EXPECT_TRUE(resumed);
}

namespace {

// Records the arguments of each progress call instead of passing them to the base class.
class TCountingSink : public THeadlessProgressSink
{
public:
    void FileProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit) override
    {
        Calls.append({AAction, ACount, ASpeedLimit});
    }
    struct TCall
    {
        TFileAction Action;
        qint64 Count;
        bool SpeedLimit;
    };
    QList<TCall> Calls;
};

} // namespace

TEST(ProgressSink, ProgressEventReachesTheSink)
{
    TCountingSink sink;
    TFileProgressEvent ev = sink.ProgressEvent();
    // The negative count must arrive as it is, neither clamped nor made positive. The event has to
    // call the virtual method on this very object, or Calls would stay empty.
    ev(acCompress, -4096, false);
    ev(acCompress, 1024, true);
    ASSERT_EQ(sink.Calls.size(), 2);
    EXPECT_EQ(sink.Calls[0].Action, acCompress);
    EXPECT_EQ(sink.Calls[0].Count, -4096);
    EXPECT_FALSE(sink.Calls[0].SpeedLimit);
    EXPECT_EQ(sink.Calls[1].Count, 1024);
    EXPECT_TRUE(sink.Calls[1].SpeedLimit);
}

TEST(ProgressSink, HeadlessKeepsStatusLinesAndLogsTheNonEmptyOnes)
{
    THeadlessProgressSink sink;
    QStringList logged;
    sink.SetLogProc([&](const QString &Line) { logged << Line; });
    // Byte progress and prompt updates leave no record: the three records expected below all come
    // from WriteStatus.
    sink.FileProgress(acCopy, -100, false);
    sink.UpdatePrompt(ssFile, QString(), "/src/a.txt", 100);
    sink.WriteStatus(1, "12 files copied");
    // An empty text is recorded but not logged, which is why three records face two logged lines.
    // The line break in the next text becomes a space in the log.
    sink.WriteStatus(2, QString());
    sink.WriteStatus(2, "3 errors\nsee log");

    QList<TStatusRecord> lines = sink.Records();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].Index, 1);
    EXPECT_EQ(lines[0].Text, "12 files copied");
    EXPECT_EQ(lines[2].Index, 2);
    EXPECT_EQ(logged, QStringList({"12 files copied", "3 errors see log"}));

    // A line that changes with every file is shown once a second only; its
    // newest state comes before the final status, which is always shown.
    logged.clear();
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 100; ++i)
        sink.WriteStatus(2, QStringLiteral("%1 files copied").arg(i));
    // Whole print intervals that passed during the loop. The limit below adds three: a line
    // printed at the start, the newest line held back, and the final status. A loop shorter than
    // one interval may thus log 0 + 3 lines at most.
    const qint64 seconds = clock.elapsed() / THeadlessProgressSink::PrintInterval;
    sink.ShowStatus(psOK, "Backup completed", "100 files copied", " ", 0, 0);
    ASSERT_GE(logged.size(), 2);
    EXPECT_LE(logged.size(), seconds + 3) << logged.join('|').toStdString();
    EXPECT_EQ(logged.mid(logged.size() - 2), QStringList({"100 files copied", "Backup completed: 100 files copied"}));
    // Counts entries equal to the whole text, so the final status does not count. The held-back
    // line must not be printed twice.
    EXPECT_EQ(logged.count("100 files copied"), 1);
    EXPECT_EQ(sink.Records().last().Text, "Backup completed: 100 files copied");
    EXPECT_FALSE(sink.RunControl().Paused());
}

TEST(ProgressSink, HeadlessShowsTheNewestLineHeldBack)
{
    // Each case: the lines written, how the run ends, what is shown last.
    struct TCase
    {
        const char *Name;
        std::function<void(THeadlessProgressSink &)> End;
        QStringList Tail;
    };
    const QList<TCase> cases = {
        {"closed", [](THeadlessProgressSink &s) { s.CloseProgress(); }, {"1 file copied", "2 files copied"}},
        {"terminated", [](THeadlessProgressSink &s) { s.Terminate(); }, {"1 file copied", "2 files copied"}},
        {"error", [](THeadlessProgressSink &s) { s.ShowError("disk gone"); },
         {"1 file copied", "2 files copied", "disk gone"}},
        {"other line", [](THeadlessProgressSink &s) { s.WriteStatus(2, "1 error"); },
         {"1 file copied", "2 files copied", "1 error"}},
    };
    for (const TCase &c : cases) {
        THeadlessProgressSink sink;
        QStringList logged;
        sink.SetLogProc([&](const QString &Line) { logged << Line; });
        // Two writes to the same index in quick succession: the second normally falls within the
        // print interval and waits. The "other line" case then writes to index 2, which must push
        // out the line waiting for index 1.
        sink.WriteStatus(1, "1 file copied");
        sink.WriteStatus(1, "2 files copied");
        c.End(sink);
        // Shown at once or held back: either way once, and in order.
        EXPECT_EQ(logged, c.Tail) << c.Name;
        // Nothing is held back twice.
        sink.CloseProgress();
        EXPECT_EQ(logged, c.Tail) << c.Name;
    }
}

TEST(ProgressSink, HeadlessIsInstalledByDefault)
{
    EXPECT_NE(dynamic_cast<THeadlessProgressSink *>(GetProgressSink()), nullptr);
    TCountingSink mine;
    SetProgressSink(&mine);
    EXPECT_EQ(GetProgressSink(), &mine);
    // The sink is installed by address and lives on the stack, so it must be removed before it
    // goes out of scope.
    SetProgressSink(nullptr);
    EXPECT_NE(GetProgressSink(), &mine);
}
