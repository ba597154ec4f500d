/*
 * Turns text from outside into pieces fit for a mail message, and follows SMTP protocol lines for
 * the log and for refused recipients. Header values go through HeaderSafeText before they are
 * quoted or encoded, so a line break in a name or subject cannot start another header.
 * ParseMailAddress and FormatMailAddress are the two directions of address handling. The classes
 * at the end keep state between calls and need a session's lines in the order they occurred.
 */
#include "net/MailMessage.h"

#include <QMimeDatabase>

namespace {

bool IsBreakingChar(QChar C)
{
    switch (C.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool IsBlank(QChar C)
{
    return C == QLatin1Char(' ') || C == QLatin1Char('\t');
}

QString TrimBlanks(const QString &Text)
{
    qsizetype b = 0;
    qsizetype e = Text.size();
    while (b < e && IsBlank(Text[b]))
        ++b;
    while (e > b && IsBlank(Text[e - 1]))
        --e;
    return Text.mid(b, e - b);
}

// Longer ASCII values are sent as encoded words too, which can be folded:
// a header line must stay below 998 characters.
constexpr qsizetype MaxPlainHeaderText = 900;
// UTF-8 bytes per encoded word: "=?UTF-8?B?" + 60 base64 characters + "?="
// is 72 characters, within the 75 an encoded word may have.
constexpr qsizetype EncodedWordBytes = 45;

bool IsPlainHeaderText(const QString &Text)
{
    // A literal "=?" could be read as the start of an encoded word, so such text is encoded even
    // when it is plain ASCII. Empty text counts as plain.
    if (Text.size() > MaxPlainHeaderText || Text.contains(QLatin1String("=?")))
        return false;
    for (QChar c : Text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

QByteArray EncodedWord(const QByteArray &Utf8)
{
    return "=?UTF-8?B?" + Utf8.toBase64() + "?=";
}

// The RCPT TO argument's mailbox: between "<" and ">", else what follows ":".
QString RcptAddress(const QString &Line)
{
    const qsizetype lt = Line.indexOf(QLatin1Char('<'));
    const qsizetype gt = Line.lastIndexOf(QLatin1Char('>'));
    if (lt >= 0 && gt > lt)
        return Line.mid(lt + 1, gt - lt - 1);
    // Without a colon indexOf gives -1, and the +1 then takes the whole line.
    return TrimBlanks(Line.mid(Line.indexOf(QLatin1Char(':')) + 1));
}

// A final reply line: three digits and a blank (or nothing) after them.
bool IsFinalReply(const QString &Line)
{
    // A continuation line such as "250-SIZE" has a hyphen there and is not final. The size is
    // tested first so that Line[3] exists.
    return Line.size() >= 3 && (Line.size() == 3 || Line[3] == QLatin1Char(' '));
}

} // namespace

QString HeaderSafeText(const QString &Text)
{
    QString result;
    result.reserve(Text.size());
    for (QChar c : Text) {
        // Dropped, not replaced by a blank: "a\r\nb" becomes "ab". Tabs are control characters and
        // go too.
        if (!IsBreakingChar(c))
            result.append(c);
    }
    return result;
}

QByteArray EncodeHeaderText(const QString &Text)
{
    const QString clean = HeaderSafeText(Text);
    if (IsPlainHeaderText(clean))
        return clean.toLatin1();
    QByteArray result;
    QByteArray chunk;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        // A surrogate pair is one character: never split between words.
        qsizetype n = 1;
        if (clean[i].isHighSurrogate() && i + 1 < clean.size() && clean[i + 1].isLowSurrogate())
            n = 2;
        const QByteArray bytes = clean.mid(i, n).toUtf8();
        i += n - 1;
        // Flushes before the character that would pass 45 bytes: 22 two-byte letters fill 44, so
        // the 23rd opens a new word. Each word holds whole characters and decodes alone, and a
        // mail reader drops the fold between adjacent words.
        if (chunk.size() + bytes.size() > EncodedWordBytes) {
            result += EncodedWord(chunk) + "\r\n ";
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        result += EncodedWord(chunk);
    return result;
}

bool ParseMailAddress(const QString &Entry, TMailAddress &Addr)
{
    Addr = TMailAddress();
    const QString e = TrimBlanks(Entry);
    const qsizetype lt = e.indexOf(QLatin1Char('<'));
    QString address = e;
    if (lt >= 0 && e.endsWith(QLatin1Char('>'))) {
        QString name = TrimBlanks(e.left(lt));
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
            name = name.mid(1, name.size() - 2);
            name.replace(QLatin1String("\\\""), QLatin1String("\""));
            name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        }
        Addr.Name = HeaderSafeText(name);
        // For "Bob <b@x>" the size is 9 and lt is 4, so 3 characters from index 5 give "b@x".
        address = TrimBlanks(e.mid(lt + 1, e.size() - lt - 2));
    }
    Addr.Address = address;
    if (address.isEmpty())
        return false;
    for (QChar c : address) {
        if (IsBlank(c) || c.isSpace() || IsBreakingChar(c) || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    }
    return true;
}

QByteArray FormatMailAddress(const TMailAddress &Addr)
{
    const QByteArray address = HeaderSafeText(Addr.Address).toUtf8();
    const QString name = HeaderSafeText(Addr.Name);
    if (name.isEmpty())
        return address;
    if (IsPlainHeaderText(name)) {
        QByteArray quoted = name.toLatin1();
        // Backslashes are doubled first; the other way round, the ones added before quotes would
        // be doubled too.
        quoted.replace("\\", "\\\\");
        quoted.replace("\"", "\\\"");
        return '"' + quoted + "\" <" + address + '>';
    }
    return EncodeHeaderText(name) + " <" + address + '>';
}

QByteArray HeaderFieldName(const QString &Name)
{
    QByteArray result;
    for (QChar c : Name) {
        if (c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char(':'))
            result.append(char(c.unicode()));
    }
    return result;
}

TAttachmentLine ParseAttachmentLine(const QString &Line)
{
    TAttachmentLine attachment;
    const qsizetype bar = Line.indexOf(QLatin1Char('|'));
    attachment.FileName = bar < 0 ? Line : Line.left(bar);
    const QString type = bar < 0 ? QString() : HeaderSafeText(Line.mid(bar + 1)).trimmed();
    if (type.isEmpty())
        attachment.ContentType = QMimeDatabase().mimeTypeForFile(attachment.FileName, QMimeDatabase::MatchExtension).name();
    else if (type.contains(QLatin1Char('/')))
        attachment.ContentType = type;
    else
        attachment.ContentType = QStringLiteral("application/") + type;
    return attachment;
}

QString TSmtpLogMask::Sent(const QString &Line)
{
    // Tested before anything else, so a line of the login exchange is hidden whatever it begins
    // with.
    if (FInAuth)
        return QStringLiteral("***");
    if (Line.startsWith(QLatin1String("AUTH"), Qt::CaseInsensitive)
        && (Line.size() == 4 || Line[4] == QLatin1Char(' '))) {
        FInAuth = true;
        // "AUTH PLAIN abc" is shown as "AUTH PLAIN ***"; "AUTH LOGIN" stays whole, and the lines
        // after it are hidden by the test above.
        const QStringList words = Line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The mechanism stays readable; what follows it is a credential.
        return words.size() > 2 ? words[0] + QLatin1Char(' ') + words[1] + QStringLiteral(" ***") : Line;
    }
    return Line;
}

QString TSmtpLogMask::Received(const QString &Line)
{
    // A 334 asks for the next login line, so masking goes on; a final 235 or 535 ends it.
    if (FInAuth && IsFinalReply(Line) && !Line.startsWith(QLatin1String("334")))
        FInAuth = false;
    return Line;
}

void TRecipientReplies::Sent(const QString &Line)
{
    // Any other command clears the pending address, so a later reply is not charged to it.
    FWaiting = Line.startsWith(QLatin1String("RCPT TO:"), Qt::CaseInsensitive);
    FPending = FWaiting ? RcptAddress(Line) : QString();
}

void TRecipientReplies::Received(const QString &Line)
{
    if (!FWaiting || !IsFinalReply(Line))
        return;
    // Cleared at the first final reply, so one RCPT TO gives at most one refusal.
    FWaiting = false;
    if (Line[0] == QLatin1Char('4') || Line[0] == QLatin1Char('5'))
        FRefused.append({FPending, Line});
}
