// The session end on a desktop whose session manager speaks the GNOME
// client interface on the session bus (org.gnome.SessionManager): the
// program registers as a client, answers the manager's query before the
// session ends, holds the manager's own inhibitor beside the login
// manager's block lock while it backs up, and afterwards asks the manager
// for the logout it refused. Shutdown and sleep notices and the delay lock
// come from the login manager.
#pragma once

#include "platform/SessionEnd.h"

#include <QString>

#include <cstdint>
#include <memory>

class TGnomeSessionEnd : public TDesktopSessionEnd
{
public:
    // BusName names an open D-Bus connection for the session manager
    // (tests), "" the session bus; LogindBusName likewise for the login
    // manager, "" the system bus.
    explicit TGnomeSessionEnd(const QString &BusName = QString(), const QString &LogindBusName = QString());
    ~TGnomeSessionEnd() override;

    // Whether such a session manager owns its name on the bus.
    static bool Available(const QString &BusName = QString());

    // True once registered as a client (after Start).
    bool CanQuery() const override;
    void Start() override;
    // The manager's logout without its confirmation dialog: the user asked
    // for it before the backups ran.
    bool EndSession() override;
    bool HoldBlock(const QString &Why) override;
    void ReleaseBlock() override;

private:
    friend class TGnomeClientSignals;
    void QueryEndSession();
    void EndSessionNow();
    void Respond(bool Ok, const QString &Reason);

    QString FBusName;
    std::unique_ptr<class TGnomeClientSignals> FReceiver;
    QString FClientPath; // our client object at the manager
    std::uint32_t FCookie = 0; // the manager's inhibitor, 0 when none
    QString FWhy;
};
