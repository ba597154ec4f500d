/*
 * Sends one mail message over SMTP with libcurl. Send creates a TSmtpSession, lets Prepare check
 * the settings and fill it with recipients, message parts, headers and options, and then runs the
 * blocking transfer. Meanwhile libcurl calls DebugCallback for protocol lines and ProgressCallback
 * for upload counts; both reach the session through their user pointer, write its flags, replies
 * and log, and fire the mailer's events. Afterwards Send turns what they collected into the error
 * list and the connection flags. Success means an empty error list, not just a good result from
 * libcurl.
 */
#include "net/Mailer.h"

#include "core/text/NameBytes.h"
#include "core/fs/PrivateFolder.h"
#include "core/fs/PathUtils.h"
#include "core/text/Translate.h"
#include "core/sys/RunFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

namespace {

constexpr long ConnectTimeoutMs = 30000;
// Used twice in Prepare: as the wait for a server reply and as the time an upload may stall.
constexpr long ReplyTimeoutSec = 30;
// A line of a message may have at most 998 bytes; longer ones go as
// quoted-printable.
constexpr qsizetype MaxLineBytes = 998;

// The lines of a text as the message sends them, each ended by CR LF; a
// line break inside a line starts a new one.
QByteArray MessageText(const QStringList &Lines, bool Utf8)
{
    QString text = Lines.join(QLatin1Char('\n'));
    // CR LF is reduced to LF before lone CRs are converted, otherwise each pair would count as two
    // breaks. "a\r\nb" passes through "a\nb" and ends as "a\r\nb" again.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // An empty list gives an empty body, while a list with one empty string gives a single CR LF.
    if (!Lines.isEmpty())
        text += QLatin1String("\r\n");
    return Utf8 ? text.toUtf8() : text.toLatin1();
}

const char *TextEncoder(const QByteArray &Text)
{
    for (const QByteArray &line : Text.split('\n')) {
        // Splitting at LF leaves the CR on the line, hence the +1: 998 bytes of text and the CR
        // make 999, which still goes as 8bit.
        if (line.size() > MaxLineBytes + 1)
            return "quoted-printable";
    }
    return "8bit";
}

// Bytes of a part's headers and boundary line, about.
constexpr std::int64_t PartOverhead = 160;

std::int64_t Base64Size(std::int64_t Bytes)
{
    // Every 3 bytes, rounded up, become 4 characters, and each line of up to 76 characters gets a
    // CR LF. For 100 bytes that is 136 characters on 2 lines, so 140.
    const std::int64_t encoded = (Bytes + 2) / 3 * 4;
    return encoded + (encoded + 75) / 76 * 2;
}

bool AddTextPart(curl_mime *Mime, const QStringList &Lines, bool Utf8, const char *Type, std::int64_t &Size)
{
    const QByteArray text = MessageText(Lines, Utf8);
    Size += text.size() + PartOverhead;
    // curl_mime_data copies the bytes, so the local text may go out of scope. The first step that
    // fails ends the chain and makes the result false.
    curl_mimepart *part = curl_mime_addpart(Mime);
    return part && curl_mime_data(part, text.constData(), size_t(text.size())) == CURLE_OK
           && curl_mime_type(part, Type) == CURLE_OK && curl_mime_encoder(part, TextEncoder(text)) == CURLE_OK;
}

// Printable ASCII only (a content type from outside).
QByteArray AsciiValue(const QString &Text)
{
    // Without control characters the value cannot break out of the Content-Type line it is put on.
    QByteArray result;
    for (QChar c : Text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            result.append(char(c.unicode()));
    }
    return result;
}

bool IsAddressHeader(const QByteArray &Name)
{
    // Header names are case-insensitive, so "reply-to" counts as well. Prepare parses the values
    // of these headers as address lists.
    for (const char *n : {"From", "To", "Cc", "Bcc", "Sender", "Reply-To"}) {
        if (Name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A server name as it may stand in the URL.
bool ValidHost(const QString &Host)
{
    if (Host.isEmpty())
        return false;
    for (QChar c : Host) {
        // These characters could end the host part of the URL or give it another meaning, as "/"
        // or "@" would. A colon is allowed because an IPv6 address has them; Prepare puts such a
        // host in brackets.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || QStringLiteral("/?#@[]\\<>\"").contains(c))
            return false;
    }
    return true;
}

QString PriorityValue(TMessagePriority P)
{
    // P indexes the table, so its values must run from 0 to 4 in this order; 0 gives "1 (Highest)"
    // and 4 gives "5 (Lowest)".
    static const char *const names[] = {"Highest", "High", "Normal", "Low", "Lowest"};
    return QString::number(int(P) + 1) + QStringLiteral(" (") + QLatin1String(names[int(P)]) + QLatin1Char(')');
}

} // namespace

QString DefaultSmtpLogName()
{
    return JoinPath(GetProgTempDir(), QStringLiteral("SmtpLog.txt"));
}

// One send: the libcurl handle and what its callbacks collect.
struct TSmtpSession
{
    explicit TSmtpSession(TmMailer &AMailer) : M(AMailer) {}
    ~TSmtpSession()
    {
        // The handle goes first because it still points to the MIME tree and both lists, which
        // libcurl does not copy. Send sets Curl to null after its own cleanup, so the handle is
        // not released twice.
        if (Curl)
            curl_easy_cleanup(Curl);
        curl_mime_free(Mime);
        curl_slist_free_all(Rcpt);
        curl_slist_free_all(Headers);
    }

    void Log(const char *Kind, const QString &Line)
    {
        // With logging off, or when the file could not be opened, this does nothing, so callers
        // need no test of their own.
        if (!LogFile.isOpen())
            return;
        const QString text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "))
                             + QLatin1String(Kind) + QStringLiteral(": ") + ShownText(Line) + QStringLiteral("\r\n");
        LogFile.write(text.toUtf8());
    }

    TmMailer &M;
    CURL *Curl = nullptr;
    curl_mime *Mime = nullptr;
    curl_slist *Rcpt = nullptr;
    curl_slist *Headers = nullptr;
    QFile LogFile;
    std::optional<TTlsTrust> Trust; // of a TLS session, alive while it runs
    TSmtpLogMask Mask;
    TRecipientReplies Replies;
    // Send appends it to libcurl's own error text.
    QString ErrorReply; // the last reply that refused something
    bool Greeted = false; // the server's greeting came
    bool TlsStarted = false; // a handshake began
    bool TlsSeen = false;    // protocol lines went through TLS
    bool Begun = false;
    // -1 matches no real count, so the first one is reported even when it is 0.
    std::int64_t LastCount = -1;
    // Size of the message as built in memory: its headers, text parts and
    // the base64 form of the attachments, with the part headers.
    std::int64_t Size = 0;
    // libcurl writes here through a plain pointer, so the buffer has to live as long as the
    // handle.
    char ErrBuf[CURL_ERROR_SIZE] = {};
};

namespace {

// Runs inside curl_easy_perform and also during the cleanup in Send. Data has no terminating zero,
// so Size alone sets its length.
int DebugCallback(CURL *, curl_infotype Type, char *Data, size_t Size, void *UserP)
{
    auto &s = *static_cast<TSmtpSession *>(UserP);
    switch (Type) {
    case CURLINFO_TEXT:
    case CURLINFO_HEADER_IN:
    case CURLINFO_HEADER_OUT:
        break;
    // Raw TLS records are not logged; they only show that a handshake has begun. Message content
    // falls to the default case and stays out of the log too.
    case CURLINFO_SSL_DATA_IN:
    case CURLINFO_SSL_DATA_OUT:
        s.TlsStarted = true;
        return 0;
    default:
        return 0;
    }
    // A protocol line after the handshake: the session runs with TLS.
    if (Type != CURLINFO_TEXT && s.TlsStarted)
        s.TlsSeen = true;
    // One call may carry several lines, and the trackers below expect them singly and without line
    // ends.
    const QList<QByteArray> lines = QByteArray(Data, qsizetype(Size)).split('\n');
    for (QByteArray bytes : lines) {
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        if (bytes.isEmpty())
            continue;
        const QString line = BytesToName(bytes);
        if (Type == CURLINFO_HEADER_IN) {
            // The first line from the server is its greeting, so OnConnected fires once per
            // session.
            if (!s.Greeted) {
                s.Greeted = true;
                if (s.M.OnConnected)
                    s.M.OnConnected();
            }
            s.Replies.Received(line);
            // The blank in fourth place picks the last line of a reply, so in a multi-line refusal
            // the earlier "550-" lines are not kept.
            if (line.size() >= 4 && line[3] == QLatin1Char(' ')
                && (line[0] == QLatin1Char('4') || line[0] == QLatin1Char('5')))
                s.ErrorReply = line;
            // The mask sees each line even when no log is open, because its state has to follow
            // the whole login exchange.
            s.Log("Recv", s.Mask.Received(line));
        } else if (Type == CURLINFO_HEADER_OUT) {
            // Takes the line as it was sent; masking applies only to the logged text.
            s.Replies.Sent(line);
            s.Log("Sent", s.Mask.Sent(line));
        } else {
            s.Log("Stat", line);
        }
    }
    return 0;
}

int ProgressCallback(void *UserP, curl_off_t, curl_off_t, curl_off_t UlTotal, curl_off_t UlNow)
{
    auto &s = *static_cast<TSmtpSession *>(UserP);
    // A nonzero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which Send reports as a
    // cancel.
    if (s.M.Aborted())
        return 1;
    // The upload counts as begun once libcurl names a total or has sent bytes. If the total is
    // still unknown, the size added up in Prepare stands in for it.
    if (!s.Begun && (UlTotal > 0 || UlNow > 0)) {
        s.Begun = true;
        if (s.M.OnBeginSend)
            s.M.OnBeginSend(wmWrite, UlTotal > 0 ? std::int64_t(UlTotal) : s.Size);
    }
    // libcurl calls this often with the same count; only a change is passed on.
    if (s.Begun && std::int64_t(UlNow) != s.LastCount) {
        s.LastCount = std::int64_t(UlNow);
        if (s.M.OnSending)
            s.M.OnSending(wmWrite, s.LastCount);
        else if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    return 0;
}

} // namespace

// The library is opened and set up at the first message, not here: every
// run makes the program's mailer, most never send.
TmMailer::TmMailer() = default;

TmMailer::~TmMailer() = default;

void TmMailer::AddExtraHeader(const QString &Id, const QString &Contents)
{
    // A repeated Id, in any letter case, replaces the value but keeps the first spelling and
    // position.
    for (auto &h : FExtraHeaders) {
        if (h.first.compare(Id, Qt::CaseInsensitive) == 0) {
            h.second = Contents;
            return;
        }
    }
    FExtraHeaders.append({Id, Contents});
}

void TmMailer::AddError(TSendErrorType Type, const QString &Text)
{
    // Any entry makes Send return false, even when the message went out to other recipients.
    FErrorList.append({Type, Text});
}

// Needs S.Curl to exist already. Each false return leaves at least one entry in the error list,
// and what was built so far stays in S, whose destructor frees it.
bool TmMailer::Prepare(TSmtpSession &S)
{
    if (!ValidHost(Host) || Port < 1 || Port > 65535) {
        AddError(seSmtp, Tr("Invalid mail server") + QStringLiteral(": ") + ShownText(Host) + QLatin1Char(':')
                             + QString::number(Port));
        return false;
    }
    TMailAddress from = From;
    // An empty sender is allowed: the envelope then has "<>" and no From header is written. The
    // entry is read from From and not from the copy, because ParseMailAddress clears its output
    // before it reads.
    if (!from.Address.isEmpty() && !ParseMailAddress(From.Address, from)) {
        AddError(seSmtp, Tr("Invalid sender address") + QStringLiteral(": ") + ShownText(From.Address));
        return false;
    }
    from.Name = From.Name;

    // Recipients: what cannot be sent to is a failed recipient.
    QList<QByteArray> to, cc;
    int count = 0;
    // Fills the envelope list and, if Shown is given, the header list. A bad entry is recorded and
    // skipped, so the remaining recipients are still served.
    const auto addList = [&](const QStringList &List, QList<QByteArray> *Shown) {
        for (const QString &entry : List) {
            TMailAddress a;
            if (!ParseMailAddress(entry, a)) {
                AddError(seFailedRecipient, ShownText(entry.trimmed()));
                continue;
            }
            S.Rcpt = curl_slist_append(S.Rcpt, ('<' + a.Address.toUtf8() + '>').constData());
            ++count;
            if (Shown)
                Shown->append(FormatMailAddress(a));
        }
    };
    addList(Recipients, &to);
    addList(CCList, &cc);
    // Blind copies get no header list, so they appear in the envelope only.
    addList(BCCList, nullptr);
    if (count == 0) {
        // If every entry was bad, the list already names them and the general error would add
        // nothing.
        if (FErrorList.isEmpty())
            AddError(seSmtp, Tr("No recipients specified"));
        return false;
    }

    // The message: body part(s), then the attachments.
    S.Mime = curl_mime_init(S.Curl);
    bool ok = true;
    switch (ContentType) {
    case ctUtf8:
        ok = AddTextPart(S.Mime, Body, true, "text/plain; charset=utf-8", S.Size);
        break;
    case ctHtml:
        if (Body.isEmpty()) {
            ok = AddTextPart(S.Mime, HTMLBody, false, "text/html; charset=iso-8859-1", S.Size);
        } else {
            // Plain text goes in before HTML, since the parts of multipart/alternative are ordered
            // from least to most preferred.
            curl_mime *alt = curl_mime_init(S.Curl);
            ok = AddTextPart(alt, Body, false, "text/plain; charset=iso-8859-1", S.Size)
                 && AddTextPart(alt, HTMLBody, false, "text/html; charset=iso-8859-1", S.Size);
            curl_mimepart *part = curl_mime_addpart(S.Mime);
            if (!ok || curl_mime_subparts(part, alt) != CURLE_OK) {
                // Only a successful curl_mime_subparts hands alt over to the part; until then it
                // has to be freed here.
                curl_mime_free(alt);
                ok = false;
            } else {
                ok = curl_mime_type(part, "multipart/alternative") == CURLE_OK;
            }
        }
        break;
    default:
        ok = AddTextPart(S.Mime, Body, false, "text/plain; charset=iso-8859-1", S.Size);
        break;
    }
    for (const QString &line : AttachedFiles) {
        if (!ok)
            break;
        const TAttachmentLine attachment = ParseAttachmentLine(line);
        QFile file(attachment.FileName);
        // Opened just to find an unreadable file before connecting and to get its size. libcurl
        // reads the content itself during the transfer.
        if (!file.open(QIODevice::ReadOnly)) {
            AddError(seUnknown, Tr("Cannot read the attachment") + QStringLiteral(": ") + ShownText(attachment.FileName));
            return false;
        }
        S.Size += Base64Size(file.size()) + PartOverhead;
        file.close();
        QByteArray name = EncodeHeaderText(QFileInfo(attachment.FileName).fileName());
        // A long name is folded between its encoded words, but the file name parameter has to stay
        // on one line. The blank after each removed break still separates the words.
        name.replace("\r\n", "");
        curl_mimepart *part = curl_mime_addpart(S.Mime);
        ok = part && curl_mime_filedata(part, NameToBytes(attachment.FileName).constData()) == CURLE_OK
             && curl_mime_filename(part, name.constData()) == CURLE_OK
             && curl_mime_type(part, AsciiValue(attachment.ContentType).constData()) == CURLE_OK
             && curl_mime_encoder(part, "base64") == CURLE_OK;
    }
    if (!ok) {
        AddError(seUnknown, Tr("Error building the mail message"));
        return false;
    }

    // Headers.
    const auto header = [&S](const QByteArray &Line) {
        S.Headers = curl_slist_append(S.Headers, Line.constData());
        // The 2 bytes are the CR LF that ends the line.
        S.Size += Line.size() + 2;
    };
    header("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    if (!from.Address.isEmpty())
        header("From: " + FormatMailAddress(from));
    // With blind recipients only, there is neither a To nor a Cc header.
    if (!to.isEmpty())
        header("To: " + to.join(",\r\n "));
    if (!cc.isEmpty())
        header("Cc: " + cc.join(",\r\n "));
    header("Subject: " + EncodeHeaderText(Subject));
    if (Priority != mpNormal) {
        header("X-Priority: " + PriorityValue(Priority).toLatin1());
        // Smaller values are more urgent, so this covers the two levels above normal.
        if (Priority < mpNormal)
            header("Importance: high");
    }
    for (const auto &h : FExtraHeaders) {
        const QByteArray name = HeaderFieldName(h.first);
        if (name.isEmpty())
            continue;
        if (!IsAddressHeader(name)) {
            header(name + ": " + EncodeHeaderText(h.second));
            continue;
        }
        // Encoding the whole value could hide the mailbox inside an encoded word, so each entry is
        // parsed and only its name is encoded. Entries that do not parse are left out, and with
        // none left the header is not written.
        QList<QByteArray> list;
        for (const QString &entry : h.second.split(QLatin1Char(','))) {
            TMailAddress a;
            if (ParseMailAddress(entry, a))
                list.append(FormatMailAddress(a));
        }
        if (!list.isEmpty())
            header(name + ": " + list.join(",\r\n "));
    }

    // The session.
    const QString host = Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + Host + QLatin1Char(']') : Host;
    const QByteArray url = (SecureTransfer == stImplicit ? "smtps://" : "smtp://") + host.toUtf8() + ':'
                           + QByteArray::number(Port) + '/'
                           + QUrl::toPercentEncoding(HeaderSafeText(HeloName));
    CURL *c = S.Curl;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // String options are copied by libcurl, so temporaries will do; the recipient list, headers
    // and MIME tree are kept by pointer and belong to S.
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ('<' + from.Address.toUtf8() + '>').constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, S.Rcpt);
    // Lets the session go on while at least one recipient is accepted. The refused ones still
    // reach the error list through Replies.
    if (ContinueOnFailedRecipient)
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, S.Headers);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, S.Mime);
    if (!UserId.isEmpty() && !Password.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, UserId.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, Password.toUtf8().constData());
    }
    // stExplicit uses STARTTLS if the server offers it and otherwise goes on without TLS;
    // stRequired and stImplicit fail instead.
    switch (SecureTransfer) {
    case stExplicit:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        break;
    case stRequired:
    case stImplicit:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        break;
    default:
        break;
    }
    if (SecureTransfer != stNone) {
        // Kept in S and not in a local, because it is needed until the transfer ends.
        S.Trust = Trust ? *Trust : TTlsTrust::ForProgram();
        if (S.Trust->Apply(c) != CURLE_OK) {
            AddError(seNoSecure, Tr("Error creating SSL session."));
            return false;
        }
    }
    // Keeps libcurl from using signals for timeouts, which would affect the whole process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, ReplyTimeoutSec);
    // Together these stop a transfer that stays below 1 byte per second for 30 seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, ReplyTimeoutSec);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, S.ErrBuf);
    // The debug callback is called only in verbose mode. Replies, the TLS flags and OnConnected
    // depend on it, so this stays on without a log file.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, DebugCallback);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &S);
    // Progress calls are off by default, and without them a cancel would go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &S);
    return true;
}

bool TmMailer::Send()
{
    // Results of an earlier message are cleared, so one mailer can send repeatedly.
    FErrorList.clear();
    FTlsUsed = false;
    FTlsTried = false;
    FConnected = false;
    TSmtpSession s(*this);
    if (WriteLogFile && !Logname.isEmpty()) {
        s.LogFile.setFileName(Logname);
        // Server, login and addresses: as private as the folder it is in.
        s.LogFile.open(QIODevice::WriteOnly | QIODevice::Append, NewFilePermissionsIn(Logname));
    }
    if (SecureTransfer != stNone && !TlsAvailable()) {
        // The log gets the untranslated text, the error list the translated one.
        const QString text = QStringLiteral("Error creating SSL session.");
        AddError(seNoSecure, Tr("Error creating SSL session."));
        s.Log("Error", text);
        return false;
    }
    s.Curl = curl_easy_init();
    if (!s.Curl) {
        AddError(seUnknown, Tr("Unknown or other error: Can not determine owner, other error, or the error can not "
                               "be revealed."));
        return false;
    }
    s.Log("Stat", QStringLiteral("Sending to ") + Host + QLatin1Char(':') + QString::number(Port));
    if (!Prepare(s)) {
        // AddError only fills the list, so errors from Prepare are written to the log here.
        for (const TSendError &e : std::as_const(FErrorList))
            s.Log("Error", e.ErrMsg);
        return false;
    }
    const CURLcode rc = curl_easy_perform(s.Curl);
    // Ends the session (QUIT) while its lines still reach the log.
    curl_easy_cleanup(s.Curl);
    s.Curl = nullptr;
    FConnected = s.Greeted;
    FTlsUsed = s.TlsSeen;
    FTlsTried = s.TlsStarted;
    // Done whatever rc says: with ContinueOnFailedRecipient the transfer can succeed although some
    // addresses were refused.
    for (const auto &r : s.Replies.Refused())
        AddError(seFailedRecipient, r.Address.isEmpty() ? HeaderSafeText(r.Reply) : ShownText(r.Address));
    // Aborted is asked again so that only a real cancel gets this text; other failures go to the
    // next branch.
    if (rc == CURLE_ABORTED_BY_CALLBACK && Aborted()) {
        AddError(seSmtp, Tr("Canceled by user"));
        s.Log("Error", QStringLiteral("Canceled by user"));
    } else if (rc != CURLE_OK) {
        QString text = QString::fromUtf8(s.ErrBuf).trimmed();
        // libcurl does not fill the buffer for every failure, so the general text for the code is
        // the fallback.
        if (text.isEmpty())
            text = QString::fromUtf8(curl_easy_strerror(rc));
        if (!s.ErrorReply.isEmpty())
            text += QStringLiteral(" (") + ShownText(s.ErrorReply) + QLatin1Char(')');
        AddError(seSmtp, text);
        s.Log("Error", text);
    } else if (s.Begun && OnEndSend) {
        OnEndSend(wmWrite);
    }
    // Rests on the same greeting flag as OnConnected, so a server that never answered causes
    // neither event.
    if (FConnected) {
        s.Log("Stat", QStringLiteral("Disconnected."));
        if (OnDisconnected)
            OnDisconnected();
    }
    return FErrorList.isEmpty();
}
