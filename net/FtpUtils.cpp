#include "net/FtpUtils.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/fs/HandleStream.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"
#include "net/FtpCommandPipe.h"
#include "net/FtpNames.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDevice>
#include <QRegularExpression>
#include <QThread>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

// ---- name lists ------------------------------------------------------------

void TFtpNameList::Clear()
{
    FListing.clear();
    FAll = false;
    FIndex.clear();
    FLocalNames.clear();
}

void TFtpNameList::Assign(const QList<TFtpListItem> &Listing, bool Dirs,
                          const std::function<QString(const QString &Listed)> &LocalName)
{
    Clear();
    FListing = Listing;
    const auto OfKind = [Dirs](const TFtpListItem &Item) { return Item.IsDir == Dirs; };
    const qsizetype N = std::count_if(Listing.cbegin(), Listing.cend(), OfKind);
    FAll = N == Listing.size();
    if (!FAll) {
        FIndex.reserve(N);
        for (qsizetype i = 0; i < Listing.size(); ++i)
            if (OfKind(Listing.at(i)))
                FIndex.append(int(i));
    }
    for (int i = 0; i < Count(); ++i) {
        const QString &Listed = Item(i).Name;
        QString Local = LocalName(Listed);
        if (Local != Listed)
            FLocalNames.insert(i, std::move(Local));
    }
}

QString TFtpNameList::Name(int Index) const
{
    if (!FLocalNames.isEmpty())
        if (const auto Local = FLocalNames.constFind(Index); Local != FLocalNames.cend())
            return *Local;
    return Item(Index).Name;
}

TFtpFileInfo TFtpNameList::Info(int Index) const
{
    const TFtpListItem &I = Item(Index);
    return {I.Name, I.Size, I.Modified, I.ModifiedGMT, I.Mode, I.ExactTime};
}

int TFtpNameList::IndexOf(const QString &Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (this->Name(i) == Name)
            return i;
    return -1;
}

int TFtpNameList::IndexOfRemote(const QString &RemoteName) const
{
    for (int i = 0; i < Count(); ++i)
        if (Item(i).Name == RemoteName)
            return i;
    return -1;
}

QStringList TFtpNameList::Names() const
{
    QStringList Names;
    for (int i = 0; i < Count(); ++i)
        Names << Name(i);
    return Names;
}

// ---- requests --------------------------------------------------------------

struct TExtFtp::TRequest
{
    QString Path;       // absolute remote path; "" names no file
    bool IsDir = false; // Path is a folder (listings)
    QStringList Quote;  // commands after the login; "*" in front ignores a failure
    QList<QByteArray> RawQuote; // after Quote, bytes as they are (a password)
    bool NoBody = false;
    QByteArray CustomRequest;
    QIODevice *Upload = nullptr;
    bool Append = false;
    QIODevice *Download = nullptr;
    qint64 Expected = -1; // the download's size; -1: the one its 150 reply announces, if any
    QByteArray Range;     // of the download ("from-to"); empty: the whole file
    QByteArray *Buffer = nullptr;
    // A listing read line by line as it comes.
    TFtpListingReader *Listing = nullptr;
    // The perform may open a new control connection behind a login proxy.
    bool NewConnection = false;
    // Quote commands end the perform at the first refusal (libcurl's own
    // rule) instead of each being answered on its own.
    bool StopAtRefusal = false;
};

namespace {

constexpr int ReplyOpeningData = 150;
constexpr int ReplyOk = 200;
constexpr int ReplyFileStatus = 213;
constexpr int ReplyPathCreated = 257;
constexpr int ReplyFileActionOk = 250;
constexpr int ReplyNoDataConnection = 425;
constexpr int ReplyErrorFrom = 400;
constexpr int ReplyRefusedFrom = 500; // a permanent refusal
constexpr int ReplyUnknownCommand = 500;
constexpr int ReplyNotImplemented = 502;

CURL *H(void *Curl)
{
    return static_cast<CURL *>(Curl);
}

size_t WriteToDevice(char *Data, size_t Size, size_t Count, void *User)
{
    auto *Dev = static_cast<QIODevice *>(User);
    const qint64 Len = qint64(Size * Count);
    return Dev->write(Data, Len) == Len ? size_t(Len) : 0;
}

size_t WriteToBuffer(char *Data, size_t Size, size_t Count, void *User)
{
    static_cast<QByteArray *>(User)->append(Data, qsizetype(Size * Count));
    return Size * Count;
}

size_t ReadListingPiece(char *Data, size_t Size, size_t Count, TFtpListingReader *Reader)
{
    Reader->Add(QByteArrayView(Data, qsizetype(Size * Count)));
    return Size * Count;
}

size_t Discard(char *, size_t Size, size_t Count, void *)
{
    return Size * Count;
}

size_t ReadFromDevice(char *Data, size_t Size, size_t Count, void *User)
{
    auto *Dev = static_cast<QIODevice *>(User);
    const qint64 Got = Dev->read(Data, qint64(Size * Count));
    return Got < 0 ? CURL_READFUNC_ABORT : size_t(Got);
}

// The size a 150 reply announces ("... (1234 bytes)"), -1 when none.
qint64 AnnouncedSize(const QString &Reply)
{
    static const QRegularExpression Bytes(QStringLiteral(R"(\((\d+) bytes\))"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch M = Bytes.match(Reply);
    bool Ok = false;
    const qint64 Size = M.hasMatch() ? M.captured(1).toLongLong(&Ok) : -1;
    return Ok ? Size : -1;
}

// Sets Dev back to Size bytes (data of a broken attempt removed).
bool ResizeDevice(QIODevice *Dev, qint64 Size)
{
    if (auto *Buf = qobject_cast<QBuffer *>(Dev)) {
        Buf->buffer().resize(Size);
        return true;
    }
    if (auto *File = qobject_cast<QFileDevice *>(Dev))
        return File->resize(Size);
    if (auto *Handle = dynamic_cast<THandleStream *>(Dev))
        return ::ftruncate(Handle->Handle(), Size) == 0;
    return Dev->size() == Size;
}

QString FormatMlsTime(TDateTime Value)
{
    return DateTimeToQDateTime(Value).toString(QStringLiteral("yyyyMMddhhmmss"));
}

// The quoted path of a 257 reply ("" when there is none); "" inside stands for ".
QString QuotedReplyPath(const QString &Line, bool ToLastQuote)
{
    const qsizetype First = Line.indexOf('"');
    if (First < 0)
        return QString();
    if (ToLastQuote) {
        const qsizetype Last = Line.lastIndexOf('"');
        return Last > First ? Line.mid(First + 1, Last - First - 1).replace(QStringLiteral("\"\""), QStringLiteral("\""))
                            : QString();
    }
    QString Out;
    for (qsizetype i = First + 1; i < Line.size(); ++i) {
        if (Line.at(i) == '"') {
            if (i + 1 < Line.size() && Line.at(i + 1) == '"') {
                Out += '"';
                ++i;
                continue;
            }
            break;
        }
        Out += Line.at(i);
    }
    return Out;
}

QString Visible(const QString &Name)
{
    QString V = Name;
    V.replace('\r', QStringLiteral("\\r")).replace('\n', QStringLiteral("\\n")).replace(QChar(0), QStringLiteral("\\0"));
    return V;
}

} // namespace

// ---- construction ----------------------------------------------------------

TExtFtp::TExtFtp() : TExtFtp(TTlsTrust::ForProgram()) {}

TExtFtp::TExtFtp(const TTlsTrust &Trust) : FTrust(Trust)
{
    FCanUseTls = TlsAvailable();
    FTrust.SetContextHook([this](SSL_CTX *Ctx) { return OnContext(Ctx); });
}

TExtFtp::~TExtFtp()
{
    Disconnect();
}

void TExtFtp::SetParams(const TFtpParams &FtpPar)
{
    SetSecureTransfer(FtpPar.SecureMode);
    FHost = FtpPar.Host;
    FPort = FtpPar.Port;
    FPassive = FtpPar.Passive;
    FForceUtf8 = FtpPar.ForceUtf8;
    FUseKeepAlive = FtpPar.KeepAlive != 0;
    FUseIPv6 = FtpPar.UseIPv6;
    FUseOpts = FtpPar.UseOpts;
    FUseExts = FtpPar.UseExts;
    FUseHost = FtpPar.UseHost;
    FUsername = FtpPar.Username;
    FVerifyPeerMode = FtpPar.CertVerify;
    FPeerFingerprint = FtpPar.Fingerprint;
    SetWriteLogFile(FtpPar.WriteLog);
    FCaseMode = FtpPar.CaseMode;
    FQuotes = FtpPar.Quotes;
    FRepl = FtpPar.InvalidChars;
    FTimeOffset = FtpPar.UseTimeOffset ? FtpPar.TimeOffset : 0;
    FConnectTimeout = FtpPar.ConnTimeout;
    FReadTimeout = FtpPar.ResponseTimeOut;
}

void TExtFtp::SetTempDir(const QString &Dir)
{
    FTmpDir = Dir.isEmpty() || Dir.endsWith('/') ? Dir : Dir + '/';
}

QString TExtFtp::ServerName() const
{
    const QString Host = FHost.contains(':') ? '[' + FHost + ']' : FHost;
    return (FCanUseTls ? QStringLiteral("ftps://") : QStringLiteral("ftp://")) + Host + ':' + QString::number(FPort);
}

bool TExtFtp::ViaProxy() const
{
    return FProxy.Mode != fpcmNone && FtpProxyModeSupported(FProxy.Mode) && !FProxy.Server.isEmpty();
}

bool TExtFtp::ViaLoginProxy() const
{
    return ViaProxy() && (FProxy.Mode == fpcmSite || FProxy.Mode == fpcmOpen);
}

QString TExtFtp::ConnectHost() const
{
    return ViaProxy() ? FProxy.Server : FHost;
}

int TExtFtp::ConnectPort() const
{
    return ViaProxy() ? FProxy.Port : FPort;
}

namespace {
// The server as a proxy is told it: host, with ":port" unless it is 21.
QString ProxyTarget(const QString &Host, int Port)
{
    if (Port == FtpDefaultPort)
        return Host;
    return (Host.contains(':') ? '[' + Host + ']' : Host) + ':' + QString::number(Port);
}
} // namespace

QString TExtFtp::LoginUser() const
{
    if (!ViaProxy())
        return FUsername;
    const QString Target = ProxyTarget(FHost, FPort);
    switch (FProxy.Mode) {
    case fpcmSite:
    case fpcmOpen:
        return FProxy.Username;
    case fpcmUserSite:
        return FUsername + '@' + Target;
    case fpcmUserPass:
        return FUsername + '@' + FProxy.Username + '@' + Target;
    default:
        return FUsername;
    }
}

QByteArray TExtFtp::LoginPassword() const
{
    if (ViaLoginProxy())
        return FProxy.Password;
    if (ViaProxy() && FProxy.Mode == fpcmUserPass && !FProxy.Password.isEmpty())
        return FPassword + '@' + FProxy.Password;
    return FPassword;
}

// ---- errors and replies ----------------------------------------------------

QString TExtFtp::ReplyText(const QString &Verb) const
{
    const QStringList Lines = FReplies.ByCommand.value(Verb);
    return Lines.isEmpty() ? QString() : Lines.first().mid(4);
}

QString TExtFtp::ReplyFirstLine() const
{
    return FReplies.Reply.isEmpty() ? QString() : FReplies.Reply.first().mid(4).trimmed();
}

QString TExtFtp::LastResponseString() const
{
    QString S = QString::number(FReplies.Code) + ' ' + ReplyFirstLine();
    if (!FReplies.Error.isEmpty() && !S.contains(FReplies.Error, Qt::CaseInsensitive))
        S += QStringLiteral(" (") + FReplies.Error + ')';
    return S;
}

QString TExtFtp::IndyError()
{
    if (FReplies.Error.isEmpty())
        return QStringLiteral("Last FTP response: ") + LastResponseString();
    const QString S = QStringLiteral("Reported error: ") + FReplies.Error;
    FReplies.Error.clear();
    return S;
}

void TExtFtp::SetIndyError(const QString &Text)
{
    if (!FReplies.Error.isEmpty())
        return;
    QString T = Text;
    T.remove('\r').remove('\n');
    FReplies.Error = T.trimmed();
}

QString TExtFtp::ErrorText(CURLcode Code) const
{
    if (FCertRefused || Code == CURLE_PEER_FAILED_VERIFICATION) {
        QString S = Tr("Error verifying server certificate");
        if (!FCertInfo.Fingerprint.isEmpty())
            S += QStringLiteral(" (MD5 %1, %2)").arg(FCertInfo.Fingerprint, FCertInfo.Subject);
        return S;
    }
    if (Code == CURLE_UPLOAD_FAILED || Code == CURLE_QUOTE_ERROR || Code == CURLE_REMOTE_FILE_NOT_FOUND
        || Code == CURLE_FTP_COULDNT_RETR_FILE || Code == CURLE_LOGIN_DENIED) {
        if (FReplies.Code >= ReplyErrorFrom)
            return QString::number(FReplies.Code) + ' ' + ReplyFirstLine();
    }
    return FReplies.ErrorBuffer[0] ? QString::fromUtf8(FReplies.ErrorBuffer) : QString::fromUtf8(curl_easy_strerror(Code));
}

TExtFtp::TFailure TExtFtp::Classify(CURLcode Code)
{
    switch (Code) {
    case CURLE_OK:
        return TFailure::None;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return TFailure::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
        return TFailure::Retryable;
    default:
        return TFailure::Final;
    }
}

void TExtFtp::LogReconnect(const QString &Text)
{
    FLog.Write(TFtpProtocolLog::TKind::Error, QStringLiteral("Trying to reconnect - ") + Text);
}

void TExtFtp::Pause200()
{
    QThread::msleep(200);
}

bool TExtFtp::CheckLocalName(const QString &Name)
{
    if (!BreaksFtpCommand(Name))
        return true;
    const QString Text = SafeFormat(Tr("Invalid character in file name \"%s\""), {Visible(Name)});
    SetIndyError(Text);
    FLog.Write(TFtpProtocolLog::TKind::Error, Text);
    return false;
}

// ---- encoding --------------------------------------------------------------

QByteArray TExtFtp::EncodeName(const QString &S) const
{
    // Bytes that are no UTF-8 travel as they came (core/text/NameBytes.h).
    return FEncoding == feUtf8 ? NameToBytes(S) : S.toLatin1();
}

QString TExtFtp::DecodeName(const QByteArray &B) const
{
    return FEncoding == feUtf8 ? BytesToName(B) : QString::fromLatin1(B);
}

void TExtFtp::SetEncoding(TFtpEncoding Value)
{
    if (Value != FEncoding)
        ForceEncoding(Value, FUseOpts);
}

void TExtFtp::ForceEncoding(TFtpEncoding Value, bool UseOpts)
{
    if (Value == feUtf8) {
        if (UseOpts && FCurl) {
            Command({QStringLiteral("*OPTS UTF8 ON")});
            if (FReplies.Code != ReplyOk && FReplies.Code != 220)
                Command({QStringLiteral("*OPTS UTF-8 NLST")});
        }
    } else if (UseOpts && FCurl) {
        Command({QStringLiteral("*OPTS UTF8 OFF")});
    }
    FEncoding = Value;
}

// ---- libcurl glue ----------------------------------------------------------

void TExtFtp::NewHandle()
{
    Disconnect();
    FCurl = curl_easy_init();
    FMulti = curl_multi_init();
}

void TExtFtp::Disconnect()
{
    // The connections live in the multi handle; cleaning it up ends them.
    if (FMulti && FCurl) {
        // libcurl closes them with the time-outs of the handle added last:
        // a server that does not answer QUIT holds the logout a few seconds
        // at most, not the whole reply time-out.
        // After a cancel the run's end waits a second at most.
        const long MostSecs = RunCanceled() ? long(QuitWaitAfterCancelSecs) : long(QuitWaitSecs);
        const long ReadSecs = FReadTimeout > 0 ? std::max(1L, long(FReadTimeout / 1000)) : MostSecs;
        curl_easy_setopt(H(FCurl), CURLOPT_SERVER_RESPONSE_TIMEOUT, std::min(ReadSecs, MostSecs));
        auto *M = static_cast<CURLM *>(FMulti);
        if (curl_multi_add_handle(M, H(FCurl)) == CURLM_OK)
            curl_multi_remove_handle(M, H(FCurl));
    }
    if (FMulti) {
        curl_multi_cleanup(static_cast<CURLM *>(FMulti));
        FMulti = nullptr;
    }
    if (FCurl) {
        curl_easy_cleanup(H(FCurl));
        FCurl = nullptr;
    }
    FConnected = false;
}

void TExtFtp::SetRunWait(TStatusEvent Canceled, int WakeFd, std::function<void()> Serve)
{
    FRunCanceled = std::move(Canceled);
    FRunWakeFd = WakeFd;
    FRunServe = std::move(Serve);
}

void TExtFtp::ShutSockets()
{
    for (const int Fd : std::as_const(FSockets))
        ::shutdown(Fd, SHUT_RDWR);
}

// Waits on libcurl's sockets and the run's cancel together, for as long as
// libcurl's own deadline allows. libcurl's own loop may sleep a second
// before it sees a data connection come up (7.88): the reply to PASV leaves
// the data connection's connect to the next call. Ours calls it again at
// once after a call that read a reply and sent no command after it; a
// command sent waits for the server's reply in the one wait. The owner's
// callbacks are called at every wake, at least every CallbackMs.
CURLcode TExtFtp::RunTransfer()
{
    constexpr int CallbackMs = 100;
    constexpr int LongestWaitMs = 1000;
    constexpr int EndingMs = 1000; // for libcurl to see its sockets shut
    auto *M = static_cast<CURLM *>(FMulti);
    FControlAlive = false;
    if (curl_multi_add_handle(M, H(FCurl)) != CURLM_OK)
        return CURLE_FAILED_INIT;
    bool WatchWake = FRunWakeFd >= 0;
    const bool Callbacks = FOnWait || FAbortQuery || FRunServe || FRunCanceled;
    QElapsedTimer Clock;
    Clock.start();
    qint64 EndingSince = -1;
    CURLcode Res = CURLE_OK;
    for (;;) {
        const int ReadBefore = FRepliesRead;
        int Running = 0;
        if (curl_multi_perform(M, &Running) != CURLM_OK) {
            Res = CURLE_FAILED_INIT;
            break;
        }
        int Left = 0;
        bool Done = false;
        while (CURLMsg *Msg = curl_multi_info_read(M, &Left))
            if (Msg->msg == CURLMSG_DONE && Msg->easy_handle == H(FCurl)) {
                Res = Msg->data.result;
                Done = true;
            }
        if (Done || Running == 0)
            break;
        if (EndingSince >= 0) {
            if (Clock.elapsed() - EndingSince > EndingMs)
                break;
            curl_multi_poll(M, nullptr, 0, CallbackMs, nullptr);
            continue;
        }
        if (FRepliesRead != ReadBefore && !FReplyDue)
            continue;
        long CurlMs = -1;
        curl_multi_timeout(M, &CurlMs);
        int WaitMs = CurlMs < 0 ? LongestWaitMs : int(std::min<long>(CurlMs, LongestWaitMs));
        if (Callbacks)
            WaitMs = std::min(WaitMs, CallbackMs);
        curl_waitfd Wake{FRunWakeFd, CURL_WAIT_POLLIN, 0};
        curl_multi_poll(M, WatchWake ? &Wake : nullptr, WatchWake ? 1 : 0, WaitMs, nullptr);
        if (FOnWait)
            FOnWait();
        if (FRunServe)
            FRunServe();
        const bool Cancel = TransferAborted() || RunCanceled();
        if (!Cancel && WatchWake && (Wake.revents & CURL_WAIT_POLLIN))
            WatchWake = false; // another run's cancel: looked at every CallbackMs
        if (Cancel) {
            ShutSockets();
            EndingSince = Clock.elapsed();
        }
    }
    FWaitCanceled = EndingSince >= 0;
    if (FWaitCanceled) {
        Res = CURLE_ABORTED_BY_CALLBACK;
        qstrncpy(FReplies.ErrorBuffer, Tr("Canceled by user").toUtf8().constData(), sizeof FReplies.ErrorBuffer);
        FLog.Write(TFtpProtocolLog::TKind::Error, QStringLiteral("Canceled by user"));
    }
    // Told only while the handle is in the multi handle: the connection
    // libcurl kept for the next request, if it kept one.
    curl_socket_t Control = CURL_SOCKET_BAD;
    FControlAlive = EndingSince < 0 && curl_easy_getinfo(H(FCurl), CURLINFO_ACTIVESOCKET, &Control) == CURLE_OK
        && Control != CURL_SOCKET_BAD;
    FControlFd = FControlAlive ? int(Control) : -1;
    curl_multi_remove_handle(M, H(FCurl));
    return Res;
}

QByteArray TExtFtp::MakeUrl(const QString &AbsPath, bool IsDir) const
{
    const QString Host = ConnectHost();
    QByteArray Url = (FSecureMode == FtpSecureImplicit ? "ftps://" : "ftp://")
        + (Host.contains(':') ? '[' + Host.toUtf8() + ']' : Host.toUtf8()) + ':'
        + QByteArray::number(ConnectPort()) + '/';
    if (!AbsPath.isEmpty()) {
        // "%2F": the path is absolute, not below the login folder.
        Url += "%2F" + EncodeName(AbsPath.mid(1)).toPercentEncoding("/");
        if (IsDir && !Url.endsWith('/'))
            Url += '/';
    }
    return Url;
}

void TExtFtp::OnDebug(int Type, const char *Data, size_t Size)
{
    const QByteArray Bytes(Data, qsizetype(Size));
    if (Type == CURLINFO_HEADER_OUT) {
        // Only the line end goes: a name may end in blanks.
        QByteArray Line = Bytes;
        while (Line.endsWith('\n') || Line.endsWith('\r'))
            Line.chop(1);
        const QString Cmd = DecodeName(Line);
        FReplies.Command = Cmd.section(' ', 0, 0).toUpper();
        FLastStrict = FStrictCommands.contains(Cmd);
        FLastSentBytes = int(Bytes.size());
        FSentAfterError = FSentAfterError || FErrorReplied;
        // Until its own reply comes, no reply stands for this command: one
        // that times out must not show the reply of the command before.
        FReplies.Code = 0;
        FReplies.Reply.clear();
        FReplyDue = true;
        FLog.Write(TFtpProtocolLog::TKind::Sent, Cmd);
        return;
    }
    if (Type != CURLINFO_HEADER_IN)
        return;
    FLineBuffer += Bytes;
    qsizetype End;
    while ((End = FLineBuffer.indexOf('\n')) >= 0) {
        QByteArray Raw = FLineBuffer.left(End);
        FLineBuffer.remove(0, End + 1);
        if (Raw.endsWith('\r'))
            Raw.chop(1);
        const QString Line = DecodeName(Raw);
        FLog.Write(TFtpProtocolLog::TKind::Received, Line);
        FReplyLines << Line;
        const bool Final = Line.size() >= 3 && Line.at(0).isDigit() && Line.at(1).isDigit() && Line.at(2).isDigit()
            && (Line.size() == 3 || Line.at(3) == ' ') && Line.left(3) == FReplyLines.first().left(3);
        if (!Final)
            continue;
        ++FRepliesRead;
        FReplyDue = false;
        FReplies.Code = Line.left(3).toInt();
        if (FLastStrict && FReplies.Code >= ReplyErrorFrom)
            FReplies.StrictFailed = true;
        if (FReplies.Code >= ReplyErrorFrom)
            FErrorReplied = true;
        // A server's "too long" tells the length of line it refuses; a line
        // shorter than any server takes only met a reply out of step.
        constexpr int LinesEveryServerTakes = 512;
        if (FReplies.Code >= ReplyRefusedFrom && !FCheckingStep && FLastSentBytes > LinesEveryServerTakes
            && Line.contains(QLatin1String("too long"), Qt::CaseInsensitive))
            FLineLimit = FLineLimit > 0 ? std::min(FLineLimit, FLastSentBytes) : FLastSentBytes;
        FReplies.Reply = FReplyLines;
        FReplyLines.clear();
        if (FReplies.Command.isEmpty() && FReplies.Code == 220 && FGreeting.isEmpty())
            FGreeting = FReplies.Reply.first().mid(4);
        FReplies.ByCommand.insert(FReplies.Command, FReplies.Reply);
        if (FReplies.Command == QLatin1String("RETR") && FReplies.Code == ReplyOpeningData)
            FAnnounced = AnnouncedSize(FReplies.Reply.join(' '));
    }
}

int TExtFtp::DebugCallback(CURL *, curl_infotype Type, char *Data, size_t Size, void *User)
{
    static_cast<TExtFtp *>(User)->OnDebug(int(Type), Data, Size);
    return 0;
}

bool TExtFtp::OnContext(SSL_CTX *Ctx)
{
    FHandshake = true;
    // libcurl leaves the peer unchecked in modes 1 and 2; the callback
    // below decides, and a refusal must end the handshake.
    SSL_CTX_set_verify(Ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(
        Ctx, [](X509_STORE_CTX *StoreCtx, void *Self) { return static_cast<TExtFtp *>(Self)->VerifyPeer(StoreCtx); },
        this);
    return true;
}

int TExtFtp::VerifyPeer(X509_STORE_CTX *Ctx)
{
    const int ChainOk = X509_verify_cert(Ctx);
    X509 *Leaf = X509_STORE_CTX_get0_cert(Ctx);
    const TPeerCertificate Peer = DescribeCertificate(Leaf);
    FCertInfo = TCerticateInfo();
    FCertInfo.Server = ServerName();
    FCertInfo.Version = Peer.Version;
    FCertInfo.SerialNumber = Peer.SerialNumber;
    FCertInfo.Issuer = Peer.Issuer;
    FCertInfo.Subject = Peer.Subject;
    FCertInfo.Fingerprint = Peer.Fingerprint;
    TDateTime Until = 0;
    if (Peer.ValidUntil.isValid() && TryQDateTimeToDateTime(Peer.ValidUntil.toLocalTime(), Until))
        FCertInfo.ValidUntil = Until;

    bool Accept = false;
    switch (FVerifyPeerMode) {
    case FtpCertFingerprint:
        Accept = SameFingerprint(Peer.Fingerprint, FPeerFingerprint);
        break;
    case FtpCertAskUser: {
        const QByteArray Host = ConnectHost().toUtf8();
        const bool HostOk = Leaf
            && (X509_check_host(Leaf, Host.constData(), Host.size(), 0, nullptr) == 1
                || X509_check_ip_asc(Leaf, Host.constData(), 0) == 1);
        Accept = (ChainOk == 1 && HostOk) || FAcceptedFingerprints.contains(Peer.Fingerprint.toUpper());
        if (!Accept) {
            Accept = ConfirmCertificate(FCertInfo);
            if (Accept)
                FAcceptedFingerprints.insert(Peer.Fingerprint.toUpper());
        }
        break;
    }
    default:
        // Chain here, host name by libcurl after the handshake.
        Accept = ChainOk == 1;
        break;
    }
    if (!Accept) {
        FCertRefused = true;
        if (X509_STORE_CTX_get_error(Ctx) == X509_V_OK)
            X509_STORE_CTX_set_error(Ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    X509_STORE_CTX_set_error(Ctx, X509_V_OK);
    return 1;
}

bool CertificateExpired(const TCerticateInfo &Info, TDateTime Now)
{
    return Info.ValidUntil != 0 && Now > Info.ValidUntil;
}

namespace {
TConfirmPeerCert &CertificateQuestion()
{
    static TConfirmPeerCert Question;
    return Question;
}
} // namespace

void SetCertificateQuestion(TConfirmPeerCert Confirm)
{
    CertificateQuestion() = std::move(Confirm);
}

bool TExtFtp::ConfirmCertificate(const TCerticateInfo &Info)
{
    auto Ask = [this, Info]() -> bool {
        if (FConfirmCert)
            return FConfirmCert(Info);
        if (CertificateQuestion())
            return CertificateQuestion()(Info);
        return AskConfirmation(SafeFormat(Tr("The certificate of the FTP server %s could not be verified.\n"
                                             "Subject: %s\nMD5 fingerprint: %s\n\nAccept this certificate?"),
                                          {Info.Server, Info.Subject, Info.Fingerprint}));
    };
    // Asked inside the handshake, maybe on a transfer thread: the question
    // belongs to the GUI thread.
    QCoreApplication *App = QCoreApplication::instance();
    if (App && QThread::currentThread() != App->thread()) {
        bool Answer = false;
        QMetaObject::invokeMethod(App, Ask, Qt::BlockingQueuedConnection, &Answer);
        return Answer;
    }
    return Ask();
}

CURLcode TExtFtp::Perform(const TRequest &R)
{
    if (!FCurl || !FMulti)
        NewHandle();
    CURL *C = H(FCurl);
    curl_easy_reset(C);
    FReplies.ErrorBuffer[0] = 0;
    FHandshake = false;
    FCertRefused = false;
    FReplies.ByCommand.clear();
    FReplyLines.clear();
    FLineBuffer.clear();
    FErrorReplied = false;
    FSentAfterError = false;
    FReplyDue = false;
    FDownloaded = 0;
    FDownloadTooLong = false;
    FAnnounced = -1;
    FWaitCanceled = false;
    FPerformRefused = false;
    if (RefusedAfterCancel())
        return CURLE_ABORTED_BY_CALLBACK;
    if (ServerStalled()) {
        // Only what the server left unanswered is refused: a server that
        // stopped taking uploads may still answer the renames of those it took.
        QStringList Verbs;
        for (const QString &Cmd : R.Quote)
            Verbs << Cmd.mid(Cmd.startsWith('*') ? 1 : 0).section(' ', 0, 0).toUpper();
        if (R.Upload || R.Download || R.Listing || !R.CustomRequest.isEmpty())
            Verbs << QStringLiteral("PASV") << QStringLiteral("EPSV") << QStringLiteral("TYPE") << QStringLiteral("PORT")
                  << QStringLiteral("EPRT") << QString::fromLatin1(R.CustomRequest);
        if (R.Upload)
            Verbs << QString() << (R.Append ? QStringLiteral("APPE") : QStringLiteral("STOR"));
        if (R.Download)
            Verbs << QString() << QStringLiteral("RETR");
        bool Stalled = false;
        for (const QString &Verb : std::as_const(Verbs))
            Stalled = Stalled || FVerbTimeouts.value(Verb) >= StalledTransfers;
        if (Stalled && RefusedWhenStalled())
            return CURLE_ABORTED_BY_CALLBACK;
    }
    if (RefusedAsTooLong(R))
        return CURLE_QUOTE_ERROR;

    const QByteArray Url = MakeUrl(R.Path, R.IsDir);
    const QByteArray User = EncodeName(LoginUser());
    const QByteArray Password = LoginPassword();
    curl_easy_setopt(C, CURLOPT_ERRORBUFFER, FReplies.ErrorBuffer);
    curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(C, CURLOPT_URL, Url.constData());
    curl_easy_setopt(C, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // libcurl's own login: the server's, or the proxy's in front of it.
    curl_easy_setopt(C, CURLOPT_USERNAME, User.constData());
    curl_easy_setopt(C, CURLOPT_PASSWORD, Password.constData());
    FNewConnectionAllowed = R.NewConnection;
    FCommandsDue = false;
    FLoginMissing = false;
    if (ViaLoginProxy()) {
        // A socket opened before the commands is a new control connection
        // (data connections come later: the pre-request callback runs after
        // the login and before the first command); outside the connect it
        // is refused.
        curl_easy_setopt(C, CURLOPT_SOCKOPTFUNCTION, +[](void *Self, curl_socket_t, curlsocktype) -> int {
            auto *Ftp = static_cast<TExtFtp *>(Self);
            if (Ftp->FCommandsDue || Ftp->FNewConnectionAllowed)
                return CURL_SOCKOPT_OK;
            Ftp->FLoginMissing = true;
            return CURL_SOCKOPT_ERROR;
        });
        curl_easy_setopt(C, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(C, CURLOPT_PREREQFUNCTION, +[](void *Self, char *, char *, int, int) -> int {
            static_cast<TExtFtp *>(Self)->FCommandsDue = true;
            return CURL_PREREQFUNC_OK;
        });
        curl_easy_setopt(C, CURLOPT_PREREQDATA, this);
    }
    if (FConnectTimeout > 0)
        curl_easy_setopt(C, CURLOPT_CONNECTTIMEOUT_MS, long(FConnectTimeout));
    if (FReadTimeout > 0) {
        const long Secs = std::max(1L, long(FReadTimeout / 1000));
        curl_easy_setopt(C, CURLOPT_SERVER_RESPONSE_TIMEOUT, Secs);
        curl_easy_setopt(C, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(C, CURLOPT_LOW_SPEED_TIME, Secs);
        curl_easy_setopt(C, CURLOPT_ACCEPTTIMEOUT_MS, long(FReadTimeout));
    }
    if (!FPassive)
        curl_easy_setopt(C, CURLOPT_FTPPORT, "-");
    const long Exts = FUseExts || FUseIPv6 ? 1L : 0L;
    curl_easy_setopt(C, CURLOPT_FTP_USE_EPSV, Exts);
    curl_easy_setopt(C, CURLOPT_FTP_USE_EPRT, Exts);
    curl_easy_setopt(C, CURLOPT_IPRESOLVE, FUseIPv6 ? long(CURL_IPRESOLVE_V6) : long(CURL_IPRESOLVE_V4));
    // libcurl keeps each data connection's address (a new port every PASV)
    // in its name cache and walks the whole cache on every request: a
    // thousand uploads cost a million steps. Names are resolved anew only
    // for a new control connection.
    curl_easy_setopt(C, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(C, CURLOPT_DEBUGFUNCTION, &TExtFtp::DebugCallback);
    curl_easy_setopt(C, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(C, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(C, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(C, CURLOPT_XFERINFOFUNCTION,
                     +[](void *Self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                         return static_cast<TExtFtp *>(Self)->TransferAborted() ? 1 : 0;
                     });
    curl_easy_setopt(C, CURLOPT_XFERINFODATA, this);
    // Every socket is known, so that a cancel can shut them all.
    curl_easy_setopt(C, CURLOPT_OPENSOCKETFUNCTION,
                     +[](void *Self, curlsocktype, curl_sockaddr *Address) -> curl_socket_t {
                         const int Fd = ::socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
                         if (Fd < 0)
                             return CURL_SOCKET_BAD;
                         static_cast<TExtFtp *>(Self)->FSockets.insert(Fd);
                         return Fd;
                     });
    curl_easy_setopt(C, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(C, CURLOPT_CLOSESOCKETFUNCTION, +[](void *Self, curl_socket_t Fd) -> int {
        static_cast<TExtFtp *>(Self)->FSockets.remove(Fd);
        return ::close(Fd);
    });
    curl_easy_setopt(C, CURLOPT_CLOSESOCKETDATA, this);
    if (FUseKeepAlive) {
        curl_easy_setopt(C, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(C, CURLOPT_TCP_KEEPIDLE, 30L);
        curl_easy_setopt(C, CURLOPT_TCP_KEEPINTVL, 10L);
    }
    if (FSecureMode > 0) {
        curl_easy_setopt(C, CURLOPT_USE_SSL,
                         FSecureMode == FtpSecureExplicit ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL));
        curl_easy_setopt(C, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        FTrust.Apply(C);
        if (FVerifyPeerMode != FtpCertNoCheck) {
            // The pin and the question replace libcurl's chain and host
            // checks (self-signed pins rarely match the host name).
            curl_easy_setopt(C, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(C, CURLOPT_SSL_VERIFYHOST, 0L);
        }
    }

    // libcurl closes the connection after a failed command; every command
    // goes as "may fail" and the reply decides (a command given with "*"
    // is allowed to fail).
    curl_slist *Quote = nullptr;
    QList<QByteArray> QuoteBytes;
    FStrictCommands.clear();
    FReplies.StrictFailed = false;
    FLastStrict = false;
    for (const QString &Cmd : R.Quote) {
        if (!Cmd.startsWith('*'))
            FStrictCommands << Cmd;
        QuoteBytes << EncodeName(Cmd.startsWith('*') || R.StopAtRefusal ? Cmd : '*' + Cmd);
        Quote = curl_slist_append(Quote, QuoteBytes.last().constData());
    }
    for (const QByteArray &Cmd : R.RawQuote)
        Quote = curl_slist_append(Quote, R.StopAtRefusal ? Cmd.constData() : ('*' + Cmd).constData());
    if (Quote)
        curl_easy_setopt(C, CURLOPT_QUOTE, Quote);
    if (R.NoBody)
        curl_easy_setopt(C, CURLOPT_NOBODY, 1L);
    if (!R.CustomRequest.isEmpty())
        curl_easy_setopt(C, CURLOPT_CUSTOMREQUEST, R.CustomRequest.constData());

    struct TCounted
    {
        TExtFtp *Self;
        QIODevice *Dev;
        QByteArray *Buffer;
        TFtpListingReader *Listing;
        qint64 Expected;
    } Ctx{this, R.Upload ? R.Upload : R.Download, R.Buffer, R.Listing, R.Expected};
    if (R.Upload) {
        curl_easy_setopt(C, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(C, CURLOPT_INFILESIZE_LARGE, curl_off_t(R.Upload->size() - R.Upload->pos()));
        if (R.Append)
            curl_easy_setopt(C, CURLOPT_APPEND, 1L);
        curl_easy_setopt(C, CURLOPT_READFUNCTION, +[](char *Data, size_t Size, size_t Count, void *User) -> size_t {
            auto *X = static_cast<TCounted *>(User);
            const size_t Got = ReadFromDevice(Data, Size, Count, X->Dev);
            if (Got != CURL_READFUNC_ABORT && Got > 0 && X->Self->FOnWork)
                X->Self->FOnWork(true, qint64(Got));
            return Got;
        });
        curl_easy_setopt(C, CURLOPT_READDATA, &Ctx);
    }
    if (!R.Range.isEmpty())
        curl_easy_setopt(C, CURLOPT_RANGE, R.Range.constData());
    // A range needs the size and REST, which the option would skip.
    if (R.Download && R.Range.isEmpty())
        // No SIZE before each RETR: the download takes what the server sends
        // and the server's end-of-transfer reply tells whether it was whole.
        curl_easy_setopt(C, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    if (R.Download || R.Buffer || R.Listing) {
        curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, +[](char *Data, size_t Size, size_t Count, void *User) -> size_t {
            auto *X = static_cast<TCounted *>(User);
            if (X->Dev && !X->Self->TakesDownload(X->Expected, qint64(Size * Count))) {
                // Up to the size, then the transfer ends.
                const qint64 Room = X->Self->DownloadLimit(X->Expected) - X->Self->FDownloaded;
                if (Room > 0 && WriteToDevice(Data, 1, size_t(Room), X->Dev) == size_t(Room))
                    X->Self->FDownloaded += Room;
                X->Self->FDownloadTooLong = true;
                return 0;
            }
            const size_t Done = X->Dev       ? WriteToDevice(Data, Size, Count, X->Dev)
                                : X->Listing ? ReadListingPiece(Data, Size, Count, X->Listing)
                                             : WriteToBuffer(Data, Size, Count, X->Buffer);
            if (X->Dev)
                X->Self->FDownloaded += qint64(Done);
            if (Done > 0 && X->Dev && X->Self->FOnWork)
                X->Self->FOnWork(false, qint64(Done));
            return Done;
        });
        curl_easy_setopt(C, CURLOPT_WRITEDATA, &Ctx);
    } else {
        curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, &Discard);
    }

    CURLcode Res = RunTransfer();
    curl_easy_setopt(C, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(Quote);
    if (FLoginMissing) {
        // As a lost connection: the retry policy connects and logs in anew.
        Res = CURLE_COULDNT_CONNECT;
        qstrncpy(FReplies.ErrorBuffer, "Connection to the proxy lost: the login at the FTP server must be made again",
                 sizeof FReplies.ErrorBuffer);
    }
    if (Res == CURLE_OK && FReplies.StrictFailed)
        Res = CURLE_QUOTE_ERROR;
    if (Res == CURLE_OK && FHandshake)
        FTlsInUse = true;
    if (FErrorReplied && FControlAlive && !FCheckingStep) {
        const bool LaterJudged = FSentAfterError;
        if (!KeepInStep() && LaterJudged) {
            // A command after the refused one took a reply that was not its
            // own: what this perform was told cannot be trusted.
            qstrncpy(FReplies.ErrorBuffer, "Replies out of step with the commands", sizeof FReplies.ErrorBuffer);
            Res = CURLE_FTP_WEIRD_SERVER_REPLY;
        }
    }
    return Res;
}

bool TExtFtp::RefusedAsTooLong(const TRequest &R)
{
    if (FLineLimit <= 0)
        return false;
    constexpr qsizetype LineEnd = 2; // CR LF
    QList<QByteArray> Lines;
    for (const QString &Cmd : R.Quote)
        Lines << EncodeName(Cmd.startsWith('*') ? Cmd.mid(1) : Cmd);
    if (!R.Path.isEmpty())
        // The verb of a transfer or listing ("MLSD", "RETR", "STOR" ...).
        Lines << "XXXX " + EncodeName(R.Path);
    for (const QByteArray &Line : std::as_const(Lines)) {
        if (Line.size() + LineEnd < FLineLimit)
            continue;
        const QString Text = SafeFormat(Tr("Command line of %d bytes is longer than the server takes (%d bytes): \"%s\""),
                                        {int(Line.size() + LineEnd), FLineLimit, Visible(DecodeName(Line.left(64))) + QStringLiteral("...")});
        FReplies.Code = 0;
        FReplies.Reply.clear();
        FReplies.Command = DecodeName(Line).section(' ', 0, 0).toUpper();
        SetIndyError(Text);
        qstrncpy(FReplies.ErrorBuffer, Text.toUtf8().constData(), sizeof FReplies.ErrorBuffer);
        FLog.Write(TFtpProtocolLog::TKind::Error, Text);
        return true;
    }
    return false;
}

bool TExtFtp::RefusedAfterCancel()
{
    // After the run's cancel nothing goes to the server, no connection is
    // made: the run ends at once, and only the logout's QUIT follows.
    if (!RunCanceled())
        return false;
    FWaitCanceled = true;
    const QString Text = Tr("Canceled by user");
    qstrncpy(FReplies.ErrorBuffer, Text.toUtf8().constData(), sizeof FReplies.ErrorBuffer);
    if (!FCancelTold)
        FLog.Write(TFtpProtocolLog::TKind::Error, QStringLiteral("Canceled by user: no further command is sent"));
    FCancelTold = true;
    return true;
}

bool TExtFtp::RefusedWhenStalled()
{
    // A server that left two requests in a row unanswered would cost every
    // later one its time-out: nothing more is sent, the run ends.
    if (!ServerStalled())
        return false;
    FPerformRefused = true;
    qstrncpy(FReplies.ErrorBuffer, StalledText().toUtf8().constData(), sizeof FReplies.ErrorBuffer);
    return true;
}

void TExtFtp::OperationEnded(CURLcode Res)
{
    if (FWaitCanceled || FPerformRefused || FCheckingStep)
        return;
    const TFailure F = Classify(Res);
    if (F == TFailure::Timeout)
        VerbUnanswered(FReplies.Command);
    else if (F == TFailure::None || F == TFailure::Final)
        VerbAnswered(FReplies.Command);
}

void TExtFtp::VerbUnanswered(const QString &Verb)
{
    FUnanswered = Verb.isEmpty() ? QStringLiteral("connect") : Verb;
    if (FOneRequest > 0) {
        FRequestTimedOut = true;
        return;
    }
    FTimeoutsInARow = std::max(FTimeoutsInARow, ++FVerbTimeouts[FUnanswered]);
}

void TExtFtp::VerbAnswered(const QString &Verb)
{
    // The answers of a reconnect or change of folder, which a server that
    // stopped answering work still gives, end no count.
    if (FQuietAnswers > 0 || !FVerbTimeouts.remove(Verb))
        return;
    FTimeoutsInARow = 0;
    for (const int N : std::as_const(FVerbTimeouts))
        FTimeoutsInARow = std::max(FTimeoutsInARow, N);
}

void TExtFtp::SetTimeoutsInARow(int Count)
{
    // Of transfers a worker was left with: under no verb.
    FVerbTimeouts.clear();
    if (Count > 0)
        FVerbTimeouts.insert(QString(), Count);
    FTimeoutsInARow = Count;
}

bool TExtFtp::KeepInStep()
{
    // The caller reads what its own commands were told: kept aside.
    const TReplies Kept = FReplies;
    const QString Dir = FCurrentDir;

    FCheckingStep = true;
    TRequest R;
    R.NoBody = true;
    R.Quote = {QStringLiteral("*NOOP")};
    const bool InStep = Perform(R) == CURLE_OK && FReplies.Command == QLatin1String("NOOP") && FReplies.Code == ReplyOk;
    if (!InStep) {
        FLog.Write(TFtpProtocolLog::TKind::Error,
                   QStringLiteral("Replies out of step with the commands: the connection is made anew"));
        ReConnectRemote(Dir, false, false);
    }
    FCheckingStep = false;

    // A connection lost meanwhile is told when nothing was before.
    const QString Error = FReplies.Error;
    FReplies = Kept;
    if (Kept.Error.isEmpty() && !FConnected)
        FReplies.Error = Error;
    return InStep;
}

// ---- commands ----------------------------------------------------------------

// Answers to a reconnect or a change of folder, which a server that
// stopped answering work still gives, end no count of time-outs.
class TExtFtp::TQuietAnswers
{
public:
    explicit TQuietAnswers(int &Depth) : FDepth(Depth) { ++FDepth; }
    ~TQuietAnswers() { --FDepth; }
    TQuietAnswers(const TQuietAnswers &) = delete;
    TQuietAnswers &operator=(const TQuietAnswers &) = delete;

private:
    int &FDepth;
};

// A request tried again after a reconnect: its time-outs count once.
class TExtFtp::TOneRequest
{
public:
    explicit TOneRequest(TExtFtp &Ftp) : FFtp(Ftp)
    {
        if (FFtp.FOneRequest++ == 0)
            FFtp.FRequestTimedOut = false;
    }
    ~TOneRequest()
    {
        if (--FFtp.FOneRequest == 0 && FFtp.FRequestTimedOut)
            FFtp.VerbUnanswered(FFtp.FUnanswered);
    }
    TOneRequest(const TOneRequest &) = delete;
    TOneRequest &operator=(const TOneRequest &) = delete;

private:
    TExtFtp &FFtp;
};

bool TExtFtp::Command(const QStringList &Commands)
{
    TRequest R;
    R.NoBody = true;
    R.Quote = Commands;
    const CURLcode Res = Perform(R);
    OperationEnded(Res);
    // A refused command is answered; anything else went without an answer.
    FNoAnswer = Res != CURLE_OK && Res != CURLE_QUOTE_ERROR;
    FNoAnswerText = FNoAnswer ? ErrorText(Res) : QString();
    if (FNoAnswer && Classify(Res) != TFailure::None)
        SetIndyError(FNoAnswerText);
    return Res == CURLE_OK;
}

// Commands under the retry policy: a lost connection is repaired and the
// commands sent again, at most MaxReconnects times.
bool TExtFtp::RunWithRetry(const QStringList &Commands)
{
    for (int Reconnects = 0;; ++Reconnects) {
        TRequest R;
        R.NoBody = true;
        R.Quote = Commands;
        const CURLcode Res = Perform(R);
        OperationEnded(Res);
        if (Res == CURLE_OK)
            return true;
        const TFailure F = Classify(Res);
        SetIndyError(ErrorText(Res));
        if (F != TFailure::Retryable || Reconnects >= MaxReconnects)
            return false;
        LogReconnect(FReplies.Error);
        Pause200();
        if (!ReConnectRemote(FCurrentDir, false, true))
            return false;
    }
}

bool TExtFtp::HasFeature(const QString &Name) const
{
    for (const QString &F : FFeatures)
        if (F.section(' ', 0, 0).compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TExtFtp::UseMlsd() const
{
    return HasFeature(QStringLiteral("MLST"));
}

bool TExtFtp::ConnectOnce()
{
    NewHandle();
    FFeatures.clear();
    FSystem.clear();
    FGreeting.clear();
    FReplies.Command.clear();
    FTlsInUse = false;
    if (ViaLoginProxy() && !ServerLogin()) {
        Disconnect();
        return false;
    }
    TRequest R;
    R.NoBody = true;
    R.NewConnection = !ViaLoginProxy();
    R.Quote = {QStringLiteral("*FEAT"), QStringLiteral("*SYST")};
    const CURLcode Res = Perform(R);
    if (Res != CURLE_OK) {
        SetIndyError(ErrorText(Res));
        Disconnect();
        return false;
    }
    FTlsInUse = FHandshake;
    const QStringList Feat = FReplies.ByCommand.value(QStringLiteral("FEAT"));
    if (!Feat.isEmpty() && Feat.first().startsWith(QStringLiteral("211")))
        for (int i = 1; i + 1 < Feat.size(); ++i)
            FFeatures << Feat.at(i).trimmed();
    FSystem = ReplyText(QStringLiteral("SYST"));
    FConnected = true;
    return true;
}

bool TExtFtp::ServerLogin()
{
    // libcurl logs in at the proxy; the server is named and its login sent
    // as commands, each only when the one before was taken, so the
    // server's password never goes to a proxy that did not connect.
    const QString Verb = FProxy.Mode == fpcmSite ? QStringLiteral("SITE") : QStringLiteral("OPEN");
    if (BreaksFtpCommand(FHost) || BreaksFtpCommand(FUsername) || BreaksFtpCommand(QString::fromLatin1(FPassword))) {
        SetIndyError(Tr("The server name, user name or password holds a line break"));
        return false;
    }
    TRequest R;
    R.NoBody = true;
    R.NewConnection = true;
    R.StopAtRefusal = true;
    R.Quote = {Verb + ' ' + ProxyTarget(FHost, FPort), QStringLiteral("USER ") + FUsername};
    CURLcode Res = Perform(R);
    const int UserCode = FReplies.ByCommand.value(QStringLiteral("USER")).value(0).left(3).toInt();
    if (Res == CURLE_OK && UserCode >= 300) {
        TRequest Pass;
        Pass.NoBody = true;
        Pass.StopAtRefusal = true;
        Pass.RawQuote = {"PASS " + FPassword};
        Res = Perform(Pass);
    }
    if (Res == CURLE_OK)
        return true;
    // A refusal is told by its reply (libcurl takes a 421 for a time-out).
    const QString Reply = QString::number(FReplies.Code) + ' ' + ReplyFirstLine();
    const bool Refused = FReplies.Code >= ReplyErrorFrom;
    if (!FCommandsDue && Res == CURLE_LOGIN_DENIED)
        SetIndyError(SafeFormat(Tr("The FTP proxy refused its login: %s"), {Reply}));
    else if (FCommandsDue && Refused && FReplies.Command == Verb)
        SetIndyError(SafeFormat(Tr("The FTP proxy could not connect to %s: %s"), {ProxyTarget(FHost, FPort), Reply}));
    else if (FCommandsDue && Refused)
        SetIndyError(SafeFormat(Tr("The FTP server refused the login: %s"), {Reply}));
    else
        SetIndyError(ErrorText(Res));
    return false;
}

bool TExtFtp::DoConnect(int NRepeat, bool Verify)
{
    const TQuietAnswers Quiet(FQuietAnswers);
    // The certificate is checked in every handshake, whatever Verify says.
    Q_UNUSED(Verify);
    FReplies.Error.clear();
    FLog.Write(TFtpProtocolLog::TKind::Status,
               SafeFormat(QStringLiteral("Connection to FTP server: %s:%u"), {FHost, FPort}));
    FListValid = false;
    if (FUseHost && !FHostNoted) {
        FLog.Write(TFtpProtocolLog::TKind::Status, QStringLiteral("HOST is not sent (not supported by this client)"));
        FHostNoted = true;
    }
    if (!FtpProxyModeSupported(FProxy.Mode)) {
        static const char *const Names[] = {"none", "USER user@site", "SITE", "OPEN", "USER user@firewalluser@site",
                                            "transparent", "USER hostuserId@site firewallUsername"};
        SetIndyError(SafeFormat(Tr("The proxy login method \"%s\" is not supported"), {QString::fromLatin1(Names[FProxy.Mode])})
                     + QStringLiteral(": ") + FtpProxyModeRefusal(FProxy.Mode));
        FLog.Write(TFtpProtocolLog::TKind::Error, QStringLiteral("Reported error: ") + FReplies.Error);
        return false;
    }
    const int Attempts = std::max(1, NRepeat);
    bool Ok = false;
    for (int i = 1; i <= Attempts && !Ok; ++i) {
        Ok = ConnectOnce();
        if (!Ok) {
            FLog.Write(TFtpProtocolLog::TKind::Error,
                       SafeFormat(QStringLiteral("Attempt %d of %d failed"), {i, Attempts}));
            if (i < Attempts)
                Pause200();
        }
    }
    if (!Ok) {
        FLog.Write(TFtpProtocolLog::TKind::Error, QStringLiteral("Reported error: ") + FReplies.Error);
        return false;
    }
    // A name in UTF-8 unless the server says nothing of it.
    FEncoding = HasFeature(QStringLiteral("UTF8")) ? feUtf8 : fe8Bit;
    if (FForceUtf8)
        ForceEncoding(feUtf8, FUseOpts);
    else if (FUseOpts && HasFeature(QStringLiteral("UTF8")))
        Command({QStringLiteral("*OPTS UTF8 ON")});
    // The listing tells the files' modes where the server can be asked to.
    if (const QString Opts = MlstModeOptsCommand(FFeatures); !Opts.isEmpty())
        Command({QLatin1Char('*') + Opts});
    FCurrentDir.clear();
    QString Dir;
    Ok = ReadCurrentDir(Dir);
    FDir = Dir;
    FCurrentDir = Dir;
    // A login that could not even tell its folder is no connection to go on
    // with: a reply still under way would answer the next command.
    if (!Ok)
        Disconnect();
    return Ok;
}

bool TExtFtp::ReConnect(const QString &Dir, bool Check, bool UpdateList)
{
    if (Check && Connected())
        return true;
    return CheckLocalName(Dir) && ReConnectRemote(ModifyName(Dir), false, UpdateList);
}

bool TExtFtp::ReConnectRemote(const QString &RemoteDir, bool Check, bool UpdateList)
{
    if (Check && Connected())
        return true;
    const TQuietAnswers Quiet(FQuietAnswers);
    // A copy: the folder is often the client's own current folder, which
    // the login sets anew.
    const QString Dir = RemoteDir;
    Disconnect();
    if (!DoConnect(3, false))
        return false;
    // Nothing may go on in the login folder in place of the one left.
    if (!ChangeToDirRemote(Dir))
        return false;
    if (UpdateList)
        GetFileList();
    return true;
}

// ---- transfers ---------------------------------------------------------------

int TExtFtp::CopyFile(const QString &ASourceFile, const QString &ADestFile)
{
    std::uint32_t Err = 0;
    auto Source = THandleStream::OpenRead(ASourceFile, Err);
    if (!Source)
        return ftpNoSource;
    if (ADestFile.isEmpty())
        return ftpNoDestName;
    return Flush(Source.get(), ADestFile, false);
}

qint64 TExtFtp::RemoteSize(const QString &AbsPath)
{
    // Servers refuse SIZE in ASCII mode; libcurl sets the type only for a transfer.
    if (!Command({QStringLiteral("TYPE I"), QStringLiteral("*SIZE ") + AbsPath}))
        return -1;
    if (FReplies.Code >= 500)
        return 0; // no such file
    if (FReplies.Code != ReplyFileStatus)
        return -1;
    bool Ok = false;
    const qint64 Size = ReplyFirstLine().toLongLong(&Ok);
    return Ok ? Size : -1;
}

int TExtFtp::Flush(QIODevice *ASource, const QString &ADestFile, bool AAppend)
{
    if (ADestFile.isEmpty())
        return ftpNoDestName;
    if (!CheckLocalName(ADestFile))
        return ftpWriteFailed;
    if (!ReConnectRemote(FCurrentDir, true, true))
        return ftpNoConnection;
    FAborted = false;
    const QString Path = Abs(ModifyName(ADestFile));
    const qint64 Start = ASource->pos();
    const qint64 Total = ASource->size() - Start;
    qint64 RemoteBefore = 0;
    if (AAppend) {
        RemoteBefore = RemoteSize(Path);
        if (RemoteBefore < 0)
            return ftpWriteFailed;
    }
    int Code = 0;
    qint64 Sent = 0; // appended bytes that reached the server
    for (int Reconnects = 0;; ++Reconnects) {
        if (!(AAppend ? ASource->seek(Start + Sent) : ASource->seek(0))) {
            Code = ftpWriteFailed;
            break;
        }
        TRequest R;
        R.Path = Path;
        R.Upload = ASource;
        R.Append = AAppend;
        const CURLcode Res = Perform(R);
        const TFailure F = Classify(Res);
        if (AAppend && FReplies.Command == QLatin1String("APPE") && FReplies.Code >= ReplyRefusedFrom) {
            // Refused for good: no data is appended on this server.
            FAppendRefused = true;
            SetIndyError(QString::number(FReplies.Code) + ' ' + ReplyFirstLine());
            Code = ftpWriteFailed;
            break;
        }
        if (Res == CURLE_OK)
            Code = FReplies.Code >= ReplyErrorFrom ? ftpWriteFailed : 0;
        else if (F == TFailure::Timeout)
            Code = ftpTimeout;
        else if (F == TFailure::Retryable)
            Code = ftpClosed;
        else if (Res == CURLE_UPLOAD_FAILED)
            Code = ftpWriteFailed; // a reply of 400 or more: tried again
        else
            Code = FReplies.Code == ReplyNoDataConnection ? ftpDataConnection : ftpWriteFailed;
        if (Code != 0)
            SetIndyError(ErrorText(Res));
        const bool Retry = Code == ftpTimeout || Code == ftpClosed || Res == CURLE_UPLOAD_FAILED
            || (Res == CURLE_OK && Code != 0);
        if (Code == 0 || TransferAborted() || !Retry || Reconnects >= MaxReconnects)
            break;
        LogReconnect(FReplies.Error);
        Pause200();
        if (!ReConnectRemote(FCurrentDir, false, true)) {
            Code = ftpNoConnection;
            break;
        }
        if (AAppend) {
            // Resume behind what arrived; a size outside what was sent means
            // someone else wrote the file.
            const qint64 Now = RemoteSize(Path);
            Sent = Now - RemoteBefore;
            if (Now < 0 || Sent < 0 || Sent > Total) {
                SetIndyError(SafeFormat(Tr("The size of \"%s\" on the server does not fit the data sent"), {Path}));
                Code = ftpWriteFailed;
                break;
            }
        }
    }
    if (Code == 0 && !ReConnectRemote(FCurrentDir, true, true))
        Code = ftpClosed;
    TransferEnded(Code);
    return Code;
}

QString TExtFtp::StalledText() const
{
    const QString Host = FHost.contains(':') ? '[' + FHost + ']' : FHost;
    return SafeFormat(Tr("The FTP server %s:%u stopped answering: no reply to %s (%d time-outs in a row)"),
                      {Host, unsigned(FPort), FUnanswered.isEmpty() ? QStringLiteral("?") : FUnanswered,
                       FTimeoutsInARow});
}

bool TExtFtp::KeepsServing(const std::function<bool()> &Reconnect, QString &End) const
{
    // A server that takes logins but no longer answers transfers would cost
    // every later file its time-outs.
    if (ServerStalled()) {
        End = StalledText();
        return false;
    }
    if (Reconnect())
        return true;
    End = Tr("FTP connection lost!");
    return false;
}

void TExtFtp::TransferEnded(int Code)
{
    if (Code == ftpTimeout && !FWaitCanceled && !FPerformRefused) {
        VerbUnanswered(FReplies.Command);
    } else if (Code == 0) {
        VerbAnswered(FReplies.Command);
        VerbAnswered(QString());
    }
}

int TExtFtp::Fill(const QString &ASourceFile, QIODevice *ADest, qint64 ASize)
{
    if (!CheckLocalName(ASourceFile))
        return ftpReadFailed;
    if (!ReConnectRemote(FCurrentDir, true, true))
        return ftpNoConnection;
    FAborted = false;
    const QString Path = Abs(ModifyName(ASourceFile));
    const qint64 StartPos = ADest->pos();
    const qint64 StartSize = ADest->size();
    // Only a size nobody listed costs a command.
    const qint64 Asked = ASize >= 0 ? ASize : RemoteSize(Path);
    // A cancel that ended the wait for the size ends the download too.
    if (ASize < 0 && FWaitCanceled)
        return ftpReadFailed;
    const qint64 Expected = Asked > 0 || ASize == 0 ? Asked : -1;
    int Code = 0;
    for (int Reconnects = 0;; ++Reconnects) {
        // A retried download starts where the first one did.
        if (Reconnects > 0 && (!ResizeDevice(ADest, StartSize) || !ADest->seek(StartPos))) {
            Code = ftpReadFailed;
            break;
        }
        TRequest R;
        R.Path = Path;
        R.Download = ADest;
        R.Expected = Expected;
        const CURLcode Res = Perform(R);
        const TFailure F = Classify(Res);
        const qint64 Size = DownloadLimit(Expected);
        Code = Res == CURLE_OK ? 0 : F == TFailure::Timeout ? ftpTimeout : F == TFailure::Retryable ? ftpClosed : ftpReadFailed;
        if (FDownloadTooLong) {
            // What comes past the size is no part of the file it was listed as.
            Code = ftpReadFailed;
            SetIndyError(SafeFormat(Tr("The server sent more than the %d bytes of \"%s\""), {Size, Path}));
        } else if (Code == 0 && Size >= 0 && FDownloaded != Size) {
            // A transfer confirmed whole that brought less is no copy.
            Code = ftpReadFailed;
            SetIndyError(SafeFormat(Tr("The server sent %d of the %d bytes of \"%s\""), {FDownloaded, Size, Path}));
        } else if (Code != 0) {
            SetIndyError(ErrorText(Res));
        }
        if (Code == 0 || TransferAborted() || Code == ftpReadFailed || Reconnects >= MaxReconnects)
            break;
        LogReconnect(FReplies.Error);
        Pause200();
        if (!ReConnectRemote(FCurrentDir, false, true)) {
            Code = ftpNoConnection;
            break;
        }
    }
    if (Code == 0) {
        ADest->seek(0);
        if (!ReConnectRemote(FCurrentDir, true, true))
            Code = ftpClosed;
    }
    TransferEnded(Code);
    return Code;
}

int TExtFtp::ReadPart(const QString &ASourceFile, qint64 From, qint64 Size, QByteArray &Data)
{
    Data.clear();
    if (From < 0 || Size <= 0 || !CheckLocalName(ASourceFile))
        return ftpReadFailed;
    if (!ReConnectRemote(FCurrentDir, true, true))
        return ftpNoConnection;
    FAborted = false;
    QBuffer Dest(&Data);
    Dest.open(QIODevice::WriteOnly);
    TRequest R;
    R.Path = Abs(ModifyName(ASourceFile));
    R.Download = &Dest;
    R.Expected = Size;
    R.Range = QByteArray::number(From) + '-' + QByteArray::number(From + Size - 1);
    const CURLcode Res = Perform(R);
    int Code = Res == CURLE_OK ? 0 : Classify(Res) == TFailure::Timeout ? ftpTimeout : ftpReadFailed;
    if (Code != 0) {
        SetIndyError(ErrorText(Res));
    } else if (FDownloaded != Size) {
        // A server that ignored the range, or a file that changed since it was listed.
        Code = ftpReadFailed;
        SetIndyError(SafeFormat(Tr("The server sent %d of the %d bytes of \"%s\""), {FDownloaded, Size, R.Path}));
    }
    // The control connection stays where the next command expects it.
    if (!ReConnectRemote(FCurrentDir, true, true) && Code == 0)
        Code = ftpClosed;
    TransferEnded(Code);
    return Code;
}

// ---- names -------------------------------------------------------------------

QString TExtFtp::ModifyName(const QString &FName) const
{
    // The folder the user typed and those above it are no names a run makes.
    if (FKeptDir.size() > 1 && FCaseMode != tcNone) {
        if (FName == FKeptDir || FKeptDir.startsWith(IncludeTrailingSlash(FName)))
            return FName;
        if (FName.startsWith(IncludeTrailingSlash(FKeptDir)))
            return FKeptDir + ModifyFtpName(FName.mid(FKeptDir.size()), FRepl, FCaseMode);
    }
    return ModifyFtpName(FName, FRepl, FCaseMode);
}

QString TExtFtp::RetrieveName(const QString &FName) const
{
    return RetrieveFtpName(FName, FRepl);
}

QString TExtFtp::MakeQuotedPath(const QString &S) const
{
    return MakeQuotedFtpPath(S, FQuotes);
}

QString TExtFtp::Abs(const QString &RemoteName) const
{
    return AbsoluteFtpPath(FCurrentDir.isEmpty() ? FDir : FCurrentDir, RemoteName);
}

// ---- listings ----------------------------------------------------------------

bool TExtFtp::ListFolder(const QString &AbsDir, QList<TFtpListItem> &Items)
{
    return ListFolderAs(AbsDir, Items, UseMlsd() ? TFtpListFormat::Mlsd : TFtpListFormat::List);
}

// MLSD follows links (a link to a folder is listed as a folder); LIST shows
// them. A tree walk that deletes must never go through one.
bool TExtFtp::ListFolderNoLinks(const QString &AbsDir, QList<TFtpListItem> &Items)
{
    if (!ListFolder(AbsDir, Items))
        return false;
    if (!UseMlsd())
        return true;
    // The names left out are those of the listing the entries come from.
    const QStringList LeftOut = FLeftOut;
    QList<TFtpListItem> Plain;
    const bool Listed = ListFolderAs(AbsDir, Plain, TFtpListFormat::List);
    FLeftOut = LeftOut;
    if (!Listed)
        return false;
    QSet<QString> Links;
    for (const TFtpListItem &Item : std::as_const(Plain))
        if (Item.IsLink)
            Links.insert(Item.Name);
    for (TFtpListItem &Item : Items)
        if (Links.contains(Item.Name)) {
            Item.IsDir = false;
            Item.IsLink = true;
        }
    return true;
}

bool TExtFtp::ListFolderAs(const QString &AbsDir, QList<TFtpListItem> &Items, TFtpListFormat Format)
{
    // A listing that timed out again after a reconnect will not come: a
    // further reconnect would only cost another time-out.
    constexpr int TimeoutsOfAListing = 2;
    int Timeouts = 0;
    for (int Reconnects = 0;; ++Reconnects) {
        TFtpListingReader Reader(Format, QDateTime::currentDateTime(),
                                 [this](QByteArrayView Bytes) { return DecodeName(Bytes.toByteArray()); });
        TRequest R;
        R.Path = AbsDir;
        R.IsDir = true;
        R.CustomRequest = Format == TFtpListFormat::Mlsd ? "MLSD" : "LIST";
        R.Listing = &Reader;
        const CURLcode Res = FCurl || FConnected ? Perform(R) : CURLE_COULDNT_CONNECT;
        OperationEnded(Res);
        if (Res == CURLE_OK) {
            Reader.Finish();
            FLeftOut.clear();
            for (const QString &Line : Reader.Dropped()) {
                FLog.Write(TFtpProtocolLog::TKind::Error,
                           QStringLiteral("Listed entry left out: \"%1\" in %2").arg(Visible(Line), AbsDir));
                FLeftOut << Visible(Line);
            }
            // The entries stay where the reader put them: a listing of
            // millions is never copied.
            QList<TFtpListItem> &All = Reader.Items();
            const bool ModesTold = Format == TFtpListFormat::Mlsd || ListedLettersTellModes(FSystem);
            qsizetype Kept = 0;
            for (qsizetype i = 0; i < All.size(); ++i) {
                TFtpListItem &Item = All[i];
                if (!ModesTold)
                    Item.Mode.reset();
                if (IsUsableListedName(RetrieveName(Item.Name))) {
                    if (Kept != i)
                        All[Kept] = std::move(Item);
                    ++Kept;
                } else {
                    FLog.Write(TFtpProtocolLog::TKind::Error,
                               QStringLiteral("Listed name left out: \"%1\" in %2").arg(Visible(Item.Name), AbsDir));
                    FLeftOut << Visible(Item.Name);
                }
            }
            All.resize(Kept);
            Items = std::move(All);
            return true;
        }
        const TFailure F = Classify(Res);
        SetIndyError(FCurl ? ErrorText(Res) : QStringLiteral("FTP connection lost!"));
        Timeouts += F == TFailure::Timeout;
        if (F == TFailure::Final || Reconnects >= MaxReconnects || Timeouts >= TimeoutsOfAListing)
            return false;
        LogReconnect(FReplies.Error);
        Pause200();
        if (!ReConnectRemote(FCurrentDir, false, false))
            return false;
    }
}

bool TExtFtp::RefreshListing()
{
    if (FListValid)
        return true;
    // A listing no longer valid is of no use: not kept beside the new one.
    FListing.clear();
    FListValid = ListFolder(Abs(QString()), FListing);
    if (!FListValid)
        FListing.clear();
    return FListValid;
}

bool TExtFtp::GetFileList(TFileList *List)
{
    if (!List || !RefreshListing())
        return false;
    List->Assign(FListing, false, [this](const QString &Listed) { return RetrieveName(Listed); });
    return true;
}

bool TExtFtp::GetDirList(TDirectoryList *List)
{
    if (!List || !RefreshListing())
        return false;
    List->Assign(FListing, true, [this](const QString &Listed) { return RetrieveName(Listed); });
    return true;
}

bool TExtFtp::FtpFileExists(const QString &FName)
{
    return GetFileList() && FList.IndexOfRemote(ModifyName(FName)) >= 0;
}

bool TExtFtp::FtpDirExists(const QString &DName)
{
    TDirectoryList Dirs;
    return GetDirList(&Dirs) && Dirs.IndexOfRemote(ModifyName(DName)) >= 0;
}

qint64 TExtFtp::GetSize(const TFileList *List, const QString &FName) const
{
    if (!List)
        return 0;
    const int i = List->IndexOfRemote(ModifyName(FName));
    return i < 0 ? 0 : List->Info(i).Size;
}

int TExtFtp::DirFiles(const QString &DName)
{
    if (!CheckLocalName(DName))
        return 0;
    std::function<int(const QString &, int)> Count = [&](const QString &Dir, int Depth) {
        QList<TFtpListItem> Items;
        if (TooDeep(Depth, Dir) || !ListFolderNoLinks(Dir, Items))
            return 0;
        int N = 0;
        for (const TFtpListItem &Item : Items)
            N += Item.IsDir ? Count(ChildFtpPath(Dir, Item.Name), Depth + 1) : 1;
        return N;
    };
    return Count(Abs(ModifyName(DName)), 0);
}

// ---- time stamps -------------------------------------------------------------

bool TExtFtp::ServerConvertsMdtmToLocal() const
{
    return MdtmAnswersInUtc(FFeatures, FGreeting, FSystem);
}

TDateTime TExtFtp::GetModTime(const QString &AFileName, bool AsGMT)
{
    if (!CheckLocalName(AFileName) || !Command({QStringLiteral("*MDTM ") + Abs(AFileName)}) || FReplies.Code != ReplyFileStatus)
        return 0;
    TDateTime Value = 0;
    if (!ParseMlsTime(ReplyFirstLine(), Value))
        return 0;
    if (AsGMT)
        return Value;
    return ServerConvertsMdtmToLocal() ? UtcToLocalDateTime(Value) : Value;
}

TDateTime TExtFtp::ModifiedTimeGMT(const QString &ListedName, const TFtpFileInfo &Info)
{
    const TDateTime Listed = Info.ModifiedDateGMT > 1.0 ? Info.ModifiedDateGMT
                             : Info.ModifiedDate > 1.0  ? LocalToUtcDateTime(Info.ModifiedDate)
                                                        : 0;
    if (Info.ExactTime && Listed > 1.0)
        return Listed;
    // MDTM where the server may know it: offered, or no FEAT to tell.
    if (FMdtmRefused || (!FFeatures.isEmpty() && !HasFeature(QStringLiteral("MDTM"))))
        return Listed;
    const TDateTime Asked = GetModTime(ListedName, true);
    if (Asked > 1.0)
        return Asked;
    // Unknown to the server: not asked again on this connection.
    if (!FNoAnswer && (FReplies.Code == ReplyUnknownCommand || FReplies.Code == ReplyNotImplemented))
        FMdtmRefused = true;
    return Listed;
}

TDateTime TExtFtp::GetTimeStamp(const TFileList *List, const QString &FName, bool AsGMT)
{
    if (!List)
        return 0;
    const QString Remote = ModifyName(FName);
    const int i = List->IndexOfRemote(Remote);
    if (i < 0)
        return 0;
    const TDateTime Listed = AsGMT ? List->Info(i).ModifiedDateGMT : List->Info(i).ModifiedDate;
    if (FFeatures.isEmpty() || !UseMlsd() || Listed < 1.0)
        return GetModTime(Remote, AsGMT);
    return Listed;
}

int TExtFtp::CheckTimeStamp(const QString &FName, TDateTime tm, int Delta, TDateTime &fdt, bool AsGMT)
{
    fdt = GetTimeStamp(FName, AsGMT);
    if (fdt <= 1.0)
        return 0;
    const TDateTime D = double(Delta) / SecsPerDay;
    if (fdt < tm - D)
        return 1;
    if (fdt > tm + D)
        return 3;
    return 2;
}

int TExtFtp::CheckTimeStamp(const QString &FName, TDateTime tm, int Delta, bool AsGMT)
{
    TDateTime fdt = 0;
    return CheckTimeStamp(FName, tm, Delta, fdt, AsGMT);
}

FILETIME TExtFtp::GetLocalFileTime(const TFileList *List, const QString &FName)
{
    return DateTimeToFileTime(GetTimeStamp(List, FName, false));
}

bool TExtFtp::SetTimeStamp(const QString &FName, TDateTime ATime, bool UseGMT)
{
    if (!CheckLocalName(FName))
        return false;
    const QString Path = Abs(ModifyName(FName));
    // Without FEAT and MLSD the offset always applies, as old servers need.
    // MFMT and MDTM take UTC on every server: UseGMT tells the zone of ATime.
    const bool Announced = !FFeatures.isEmpty() && UseMlsd();
    const TDateTime Given = Announced && UseGMT ? ATime : ATime + double(FTimeOffset) / 1440;
    const TDateTime Utc = UseGMT ? Given : LocalToUtcDateTime(Given);
    const QString Verb = HasFeature(QStringLiteral("MFMT")) ? QStringLiteral("MFMT ") : QStringLiteral("MDTM ");
    if (FStampsRefused)
        return false;
    FListValid = false;
    if (Command({Verb + FormatMlsTime(Utc) + ' ' + Path}) && FReplies.Code < ReplyErrorFrom) {
        FStampRefusals = 0;
        FStampRefusedFor.clear();
        return true;
    }
    // A refusal of one name may be of that name only (some servers stamp
    // only a final name, some cannot take a name's bytes); of the next copy
    // too, it is the server's. A copy's upload name and its final name are
    // one copy: both refused say nothing of the other files. Parameters
    // not understood in an odd name speak of that name only.
    constexpr int RefusalsOfAServer = 2;
    if (FNoAnswer || FReplies.Code < ReplyRefusedFrom || !RefusalMayBeOfServer(FReplies.Code, Path))
        return false;
    const TFtpRunName Run = ParseFtpRunName(FName);
    const QString Copy = Run.Kind == TFtpRunNameKind::None ? FName : Run.Final;
    if (FStampRefusals > 0 && Copy == FStampRefusedFor)
        return false;
    FStampRefusedFor = Copy;
    FStampRefusal = LastResponseString();
    if (++FStampRefusals >= RefusalsOfAServer)
        FStampsRefused = true;
    return false;
}

bool TExtFtp::SetFileMode(const QString &FName, mode_t Mode)
{
    if (FModesRefused || !CheckLocalName(FName))
        return false;
    const QString Path = Abs(ModifyName(FName));
    FListValid = false;
    // Three digits unless a set-id or sticky bit needs the fourth: what
    // every server that knows the command takes.
    const QString Digits = QString::number(Mode & ALLPERMS, 8).rightJustified(3, QLatin1Char('0'));
    if (Command({QStringLiteral("SITE CHMOD ") + Digits + ' ' + Path}) && FReplies.Code < ReplyErrorFrom)
        return true;
    // Refused for good (500, 502, 504, 550 ...): not asked again.
    if (!FNoAnswer && FReplies.Code >= ReplyRefusedFrom)
        FModesRefused = true;
    return false;
}

void TExtFtp::LearnNewFileMode(const QString &FName)
{
    if (FNewFileModeAsked || !CheckLocalName(FName))
        return;
    FNewFileModeAsked = true;
    const QString Path = Abs(ModifyName(FName));
    const bool Mlst = UseMlsd();
    if (!Mlst && !ListedLettersTellModes(FSystem))
        return;
    // The entry comes on the control connection: no data connection.
    if (!Command({(Mlst ? QStringLiteral("*MLST ") : QStringLiteral("*STAT ")) + Path}) || FReplies.Code >= ReplyErrorFrom)
        return;
    const QDateTime Now = QDateTime::currentDateTime();
    for (int i = 1; i + 1 < FReplies.Reply.size(); ++i) {
        TFtpListItem Item;
        const QString Line = FReplies.Reply.at(i).trimmed();
        if ((Mlst ? ParseMlsdLine(Line, Item) : ParseListLine(Line, Item, Now)) && !Item.IsDir && Item.Mode) {
            FNewFileMode = Item.Mode;
            return;
        }
    }
}

TExtFtp::TStoredEntry TExtFtp::StoredEntry(const QString &FName, bool WithTime, bool LearnMode)
{
    TStoredEntry Entry;
    if (!CheckLocalName(FName))
        return Entry;
    const QString Remote = ModifyName(FName);
    const QString Path = Abs(Remote);
    if (UseMlsd()) {
        // The entry comes on the control connection, size and time at once.
        if (!Command({QStringLiteral("*MLST ") + Path}) || FReplies.Code >= ReplyErrorFrom)
            return Entry;
        for (int i = 1; i + 1 < FReplies.Reply.size(); ++i) {
            TFtpListItem Item;
            const QString Line = FReplies.Reply.at(i).trimmed();
            if (!ParseMlsdLine(Line, Item) || Item.IsDir)
                continue;
            // A fact left out is not told, not zero.
            if (Line.section(' ', 0, 0).contains(QLatin1String("size="), Qt::CaseInsensitive))
                Entry.Size = Item.Size;
            Entry.TimeGMT = Item.ModifiedGMT;
            if (LearnMode && !FNewFileModeAsked) {
                FNewFileModeAsked = true;
                FNewFileMode = Item.Mode;
            }
            return Entry;
        }
        return Entry;
    }
    // After an upload the type is binary already; a server that refuses SIZE
    // in ASCII mode is asked again with the type set.
    if (Command({QStringLiteral("*SIZE ") + Path}) && FReplies.Code == ReplyFileStatus) {
        bool Ok = false;
        const qint64 Size = ReplyFirstLine().toLongLong(&Ok);
        Entry.Size = Ok ? Size : -1;
    } else if (!FNoAnswer && FReplies.Code >= ReplyErrorFrom) {
        const qint64 Size = RemoteSize(Path);
        Entry.Size = FReplies.Code == ReplyFileStatus ? Size : -1;
    }
    if (WithTime)
        Entry.TimeGMT = GetModTime(Remote, true);
    return Entry;
}

QHash<QString, TExtFtp::TStoredEntry> TExtFtp::ListedEntries(const QStringList &FNames)
{
    QHash<QString, TStoredEntry> Entries;
    // Each folder is listed once for all the names in it.
    QHash<QString, QHash<QString, QString>> ByFolder; // folder -> listed name -> FName
    for (const QString &FName : FNames) {
        if (!CheckLocalName(FName))
            continue;
        const QString Path = Abs(ModifyName(FName));
        const qsizetype Cut = Path.lastIndexOf('/');
        if (Cut < 0)
            continue;
        ByFolder[Cut == 0 ? QStringLiteral("/") : Path.left(Cut)].insert(Path.mid(Cut + 1), FName);
    }
    const bool Mlsd = UseMlsd();
    for (auto Folder = ByFolder.cbegin(); Folder != ByFolder.cend(); ++Folder) {
        QList<TFtpListItem> Items;
        if (!ListFolder(Folder.key(), Items))
            continue;
        for (const TFtpListItem &Item : std::as_const(Items)) {
            const auto Named = Folder.value().constFind(Item.Name);
            if (Named == Folder.value().cend() || Item.IsDir || Item.IsLink)
                continue;
            TStoredEntry &Entry = Entries[*Named];
            Entry.Size = Item.Size;
            // A LIST line tells the minute at best, and the mode only on
            // some servers: those are asked for as before.
            if (Mlsd) {
                Entry.TimeGMT = Item.ModifiedGMT;
                Entry.ModeTold = true;
                Entry.Mode = Item.Mode;
            }
        }
    }
    return Entries;
}

void TExtFtp::LearnNewFileMode(const TStoredEntry &Entry)
{
    if (FNewFileModeAsked || !Entry.ModeTold)
        return;
    FNewFileModeAsked = true;
    FNewFileMode = Entry.Mode;
}

bool TExtFtp::SetTimeStampFromFile(const QString &ASourceFile, const QString &FName, bool CheckTime)
{
    TDateTime T = FileAge(ASourceFile);
    if (CheckTime && T > Now() + 1)
        T = Now();
    return SetTimeStamp(FName, T, false);
}

// ---- folders -----------------------------------------------------------------

bool TExtFtp::ChangeDirRemote(const QString &RemoteName)
{
    const TQuietAnswers Quiet(FQuietAnswers);
    FListValid = false;
    QString n = RemoteName;
    if (!FDir.isEmpty() && n.startsWith(FDir, Qt::CaseInsensitive))
        n = FDir + n.mid(FDir.size());
    const QString Target = Abs(n);
    if (!Command({QStringLiteral("CWD ") + MakeQuotedPath(Target)})) {
        const TFailure F = FReplies.Code >= ReplyErrorFrom || FWaitCanceled ? TFailure::Final : TFailure::Retryable;
        throw EFtpError(FReplies.Code == 0 && !FNoAnswerText.isEmpty() ? FNoAnswerText
                                                                   : QString::number(FReplies.Code) + ' ' + ReplyFirstLine(),
                        int(F));
    }
    QString Line = ReplyFirstLine();
    // A quoted path is taken as it stands: a folder's name may end in blanks.
    QString Dir = Line.contains('"')   ? QuotedReplyPath(Line, false)
                  : Line.contains('/') ? Line.mid(Line.indexOf('/')).trimmed()
                                       : QString();
    if (Dir.isEmpty() || !IsAbsoluteFtpPath(Dir)) {
        if (Target.contains(QStringLiteral(".."))) {
            QString Pwd;
            const QString Saved = FCurrentDir;
            FCurrentDir = Target;
            if (ReadCurrentDir(Pwd))
                Dir = Pwd;
            else
                FCurrentDir = Saved;
        }
        if (Dir.isEmpty())
            Dir = Target;
    }
    FCurrentDir = Dir;
    return true;
}

void TExtFtp::FtpChangeDir(const QString &DName)
{
    if (!CheckLocalName(DName))
        throw EFtpError(FReplies.Error, int(TFailure::Final));
    ChangeDirRemote(ModifyName(DName));
}

bool TExtFtp::ChangeToDirRemote(const QString &RemoteName)
{
    if (RemoteName.isEmpty())
        return true;
    const TOneRequest Once(*this);
    bool Result = false;
    try {
        ChangeDirRemote(RemoteName);
        Result = true;
    } catch (const EFtpError &E) {
        SetIndyError(E.Message());
        if (E.Code() == int(TFailure::Retryable)) {
            LogReconnect(FReplies.Error);
            Pause200();
            const QString Saved = FCurrentDir;
            Result = DoConnect(1, false);
            if (Result) {
                try {
                    if (!IsAbsoluteFtpPath(RemoteName))
                        ChangeDirRemote(Saved);
                    ChangeDirRemote(RemoteName);
                } catch (const EFtpError &) {
                    // No later upload may land in the login folder.
                    FLog.Write(TFtpProtocolLog::TKind::Error, QStringLiteral("Reported error:  - ") + FReplies.Error);
                    Result = false;
                }
            }
        }
    }
    // A CWD without a reply shows why, never the reply of another command.
    FChangeDirResponse = FReplies.Code == 0 && !FNoAnswerText.isEmpty() ? FNoAnswerText
                                                                    : QString::number(FReplies.Code) + ' ' + ReplyFirstLine();
    return Result;
}

bool TExtFtp::ChangeToDir(const QString &DName)
{
    return CheckLocalName(DName) && ChangeToDirRemote(ModifyName(DName));
}

int TExtFtp::ChangeToNewDirRemote(const QString &RemoteName)
{
    if (RemoteName.isEmpty() || ChangeToDirRemote(RemoteName))
        return 0;
    Command({QStringLiteral("*MKD ") + MakeQuotedPath(Abs(RemoteName))});
    FReplies.Error.clear();
    FChangeDirResponse = QString::number(FReplies.Code) + ' ' + ReplyFirstLine();
    if (FReplies.Code != ReplyPathCreated && FReplies.Code != ReplyFileActionOk && FReplies.Code != ReplyOk) {
        FReplies.Error = FChangeDirResponse;
        return ChangeToDirRemote(RemoteName) ? 1 : -1;
    }
    const QString Line = ReplyFirstLine();
    QString Path = QuotedReplyPath(Line, true);
    // A path outside the current folder or one that could not be decoded is
    // not trusted: the folder asked for is entered instead.
    if (!Line.contains('"') || Path.contains(QChar(0xFFFD)) || !Path.startsWith(FCurrentDir, Qt::CaseInsensitive))
        Path = RemoteName;
    return ChangeToDirRemote(Path) ? 1 : -1;
}

int TExtFtp::ChangeToNewDir(const QString &DName)
{
    return CheckLocalName(DName) ? ChangeToNewDirRemote(ModifyName(DName)) : -1;
}

bool TExtFtp::ForceDir(const QString &DName)
{
    FDCount = 0;
    if (DName.isEmpty())
        return true;
    if (!CheckLocalName(DName))
        return false;
    QString n = ModifyName(DName);
    try {
        ChangeDirRemote(n);
        FDCount = 1 + CountSubStr(QStringLiteral("/"), n);
        return true;
    } catch (const EFtpError &) {
    }
    bool Absolute = false;
    bool Ok = true;
    if (FDir.size() >= 2 && n.startsWith(FDir, Qt::CaseInsensitive)) {
        try {
            ChangeDirRemote(FDir);
        } catch (const EFtpError &) {
            FCurrentDir = GetCurrentDir();
            return false;
        }
        n = n.mid(FDir.size());
        if (n.startsWith('/'))
            n.remove(0, 1);
        Absolute = true;
    } else {
        QString Level = CutNextItem(n, '/');
        if (Level.isEmpty()) {
            Absolute = true;
            Level = '/' + CutNextItem(n, '/');
        }
        if (ChangeToNewDirRemote(Level) >= 0)
            ++FDCount;
        else
            Ok = false;
    }
    while (Ok && !n.isEmpty()) {
        const QString Level = CutNextItem(n, '/');
        if (Level.isEmpty())
            continue;
        if (ChangeToNewDirRemote(Level) >= 0)
            ++FDCount;
        else
            Ok = false;
    }
    if (Absolute)
        FDCount = 0;
    const QString Dir = GetCurrentDir();
    if (!Dir.isEmpty())
        FCurrentDir = Dir;
    return Ok;
}

bool TExtFtp::MakeMissingDir(const QString &DName, bool &Made)
{
    Made = false;
    if (DName.isEmpty() || !CheckLocalName(DName))
        return ForceDir(DName);
    const QString n = ModifyName(DName);
    FListValid = false;
    // Only "created" counts: any other reply leaves the level-by-level way.
    if (!Command({QStringLiteral("*MKD ") + MakeQuotedPath(Abs(n))}) || FReplies.Code != ReplyPathCreated
        || !ChangeToDirRemote(n))
        return ForceDir(DName);
    Made = true;
    FDCount = 1 + CountSubStr(QStringLiteral("/"), n);
    return true;
}

bool TExtFtp::ForceDirUp()
{
    FListValid = false;
    for (int i = 0; i < FDCount; ++i)
        if (!ChangeOneDirUp())
            return false;
    FDCount = 0;
    return true;
}

bool TExtFtp::SetRemoteDir(const QString &Dir)
{
    const bool Ok = EnterTypedDir(Dir, true);
    FListValid = false;
    return Ok;
}

bool TExtFtp::EnterTypedDir(const QString &Dir, bool Create)
{
    FKeptDir.clear();
    const TTextChange Rule = FCaseMode;
    bool Ok = false;
    if (Rule == tcNone || Dir.isEmpty() || ModifyName(Dir) == ModifyFtpName(Dir, FRepl, tcNone)) {
        Ok = Create ? ForceDir(Dir) : ChangeToDir(Dir);
    } else {
        // Levels entered, as ForceDir counts them for ForceDirUp.
        const int Levels = 1 + CountSubStr(QStringLiteral("/"), ModifyName(Dir));
        FCaseMode = tcNone;
        const QString Typed = ExcludeTrailingSlash(Abs(ModifyName(Dir)));
        Ok = ChangeToDir(Dir);
        FCaseMode = Rule;
        // The parent lists the typed folder (by its exact name).
        const auto TypedListed = [this, &Typed] {
            const qsizetype Slash = Typed.lastIndexOf(QLatin1Char('/'));
            if (Slash < 0 || Typed.size() <= 1)
                return false;
            const QString Name = Typed.mid(Slash + 1);
            QList<TFtpListItem> Items;
            return ListFolder(Slash == 0 ? QStringLiteral("/") : Typed.left(Slash), Items)
                && std::any_of(Items.cbegin(), Items.cend(), [&Name](const TFtpListItem &Item) { return Item.Name == Name; });
        };
        if (!Ok && TypedListed()) {
            // There but not to be entered: a folder of the mapped name
            // beside it is none of the task's.
            return false;
        }
        // Else copies older runs stored under the mapped name stay in use.
        if (Ok || ChangeToDir(Dir)) {
            FDCount = Levels;
            Ok = true;
        } else if (Create) {
            FCaseMode = tcNone;
            Ok = ForceDir(Dir);
            FCaseMode = Rule;
        }
    }
    if (Ok && !Dir.isEmpty())
        FKeptDir = FCurrentDir;
    return Ok;
}

bool TExtFtp::ChangeOneDirUp()
{
    FListValid = false;
    const bool Ok = Command({QStringLiteral("CWD ") + MakeQuotedPath(Abs(QString())), QStringLiteral("CDUP"), QStringLiteral("PWD")});
    const QStringList Cdup = FReplies.ByCommand.value(QStringLiteral("CDUP"));
    FChangeDirResponse = Cdup.isEmpty() ? QString::number(FReplies.Code) + ' ' + ReplyFirstLine()
                                        : Cdup.first().left(3) + ' ' + Cdup.first().mid(4).trimmed();
    if (!Ok)
        return false;
    const QString Dir = QuotedReplyPath(ReplyText(QStringLiteral("PWD")), false);
    if (!Dir.isEmpty())
        FCurrentDir = Dir;
    return true;
}

bool TExtFtp::ReadCurrentDir(QString &Dir)
{
    QStringList Cmds;
    if (!FCurrentDir.isEmpty())
        Cmds << QStringLiteral("CWD ") + MakeQuotedPath(FCurrentDir);
    Cmds << QStringLiteral("PWD");
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        TRequest R;
        R.NoBody = true;
        R.Quote = Cmds;
        const CURLcode Res = Perform(R);
        if (Res == CURLE_OK) {
            const QString Path = QuotedReplyPath(ReplyText(QStringLiteral("PWD")), false);
            if (!Path.isEmpty()) {
                Dir = Path;
                return true;
            }
            return false;
        }
        SetIndyError(ErrorText(Res));
        if (Classify(Res) != TFailure::Retryable)
            return false;
        Pause200();
    }
    return false;
}

QString TExtFtp::GetCurrentDir()
{
    QString Dir;
    if (ReadCurrentDir(Dir) || FWaitCanceled)
        return Dir;
    LogReconnect(FReplies.Error);
    Pause200();
    if (!ReConnectRemote(FCurrentDir, false, true))
        return QString();
    return ReadCurrentDir(Dir) ? Dir : QString();
}

bool TExtFtp::DeleteDir(const QString &DName)
{
    FListValid = false;
    return CheckLocalName(DName) && Command({QStringLiteral("RMD ") + MakeQuotedPath(Abs(ModifyName(DName)))});
}

// ---- files -------------------------------------------------------------------

bool TExtFtp::DeleteFile(const QString &FName, bool InitListing)
{
    if (InitListing)
        FListValid = false;
    return CheckLocalName(FName) && RunWithRetry({QStringLiteral("DELE ") + MakeQuotedPath(Abs(ModifyName(FName)))});
}

int TExtFtp::DeleteExistingFile(const QString &FName)
{
    if (!FtpFileExists(FName))
        return 0;
    return DeleteFile(FName, true) ? 1 : -1;
}

int TExtFtp::DeleteSubDirFile(const QString &ADir, const QString &FName)
{
    if (!CheckLocalName(ADir) || !CheckLocalName(FName))
        return 0;
    const QString Dir = Abs(ModifyName(ADir));
    QList<TFtpListItem> Items;
    if (!ListFolder(Dir, Items))
        return 0;
    const QString Remote = ModifyName(FName);
    for (const TFtpListItem &Item : Items)
        if (!Item.IsDir && Item.Name == Remote) {
            FListValid = false;
            return RunWithRetry({QStringLiteral("DELE ") + MakeQuotedPath(ChildFtpPath(Dir, Remote))}) ? 1 : 0;
        }
    return 2;
}

bool TExtFtp::RenameFile(const QString &OldName, const QString &NewName, bool InitListing)
{
    if (InitListing)
        FListValid = false;
    if (!CheckLocalName(OldName) || !CheckLocalName(NewName))
        return false;
    return RenameAt(Abs(ModifyName(OldName)), Abs(ModifyName(NewName)));
}

TExtFtp::TRenameOver TExtFtp::RenameOver(const QString &OldName, const QString &NewName)
{
    if (FRenameReplaces == false)
        return TRenameOver::NotReplaced;
    FListValid = false;
    if (!CheckLocalName(OldName) || !CheckLocalName(NewName))
        return TRenameOver::Failed;
    if (RenameAt(Abs(ModifyName(OldName)), Abs(ModifyName(NewName)))) {
        FRenameReplaces = true;
        return TRenameOver::Done;
    }
    const auto code = [this](const char *Verb) {
        return FReplies.ByCommand.value(QLatin1String(Verb)).value(0).left(3).toInt();
    };
    constexpr int ReplyPending = 350;
    if (!FRenameReplaces && code("RNFR") == ReplyPending && code("RNTO") >= ReplyRefusedFrom) {
        FRenameReplaces = false;
        return TRenameOver::NotReplaced;
    }
    return TRenameOver::Failed;
}

bool TExtFtp::RenameAt(const QString &AbsFrom, const QString &AbsTo)
{
    const QStringList Cmds = {QStringLiteral("RNFR ") + MakeQuotedPath(AbsFrom),
                              QStringLiteral("RNTO ") + MakeQuotedPath(AbsTo)};
    for (int Reconnects = 0;; ++Reconnects) {
        TRequest R;
        R.NoBody = true;
        R.Quote = Cmds;
        const CURLcode Res = Perform(R);
        OperationEnded(Res);
        if (Res == CURLE_OK)
            return true;
        SetIndyError(ErrorText(Res));
        if (Classify(Res) != TFailure::Retryable || Reconnects >= MaxReconnects)
            return false;
        LogReconnect(FReplies.Error);
        Pause200();
        if (!ReConnectRemote(FCurrentDir, false, true))
            return false;
        // The rename may have been done before the connection broke: the
        // new name is there and the old one gone (a rename onto a present
        // name leaves the new name there either way).
        QList<TFtpListItem> Items;
        const auto folder = [](const QString &P) {
            return ExtractFtpDir(P).isEmpty() ? QStringLiteral("/") : ExtractFtpDir(P);
        };
        bool To = false;
        bool From = false;
        if (ListFolder(folder(AbsTo), Items)) {
            const bool sameFolder = folder(AbsFrom) == folder(AbsTo);
            for (const TFtpListItem &Item : std::as_const(Items)) {
                To = To || Item.Name == ExtractLastFtpName(QStringLiteral("/"), AbsTo);
                From = From || (sameFolder && Item.Name == ExtractLastFtpName(QStringLiteral("/"), AbsFrom));
            }
            if (To && !From)
                return true;
        }
    }
}

bool TExtFtp::RenameTogether(QList<TRenameStep> &Steps)
{
    if (Steps.isEmpty())
        return true;
    // Bytes written past libcurl reach the server only on a plain
    // connection to it.
    if (!RenamesTogether() || FVerbTimeouts.value(QStringLiteral("RNFR")) >= StalledTransfers
        || FVerbTimeouts.value(QStringLiteral("RNTO")) >= StalledTransfers)
        return false;
    QStringList Cmds;
    QList<QByteArray> Lines;
    for (const TRenameStep &Step : std::as_const(Steps)) {
        if (BreaksFtpCommand(Step.From) || BreaksFtpCommand(Step.To))
            return false;
        Cmds << QStringLiteral("RNFR ") + MakeQuotedPath(Abs(ModifyName(Step.From)))
             << QStringLiteral("RNTO ") + MakeQuotedPath(Abs(ModifyName(Step.To)));
    }
    constexpr qsizetype LineEnd = 2;
    for (const QString &Cmd : std::as_const(Cmds)) {
        Lines << EncodeName(Cmd);
        if (FLineLimit > 0 && Lines.last().size() + LineEnd >= FLineLimit)
            return false;
    }
    // The stream ends with a NOOP whose 200 must be the last reply: a reply
    // too many or too few anywhere, or one left over from before, shows.
    Cmds << QStringLiteral("NOOP");
    Lines << "NOOP";
    FListValid = false;
    TFtpPipeWait Wait;
    constexpr int ResponseDefaultMs = 60000;
    Wait.TimeoutMs = FReadTimeout > 0 ? FReadTimeout : ResponseDefaultMs;
    Wait.WakeFd = FRunWakeFd;
    Wait.Canceled = [this] { return TransferAborted() || RunCanceled(); };
    Wait.OnWake = [this] {
        if (FOnWait)
            FOnWait();
        if (FRunServe)
            FRunServe();
    };
    QList<TFtpRawReply> Replies;
    TFtpPipeEnd End = TFtpPipeEnd::Canceled;
    if (!RunCanceled()) {
        if (TakesCommandsTogether(Wait))
            End = ExchangeFtpCommands(FControlFd, Lines, Wait, Replies);
        else if (!RunCanceled())
            return false;
    }
    // A wait the cancel ended, however it ended, is a cancel: no lookup,
    // no new connection.
    if (End != TFtpPipeEnd::Answered && RunCanceled())
        End = TFtpPipeEnd::Canceled;
    for (qsizetype I = 0; I < Cmds.size(); ++I) {
        FLog.Write(TFtpProtocolLog::TKind::Sent, Cmds.at(I));
        if (I >= Replies.size())
            continue;
        for (const QByteArray &Line : std::as_const(Replies.at(I).Lines))
            FLog.Write(TFtpProtocolLog::TKind::Received, DecodeName(Line));
    }
    QList<bool> Answered(Steps.size(), false);
    const TFtpRenameJudgement Judged = JudgeFtpRenameReplies(Replies, Steps.size());
    for (qsizetype I = 0; I < Judged.Steps.size(); ++I) {
        Answered[I] = true;
        Steps[I].Done = Judged.Steps.at(I).Done;
        Steps[I].Error = DecodeName(Judged.Steps.at(I).Reply);
    }
    if (!Judged.InStep) {
        // A reply out of its place puts others on the wrong command too:
        // the listing decides for all.
        Answered.fill(false);
        if (End == TFtpPipeEnd::Answered)
            End = TFtpPipeEnd::Garbled;
    }
    if (End == TFtpPipeEnd::Canceled) {
        const QString Text = Tr("Canceled by user");
        FLog.Write(TFtpProtocolLog::TKind::Error, Text);
        SetIndyError(Text);
        for (qsizetype I = 0; I < Steps.size(); ++I)
            if (!Answered.at(I)) {
                Steps[I].Done = false;
                Steps[I].Error = Text;
            }
        // Replies still due would be taken for those of later commands: the
        // connection ends, as at a cancel of any other wait.
        ShutSockets();
        FControlAlive = false;
        FControlFd = -1;
        return true;
    }
    if (End == TFtpPipeEnd::Answered) {
        VerbAnswered(QStringLiteral("RNFR"));
        VerbAnswered(QStringLiteral("RNTO"));
        return true;
    }
    const QString Text = End == TFtpPipeEnd::TimedOut ? Tr("No reply to the renames sent together: renamed one by one")
                         : End == TFtpPipeEnd::Lost ? Tr("Connection lost while renaming")
                                                    : Tr("Replies out of step with the commands");
    FLog.Write(TFtpProtocolLog::TKind::Error, Text);
    if (End == TFtpPipeEnd::TimedOut) {
        FTogetherRefused = true;
        VerbUnanswered(Cmds.value(Replies.size()).section(' ', 0, 0));
    }
    Answered.fill(false);
    LogReconnect(Text);
    Disconnect();
    SetIndyError(Text);
    LookUpRenames(Steps, Answered);
    return true;
}

bool TExtFtp::TakesCommandsTogether(const TFtpPipeWait &Wait)
{
    if (FTogetherProbed)
        return true;
    // A server that reads one command a packet and drops the rest of it
    // would leave a whole stream unanswered for a full time-out: two NOOPs
    // in one write tell it first, within a short wait, once a client.
    constexpr int ProbeMostMs = 2000;
    TFtpPipeWait Probe = Wait;
    Probe.TimeoutMs = std::min(Wait.TimeoutMs, ProbeMostMs);
    QList<TFtpRawReply> Replies;
    const QList<QByteArray> Noops{"NOOP", "NOOP"};
    const TFtpPipeEnd End = ExchangeFtpCommands(FControlFd, Noops, Probe, Replies);
    for (qsizetype I = 0; I < Noops.size(); ++I) {
        FLog.Write(TFtpProtocolLog::TKind::Sent, QString::fromLatin1(Noops.at(I)));
        for (const QByteArray &Line : Replies.value(I).Lines)
            FLog.Write(TFtpProtocolLog::TKind::Received, DecodeName(Line));
    }
    if (End == TFtpPipeEnd::Canceled)
        return false;
    FTogetherProbed = true;
    if (End == TFtpPipeEnd::Answered && Replies.size() == Noops.size() && Replies.at(0).Code == ReplyOk
        && Replies.at(1).Code == ReplyOk)
        return true;
    FTogetherRefused = true;
    const QString Text = Tr("The server does not take commands sent together: renamed one by one");
    FLog.Write(TFtpProtocolLog::TKind::Error, Text);
    // A reply still due would answer a later command.
    ReConnectRemote(FCurrentDir, false, false);
    return false;
}

void TExtFtp::LookUpRenames(QList<TRenameStep> &Steps, const QList<bool> &Answered)
{
    // The stream's failure, told where the lookup fails without a reason
    // of its own.
    const QString Why = IndyError();
    const QString Dir = FCurrentDir;
    QList<TFtpListItem> Items;
    const bool Listed = ReConnectRemote(Dir, true, false) && ListFolder(Abs(QString()), Items);
    const QString Unlisted = Listed ? QString() : FReplies.Error.isEmpty() ? Why : IndyError();
    QSet<QString> Names;
    for (const TFtpListItem &Item : std::as_const(Items))
        Names.insert(Item.Name);
    for (qsizetype I = 0; I < Steps.size(); ++I) {
        if (Answered.at(I))
            continue;
        TRenameStep &Step = Steps[I];
        const QString From = ModifyName(Step.From);
        const QString To = ModifyName(Step.To);
        Step.Done = false;
        Step.Error.clear();
        if (!Listed)
            Step.Error = Unlisted;
        else if (Names.contains(To) && !Names.contains(From))
            Step.Done = true;
        else if (Names.contains(From) && RenameAt(Abs(From), Abs(To)))
            Step.Done = true;
        else
            Step.Error = IndyError();
    }
}

// ---- trees -------------------------------------------------------------------

bool TExtFtp::TooDeep(int Depth, const QString &AbsDir)
{
    if (Depth <= FMaxTreeDepth)
        return false;
    SetIndyError(SafeFormat(Tr("Folders nested deeper than %d levels: %s"), {FMaxTreeDepth, Visible(AbsDir)}));
    FLog.Write(TFtpProtocolLog::TKind::Error, QStringLiteral("Reported error:  - ") + FReplies.Error);
    return true;
}

bool TExtFtp::DeleteTreeAt(const QString &AbsDir, bool DelRoot, int &FCount, int Depth)
{
    QList<TFtpListItem> Items;
    if (TooDeep(Depth, AbsDir) || !ListFolderNoLinks(AbsDir, Items))
        return false;
    const QString Dir = AbsDir;
    for (const TFtpListItem &Item : std::as_const(Items)) {
        if (Item.IsDir)
            continue;
        if (Command({QStringLiteral("DELE ") + MakeQuotedPath(ChildFtpPath(Dir, Item.Name))}))
            ++FCount;
        else if (FNoAnswer)
            // A lost connection ends the walk: libcurl would open a new one
            // for the next command and go on deleting unnoticed.
            return false;
    }
    for (const TFtpListItem &Item : std::as_const(Items))
        if (Item.IsDir && !DeleteTreeAt(ChildFtpPath(Dir, Item.Name), true, FCount, Depth + 1))
            return false;
    if (DelRoot)
        return Command({QStringLiteral("RMD ") + MakeQuotedPath(AbsDir)});
    return true;
}

bool TExtFtp::DeleteTree(const QString &DName, bool DelRoot, int &FCount)
{
    FListValid = false;
    if (!CheckLocalName(DName))
        return false;
    const QString Dir = Abs(ModifyName(DName));
    const bool Ok = DeleteTreeAt(Dir, DelRoot && !DName.isEmpty(), FCount, 0);
    FListValid = false;
    return Ok;
}

bool TExtFtp::DeleteEmptyDirsAt(const QString &AbsDir, bool DelRoot, int &DCount, const TStatusEvent &WasCanceled,
                                int Depth)
{
    QList<TFtpListItem> Items;
    if (TooDeep(Depth, AbsDir) || !ListFolderNoLinks(AbsDir, Items))
        return false;
    const QString Dir = AbsDir;
    bool Result = true;
    for (const TFtpListItem &Item : std::as_const(Items))
        if (Item.IsDir && !DeleteEmptyDirsAt(ChildFtpPath(Dir, Item.Name), true, DCount, WasCanceled, Depth + 1)) {
            Result = false;
            break;
        }
    if (WasCanceled)
        Result = !WasCanceled();
    if (Result && DelRoot) {
        // Listed again: only a folder that is empty now goes.
        if (!ListFolderNoLinks(AbsDir, Items))
            return false;
        if (Items.isEmpty()) {
            Result = Command({QStringLiteral("RMD ") + MakeQuotedPath(AbsDir)});
            if (Result)
                ++DCount;
        }
    }
    return Result;
}

bool TExtFtp::DeleteEmptyDirs(const QString &DName, bool DelRoot, int &DCount, const TStatusEvent &WasCanceled)
{
    FListValid = false;
    if (!CheckLocalName(DName))
        return false;
    const bool Ok = DeleteEmptyDirsAt(Abs(ModifyName(DName)), DelRoot && !DName.isEmpty(), DCount, WasCanceled, 0);
    FListValid = false;
    GetFileList();
    return Ok;
}

// ---- exact remote paths --------------------------------------------------------

bool TExtFtp::CheckRemotePath(const QString &AbsPath)
{
    if (IsAbsoluteFtpPath(AbsPath) && !AbsPath.contains(QStringLiteral("/../")) && !AbsPath.endsWith(QStringLiteral("/.."))
        && CheckLocalName(AbsPath))
        return true;
    SetIndyError(SafeFormat(Tr("Invalid character in file name \"%s\""), {Visible(AbsPath)}));
    return false;
}

bool TExtFtp::ListRemoteFolder(const QString &AbsDir, QList<TFtpListItem> &Items)
{
    Items.clear();
    return CheckRemotePath(AbsDir) && ListFolderNoLinks(AbsDir, Items);
}

bool TExtFtp::ChangeToRemoteDir(const QString &AbsDir)
{
    return CheckRemotePath(AbsDir) && ChangeToDirRemote(AbsDir);
}

bool TExtFtp::DeleteRemoteFile(const QString &AbsPath)
{
    FListValid = false;
    return CheckRemotePath(AbsPath) && RunWithRetry({QStringLiteral("DELE ") + MakeQuotedPath(AbsPath)});
}

bool TExtFtp::RenameRemoteFile(const QString &AbsFrom, const QString &AbsTo)
{
    FListValid = false;
    return CheckRemotePath(AbsFrom) && CheckRemotePath(AbsTo) && RenameAt(AbsFrom, AbsTo);
}

bool TExtFtp::MakeRemoteDir(const QString &AbsDir)
{
    FListValid = false;
    return CheckRemotePath(AbsDir) && Command({QStringLiteral("MKD ") + MakeQuotedPath(AbsDir)});
}

bool TExtFtp::RemoveRemoteDir(const QString &AbsDir)
{
    FListValid = false;
    return CheckRemotePath(AbsDir) && AbsDir != QLatin1String("/")
           && Command({QStringLiteral("RMD ") + MakeQuotedPath(AbsDir)});
}

bool TExtFtp::DeleteRemoteTree(const QString &AbsDir, bool DelRoot, int &FCount)
{
    FListValid = false;
    if (!CheckRemotePath(AbsDir) || AbsDir == QLatin1String("/"))
        return false;
    const bool Ok = DeleteTreeAt(AbsDir, DelRoot, FCount, 0);
    FListValid = false;
    return Ok;
}
