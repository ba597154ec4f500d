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

struct TMailData
{
    QString SMTP;
    QString Username;
    QString Password;   // plain in memory, encoded at rest
    QString Sender;     // a display name, or an address when it holds "@"
    QString ReplyTo;
    QString Recipients; // "," separated; "#" before an address: only on errors, "*": listed only
    QString Subject;    // may hold mail placeholders
    QString Attachments; // comma text of further files
    QByteArray CryptKey; // 8-bit password of the encrypted zip of the log
    int Port = 25;
    TSecTransfer SecureMode = stNone;
    TMailMode LogMode = mmNone;
    TZipMode ZipMode = zmNo;
};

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
