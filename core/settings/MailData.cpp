/*
 * Carries notification mail settings between TMailData and an INI section, and converts the
 * attachment list between its text form and single names. ReadMailData and WriteMailData let the
 * account functions handle the shared keys, then add the log, zip and attachment keys. Attachments
 * have two forms: one comma-separated text in memory and one numbered key per file at rest, each
 * with its own quoting. Passwords pass through IniSecrets, so writing them can raise an exception.
 */
#include "core/settings/MailData.h"

#include "core/text/AnsiStrings.h"
#include "core/text/EnumSet.h"
#include "core/settings/IniSecrets.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

#include <QStringList>

namespace {

// Blanks at either end of a name, or a double quote in front, survive the
// INI file only in quotes.
bool NeedsQuotes(const QString &Name)
{
    // Name must not be empty, since front and back need a character; both users of EndsKept drop
    // empty names first. The comparison with 0x20 takes in control characters such as tabs as well
    // as the space.
    return Name.startsWith(QLatin1Char('"')) || Name.front().unicode() <= 0x20 || Name.back().unicode() <= 0x20;
}

QString EndsKept(const QString &Name)
{
    return NeedsQuotes(Name) ? QuoteIfContains(Name, QString()) : Name;
}

} // namespace

QString JoinAttachmentText(const QStringList &Files)
{
    QStringList items;
    for (const QString &f : Files) {
        if (f.isEmpty())
            continue;
        // A comma inside a name would read as a separator, so such a name is quoted whatever its
        // ends look like: a.txt and b,c.txt become a.txt,"b,c.txt".
        items << (f.contains(QLatin1Char(',')) ? QuoteIfContains(f, QString()) : EndsKept(f));
    }
    return items.join(QLatin1Char(','));
}

QStringList SplitAttachmentText(const QString &Text)
{
    QStringList files;
    QString rest = Text;
    // The loop ends because CutNextQuotedItem takes the item it returns off the front of rest.
    while (!rest.isEmpty()) {
        const QString f = CutNextQuotedItem(rest, QLatin1Char(','), QLatin1Char('"'));
        if (!f.isEmpty())
            files << f;
    }
    return files;
}

void ResetMailData(TMailData &MailData)
{
    // Assigning a fresh object takes the defaults from the member initializers in the header, so a
    // new field needs no line here.
    MailData = TMailData{};
}

void ReadMailAccount(const TMemIniFile &IniFile, const QString &Section, TMailAccount &Account,
                     const QString &DefSender, const QString &DefSubject)
{
    const QString &s = Section;
    TMailAccount &m = Account;
    m.SMTP = IniFile.ReadString(s, QStringLiteral("SMTP"), QString());
    m.Port = IniFile.ReadInteger(s, QStringLiteral("Port"), 25);
    m.Username = IniFile.ReadString(s, QStringLiteral("Username"), QString());
    // The conversion to QString here and StringToAnsi in WriteMailAccount are a pair; changing one
    // alone would garble stored passwords with characters outside ASCII.
    m.Password = AnsiToString(ReadIniPassword(IniFile, s, QStringLiteral("Password")));
    m.Sender = IniFile.ReadString(s, QStringLiteral("Sender"), DefSender);
    m.ReplyTo = IniFile.ReadString(s, QStringLiteral("ReplyTo"), QString());
    m.Recipients = IniFile.ReadString(s, QStringLiteral("Recipients"), QString());
    m.Subject = IniFile.ReadString(s, QStringLiteral("Subject"), DefSubject);
    // stImplicit is the highest ordinal accepted; an enumerator added behind it would read back as
    // stNone until this bound is raised.
    m.SecureMode = EnumFromOrdinal(IniFile.ReadInteger(s, QStringLiteral("UseTLS"), stNone), stImplicit, stNone);
}

void WriteMailAccount(TMemIniFile &IniFile, const QString &Section, const TMailAccount &Account)
{
    const QString &s = Section;
    const TMailAccount &m = Account;
    IniFile.WriteString(s, QStringLiteral("SMTP"), m.SMTP);
    IniFile.WriteInteger(s, QStringLiteral("Port"), m.Port);
    IniFile.WriteString(s, QStringLiteral("Username"), m.Username);
    WriteIniPassword(IniFile, s, QStringLiteral("Password"), StringToAnsi(m.Password));
    IniFile.WriteString(s, QStringLiteral("Sender"), m.Sender);
    IniFile.WriteString(s, QStringLiteral("ReplyTo"), m.ReplyTo);
    IniFile.WriteString(s, QStringLiteral("Recipients"), m.Recipients);
    IniFile.WriteString(s, QStringLiteral("Subject"), m.Subject);
    IniFile.WriteInteger(s, QStringLiteral("UseTLS"), Ord(m.SecureMode));
}

void ReadMailData(const TMemIniFile &IniFile, const QString &Section, TMailData &MailData)
{
    const QString &s = Section;
    TMailData &m = MailData;
    ReadMailAccount(IniFile, s, m);
    m.LogMode = EnumFromOrdinal(IniFile.ReadInteger(s, QStringLiteral("AttachLog"), mmNone), mmError, mmNone);
    // SendLog counts only when AttachLog yields mmNone, which includes AttachLog=0. A SendLog=1
    // left in the section would therefore turn the log on again after the user turned it off,
    // which is why WriteMailData leaves none behind.
    if (m.LogMode == mmNone && IniFile.ReadBool(s, QStringLiteral("SendLog"), false))
        m.LogMode = mmAlways;
    m.ZipMode = EnumFromOrdinal(IniFile.ReadInteger(s, QStringLiteral("AsZip"), zmNo), zmEncrypt, zmNo);
    m.CryptKey = ReadIniPassword(IniFile, s, QStringLiteral("Encrypt"));
    // This needs the key read just above. A key stored beside another zip mode is kept, so the
    // password is still there when encryption is chosen again.
    if (m.CryptKey.isEmpty() && m.ZipMode == zmEncrypt)
        m.ZipMode = zmYes;
    QStringList files;
    for (int i = 0; i < MaxMailAttachments; ++i) {
        // The quotes removed here are those EndsKept put around the INI value; JoinAttachmentText
        // below adds the ones the comma-separated text needs.
        const QString f = DequoteIniValue(IniFile.ReadString(s, QStringLiteral("Attachment%1").arg(i), QString()));
        if (!f.isEmpty())
            files.append(f);
    }
    m.Attachments = JoinAttachmentText(files);
}

void WriteMailData(TMemIniFile &IniFile, const QString &Section, const TMailData &MailData)
{
    const QString &s = Section;
    const TMailData &m = MailData;
    // Erasing first also removes the Attachment keys of a longer earlier list, which would
    // otherwise be read as attachments of this one.
    IniFile.EraseSection(s);
    WriteMailAccount(IniFile, s, m);
    IniFile.WriteInteger(s, QStringLiteral("AttachLog"), Ord(m.LogMode));
    IniFile.DeleteKey(s, QStringLiteral("SendLog"));
    IniFile.WriteInteger(s, QStringLiteral("AsZip"), Ord(m.ZipMode));
    WriteIniPassword(IniFile, s, QStringLiteral("Encrypt"), m.CryptKey);
    int n = 0;
    for (const QString &f : SplitAttachmentText(m.Attachments)) {
        // A comma needs no quotes here, since a key holds a single name: "b,c.txt" from the text
        // is stored as b,c.txt. The number n grows only with a written name, so the keys have no
        // gaps.
        if (!f.isEmpty())
            IniFile.WriteString(s, QStringLiteral("Attachment%1").arg(n++), EndsKept(f));
    }
}

QString GetSecureModeText(TSecTransfer Mode)
{
    switch (Mode) {
    case stExplicit:
        return QStringLiteral("STARTTLS");
    case stRequired:
        return QStringLiteral("TLS");
    case stImplicit:
        return QStringLiteral("SSL");
    case stNone:
        break;
    }
    // Reached for stNone and for a value outside the enumeration. The protocol names above are
    // returned untranslated.
    return Tr("No");
}
