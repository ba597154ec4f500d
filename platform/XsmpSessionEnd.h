// The session end on an X11 desktop whose session manager speaks XSMP (the
// X session management protocol, reached through SESSION_MANAGER): the
// program connects as a client that is never restarted, refuses a shutdown
// save by asking to interact and cancelling the shutdown, and afterwards
// asks the manager for the global shutdown save it refused. The manager
// has no inhibitor of its own: the block and delay locks, and the shutdown
// and sleep notices, come from the login manager.
#pragma once

#include "platform/SessionEnd.h"

#include <QString>

#include <memory>

class TXsmpSessionEnd : public TDesktopSessionEnd
{
public:
    // NetworkIds is the manager's address list as in SESSION_MANAGER ("" reads
    // that variable); LogindBusName names the login manager's connection
    // ("" the system bus).
    explicit TXsmpSessionEnd(const QString &NetworkIds = QString(), const QString &LogindBusName = QString());
    ~TXsmpSessionEnd() override;

    // Whether the environment names such a session manager.
    static bool Available();

    // True once connected (after Start).
    bool CanQuery() const override;
    void Start() override;
    // A global shutdown save: the other programs may still ask to save.
    bool EndSession() override;

private:
    friend struct TXsmpCallbacks;
    void SaveYourself(bool Shutdown, int InteractStyle);
    void Interact();
    void ShutdownCancelled();
    void RequestShutdown();
    void Close();

    QString FNetworkIds;
    std::unique_ptr<class TXsmpConnection> FConnection;
    bool FCancelOnInteract = false;
    bool FShutdownPending = false; // a shutdown save not yet cancelled
    bool FEndRequested = false; // to ask for once it is
};
