// The event loop between the files of a restore or verify: a pass per
// file costs more than a small file, so the program's events (the window,
// its cancel and pause buttons) are served at most every few milliseconds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

class TEventPacer
{
public:
    // Runs the pending events when IntervalMs have passed since the last
    // time (the first call always does).
    void Serve()
    {
        if (FServed.isValid() && !FServed.hasExpired(IntervalMs))
            return;
        QCoreApplication::processEvents();
        FServed.start();
    }

private:
    static constexpr int IntervalMs = 20;
    QElapsedTimer FServed;
};
