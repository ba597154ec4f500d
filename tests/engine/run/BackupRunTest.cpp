/*
 * Checks the services a backup run offers to its steps, among them the speed limit, waiting for a
 * copy thread, deleting, renaming and link description files. RunServices swaps the run's
 * TickCount and Sleep for lambdas over Clock, so rates and timeouts follow numbers set by the test
 * instead of real time. Wait hands a scripted worker to the run and blocks in WaitForCopyThread
 * while the worker spins on its own thread. A test that calls NewRun again gets a run without
 * these lambdas.
 */
#include "core/text/FileErrors.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"
#include "tests/engine/BackupRunFixture.h"

#include <QDateTime>
#include <QTimer>

namespace {

using namespace vxtest;

// A run whose clock stands still unless someone sleeps (or Step moves it on
// every reading).
class RunServices : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        TTestRun &r = NewRun();
        r.TickCount = [this] { return Clock += Step; };
        r.Sleep = [this](int Ms) { Clock += Ms; };
        r.InitRun();
    }
    // A worker that waits until it is cancelled or Release is set.
    std::unique_ptr<TScriptedWorker> WaitingWorker()
    {
        Write("w.src", "data");
        auto w = std::make_unique<TScriptedWorker>(Path("w.src"), Path("w.dst"), nullptr, TCopyOptions(), 4096);
        w->Work = [this](TScriptedWorker &W) {
            while (!W.Cancelled() && !Release)
                QThread::msleep(2);
            return W.Cancelled() ? int(esError | errUserBreak) : 0;
        };
        return w;
    }
    int Wait(std::unique_ptr<TScriptedWorker> Worker)
    {
        Run->CopyThread = std::move(Worker);
        Run->CopyThread->Start();
        QString err;
        int ratio = -1;
        return Run->WaitForCopyThread(err, ratio);
    }

    std::int64_t Clock = 1000;
    std::int64_t Step = 0;
    std::atomic<bool> Release{false};
};

TEST_F(RunServices, SpeedLimitLetsTheSetRateThroughAndShowsTheRealSpeed)
{
    Task.MaxRate = 100; // kB/s: 100 bytes per millisecond
    // The negative size opens a transfer and the later sizes are running totals: at 100 bytes per
    // millisecond, 100000 bytes need 1000 ms and 300000 need 3000 ms from the start. If the sizes
    // were added up, the second check would see 4000.
    Run->CopyProgress(acCopy, -1000000, true);
    const std::int64_t start = Clock;
    Run->CopyProgress(acCopy, 100000, true);
    EXPECT_EQ(Clock - start, 1000);
    Run->CopyProgress(acCopy, 300000, true);
    EXPECT_EQ(Clock - start, 3000);
    EXPECT_EQ(Run->CopySpeed, 100000);
    ASSERT_FALSE(Sink.Speeds.isEmpty());
    EXPECT_EQ(Sink.Speeds.last(), SizeToStr(100000) + "/s");

    // Bytes outside the limited transfer are not held back.
    const std::int64_t before = Clock;
    Run->CopyProgress(acVerify, 900000, false);
    EXPECT_EQ(Clock, before);
}

TEST_F(RunServices, PausedTimeIsNotCountedInTheSpeed)
{
    Run->CopyProgress(acCopy, -100000, true);
    Clock += 1000;
    // If the 30000 ms were counted, 50000 bytes would be spread over 31000 ms, about 1613 per
    // second.
    Run->WMPauseRun(true);
    Clock += 30000;
    Run->WMPauseRun(false);
    Run->CopyProgress(acCopy, 50000, true);
    EXPECT_EQ(Run->CopyTime, 1000);
    EXPECT_EQ(Run->CopySpeed, 50000);
}

TEST_F(RunServices, KeyModeOfTheRun)
{
    // An explicit choice wins over the password length: 40 characters still give 1 with Enc128,
    // and five give 3 with Enc256. With neither flag set the length decides, and the mode changes
    // between 15 and 16.
    struct
    {
        bool Enc128, Enc256;
        QByteArray Pwd;
        int Mode;
    } cases[] = {
        {true, false, QByteArray(40, 'x'), 1}, {false, true, "short", 3},
        {false, false, QByteArray(15, 'x'), 1}, {false, false, QByteArray(16, 'x'), 3},
    };
    for (const auto &c : cases) {
        Task.rbEnc128 = c.Enc128;
        Task.rbEnc256 = c.Enc256;
        Run->ActPwd = c.Pwd;
        EXPECT_EQ(Run->GetCryptKeyMode(), c.Mode) << c.Pwd.size();
    }
}

TEST_F(RunServices, CopyWithoutProgressTimesOutAndIsLeftToEndOnItsOwn)
{
    Task.CopyTimeout = 10;
    Step = 500; // every look at the clock: half a second later
    // Release stays false, so the worker can end only by being cancelled. The run drops its
    // pointer, and the wait for abandoned threads makes sure the lambda is done with the fixture
    // it captures.
    EXPECT_EQ(Wait(WaitingWorker()), esError | errTimeout);
    EXPECT_EQ(Run->CopyThread, nullptr);
    EXPECT_TRUE(TWorkerThread::WaitForAbandonedThreads(5000));
}

TEST_F(RunServices, PausedCopyNeverTimesOut)
{
    Task.CopyTimeout = 1;
    Sink.RunControl().SetPaused(true);
    int looks = 0;
    // Eleven readings add 5500 ms while paused. The twelfth resumes the copy, lets the worker
    // finish and stops the clock, so no further time can count against the timeout.
    Run->TickCount = [&] {
        if (++looks == 12) {
            Sink.RunControl().SetPaused(false);
            Release = true;
        }
        return Clock += (looks < 12 ? 500 : 0);
    };
    EXPECT_EQ(Wait(WaitingWorker()), 0);
    Sink.RunControl().Reset();
}

TEST_F(RunServices, CancelStopsTheCopyAndSetsTheStatus)
{
    for (const bool all : {false, true}) {
        Sink.RunControl().Reset();
        NewRun();
        // The timer fires only when this thread handles events, so the wait has to do that while
        // the worker spins. The worker returns esError | errUserBreak; eoCopy is added on the way
        // back.
        QTimer::singleShot(20, [this, all] { Sink.RunControl().Cancel(all); });
        EXPECT_EQ(Wait(WaitingWorker()), eoCopy | esError | errUserBreak);
        EXPECT_EQ(Run->BuStatus, all ? bsCancelAll : bsCanceled);
        EXPECT_TRUE(Run->Stopped());
    }
    Sink.RunControl().Reset();
}

TEST_F(RunServices, DeletingAMissingFileSucceedsSilently)
{
    EXPECT_TRUE(Run->FileDelete(Path("dest"), Path("dest/missing")));
    Write("dest/ro");
    SetMode("dest/ro", 0444);
    EXPECT_TRUE(Run->FileDelete(Path("dest"), Path("dest/ro")));
    EXPECT_FALSE(Exists("dest/ro"));
    // The whole log is compared, so the missing file must have left no line.
    EXPECT_EQ(Lines(), QStringList({"      File was deleted: \"" + Path("dest/ro") + "\""}));
}

TEST_F(RunServices, RenameCountsErrorsAndKeepsAttributes)
{
    Write("dest/a");
    SetMode("dest/a", 0444);
    Write("dest/taken");
    int errors = 0, warnings = 0;
    EXPECT_EQ(Run->FileRename(Path("dest"), Path("dest/a"), Path("dest/b"), errors, warnings), 0);
    EXPECT_NE(XlFileGetAttr(Path("dest/b")) & int(faReadOnly), 0);
    // The target exists, so the rename fails and counts as an error, not a warning.
    EXPECT_GT(Run->FileRename(Path("dest"), Path("dest/b"), Path("dest/taken"), errors, warnings), 0);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(warnings, 0);
}

TEST_F(RunServices, OldFilesAreDeletedByAge)
{
    const time_t now = time_t(QDateTime::currentSecsSinceEpoch());
    Write("dest/a.1.txt");
    SetMTime("dest/a.1.txt", now - 20 * 86400);
    Write("dest/a.2.txt");
    SetMTime("dest/a.2.txt", now - 86400);
    Write("dest/b.1.txt");
    SetMTime("dest/b.1.txt", now - 20 * 86400);
    // Now() counts in days, so the limit is a week ago. a.1.txt is 20 days old and goes, a.2.txt
    // is one day old and stays, and b.1.txt is old enough but does not match the mask.
    Run->DeleteOldFiles(Path("dest"), "a.?.txt", Now() - 7);
    EXPECT_EQ(Files("dest"), QStringList({"a.2.txt", "b.1.txt"}));
}

TEST_F(RunServices, LinkDescriptionFileBytes)
{
    EXPECT_EQ(MakeJunctionInfo("/data/Docs", 1), QByteArray("\xEF\xBB\xBF# Junction\r\n/data/Docs\r\n1\r\n"));
    EXPECT_EQ(Run->WriteJunctionInfo(Path("dest/new/my.dir"), "/t/\xC3\xBC", 2), 0);
    EXPECT_EQ(ReadFile(Path("dest/new/my.dir.vxlink")),
              QByteArray("\xEF\xBB\xBF# Junction\r\n/t/\xC3\xBC\r\n2\r\n"));
    // A second backup replaces it.
    EXPECT_EQ(Run->WriteJunctionInfo(Path("dest/new/my.dir"), "/u", 2), 0);
    EXPECT_EQ(ReadFile(Path("dest/new/my.dir.vxlink")), QByteArray("\xEF\xBB\xBF# Junction\r\n/u\r\n2\r\n"));
}

TEST_F(RunServices, ZipUploadInfo)
{
    EXPECT_EQ(TBackupRun::ZipUploadInfo(1, 2000), " (" + SizeToStr(2000) + ")");
    EXPECT_EQ(TBackupRun::ZipUploadInfo(3, 2000), " (" + SizeToStr(2000) + " - 3 segments)");
}

} // namespace
