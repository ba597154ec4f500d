// Notification mail settings of a task (backup, restore, verify, cleanup)
// and their section "[Mail]" in task files.
#pragma once

#include "core/settings/IniFileUtils.h"

#include <QByteArray>
#include <QString>

// When a mail is sent, and when the log is attached. Stored as its ordinal.
enum TMailMode : int { mmNone, mmAlways, mmError };

// How the log is attached: as it is, zipped, as an encrypted zip. Stored as
// its ordinal.
enum TZipMode : int { zmNo, zmYes, zmEncrypt };

// TLS use of the mail connection: none, explicit (STARTTLS) if offered,
// explicit required, implicit. Stored as its ordinal.
enum TSecTransfer : int { stNone, stExplicit, stRequired, stImplicit };

// Attachments the [Mail] section keeps at most.
constexpr int MaxMailAttachments = 10;

// The files of an attachment text: separated by ","; a name holding a
// comma, beginning with a double quote or beginning or ending with a blank
// stands in double quotes (inner ones doubled), so any name survives.
// Empty entries are dropped.
QString JoinAttachmentText(const QStringList &Files);
QStringList SplitAttachmentText(const QString &Text);

// The server, account and addresses of a mail: the keys that a task's and
// the starter's [Mail] sections share.
struct TMailAccount
{
    QString SMTP;
    QString Username;
    QString Password;   // plain in memory, encoded at rest
    QString Sender;     // a display name, or an address when it holds "@"
    QString ReplyTo;
    QString Recipients; // "," separated; for tasks "#" before an address: only on errors, "*": listed only
    QString Subject;    // may hold mail placeholders
    int Port = 25;
    TSecTransfer SecureMode = stNone;

    bool operator==(const TMailAccount &) const = default;
};

struct TMailData : TMailAccount
{
    QString Attachments; // further files, as JoinAttachmentText makes them
    QByteArray CryptKey; // 8-bit password of the encrypted zip of the log
    TMailMode LogMode = mmNone;
    TZipMode ZipMode = zmNo;
};

// The shared keys of Section into Account: SMTP, Port, Username, Password
// (decoded; one that does not decode reads as empty), Sender (DefSender when
// missing), ReplyTo, Recipients, Subject (DefSubject when missing), UseTLS
// (out of range: none).
void ReadMailAccount(const TMemIniFile &IniFile, const QString &Section, TMailAccount &Account,
                     const QString &DefSender = QString(), const QString &DefSubject = QString());
// Writes the shared keys in that order (the section is not erased). Raises
// Exception when the password cannot be encoded (storage key).
void WriteMailAccount(TMemIniFile &IniFile, const QString &Section, const TMailAccount &Account);

// Empty texts, port 25, no TLS, no log attached, not zipped.
void ResetMailData(TMailData &MailData);
// Reads Section (callers pass "Mail"): an older SendLog=1 attaches the log
// always; "encrypted zip" without a password becomes "zip"; Attachment0 to
// Attachment9, empty ones skipped, joined with ",".
void ReadMailData(const TMemIniFile &IniFile, const QString &Section, TMailData &MailData);
// Erases Section and writes every key (passwords encoded), without SendLog;
// the attachments split at every "," and numbered from Attachment0. Raises
// Exception when a password cannot be encoded (storage key).
void WriteMailData(TMemIniFile &IniFile, const QString &Section, const TMailData &MailData);

// "STARTTLS", "TLS", "SSL", or "No" (translated) for stNone.
QString GetSecureModeText(TSecTransfer Mode);
