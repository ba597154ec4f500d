// SIGTERM, SIGINT and SIGHUP as a Qt signal. The handler only writes the
// signal's number into a pipe; a socket notifier reads it in the event loop
// of the thread that made the object, so the slots may do any work. A run
// notices it whenever it processes events.
#pragma once

#include <QObject>

class QSocketNotifier;

class TTerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Takes over the three signals; one object at a time.
    explicit TTerminationSignals(QObject *Parent = nullptr);
    // Gives the signals back to their former handling.
    ~TTerminationSignals() override;

    // False when the pipe or a handler could not be set up (the signals
    // then act as before).
    bool isActive() const { return FActive; }

    // Ends the process by Signal with the system's own action, as if it had
    // never been caught (the parent sees the signal).
    [[noreturn]] static void endBySignal(int Signal);

signals:
    void received(int Signal);

private:
    void readPipe();

    QSocketNotifier *FNotifier = nullptr;
    bool FActive = false;
};
