// The end of the user's session as a resident program meets it: the
// desktop's query before it ends the session (which the program may refuse
// while it backs up), the locks that hold a logoff or shutdown back, the
// end of the session afterwards, and the login manager's notices of a
// shutdown or suspend that nobody can refuse. One interface; a backend per
// desktop or service, and a recording one for tests.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TSessionEnd
{
public:
    virtual ~TSessionEnd() = default;

    // The desktop asks before it ends the session, so it can be refused.
    virtual bool CanQuery() const = 0;
    // Begins to pass the query and the notices to the handlers below.
    virtual void Start() = 0;
    // Ends the session through the session manager that was refused (a
    // logout that lets the other programs save); false when there is none.
    virtual bool EndSession() = 0;
    // A lock that holds logoff, shutdown and sleep back (Why is shown to the
    // user); false when none could be taken.
    virtual bool HoldBlock(const QString &Why) = 0;
    virtual void ReleaseBlock() = 0;
    // A lock that delays a shutdown for a moment (the login manager's
    // delay lock); false when none could be taken.
    virtual bool HoldDelay(const QString &Why) = 0;
    virtual void ReleaseDelay() = 0;

    // The desktop asks whether the session may end: True lets it end.
    std::function<bool()> OnQuery;
    // The system is about to sleep (true) or has woken up (false).
    std::function<void(bool Before)> OnSleep;
    // A shutdown that was not asked of the desktop has begun.
    std::function<void()> OnShutdown;
};

// The session end through the login manager alone: no query (it has none),
// block and delay locks, the shutdown and sleep notices.
class TLogindSessionEnd : public TSessionEnd
{
public:
    // BusName names an open D-Bus connection to use (tests); "" is the
    // system bus.
    explicit TLogindSessionEnd(const QString &BusName = QString());
    ~TLogindSessionEnd() override;
    bool CanQuery() const override { return false; }
    void Start() override;
    bool EndSession() override { return false; }
    bool HoldBlock(const QString &Why) override;
    void ReleaseBlock() override;
    bool HoldDelay(const QString &Why) override;
    void ReleaseDelay() override;

private:
    QString FBusName;
    std::unique_ptr<class TLogindSignals> FReceiver;
    int FBlockFd = -1;
    int FDelayFd = -1;
};

// A desktop's session manager for the query and the end of the session,
// the login manager for the locks and notices a desktop does not give.
class TDesktopSessionEnd : public TSessionEnd
{
public:
    bool HoldBlock(const QString &Why) override { return FLogind.HoldBlock(Why); }
    void ReleaseBlock() override { FLogind.ReleaseBlock(); }
    bool HoldDelay(const QString &Why) override { return FLogind.HoldDelay(Why); }
    void ReleaseDelay() override { FLogind.ReleaseDelay(); }

protected:
    explicit TDesktopSessionEnd(const QString &LogindBusName) : FLogind(LogindBusName) {}
    // The login manager's notices, passed to this object's handlers.
    void StartLogind();

    TLogindSessionEnd FLogind;
};

// A backend for tests: every call is recorded ("HoldBlock:why",
// "ReleaseBlock", "EndSession", ...); Query, Sleep and Shutdown act as the
// desktop and the login manager would.
class TRecordingSessionEnd : public TSessionEnd
{
public:
    bool CanQuery() const override { return Queryable; }
    void Start() override { Calls << QStringLiteral("Start"); }
    bool EndSession() override;
    bool HoldBlock(const QString &Why) override;
    void ReleaseBlock() override;
    bool HoldDelay(const QString &Why) override;
    void ReleaseDelay() override;

    // The desktop's query; True when the session may end.
    bool Query() { return !OnQuery || OnQuery(); }
    void Sleep(bool Before)
    {
        if (OnSleep)
            OnSleep(Before);
    }
    void Shutdown()
    {
        if (OnShutdown)
            OnShutdown();
    }

    bool Queryable = true;
    bool BlockHeld = false;
    bool DelayHeld = false;
    QStringList Calls;
};

// The backend in use: the one set last, else the desktop's session manager
// where one answers on the session bus, else an X session manager named by
// SESSION_MANAGER, else the login manager's.
std::shared_ptr<TSessionEnd> GetSessionEnd();
// Replaces it (tests); nullptr returns to the default.
void SetSessionEnd(std::shared_ptr<TSessionEnd> Backend);
