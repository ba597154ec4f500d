// The mail sender: the notification mails of the runs, error reports and
// test mails. The caller fills the settings (server, login, sender,
// recipients, subject, body lines, attachments, extra headers), calls Send
// and reads the outcome as a list of typed errors. SMTP over libcurl: plain,
// STARTTLS when offered or required, or implicit TLS; the server
// certificate and host name are verified; logins by the SASL mechanisms the
// server offers; an optional protocol log without login secrets.
//
// Header values from outside lose their control characters and non-ASCII
// text goes as RFC 2047 words (net/MailMessage.h), so no value can add a
// header. A recipient entry whose address cannot be sent to is not sent to
// and counts as a failed recipient.
//
// Used on one thread at a time; Send blocks until the session ends.
#pragma once

#include "core/settings/MailData.h"
#include "net/MailMessage.h"
#include "net/TlsTrust.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

// How the body goes out: Latin-1 text, a Latin-1 text and an HTML
// alternative (HTML alone when Body is empty), UTF-8 text.
enum TContentType : int { ctAscii, ctHtml, ctUtf8 };
// Priority of the message; anything but normal is sent as X-Priority
// (1 to 5) and, for the two high ones, "Importance: high".
enum TMessagePriority : int { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };
enum TSendErrorType : int { seUnknown, seSmtp, seFailedRecipient, seNoSecure };
// Direction of a progress report: only wmWrite (the message going out) is
// reported.
enum TWorkMode : int { wmRead, wmWrite };

struct TSendError
{
    TSendErrorType ErrType = seUnknown;
    QString ErrMsg;
};
using TSendErrors = QList<TSendError>;

// Name of the protocol log until the caller names another: in the
// program's temporary folder.
QString DefaultSmtpLogName();

struct TSmtpSession;

class TmMailer
{
public:
    TmMailer();
    ~TmMailer();

    TmMailer(const TmMailer &) = delete;
    TmMailer &operator=(const TmMailer &) = delete;

    // ---- Settings of the next send ----
    QString Host;
    int Port = 25;
    QString UserId;    // no login unless both UserId and Password are set
    QString Password;
    QString HeloName = QStringLiteral("Test"); // sent with EHLO
    TMailAddress From;
    // Entries "address" or "Name <address>".
    QStringList Recipients;
    QStringList CCList;
    QStringList BCCList;
    QStringList Body;
    QStringList HTMLBody;
    QString Subject;
    TContentType ContentType = ctAscii;
    TMessagePriority Priority = mpNormal;
    // File paths, each optionally followed by "|" and a content type
    // (net/MailMessage.h, ParseAttachmentLine).
    QStringList AttachedFiles;
    // Go on when the server refuses a recipient (the refusal is recorded).
    bool ContinueOnFailedRecipient = false;
    // TLS of the next send: stExplicit STARTTLS when the server offers it,
    // stRequired STARTTLS or no send, stImplicit TLS from the start. Never
    // plain text after a failed handshake.
    TSecTransfer SecureTransfer = stNone;
    // What a TLS session trusts and presents. Unset: the program's
    // (TTlsTrust::ForProgram), taken at each send.
    std::optional<TTlsTrust> Trust;
    // Protocol log: appended to while WriteLogFile is set.
    QString Logname = DefaultSmtpLogName();
    bool WriteLogFile = false;

    // ---- Events (called on the sending thread during Send) ----
    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    // Start of the message: its size in bytes.
    std::function<void(TWorkMode Mode, std::int64_t Size)> OnBeginSend;
    // Bytes of the message sent so far. Unset: the thread's events are
    // processed instead.
    std::function<void(TWorkMode Mode, std::int64_t Count)> OnSending;
    std::function<void(TWorkMode Mode)> OnEndSend;

    void ClearBody() { Body.clear(); }
    void AddToBody(const QString &AText) { Body.append(AText); }
    void ClearExtraHeaders() { FExtraHeaders.clear(); }
    // Sets the header Id to Contents, replacing a value of that name.
    void AddExtraHeader(const QString &Id, const QString &Contents);

    // Sends the message. True when ErrorList is empty afterwards; never
    // raises.
    bool Send();
    const TSendErrors &ErrorList() const { return FErrorList; }
    // Ends a Send in progress (from any thread) at its next progress report,
    // with the error "Canceled by user"; holds for every Send until
    // ClearAbort.
    void Abort() { FAbort = true; }
    void ClearAbort() { FAbort = false; }
    bool Aborted() const { return FAbort; }
    // The last session ran with TLS (from its handshake).
    bool TlsUsed() const { return FTlsUsed; }
    // A TLS handshake began in the last session (it may have failed).
    bool TlsTried() const { return FTlsTried; }
    // The last session reached the server (a connection was made).
    bool Connected() const { return FConnected; }

private:
    friend struct TSmtpSession;
    void AddError(TSendErrorType Type, const QString &Text);
    // Sets up the handle of S from the settings; false (with the error
    // recorded) when the message cannot be sent as it is.
    bool Prepare(TSmtpSession &S);

    QList<QPair<QString, QString>> FExtraHeaders;
    std::atomic<bool> FAbort = false;
    TSendErrors FErrorList;
    bool FTlsUsed = false;
    bool FTlsTried = false;
    bool FConnected = false;
};
