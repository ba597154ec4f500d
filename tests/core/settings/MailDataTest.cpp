#include "core/settings/MailData.h"

#include <gtest/gtest.h>

namespace {

TMemIniFile IniOf(const QStringList &MailLines)
{
    TMemIniFile ini(QString{});
    for (const QString &l : MailLines)
        ini.WriteString("Mail", l.section('=', 0, 0), l.section('=', 1));
    return ini;
}

TMailData Read(const TMemIniFile &Ini)
{
    TMailData m;
    m.Port = 1; // proves that the reader sets every field
    ReadMailData(Ini, "Mail", m);
    return m;
}

} // namespace

TEST(MailDataTest, ReadRules)
{
    // An older file: SendLog attaches the log when AttachLog does not say.
    TMailData m = Read(IniOf({"SendLog=1"}));
    EXPECT_EQ(m.LogMode, mmAlways);
    EXPECT_EQ(Read(IniOf({"SendLog=1", "AttachLog=2"})).LogMode, mmError);
    // An encrypted zip without a password is a plain zip.
    EXPECT_EQ(Read(IniOf({"AsZip=2"})).ZipMode, zmYes);
    // Empty attachment keys are skipped; keys from 10 on are not read.
    EXPECT_EQ(Read(IniOf({"Attachment0=", "Attachment1=/a.txt", "Attachment10=/z.txt"})).Attachments, "/a.txt");
    // A missing section is the reset record; broken ordinals fall back.
    m = Read(IniOf({"UseTLS=9", "AttachLog=-1"}));
    EXPECT_EQ(m.Port, 25);
    EXPECT_EQ(m.SecureMode, stNone);
    EXPECT_EQ(m.LogMode, mmNone);
    EXPECT_TRUE(m.SMTP.isEmpty());
}

// Any file name survives the attachment text and the [Mail] section: one
// key per file, and back.
TEST(MailDataTest, AttachmentsOfAnyName)
{
    const QStringList names = {"/a/b c.txt", "/a/x,y.log", "\"quoted\".txt", " lead", "trail ", "/a/\"q\",\"r\""};
    const QString text = JoinAttachmentText(names);
    EXPECT_EQ(SplitAttachmentText(text), names) << text.toStdString();
    EXPECT_EQ(JoinAttachmentText({"/a/b c.txt", "", "/g"}), "/a/b c.txt,/g");
    EXPECT_EQ(SplitAttachmentText("/a/b c.txt,\"/d/e,f.log\",,/g"), QStringList({"/a/b c.txt", "/d/e,f.log", "/g"}));

    TMailData m;
    m.Attachments = text;
    TMemIniFile ini(QString{});
    WriteMailData(ini, "Mail", m);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(DequoteIniValue(ini.ReadString("Mail", QStringLiteral("Attachment%1").arg(i), {})), names[i]) << i;
    EXPECT_EQ(SplitAttachmentText(Read(ini).Attachments), names);
}

TEST(MailDataTest, RoundTripWithEncodedSecrets)
{
    TMailData m;
    m.SMTP = "smtp.example.org";
    m.Port = 587;
    m.Username = "mailer";
    m.Password = QString::fromUtf8("pässword");
    m.Sender = "Backup <backup@example.org>";
    m.ReplyTo = "admin@example.org";
    m.Recipients = "a@example.org,#b@example.org,*c@example.org";
    m.Subject = "Backup %taskname%";
    m.SecureMode = stImplicit;
    m.LogMode = mmError;
    m.ZipMode = zmEncrypt;
    m.CryptKey = "zip key";
    QStringList files;
    for (int i = 0; i < MaxMailAttachments; ++i)
        files << QStringLiteral("/var/log/f%1.log").arg(i);
    m.Attachments = files.join(',');

    TMemIniFile ini(QString{});
    ini.WriteString("Mail", "SendLog", "1");
    ini.WriteString("Mail", "Stale", "x");
    WriteMailData(ini, "Mail", m);
    EXPECT_FALSE(ini.ValueExists("Mail", "SendLog"));
    EXPECT_FALSE(ini.ValueExists("Mail", "Stale"));
    EXPECT_EQ(ini.ReadString("Mail", "Attachment9", {}), "/var/log/f9.log");
    // Secrets are never stored in clear.
    const QString stored = ini.ReadString("Mail", "Password", {});
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains("ssword"));
    EXPECT_FALSE(ini.ReadString("Mail", "Encrypt", {}).contains("zip"));

    const TMailData r = Read(ini);
    EXPECT_EQ(r.SMTP, m.SMTP);
    EXPECT_EQ(r.Port, 587);
    EXPECT_EQ(r.Username, m.Username);
    EXPECT_EQ(r.Password, m.Password);
    EXPECT_EQ(r.Sender, m.Sender);
    EXPECT_EQ(r.ReplyTo, m.ReplyTo);
    EXPECT_EQ(r.Recipients, m.Recipients);
    EXPECT_EQ(r.Subject, m.Subject);
    EXPECT_EQ(r.SecureMode, stImplicit);
    EXPECT_EQ(r.LogMode, mmError);
    EXPECT_EQ(r.ZipMode, zmEncrypt);
    EXPECT_EQ(r.CryptKey, "zip key");
    EXPECT_EQ(r.Attachments, m.Attachments);

    // A gap is closed on writing: the one attachment becomes Attachment0.
    TMemIniFile gap = IniOf({"Attachment1=/only.txt"});
    WriteMailData(gap, "Mail", Read(gap));
    EXPECT_EQ(gap.ReadString("Mail", "Attachment0", {}), "/only.txt");
    EXPECT_FALSE(gap.ValueExists("Mail", "Attachment1"));
    EXPECT_EQ(gap.ReadString("Mail", "Password", "x"), "");
}

TEST(MailDataTest, SecureModeTexts)
{
    EXPECT_EQ(GetSecureModeText(stExplicit), "STARTTLS");
    EXPECT_EQ(GetSecureModeText(stRequired), "TLS");
    EXPECT_EQ(GetSecureModeText(stImplicit), "SSL");
    EXPECT_EQ(GetSecureModeText(stNone), "No");
}
