// The pieces of a mail message the sender builds from outside text: header
// values without control characters, RFC 2047 words for non-ASCII text,
// addresses read from "Name <address>" entries, the content type of an
// attachment line, and the protocol lines of a session as the protocol log
// shows them (login secrets hidden) and as the recipient replies tell which
// addresses the server refused.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Text as it may go into a header: every control character (C0, DEL, C1)
// and the Unicode line and paragraph separators removed, so no value can
// end its header line or start another.
QString HeaderSafeText(const QString &Text);

// A header value: printable ASCII as it is; any other text (or text that
// looks like an encoded word, or is too long for one line) as UTF-8 base64
// encoded words of at most 75 characters, folded onto continuation lines.
// Control characters are removed first.
QByteArray EncodeHeaderText(const QString &Text);

// One address of a recipient, sender or reply list.
struct TMailAddress
{
    QString Name;    // display name, may be empty
    QString Address; // the mailbox
};

// Reads Entry as a bare address or as "Name <address>" (the name may be
// quoted); blanks around the entry, the name and the address are ignored.
// False when the address part is empty or holds a blank, a control
// character, "<" or ">" (it must not be sent to).
bool ParseMailAddress(const QString &Entry, TMailAddress &Addr);

// The address as a header shows it: "address", "\"Name\" <address>" for an
// ASCII name (quotes and backslashes escaped), encoded words + " <address>"
// for any other name.
QByteArray FormatMailAddress(const TMailAddress &Addr);

// A header field name as it may be sent: printable ASCII without blanks and
// ":"; "" when nothing of it is left.
QByteArray HeaderFieldName(const QString &Name);

// One line of the attachment list: a file path, optionally followed by "|"
// and a content type.
struct TAttachmentLine
{
    QString FileName;
    QString ContentType;
};

// The file is the text before the first "|" (the whole line without one);
// the type after it: empty → the type of the file name's extension
// ("application/octet-stream" when unknown); holding "/" → as it is;
// otherwise "application/" + the text. Control characters are removed from
// the type.
TAttachmentLine ParseAttachmentLine(const QString &Line);

// The protocol lines of one SMTP session as the protocol log writes them:
// the arguments of AUTH and every client line of the login exchange that
// follows it become "***" until the server ends the exchange (a reply other
// than 334).
class TSmtpLogMask
{
public:
    // A line the client sent, as the log shows it.
    QString Sent(const QString &Line);
    // A line the server sent (shown unchanged); ends a login exchange.
    QString Received(const QString &Line);

private:
    bool FInAuth = false;
};

// The addresses the server refused in RCPT TO, told by the protocol lines
// of a session in their order.
class TRecipientReplies
{
public:
    void Sent(const QString &Line);
    void Received(const QString &Line);
    // Refused addresses with the server's reply line.
    struct TRefusal
    {
        QString Address;
        QString Reply;
    };
    const QList<TRefusal> &Refused() const { return FRefused; }

private:
    QString FPending;   // address of the RCPT TO awaiting its reply
    bool FWaiting = false;
    QList<TRefusal> FRefused;
};
