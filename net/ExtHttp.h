// The HTTPS client of the update check: plain GETs over libcurl, only to
// https addresses (redirects too), with the program's TLS trust, an
// optional proxy, a read time-out and a cancel that aborts the transfer
// from another thread.
#pragma once

#include "core/settings/BuConsts.h"
#include "net/TlsTrust.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// The proxy of the update check (the preferences' proxy settings).
using THttpProxyParams = TProxyParams;

class TExtHttp
{
public:
    // Bytes of the body as they arrive; false aborts the transfer.
    using TWriteEvent = std::function<bool(const char *Data, qint64 Size)>;
    // Bytes so far and the expected size (0 when unknown).
    using TWorkEvent = std::function<void(qint64 Done, qint64 Total)>;

    TExtHttp(const TTlsTrust &Trust, const THttpProxyParams &Proxy);
    TExtHttp(const TExtHttp &) = delete;
    TExtHttp &operator=(const TExtHttp &) = delete;

    // GET Url into Write. False with ErrorText() on any failure: an address
    // that is not https, no answer within the read time-out, an HTTP error
    // status, a certificate that does not verify, a redirect to another
    // scheme, a refused write, a cancel.
    bool Get(const QString &Url, const TWriteEvent &Write, const TWorkEvent &Work = {});
    // The body of Url; empty with ErrorText() on failure.
    QByteArray GetText(const QString &Url);

    // Aborts the transfer in progress and every later one (any thread).
    void Cancel() { FCancelled = true; }
    bool Cancelled() const { return FCancelled; }
    QString ErrorText() const { return FError; }

    // No data for this long ends a transfer; also the connect time-out.
    int ReadTimeoutMs = 10000;

private:
    TTlsTrust FTrust;
    THttpProxyParams FProxy;
    std::atomic<bool> FCancelled{false};
    QString FError;
};

// True when Url begins with "https:" (any case).
bool IsHttpsUrl(const QString &Url);
