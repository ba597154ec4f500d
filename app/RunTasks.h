// Backup tasks run side by side: one child process of the program per task,
// each an ordinary batch start, started and watched by a thread of its own.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/sys/SyncObjs.h"
#include "core/sys/WinExecute.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <functional>
#include <vector>

// How the children are started and watched. Empty members: the process
// runner (StartProcessArgs, WaitForProcess).
struct TChildStarter
{
    // Starts Program with the argument vector Args (Args[0] the program);
    // raises EProcessError when it cannot.
    std::function<TProcessHandle(const QString &Program, const QStringList &Args)> Start;
    // Waits up to TimeOut ms: WAIT_TIMEOUT while the child runs, else its
    // result as WaitForProcess gives it (the handle is then closed).
    std::function<int(TProcessHandle Handle, int TimeOut)> Wait;
};

// The options a parent passes on to its children: "-prompt:" with the
// interaction mode, "-speed:" with a priority other than normal, "-startapp:"
// with the start origin (1 to 5).
QStringList ChildOptions(QThread::Priority Priority, TInteraction InterAct, int StartOrigin);

class TRunTasks : public QThread
{
    Q_OBJECT

public:
    // Program: the program file of the children; Args: their options,
    // without the instance number and the task.
    TRunTasks(const QString &Program, const QStringList &Args, const TChildStarter &Starter = {});
    // Waits for the thread (never for the children).
    ~TRunTasks() override;

    // Appends a task file unless it is listed already or the run has
    // closed (false then); one added while the run goes on starts in its
    // next round.
    bool AddTask(const QString &Name);
    QStringList Tasks() const;
    // The run has no task left and takes no more.
    bool Closed() const;
    // Holds the thread before its next round (no new child starts, none is
    // looked at); ignored once it has ended or when unchanged.
    void SetPaused(bool Value);

    // After the thread has ended: the exit code of each task's child, in
    // the order of Tasks(); ecErrors for a child that could not be started.
    std::vector<int> ExitCodes() const;
    // The argument vector of the child of the task at Index.
    QStringList ChildArgs(int Index) const;

signals:
    // A child could not be started (the message is shown by the receiver,
    // on its own thread).
    void startFailed(const QString &Message);

protected:
    void run() override;

private:
    struct TChild
    {
        QString Task;
        TProcessHandle Handle = 0;
        bool Done = false;
        int ExitCode = 0;
    };

    QString FProgram;
    QStringList FArgs;
    TChildStarter FStarter;
    std::vector<TChild> FChildren;
    mutable QMutex FLock; // FChildren once the thread runs
    TEvent FEvent{true};
    bool FPaused = false;
    bool FClosed = false; // no task left: the run ends (under FLock)
};
