// Running file-engine workers in tests: start, wait with the events
// running, and a record of the progress reports.
#pragma once

#include "core/transfer/ExtFileTools.h"
#include "core/transfer/WinCopyThread.h"

#include <QFile>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vxtest {

struct TReport
{
    TFileAction Action;
    qint64 Count;
    bool SpeedLimit;
};

// The reports of one worker, and whether each came in the owner's thread.
struct TProgressLog
{
    std::vector<TReport> Reports;
    bool OffThread = false;
    // Called after each report is recorded (in the owner's thread).
    std::function<void(const TReport &)> OnReport;

    TFileProgressEvent Receiver()
    {
        return [this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                OffThread = true;
            Reports.push_back({AAction, ACount, ASpeedLimit});
            if (OnReport)
                OnReport(Reports.back());
        };
    }

    // The announcements (negative counts) in order.
    std::vector<TReport> Phases() const
    {
        std::vector<TReport> phases;
        for (const TReport &r : Reports)
            if (r.Count < 0)
                phases.push_back(r);
        return phases;
    }

    // The last running count reported for Action.
    qint64 LastCount(TFileAction Action) const
    {
        qint64 last = -1;
        for (const TReport &r : Reports)
            if (r.Action == Action && r.Count >= 0)
                last = r.Count;
        return last;
    }
};

// The last two phases announced were First, then Second.
inline void ExpectLastPhases(const TProgressLog &Log, TFileAction First, TFileAction Second)
{
    auto phases = Log.Phases();
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases[phases.size() - 2].Action, First);
    EXPECT_EQ(phases.back().Action, Second);
}

// Starts AThread and waits for its end; returns its error word.
template <class T>
int RunWorker(T &AThread, TProgressLog *Log = nullptr)
{
    if (Log)
        AThread.SetOnProgress(Log->Receiver());
    AThread.Start();
    EXPECT_TRUE(AThread.WaitUntilDone());
    return AThread.ErrorWord();
}

// Changes one byte of the destination between writing and verifying.
class TDamagingWorker : public TWinCopyThread
{
public:
    using TWinCopyThread::TWinCopyThread;
    qint64 Offset = 0; // from the end when negative

protected:
    void Execute() override
    {
        int result = FCompress ? GZipFile() : FCrypting ? EncryptFile() : CopyPlainFile();
        if (!result) {
            QFile f(DestName);
            f.open(QIODevice::ReadWrite);
            const qint64 at = Offset >= 0 ? Offset : f.size() + Offset;
            f.seek(at);
            char c = 0;
            f.getChar(&c);
            f.seek(at);
            f.putChar(char(c ^ 0x10));
            f.close();
            result = FCompress ? VerifyGzFile() : FCrypting ? VerifyEncryptedFile() : VerifyCopy();
        }
        Finish(result);
    }
};

// Keeps the events running until Condition holds or DeadlineMs passed
// (generous: a loaded machine may be slow); whether it holds.
template <class F>
bool ProcessEventsUntil(F Condition, int DeadlineMs = 20000)
{
    QDeadlineTimer until(DeadlineMs);
    while (!Condition()) {
        if (until.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Keeps the events running for about Ms milliseconds.
inline void ProcessEventsFor(int Ms)
{
    QDeadlineTimer until(Ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

} // namespace vxtest
