// Keeps the machine awake while a run works. The system backend holds a
// logind inhibitor lock; tests install TRecordingSleepInhibitor. Without a
// system bus (a container, CI) no lock can be had: Acquire returns false and
// the run goes on.
#pragma once

#include "platform/LogindClient.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class TSleepInhibitor
{
public:
    virtual ~TSleepInhibitor() = default;
    // Holds back suspend until Release; unless AllowDisplayOff, also the
    // idle actions (screen blanking and locking, idle suspend). A second call
    // replaces the hold (a failed one keeps the earlier). False when no hold
    // could be taken.
    virtual bool Acquire(bool AllowDisplayOff) = 0;
    // Ends the hold; nothing without one.
    virtual void Release() = 0;
    virtual bool Held() const = 0;
};

// logind's Manager.Inhibit (TLogindClient): what "sleep" or "sleep:idle",
// who "Voskara", mode "block"; the lock lasts while the returned descriptor
// is open.
class TLogindSleepInhibitor : public TSleepInhibitor
{
public:
    // BusName and TimeoutMs: see TLogindClient.
    explicit TLogindSleepInhibitor(const QString &BusName = QString(), int TimeoutMs = 5000);
    ~TLogindSleepInhibitor() override;

    bool Acquire(bool AllowDisplayOff) override;
    void Release() override;
    bool Held() const override;

    // The "what" of the lock: "sleep", plus ":idle" unless AllowDisplayOff.
    static QString What(bool AllowDisplayOff);
    // The reason shown to the user for the lock (translated).
    static QString Why();

private:
    TLogindClient FClient;
    mutable QMutex FLock;
    int FFd = -1; // the lock's descriptor while held
};

// Holds nothing and records every call, one line each:
//   "acquire sleep" or "acquire sleep:idle" (as the lock's what), "release".
// Release without a hold is not recorded.
class TRecordingSleepInhibitor : public TSleepInhibitor
{
public:
    bool Acquire(bool AllowDisplayOff) override;
    void Release() override;
    bool Held() const override;

    QStringList Calls() const;

    bool AcquireResult = true; // what Acquire returns

private:
    mutable QMutex FLock;
    QStringList FCalls;
    bool FHeld = false;
};

// The backend in use (the one set last, else a TLogindSleepInhibitor on the
// system bus).
std::shared_ptr<TSleepInhibitor> GetSleepInhibitor();
// Replaces it (tests); nullptr returns to the default.
void SetSleepInhibitor(std::shared_ptr<TSleepInhibitor> Inhibitor);

// Keeps the machine awake for its lifetime through the backend in use (one
// per run).
class TKeepAwake
{
public:
    explicit TKeepAwake(bool AllowDisplayOff);
    // Releases the hold when this object took it.
    ~TKeepAwake();

    TKeepAwake(const TKeepAwake &) = delete;
    TKeepAwake &operator=(const TKeepAwake &) = delete;

    bool Held() const { return FHeld; }

private:
    std::shared_ptr<TSleepInhibitor> FInhibitor;
    bool FHeld;
};
