// Logoff backups of a resident program: it refuses the desktop's query to
// end the session while logoff schedules are active, runs them holding a
// block lock, then ends the session through the session manager it refused
// (whose repeated query now passes). Suspend stops the schedule timer and
// resume restarts it after the start delay. A shutdown nobody asked the
// desktop about cannot be held: while armed the program holds a short
// delay lock, notes in the event log which logoff backups did not run, and
// lets go.
#pragma once

#include "platform/SessionEnd.h"

#include <functional>
#include <memory>

struct TLogoffGuardSeams
{
    // Some schedule runs at logoff. Default: none.
    std::function<bool()> LogOffActive;
    // Runs the logoff backups and stores their result. Default: nothing.
    std::function<void()> RunLogoffBackups;
    // The names of the logoff backups that a shutdown now would miss.
    std::function<QStringList()> LogoffBackupNames;
    // The schedule timer stops; restarts after Seconds. Default: nothing.
    std::function<void()> StopTimer;
    std::function<void(int Seconds)> RestartTimer;
    // Runs Work when the program is idle again (the refusal must return at
    // once). Default: at once.
    std::function<void(const std::function<void()> &Work)> Later;
    // The backups are done and the session end was asked for. Default:
    // nothing.
    std::function<void()> Finished;
};

class TLogoffGuard
{
public:
    explicit TLogoffGuard(std::shared_ptr<TSessionEnd> ABackend);
    ~TLogoffGuard();
    TLogoffGuard(const TLogoffGuard &) = delete;
    TLogoffGuard &operator=(const TLogoffGuard &) = delete;

    TLogoffGuardSeams Seams;
    int StartupDelay = 0; // seconds after a resume

    // Listens to the session end; with logoff schedules holds the delay
    // lock. False when the desktop offers no query (logoff schedules then
    // never run).
    bool Arm();
    // The desktop's query: True lets the session end.
    bool QueryEnd();
    // The logoff backups after a refused query.
    void RunPending();

    bool CanEndSession = false; // the next query passes
    bool IdleBackup = false;    // logoff backups wait for the idle handler

private:
    void Sleep(bool Before);
    void Shutdown();

    std::shared_ptr<TSessionEnd> FBackend;
};

// The text a block lock shows: the program interrupts the Word ("logoff").
QString BlockReasonText(const QString &Word);
