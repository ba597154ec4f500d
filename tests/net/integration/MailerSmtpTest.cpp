// TmMailer against the loopback SMTP servers: what arrives, what the
// servers record, and what the protocol log keeps.
#include "net/Mailer.h"

#include "tests/net/support/NetTestSupport.h"
#include "tests/support/SmtpTestServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vxtest;

namespace {

// The log check in LoginKeepsSecretsOutOfTheProtocolLog spells the same password out as a literal,
// so a change here has to be made there too.
const QString GoodPassword = QStringLiteral("Pa55-w0rd!");

// SetUp fills one mailer M with a complete small message, and a test changes only what it is about
// before it calls Send. The result is then read from several sides: the mailer's error list and
// flags, the mail the server stored, the events it recorded and the protocol log. The servers are
// found by name through SmtpPort and are used by several tests, so mail is looked up by a sender
// address that belongs to one test.
class MailerSmtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without its directory.
        ASSERT_TRUE(Tmp.isValid());
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        Sender = test.toLower() + QStringLiteral("@vx.test");
        M.Host = QStringLiteral("127.0.0.1");
        M.HeloName = QStringLiteral("Voskara");
        M.ContentType = ctUtf8;
        M.From = {QStringLiteral("Voskara"), Sender};
        M.Recipients = {QStringLiteral("a@x")};
        M.Subject = QStringLiteral("Test");
        M.Body = {QStringLiteral("line 1")};
        M.Logname = Tmp.filePath("smtp.log");
        M.WriteLogFile = true;
    }
    // Returns the full path, to which the tests add a bar and the type to make an entry for
    // AttachedFiles.
    QString Write(const QString &Name, const QByteArray &Data)
    {
        const QString path = Tmp.filePath(Name);
        WriteFile(path, Data);
        return path;
    }
    // Looks for Sender only; a test that puts another address into M.From has to search for that
    // one itself.
    QJsonArray Delivered(const QString &Kind) { return DeliveredMail(Kind, Sender); }
    // Joins type and message into one text, such as 2:refused@x, so a whole list can be compared
    // at once and printed on failure.
    QStringList Errors() const
    {
        QStringList list;
        for (const TSendError &e : M.ErrorList())
            list << QString::number(e.ErrType) + ':' + e.ErrMsg;
        return list;
    }

    QTemporaryDir Tmp;
    TmMailer M;
    QString Sender;
};

// A value that is missing or no array gives an empty list, so a header that did not arrive fails
// the comparison and does not stop the test.
QStringList Strings(const QJsonValue &V)
{
    QStringList list;
    for (const QJsonValue &v : V.toArray())
        list << v.toString();
    return list;
}

} // namespace

TEST_F(MailerSmtpTest, MessageArrivesAsBuilt)
{
    M.Port = SmtpPort("plain");
    // The CRLF line ends and the letters outside ASCII would show any conversion of a text
    // attachment, which has to arrive byte for byte.
    const QByteArray log = "line one\r\nZeile zwei: Größe\r\n";
    const QByteArray zip = RandomBytes(70000, 7);
    // Each entry is a path and a type, separated by a bar. The type may be full or short: zip
    // arrives as application/zip.
    M.AttachedFiles = {Write(QString::fromUtf8("Prüfung.log"), log) + "|text/plain; charset=utf-8",
                       Write("log.zip", zip) + "|zip"};
    M.Subject = QString::fromUtf8("Überprüfung der Sicherung");
    M.Body = {QString::fromUtf8("Voskara - 64-bit (6.0.0.0) - Datensicherung"), "  ==> Start: now",
              QString(1200, QLatin1Char('x'))};
    // The envelope must get the bare addresses a@x and b@y, without the display name and the
    // blanks, while the To header keeps the name First.
    M.Recipients = {QStringLiteral("First <a@x>"), QStringLiteral(" b@y ")};
    M.Priority = mpHigh;
    M.AddExtraHeader("User-Agent", "Voskara - 64-bit (6.0.0)");
    M.AddExtraHeader("Reply-To", "old@x");
    // Differs from the line above in letter case only and has to replace it, so that one Reply-To
    // arrives with the later value.
    M.AddExtraHeader("reply-to", "admin@x");
    std::int64_t size = 0, last = 0;
    bool ended = false;
    M.OnBeginSend = [&](TWorkMode Mode, std::int64_t Size) {
        EXPECT_EQ(Mode, wmWrite);
        size = Size;
    };
    // Count is a running total, not a step, so the last value is the amount sent in the end.
    M.OnSending = [&](TWorkMode, std::int64_t Count) { last = Count; };
    M.OnEndSend = [&](TWorkMode) { ended = true; };

    ASSERT_TRUE(M.Send()) << Errors().join('\n').toStdString();
    EXPECT_FALSE(M.TlsUsed());
    // The size told at the start is that of the message, about.
    EXPECT_GT(size, zip.size() * 4 / 3);
    // The size is told before sending, so the real count may differ by five percent. Base64 makes
    // four characters of three bytes, so the zip file alone gives 70000 * 4 / 3 = 93333 of them.
    EXPECT_NEAR(double(last), double(size), size * 0.05);
    EXPECT_TRUE(ended);

    const QJsonArray mail = Delivered("plain");
    // Stops here if mail[0] would not exist. It also shows that two recipients share one message
    // and do not get a copy each.
    ASSERT_EQ(mail.size(), 1);
    const QJsonObject m = mail[0].toObject();
    const QJsonObject h = m["headers"].toObject();
    EXPECT_EQ(Strings(m["rcpt"]), QStringList({"a@x", "b@y"}));
    EXPECT_EQ(Strings(h["Subject"]), QStringList{QString::fromUtf8("Überprüfung der Sicherung")});
    EXPECT_EQ(Strings(h["From"]), QStringList{"Voskara <" + Sender + ">"});
    EXPECT_EQ(Strings(h["To"]), QStringList{"First <a@x>, b@y"});
    EXPECT_EQ(Strings(h["Reply-To"]), QStringList{"admin@x"});
    EXPECT_EQ(Strings(h["User-Agent"]), QStringList{"Voskara - 64-bit (6.0.0)"});
    EXPECT_EQ(Strings(h["Importance"]), QStringList{"high"});
    // Only the leading number is compared, as text may follow it. The call value(0) gives an empty
    // string when the header is missing, which fails the check without reading past the list.
    EXPECT_TRUE(Strings(h["X-Priority"]).value(0).startsWith("2"));
    EXPECT_EQ(m["body_type"].toString(), "text/plain");
    EXPECT_EQ(m["body_charset"].toString(), "utf-8");
    // Compares three lines only, so a line end added after the body does no harm. The line of 1200
    // characters is longer than SMTP allows in one line, so it has to be encoded for the way and
    // put together again.
    EXPECT_EQ(m["body"].toString().split("\n").mid(0, 3),
              QStringList({QString::fromUtf8("Voskara - 64-bit (6.0.0.0) - Datensicherung"), "  ==> Start: now",
                           QString(1200, QLatin1Char('x'))}));
    const QJsonArray att = m["attachments"].toArray();
    ASSERT_EQ(att.size(), 2);
    EXPECT_EQ(att[0]["filename"].toString(), QString::fromUtf8("Prüfung.log"));
    EXPECT_EQ(att[0]["type"].toString(), "text/plain");
    EXPECT_EQ(QByteArray::fromBase64(att[0]["data"].toString().toLatin1()), log);
    EXPECT_EQ(att[1]["filename"].toString(), "log.zip");
    EXPECT_EQ(att[1]["type"].toString(), "application/zip");
    EXPECT_EQ(QByteArray::fromBase64(att[1]["data"].toString().toLatin1()), zip);
}

TEST_F(MailerSmtpTest, HeaderValuesCannotAddHeaders)
{
    M.Port = SmtpPort("plain");
    // The values below carry a line break followed by a Bcc line. Written out as they are, they
    // would start a header of their own.
    M.Subject = QStringLiteral("Backup of Daily\r\nBcc: x@y");
    M.From.Name = QStringLiteral("Voskara\r\nBcc: x@y");
    // In a recipient the break is not dropped: the whole entry fails, as does the one with a blank
    // inside its address. The error list shows the break as the visible characters \r\n, so an
    // entry stays on one line.
    M.Recipients = {QStringLiteral("c@z"), QStringLiteral("d@z\r\nBcc: x@y"), QStringLiteral("e z@z")};
    M.AddExtraHeader("X-Note\r\nBcc", "v\r\nBcc: x@y");
    M.AttachedFiles = {Write("a\r\nBcc: x@y.txt", "data") + "|text/plain\r\nBcc: x@y"};

    // False although a mail went out, since one failed recipient is enough.
    EXPECT_FALSE(M.Send());
    // The two entries that cannot be addressed are failed recipients; the
    // mail went to the third.
    EXPECT_EQ(Errors(), QStringList({"2:d@z\\r\\nBcc: x@y", "2:e z@z"}));
    const QJsonArray mail = Delivered("plain");
    ASSERT_EQ(mail.size(), 1);
    const QJsonObject m = mail[0].toObject();
    const QJsonObject h = m["headers"].toObject();
    EXPECT_FALSE(h.contains("Bcc"));
    EXPECT_EQ(Strings(m["rcpt"]), QStringList{"c@z"});
    // The break is taken out and the rest stays in the same header, which joins Daily and Bcc. The
    // header name and the file name below are treated alike.
    EXPECT_EQ(Strings(h["Subject"]), QStringList{"Backup of DailyBcc: x@y"});
    EXPECT_EQ(Strings(h["X-NoteBcc"]), QStringList{"vBcc: x@y"});
    EXPECT_EQ(m["attachments"].toArray().at(0).toObject()["filename"].toString(), "aBcc: x@y.txt");
}

TEST_F(MailerSmtpTest, RefusedRecipient)
{
    M.Port = SmtpPort("refuse");
    // The refused address stands in the middle, so c@z shows that the mailer went on after it.
    M.Recipients = {QStringLiteral("a@x"), QStringLiteral("refused@x"), QStringLiteral("c@z")};
    M.ContinueOnFailedRecipient = true;
    EXPECT_FALSE(M.Send());
    EXPECT_EQ(Errors(), QStringList{"2:refused@x"});
    QJsonArray mail = Delivered("refuse");
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(Strings(mail[0].toObject()["rcpt"]), QStringList({"a@x", "c@z"}));

    // Without going on, the refusal ends the send: nothing more arrives.
    M.ContinueOnFailedRecipient = false;
    EXPECT_FALSE(M.Send());
    // Two entries and not three: the list starts anew with each Send and no longer holds the error
    // of the first one. The refused recipient comes first, then the SMTP error with the server's
    // reply.
    ASSERT_EQ(M.ErrorList().size(), 2);
    EXPECT_EQ(M.ErrorList()[0].ErrType, seFailedRecipient);
    EXPECT_EQ(M.ErrorList()[1].ErrType, seSmtp);
    EXPECT_TRUE(M.ErrorList()[1].ErrMsg.contains("550")) << Errors().join('\n').toStdString();
    // This is still the mail of the first Send.
    EXPECT_EQ(Delivered("refuse").size(), 1);
}

TEST_F(MailerSmtpTest, LoginKeepsSecretsOutOfTheProtocolLog)
{
    M.Port = SmtpPort("auth");
    M.UserId = QStringLiteral("loginuser");
    M.Password = GoodPassword;
    ASSERT_TRUE(M.Send()) << Errors().join('\n').toStdString();
    // Asks the server and not the mailer, so the login is known to have arrived and been accepted.
    const QList<QJsonObject> auth = SmtpEvents("auth", "login", "loginuser");
    ASSERT_EQ(auth.size(), 1);
    EXPECT_TRUE(auth[0]["success"].toBool());
    EXPECT_EQ(Delivered("auth").size(), 1);

    // A wrong password: refused, nothing delivered, the reply in the error.
    M.Password = QStringLiteral("wrong-Secret");
    // The same mailer sends again and has to log in again; a login kept from the first mail would
    // hide the wrong password.
    EXPECT_FALSE(M.Send());
    ASSERT_EQ(M.ErrorList().size(), 1);
    EXPECT_EQ(M.ErrorList()[0].ErrType, seSmtp);
    // 535 is the SMTP reply for failed authentication, passed on in the message.
    EXPECT_TRUE(M.ErrorList()[0].ErrMsg.contains("535")) << Errors().join('\n').toStdString();
    EXPECT_EQ(Delivered("auth").size(), 1);

    const QByteArray log = ReadFile(M.Logname);
    // Shows that the login was logged at all; with an empty log the checks for absence below would
    // pass without meaning.
    EXPECT_TRUE(log.contains("AUTH ")) << log.toStdString();
    for (const QByteArray &secret : {QByteArray("Pa55-w0rd!"), QByteArray("wrong-Secret")}) {
        const QByteArray user = "loginuser";
        // AUTH LOGIN sends the password encoded by itself, AUTH PLAIN sends user and password as
        // one encoded text. Base64 works on groups of three bytes, so a search for the encoded
        // password alone could miss it inside the joined form.
        for (const QByteArray &form : {secret, secret.toBase64(), ("\0" + user + '\0' + secret).toBase64(),
                                       QByteArray('\0' + user + '\0' + secret).toBase64()})
            EXPECT_FALSE(log.contains(form)) << form.toStdString();
    }
    EXPECT_FALSE(log.contains(QByteArray("loginuser").toBase64()));
}

TEST_F(MailerSmtpTest, NoConnection)
{
    // A port nobody listens on: the port of a server that was closed.
    M.Port = 1;
    EXPECT_FALSE(M.Send());
    // Tells a server that could not be reached from one that answered and refused, since both are
    // reported as seSmtp.
    EXPECT_FALSE(M.Connected());
    ASSERT_EQ(M.ErrorList().size(), 1);
    EXPECT_EQ(M.ErrorList()[0].ErrType, seSmtp);
}

TEST_F(MailerSmtpTest, SecurityWithoutStarttlsOffered)
{
    // Required TLS against a server without STARTTLS: no MAIL FROM, no login.
    M.Port = SmtpPort("auth");
    // A user name of this test alone, so the logins of other tests on the same server do not
    // disturb the check for none.
    M.UserId = QStringLiteral("requireduser");
    M.Password = GoodPassword;
    M.SecureTransfer = stRequired;
    EXPECT_FALSE(M.Send());
    // Looks for the sender at the server, because an empty mailbox alone would not show that MAIL
    // FROM was held back.
    EXPECT_TRUE(SmtpEvents("auth", "sender", Sender).isEmpty());
    EXPECT_TRUE(SmtpEvents("auth", "login", "requireduser").isEmpty());
    EXPECT_EQ(Delivered("auth").size(), 0);

    // STARTTLS when offered: the mail goes plain, and the mailer tells.
    M.SecureTransfer = stExplicit;
    // The send counts as a success, so a caller learns that TLS was missing only from Connected
    // being true and TlsUsed being false.
    EXPECT_TRUE(M.Send()) << Errors().join('\n').toStdString();
    EXPECT_TRUE(M.Connected());
    EXPECT_FALSE(M.TlsUsed());
    EXPECT_EQ(Delivered("auth").size(), 1);
}

TEST_F(MailerSmtpTest, SecurityTable)
{
    // The fixture's test CA as the program's root certificate.
    PlaceFile(SmtpStateDir() + "/certs/ca.pem", Tmp.filePath("trust"), RootCertFileName);
    // The auth server offers no STARTTLS: stExplicit then delivers without TLS, stRequired does
    // not deliver. With the untrusted server stExplicit fails as well, so going on in plain is for
    // a server that offers no TLS, never for one whose certificate was refused.
    const struct
    {
        const char *Server;
        TSecTransfer Mode;
        bool Delivered;
        bool Tls; // the session ran with TLS (and the login and MAIL FROM came inside it)
    } rows[] = {
        {"starttls", stExplicit, true, true},
        {"starttls", stRequired, true, true},
        {"smtps", stImplicit, true, true},
        {"auth", stNone, true, false},
        {"auth", stExplicit, true, false},
        {"auth", stRequired, false, false},
        {"untrusted", stExplicit, false, false},
        {"untrusted", stRequired, false, false},
    };
    int n = 0;
    for (const auto &r : rows) {
        const QString server = QString::fromLatin1(r.Server);
        SCOPED_TRACE(server.toStdString() + " mode " + std::to_string(r.Mode));
        // Built anew for each row in place of M, so no TLS state or error of the row before can
        // carry over.
        TmMailer m;
        m.Host = QStringLiteral("127.0.0.1");
        m.Port = SmtpPort(server);
        // Without a real port the rows that expect a failure would pass for the wrong reason.
        ASSERT_NE(m.Port, 0);
        const QString user = QStringLiteral("row%1").arg(++n);
        const QString sender = user + "-" + Sender;
        m.From.Address = sender;
        m.Recipients = {QStringLiteral("a@x")};
        m.UserId = user;
        m.Password = GoodPassword;
        m.SecureTransfer = r.Mode;
        // The trust is the same for each row, so starttls and untrusted can differ only through
        // what the server shows.
        m.Trust = TTlsTrust({Tmp.filePath("trust")}, QString());
        EXPECT_EQ(m.Send(), r.Delivered);
        EXPECT_EQ(m.TlsUsed(), r.Tls);
        EXPECT_EQ(DeliveredMail(server, sender).size(), r.Delivered ? 1 : 0);
        const QList<QJsonObject> auth = SmtpEvents(server, "login", user);
        const QList<QJsonObject> mail = SmtpEvents(server, "sender", sender);
        if (!r.Delivered) {
            // Nothing after the refused handshake or the missing STARTTLS.
            EXPECT_TRUE(auth.isEmpty());
            EXPECT_TRUE(mail.isEmpty());
            ASSERT_FALSE(m.ErrorList().isEmpty());
            EXPECT_EQ(m.ErrorList()[0].ErrType, seSmtp);
            // The checks below read auth[0] and mail[0], which a row without delivery does not
            // have.
            continue;
        }
        ASSERT_EQ(auth.size(), 1);
        EXPECT_TRUE(auth[0]["success"].toBool());
        // This is the server's view of the session and has to agree with what TlsUsed said on the
        // client's side.
        EXPECT_EQ(auth[0]["tls"].toBool(), r.Tls);
        ASSERT_EQ(mail.size(), 1);
        EXPECT_EQ(mail[0]["tls"].toBool(), r.Tls);
    }
}

TEST_F(MailerSmtpTest, ContentTypesOfTheBody)
{
    M.Port = SmtpPort("plain");
    // With ctHtml a plain body and the HTML body arrive as two parts, the plain one first; without
    // a plain body the HTML part stands alone. The other types ignore HTMLBody, although the loop
    // fills it for them too.
    const struct
    {
        TContentType Type;
        QStringList Body;
        QString Expected; // content types of the leaves, in order
    } rows[] = {
        {ctUtf8, {QString::fromUtf8("Größe")}, "text/plain; charset=utf-8"},
        {ctAscii, {QString::fromUtf8("Größe")}, "text/plain; charset=iso-8859-1"},
        {ctHtml, {QString::fromUtf8("Größe")}, "text/plain; charset=iso-8859-1,text/html; charset=iso-8859-1"},
        {ctHtml, {}, "text/html; charset=iso-8859-1"},
    };
    // Reads the server's mailbox with Python's email package, which shows the parts one by one.
    // For the message whose X-MailFrom equals the second argument it prints the types of the
    // parts, a bar and the text of the first part.
    const QString script = QStringLiteral(
        "import email,email.policy,mailbox,sys\n"
        "box=mailbox.Maildir(sys.argv[1],factory=None,create=False)\n"
        "for k in sorted(box.keys()):\n"
        "  m=email.message_from_bytes(box.get_bytes(k),policy=email.policy.default)\n"
        "  if m['X-MailFrom']!=sys.argv[2]: continue\n"
        "  leaves=[p for p in m.walk() if not p.is_multipart()]\n"
        "  types=[p.get_content_type()+'; charset='+p.get_content_charset() for p in leaves]\n"
        "  print(','.join(types)+'|'+leaves[0].get_content().rstrip('\\n'))\n");
    int n = 0;
    for (const auto &r : rows) {
        // Each row sends from an address of its own, so the script finds one message although the
        // mailbox holds those of earlier rows.
        M.From.Address = QStringLiteral("type%1-").arg(++n) + Sender;
        M.ContentType = r.Type;
        M.Body = r.Body;
        M.HTMLBody = {QString::fromUtf8("<p>Größe</p>")};
        ASSERT_TRUE(M.Send()) << Errors().join('\n').toStdString();
        const TToolRun run =
            RunTool("/usr/bin/python3", {"-c", script, SmtpStateDir() + "/plain", M.From.Address});
        const QString out = QString::fromUtf8(run.Output).trimmed();
        EXPECT_EQ(out.section('|', 0, 0), r.Expected) << out.toStdString();
        // Takes everything behind the first bar. The first part is the plain body if the row has
        // one and the HTML text otherwise.
        EXPECT_EQ(out.section('|', 1), r.Body.isEmpty() ? QString::fromUtf8("<p>Größe</p>") : r.Body[0]);
    }
}

TEST_F(MailerSmtpTest, NoLoginWithoutUserAndPassword)
{
    M.Port = SmtpPort("auth");
    // The server offers a login but also takes mail without one, so both sends have to succeed.
    for (const auto &[user, password] : {std::pair<QString, QString>{"nopassuser", ""}, {"", GoodPassword}}) {
        M.UserId = user;
        M.Password = password;
        EXPECT_TRUE(M.Send()) << Errors().join('\n').toStdString();
    }
    EXPECT_TRUE(SmtpEvents("auth", "login", "nopassuser").isEmpty());
    // Entries for the empty name are allowed as such; only an auth event among them would mean
    // that a login was tried.
    for (const QJsonObject &e : SmtpEvents("auth", "login", ""))
        EXPECT_NE(e["event"].toString(), "auth"); // no login with an empty name
    // One mail for each of the two sends, which shows that leaving the login out did not stop the
    // delivery.
    EXPECT_EQ(Delivered("auth").size(), 2);
}
