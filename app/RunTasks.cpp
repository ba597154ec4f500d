// The thread that starts and watches the children of a parallel run.
#include "app/RunTasks.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QMutexLocker>

namespace {

// The pause between two rounds of the watch.
constexpr int RoundInterval = 100; // ms

} // namespace

QStringList ChildOptions(QThread::Priority Priority, TInteraction InterAct, int StartOrigin)
{
    QStringList Options;
    switch (InterAct) {
    case iaPrompt: Options << QStringLiteral("-prompt:wait"); break;
    case iaDelay: Options << QStringLiteral("-prompt:delay"); break;
    case iaQuiet: Options << QStringLiteral("-prompt:quiet"); break;
    case iaErrorPrompt: Options << QStringLiteral("-prompt:error"); break;
    case iaQuietError: Options << QStringLiteral("-prompt:silent"); break;
    // The remaining modes add no option, so the child starts with its own default.
    default: break;
    }
    // InheritPriority has the highest value of Qt's enumeration and would pass for a fast one
    // without the second test.
    if (Priority > QThread::NormalPriority && Priority != QThread::InheritPriority)
        Options << QStringLiteral("-speed:fast");
    else if (Priority < QThread::NormalPriority)
        Options << QStringLiteral("-speed:slow");
    // The position is the origin less 1: origin 1 gives "scheduler", 5 gives "vxmon". Any other
    // number adds no option.
    static const char *const Origins[] = {"scheduler", "merulox", "vxstarter", "vxplaner", "vxmon"};
    if (StartOrigin >= 1 && StartOrigin <= 5)
        Options << QStringLiteral("-startapp:") + QLatin1String(Origins[StartOrigin - 1]);
    return Options;
}

TRunTasks::TRunTasks(const QString &Program, const QStringList &Args, const TChildStarter &Starter)
    : FProgram(Program), FArgs(Args), FStarter(Starter)
{
    // The two members are filled in separately, so a caller may supply just one of them.
    if (!FStarter.Start)
        FStarter.Start = [](const QString &Prog, const QStringList &A) {
            return StartProcessArgs(Prog, A, QString());
        };
    if (!FStarter.Wait)
        FStarter.Wait = [](TProcessHandle Handle, int TimeOut) { return WaitForProcess(Handle, TimeOut, false); };
}

TRunTasks::~TRunTasks()
{
    // A paused thread sits in FEvent.WaitFor(). Without the event set first, wait() would never
    // return.
    FEvent.SetEvent();
    wait();
}

bool TRunTasks::AddTask(const QString &Name)
{
    // The test of FClosed and the append happen under one lock, the same one under which run()
    // decides to close. A task is therefore either refused or seen by the next round.
    QMutexLocker Lock(&FLock);
    if (FClosed)
        return false;
    // Names are compared exactly, so two spellings of one path count as two tasks.
    for (const TChild &C : FChildren)
        if (C.Task == Name)
            return false;
    FChildren.push_back({Name});
    return true;
}

bool TRunTasks::Closed() const
{
    QMutexLocker Lock(&FLock);
    return FClosed;
}

QStringList TRunTasks::Tasks() const
{
    QMutexLocker Lock(&FLock);
    QStringList Names;
    for (const TChild &C : FChildren)
        Names << C.Task;
    return Names;
}

void TRunTasks::SetPaused(bool Value)
{
    if (isFinished() || Value == FPaused)
        return;
    FPaused = Value;
    // The event is looked at where a round begins; a round under way is finished before the pause
    // takes hold.
    if (Value)
        FEvent.ResetEvent();
    else
        FEvent.SetEvent();
}

std::vector<int> TRunTasks::ExitCodes() const
{
    QMutexLocker Lock(&FLock);
    std::vector<int> Codes;
    // A child that is not done yet reads as 0, just like a successful one.
    for (const TChild &C : FChildren)
        Codes.push_back(C.ExitCode);
    return Codes;
}

QStringList TRunTasks::ChildArgs(int Index) const
{
    // Takes FLock itself, so the caller must not hold it. Index must be a valid position in
    // Tasks(); index 0 gives "-xinst:1", placed after the options and before the task.
    QMutexLocker Lock(&FLock);
    return QStringList{FProgram} + FArgs
           << QStringLiteral("-xinst:") + QString::number(Index + 1) << FChildren[size_t(Index)].Task;
}

void TRunTasks::run()
{
    // Indexes, not pointers or references: AddTask() may move the children in memory between two
    // locks.
    std::vector<size_t> Running;
    size_t Taken = 0; // children handed to a round so far
    for (;;) {
        FEvent.WaitFor();
        // Tasks added while the run goes on start in the next round; with
        // none left the run closes, so a later task is refused, not lost.
        std::vector<size_t> Waiting;
        {
            QMutexLocker Lock(&FLock);
            for (; Taken < FChildren.size(); ++Taken)
                Waiting.push_back(Taken);
            // Both lists must be empty: while a child still runs, the run stays open for further
            // tasks.
            if (Waiting.empty() && Running.empty()) {
                FClosed = true;
                break;
            }
        }
        for (const size_t i : Waiting) {
            const QStringList Args = ChildArgs(int(i));
            try {
                // Started without the lock, so AddTask() and Tasks() need not wait for a process
                // to come up.
                const TProcessHandle Handle = FStarter.Start(FProgram, Args);
                QMutexLocker Lock(&FLock);
                FChildren[i].Handle = Handle;
                Running.push_back(i);
            } catch (const EProcessError &E) {
                {
                    QMutexLocker Lock(&FLock);
                    // A failed start never enters Running. It is finished here, and the signal
                    // goes out after the lock is released, so a directly connected receiver can
                    // call Tasks().
                    FChildren[i].Done = true;
                    FChildren[i].ExitCode = ecErrors;
                }
                emit startFailed(SafeFormat(Tr("Error on starting Voskara: %s"), {E.Message()}));
            }
        }
        std::vector<size_t> Still;
        for (const size_t i : Running) {
            TProcessHandle Handle = 0;
            {
                // AddTask may grow the list meanwhile.
                QMutexLocker Lock(&FLock);
                Handle = FChildren[i].Handle;
            }
            // The children are asked in turn for up to 100 ms each. With three of them running, a
            // round takes up to 300 ms and then the pause below.
            const int Result = FStarter.Wait(Handle, RoundInterval);
            if (Result == int(WAIT_TIMEOUT)) {
                Still.push_back(i);
                continue;
            }
            // A result with ExitCodeFlag carries the child's own exit code, which is stored
            // without the flag; other results except 0 become ecErrors.
            QMutexLocker Lock(&FLock);
            TChild &C = FChildren[i];
            C.Handle = 0;
            C.Done = true;
            // A child's exit code, or what the runner could not read as one.
            C.ExitCode = Result == 0 ? 0 : (Result & ExitCodeFlag) != 0 ? Result & ~ExitCodeFlag : ecErrors;
        }
        Running = Still;
        // After the last child there is no pause: the next pass looks at once for added tasks and
        // otherwise closes.
        if (!Running.empty())
            QThread::msleep(RoundInterval);
    }
}
