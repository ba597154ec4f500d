/*
 * Runs one blocking libcurl transfer for a call of Get, on an easy handle made for it and freed on
 * return. Body bytes go through WriteBody to the caller's writer, while Progress reports the
 * counts; both callbacks share a TTransfer on Get's stack and look at the object's cancel flag.
 * The outcome is then turned into FError. GetText is the same path with a writer that collects the
 * body in memory.
 */
#include "net/ExtHttp.h"

#include "core/text/Translate.h"

#include <curl/curl.h>

#include <memory>

namespace {

// Holds only pointers to Get's arguments and the cancel flag, so it must not outlive that call.
// WriteRefused keeps a writer's refusal apart from a cancel, since WriteBody ends the transfer the
// same way for both.
struct TTransfer
{
    const TExtHttp::TWriteEvent *Write;
    const TExtHttp::TWorkEvent *Work;
    const std::atomic<bool> *Cancelled;
    bool WriteRefused = false;
};

size_t WriteBody(char *Data, size_t Size, size_t Count, void *User)
{
    auto *T = static_cast<TTransfer *>(User);
    const size_t Bytes = Size * Count;
    // The cancel is looked at first, so a writer gets no more data once it is set. A returned
    // count other than Bytes makes libcurl fail the transfer.
    if (*T->Cancelled || !(*T->Write)(Data, static_cast<qint64>(Bytes))) {
        T->WriteRefused = !*T->Cancelled;
        return 0;
    }
    return Bytes;
}

// libcurl calls this even while no data flows, so a cancel also ends a stalled transfer; any value
// but 0 aborts it.
int Progress(void *User, curl_off_t Total, curl_off_t Now, curl_off_t, curl_off_t)
{
    auto *T = static_cast<TTransfer *>(User);
    if (*T->Cancelled)
        return 1;
    if (*T->Work)
        (*T->Work)(Now, Total);
    return 0;
}

} // namespace

bool IsHttpsUrl(const QString &Url)
{
    return Url.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive);
}

TExtHttp::TExtHttp(const TTlsTrust &Trust, const THttpProxyParams &Proxy)
    : FTrust(Trust), FProxy(Proxy)
{
}

bool TExtHttp::Get(const QString &Url, const TWriteEvent &Write, const TWorkEvent &Work)
{
    FError.clear();
    if (FCancelled) {
        FError = Tr("Canceled by user");
        return false;
    }
    if (!IsHttpsUrl(Url)) {
        FError = Tr("Only https addresses are allowed");
        return false;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> H(curl_easy_init(), &curl_easy_cleanup);
    if (!H) {
        FError = Tr("Unknown error");
        return false;
    }
    CURL *C = H.get();
    char ErrBuf[CURL_ERROR_SIZE] = {};
    TTransfer T{&Write, &Work, &FCancelled};
    const QByteArray UrlBytes = Url.toUtf8();
    curl_easy_setopt(C, CURLOPT_URL, UrlBytes.constData());
    curl_easy_setopt(C, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(C, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(C, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(C, CURLOPT_MAXREDIRS, 10L);
    // Without this the page sent with a 404 would reach the writer as if it were the wanted body.
    curl_easy_setopt(C, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(C, CURLOPT_CONNECTTIMEOUT_MS, long(ReadTimeoutMs));
    curl_easy_setopt(C, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With 10000 ms, a transfer slower than 1 byte per second for 10 seconds ends. The lower bound
    // of 1 matters below 1000 ms, where the division gives 0 and libcurl would switch the check
    // off. There is no limit on the whole duration.
    curl_easy_setopt(C, CURLOPT_LOW_SPEED_TIME, long(std::max(1, ReadTimeoutMs / 1000)));
    curl_easy_setopt(C, CURLOPT_ERRORBUFFER, ErrBuf);
    curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(C, CURLOPT_WRITEDATA, &T);
    curl_easy_setopt(C, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(C, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(C, CURLOPT_XFERINFODATA, &T);
    // No proxy unless the preferences name one: the environment's does not count.
    QByteArray ProxyHost, ProxyUser, ProxyPwd;
    if (FProxy.UseProxy && !FProxy.Server.isEmpty()) {
        ProxyHost = FProxy.Server.toUtf8();
        curl_easy_setopt(C, CURLOPT_PROXY, ProxyHost.constData());
        curl_easy_setopt(C, CURLOPT_PROXYPORT, long(FProxy.Port));
        if (!FProxy.Username.isEmpty() && !FProxy.Password.isEmpty()) {
            ProxyUser = FProxy.Username.toUtf8();
            ProxyPwd = FProxy.Password.toUtf8();
            curl_easy_setopt(C, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(C, CURLOPT_PROXYUSERNAME, ProxyUser.constData());
            curl_easy_setopt(C, CURLOPT_PROXYPASSWORD, ProxyPwd.constData());
        }
    } else {
        curl_easy_setopt(C, CURLOPT_PROXY, "");
    }
    // A failure to set up the trust skips the transfer, so nothing is sent without it.
    CURLcode Res = FTrust.Apply(C);
    if (Res == CURLE_OK)
        Res = curl_easy_perform(C);
    if (Res == CURLE_OK)
        return true;
    // The order counts: a cancel can surface as an aborted callback or as a write error, so the
    // flag is asked before the result code.
    if (FCancelled)
        FError = Tr("Canceled by user");
    else if (T.WriteRefused)
        FError = Tr("Write error"); // callers give the reason of their writer
    else if (Res == CURLE_UNSUPPORTED_PROTOCOL)
        FError = Tr("Only https addresses are allowed");
    else
        FError = QString::fromUtf8(ErrBuf[0] ? ErrBuf : curl_easy_strerror(Res)).trimmed();
    return false;
}

// A body cut short is dropped, not returned in part. An empty result may also be an empty body;
// ErrorText() is then empty.
QByteArray TExtHttp::GetText(const QString &Url)
{
    QByteArray Text;
    if (!Get(Url, [&](const char *Data, qint64 Size) {
            Text.append(Data, Size);
            return true;
        }))
        return {};
    return Text;
}
