// Whole backup runs that mail their report to the loopback SMTP servers:
// what arrives, to whom, and what the run's log says about it.
#include "core/settings/MailData.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/StatusSink.h"
#include "engine/run/RunMail.h"
#include "tests/engine/RunTaskFixture.h"
#include "tests/support/SmtpTestServer.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QStandardPaths>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vxtest;

namespace {

// A missing header or a value that is no array gives an empty list, so comparing with the expected
// list fails cleanly instead of needing a check first.
QStringList Strings(const QJsonValue &V)
{
    QStringList list;
    for (const QJsonValue &v : V.toArray())
        list << v.toString();
    return list;
}

class RunMailSmtpTest : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        Sender = "run-" + test.toLower() + "@vx.test";
        Setup.MailMode = mmAlways;
        Setup.MailData.SMTP = "127.0.0.1";
        Setup.MailData.Port = SmtpPort("plain");
        Setup.MailData.Sender = Sender;
        Setup.MailData.ReplyTo = "admin@vx.test";
        Setup.MailData.Recipients = "c@z";
        Setup.MailData.LogMode = mmAlways;
        // The print-out after the run hands over the finished mail copy of the log.
        Setup.TaskProtMode = 3 | 0x40;
        // The file is read inside the callback, while the run still offers it, and each run
        // replaces MailCopy. Tests compare attachments with these bytes, not with the log in its
        // final state.
        PrepareTask = [this](TBuTask &Task) {
            Task.PrintLog = [this](const QString &Name) { MailCopy = ReadFile(Name); };
        };
    }
    // The mails this test's runs delivered to a server.
    QJsonArray Mail(const QString &Kind = "plain") { return DeliveredMail(Kind, Sender); }
    // With no mail at all the result is an empty object, so lookups in it yield empty values and
    // the checks fail without a crash. Mails of earlier runs in the same test stay on the server,
    // hence the last one.
    QJsonObject LastMail(const QString &Kind = "plain")
    {
        const QJsonArray all = Mail(Kind);
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }
    // The lines the mail step wrote into the log.
    QStringList MailLog()
    {
        // "mail delivery" catches both the preparing line and the error line, so a run that tries
        // to send leaves a trace here whether or not it succeeds.
        return Log().filter(QRegularExpression("Preparing mail|Mail notifications|mail delivery|No recipients"));
    }
    // Makes the next run end with an error: a folder stands where a copy goes.
    void BreakOneCopy()
    {
        QFile::remove(Copy("a.txt"));
        // The inner folder x keeps a.txt from being an empty directory. Whoever calls this must
        // remove the tree again before expecting a clean run.
        ASSERT_TRUE(QDir().mkpath(Copy("a.txt/x")));
    }

    QString Sender;
    QByteArray MailCopy;
};

} // namespace

TEST_F(RunMailSmtpTest, ReportWithTheLogAttached)
{
    EXPECT_EQ(RunTask(), 0);
    const QJsonArray all = Mail();
    ASSERT_EQ(all.size(), 1);
    const QJsonObject m = all[0].toObject();
    const QJsonObject h = m["headers"].toObject();
    EXPECT_EQ(Strings(m["rcpt"]), QStringList{"c@z"});

    const QStringList log = Log();
    const QString startLine = log.filter("==> Start: ").value(0);
    // Cuts out the text between "Start: " and the next " - ": from "==> Start: WHEN - REST" it
    // keeps WHEN. Taking the time from the log ties the subject to this run without reading the
    // clock.
    const QString start = startLine.section("Start: ", 1).section(" - ", 0, 0);
    ASSERT_FALSE(start.isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(Strings(h["Subject"]), QStringList{"Voskara: Backup on " + start});
    EXPECT_EQ(Strings(h["From"]), QStringList{"Voskara <" + Sender + ">"});
    EXPECT_EQ(Strings(h["Sender"]), QStringList{Sender});
    EXPECT_EQ(Strings(h["Reply-To"]), QStringList{"admin@vx.test"});
    EXPECT_EQ(Strings(h["User-Agent"]), QStringList{GetProgVersionText(3)});
    // Present only after a run with errors, which RecipientsAndModes checks.
    EXPECT_FALSE(h.contains("X-Priority"));

    EXPECT_EQ(m["body_type"].toString(), "text/plain");
    EXPECT_EQ(m["body_charset"].toString(), "utf-8");
    const QStringList body = m["body"].toString().split('\n');
    EXPECT_EQ(body.value(0), GetProgVersionText(4) + " - Data backup");
    EXPECT_TRUE(body.value(1).startsWith("  ==> Start: " + start)) << body.value(1).toStdString();

    const QJsonArray att = m["attachments"].toArray();
    ASSERT_EQ(att.size(), 1);
    EXPECT_EQ(att[0].toObject()["type"].toString(), "text/plain");
    // Two empty byte arrays would compare as equal, so the copy must be known to hold something
    // first.
    ASSERT_FALSE(MailCopy.isEmpty());
    EXPECT_EQ(QByteArray::fromBase64(att[0].toObject()["data"].toString().toLatin1()), MailCopy);
    // The copy was closed before the mail step wrote to the log.
    EXPECT_TRUE(LogHas("Preparing mail delivery (Mode: 1 - SMTP: 127.0.0.1:"));
    EXPECT_FALSE(MailCopy.contains("Preparing mail delivery"));

    EXPECT_TRUE(LogHas("  ==> Mail notifications were sent to: c@z")) << Log().join('\n').toStdString();

    // A subject pattern: the task file's name for "%TaskName%" in any case.
    Setup.MailData.Subject = QString::fromUtf8("Überprüfung %TaskName%");
    Dirty = true;
    EXPECT_EQ(RunTask(), 0);
    // The pattern replaces the whole default subject, start time included, and the task file's
    // name appears without its ending.
    EXPECT_EQ(Strings(LastMail()["headers"].toObject()["Subject"]),
              QStringList{QString::fromUtf8("Überprüfung task")});
}

// Further attachments whose names hold a comma, a double quote or a blank
// reach the mail through the task file; one that is gone is named in the log.
TEST_F(RunMailSmtpTest, AttachmentsOfAnyNameAndAMissingOneInTheLog)
{
    // The third file is deliberately never written. JoinAttachmentText has to pack all three names
    // into one setting so that the comma and the quotes do not split them.
    const QStringList names = {Path("att/a, b.txt"), Path("att/\"q\" x.txt"), Path("att/gone, too.txt")};
    WriteFile(names[0], "comma");
    WriteFile(names[1], "quote");
    Setup.MailData.Attachments = JoinAttachmentText(names);
    Dirty = true;
    EXPECT_EQ(RunTask(), 0);
    const QJsonArray att = LastMail()["attachments"].toArray();
    QStringList data;
    for (const QJsonValue &a : att)
        data << QString::fromLatin1(QByteArray::fromBase64(a.toObject()["data"].toString().toLatin1()));
    // The log itself plus the two files that exist; the missing one costs a log line but does not
    // stop the mail.
    EXPECT_EQ(att.size(), 3) << data.join('|').toStdString();
    EXPECT_TRUE(data.contains("comma"));
    EXPECT_TRUE(data.contains("quote"));
    EXPECT_EQ(Log().filter("Attachment not found: ").size(), 1) << Log().join('\n').toStdString();
    EXPECT_TRUE(LogHas("Attachment not found: " + names[2])) << Log().join('\n').toStdString();
}

TEST_F(RunMailSmtpTest, ZippedLogs)
{
    if (QStandardPaths::findExecutable("unzip").isEmpty() || QStandardPaths::findExecutable("7z").isEmpty())
        GTEST_SKIP() << "unzip or 7z missing";
    // Saves the attachment of the newest mail to disk for the tools and returns its path, so it
    // must be called after each run. It uses EXPECT because ASSERT cannot leave a function that
    // returns a value; at(0) of an empty array gives an undefined value, not a crash.
    const auto attachment = [this] {
        const QJsonArray att = LastMail()["attachments"].toArray();
        EXPECT_EQ(att.size(), 1);
        const QJsonObject a = att.at(0).toObject();
        EXPECT_EQ(a["type"].toString(), "application/zip");
        const QString zip = Path(a["filename"].toString());
        WriteFile(zip, QByteArray::fromBase64(a["data"].toString().toLatin1()));
        return zip;
    };
    Setup.MailData.ZipMode = zmYes;
    Dirty = true;
    EXPECT_EQ(RunTask(), 0);
    QString zip = attachment();
    EXPECT_EQ(RunTool("unzip", {"-t", zip}).ExitCode, 0);
    const TToolRun content = RunTool("unzip", {"-p", zip});
    // unzip -p writes the contents of all entries one after another, so equality also shows that
    // the zip holds nothing besides the log.
    EXPECT_EQ(content.Output, MailCopy);
    EXPECT_TRUE(LogHas("with attached log (zip)"));

    Setup.MailData.ZipMode = zmEncrypt;
    Setup.MailData.CryptKey = "zip-Secret-1";
    Dirty = true;
    EXPECT_EQ(RunTask(), 0);
    zip = attachment();
    EXPECT_EQ(RunTool("7z", {"t", "-pzip-Secret-1", zip}).ExitCode, 0);
    // Shows that CryptKey really guards the entry: an unencrypted zip would pass with either
    // password.
    EXPECT_NE(RunTool("7z", {"t", "-pwrong", zip}).ExitCode, 0);
    // The zip beside the mail copy is gone after sending.
    for (const QString &dir : {Path("temp"), Path("deftemp")}) {
        QDirIterator it(dir, {"*.zip"}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
    }
}

TEST_F(RunMailSmtpTest, RecipientsAndModes)
{
    const QString user = GetPlaceholderEnvironment().UserName();
    // One entry of each kind: "*" gets nothing in either run below, "#" only after errors, the
    // empty one between the commas is dropped, and the placeholder is filled in before the address
    // is used.
    Setup.MailData.Recipients = "*a@x,#b@y,,c@z,%UserName%@u";
    Dirty = true;
    EXPECT_EQ(RunTask(), 0);
    ASSERT_EQ(Mail().size(), 1);
    EXPECT_EQ(Strings(LastMail()["rcpt"]), QStringList({"c@z", user + "@u"}));

    // After a run with errors "#" entries get it too, with high priority.
    BreakOneCopy();
    // 4 is the result of a run in which a copy failed; the mail still goes out and brings the
    // count to two.
    EXPECT_EQ(RunTask(), 4);
    ASSERT_EQ(Mail().size(), 2);
    EXPECT_EQ(Strings(LastMail()["rcpt"]), QStringList({"b@y", "c@z", user + "@u"}));
    EXPECT_TRUE(Strings(LastMail()["headers"].toObject()["X-Priority"]).value(0).startsWith("2"));
    EXPECT_TRUE(LogHas("Preparing mail delivery (Mode: 5 - SMTP:"));

    // Only after errors, and the run was clean: no mail, no line about it.
    QDir(Copy("a.txt")).removeRecursively();
    Setup.MailMode = mmError;
    Dirty = true;
    // The log keeps the lines of earlier runs, so an unchanged list means that this run added
    // nothing about mail.
    const QStringList before = MailLog();
    EXPECT_EQ(RunTask(), 0);
    EXPECT_EQ(Mail().size(), 2);
    EXPECT_EQ(MailLog(), before);

    // Nobody left for a clean run.
    Setup.MailMode = mmAlways;
    Setup.MailData.Recipients = "#b@y,*a@x";
    Dirty = true;
    // For a clean run both entries fall away and the list is empty. That is logged, but the run
    // still ends with 0.
    EXPECT_EQ(RunTask(), 0);
    EXPECT_EQ(Mail().size(), 2);
    EXPECT_TRUE(LogHas("  *** No recipients specified to receive a mail after backup without errors"));
}

TEST_F(RunMailSmtpTest, RefusedRecipientIsLoggedAndTheOthersGetTheMail)
{
    Setup.MailData.Port = SmtpPort("refuse");
    Setup.MailData.Recipients = "a@x,refused@x,c@z";
    Dirty = true;
    // A refused recipient does not count as an error of the backup, so the result stays 0.
    EXPECT_EQ(RunTask(), 0);
    // Each kind of server keeps its own mails, so the kind has to be named here as well as in the
    // port.
    EXPECT_EQ(Strings(LastMail("refuse")["rcpt"]), QStringList({"a@x", "c@z"}));
    const QString port = QString::number(Setup.MailData.Port);
    EXPECT_TRUE(LogHas("  *** Error during mail delivery (SMTP: 127.0.0.1:" + port + ")"));
    const QStringList details = Log().filter("      - ");
    // One detail line for the one refused address; the accepted ones leave none.
    EXPECT_EQ(details.size(), 1) << details.join('\n').toStdString();
    EXPECT_TRUE(details.value(0).endsWith("      - Could not deliver mail to refused@x!"));
}

TEST_F(RunMailSmtpTest, TaskNameCannotAddHeaders)
{
    // A line break inside a header value would end that header and make "Bcc: x@y" a header of its
    // own.
    const QString file = Path("tasks/Daily\r\nBcc: x@y.buj");
    Setup.MailData.Subject = "%taskname%";
    ASSERT_TRUE(Setup.SaveTaskFile(file));
    // This test needs its own file name, so it does by hand what a run takes: save the file, reset
    // the status, prepare the task, start the job. Without the reset, an old status could pass for
    // the result of this run.
    TaskErrorStatus = 0;
    TBuTask task;
    PrepareTask(task);
    TBackupRun run(task);
    run.DoBackupJob(0, iaQuiet, QThread::NormalPriority, file);
    EXPECT_EQ(TaskErrorStatus, 0);
    const QJsonObject m = LastMail();
    const QJsonObject h = m["headers"].toObject();
    EXPECT_FALSE(h.contains("Bcc"));
    EXPECT_EQ(Strings(m["rcpt"]), QStringList{"c@z"});
    EXPECT_EQ(Strings(h["Subject"]), QStringList{"DailyBcc: x@y"});
    // The task name in the report stays on its line.
    const QStringList body = m["body"].toString().split('\n');
    // The report treats the name differently from the subject: the line break is shown as the
    // visible characters \r\n, and the ending stays.
    EXPECT_TRUE(body.value(1).endsWith("Daily\\r\\nBcc: x@y.buj")) << body.value(1).toStdString();
}

TEST_F(RunMailSmtpTest, UntrustedServerGetsNothingAndNoPlainTextIsClaimed)
{
    Setup.MailData.Port = SmtpPort("untrusted");
    Setup.MailData.SecureMode = stExplicit;
    Dirty = true;
    EXPECT_EQ(RunTask(), 0);
    // Not even the sender address reached the server, so the client broke off before the mail
    // transaction began.
    EXPECT_TRUE(SmtpEvents("untrusted", "sender", Sender).isEmpty());
    EXPECT_TRUE(Mail("untrusted").isEmpty());
    EXPECT_TRUE(LogHas("  *** Error during mail delivery (SMTP: 127.0.0.1:" + QString::number(Setup.MailData.Port)));
    // That line belongs to a server that offers no encryption, as in the next test. Here the
    // delivery fails instead of going on in plain text.
    EXPECT_FALSE(LogHas("Requested secure connection is not available"));
}

TEST_F(RunMailSmtpTest, LoginOverPlainTextWhenStarttlsIsMissing)
{
    // Switches on the protocol log that is read at the end of this test.
    ProgSettings.OtherSettings.SMTPLog = true;
    Setup.MailData.Port = SmtpPort("auth");
    Setup.MailData.Username = "runlogin";
    Setup.MailData.Password = "Pa55-w0rd!";
    Setup.MailData.SecureMode = stExplicit;
    Dirty = true;
    EXPECT_EQ(RunTask(), 0);
    EXPECT_EQ(Mail("auth").size(), 1);
    const QList<QJsonObject> auth = SmtpEvents("auth", "login", "runlogin");
    ASSERT_EQ(auth.size(), 1);
    // With stExplicit and a server without STARTTLS, login and mail go on unencrypted, and the log
    // line checked next reports it.
    EXPECT_FALSE(auth[0]["tls"].toBool());
    EXPECT_TRUE(LogHas("  *** Requested secure connection is not available on connection with \"127.0.0.1\"!"))
        << Log().join('\n').toStdString();

    // The protocol log of the login session keeps no secret.
    const QByteArray smtpLog = ReadFile(Path("logs/VxSmtp.log"));
    // Checked first, because a missing or empty log would pass the search for secrets below
    // without proving anything.
    EXPECT_TRUE(smtpLog.contains("AUTH")) << smtpLog.toStdString();
    // The login can travel in several forms: AUTH LOGIN sends name and password as separate base64
    // texts, AUTH PLAIN sends both in one, each after a zero byte. The length 20 is 1 + 8 + 1 +
    // 10; without it the QByteArray would end at the first zero byte.
    for (const QByteArray &secret :
         {QByteArray("Pa55-w0rd!"), QByteArray("Pa55-w0rd!").toBase64(), QByteArray("runlogin").toBase64(),
          QByteArray("\0runlogin\0Pa55-w0rd!", 20).toBase64()})
        EXPECT_FALSE(smtpLog.contains(secret)) << secret.toStdString();
}

namespace {

// Keeps the progress the status window was given.
class ProgressRecorder : public THeadlessStatusSink
{
public:
    // The base version is not called, so the values are kept in this list alone.
    void SetProgress(int Value) override { Progress.append(Value); }
    QList<int> Progress;
};

} // namespace

// Drives TRunMail directly, without a backup run. The order is InitMail, AddToMail for the text,
// then SendMail; the later sends reuse the same text without a new InitMail.
TEST_F(RunMailSmtpTest, StatusWindowWhileSendingAndTheErrorBoxOfAPromptingRun)
{
    ProgressRecorder status;
    THeadlessMessageHandler messages;
    SetStatusSink(&status);
    SetMessageHandler(&messages);
    TmMailer mailer;
    mailer.ContentType = ctUtf8;
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(3, Path("logs/mail.log"), true), 0);
    // Built on log and mailer, so it is declared after them and destroyed before them.
    TRunMail mail(log, mailer);
    mail.Caption = "Voskara - Backup task";
    TMailData data;
    data.SMTP = "127.0.0.1";
    data.Port = SmtpPort("plain");
    data.Sender = Sender;
    data.Recipients = "c@z";
    mail.InitMail(mmAlways, 0, "Data backup", "Task");
    for (int i = 0; i < 2000; ++i)
        mail.AddToMail(mmAlways, QString("line %1 of a long report").arg(i));

    mail.SendMail(mmAlways, data, 0, 0, "t.buj", "Backup on ", "", "OK", false, iaPrompt);
    EXPECT_EQ(Mail().size(), 1);
    EXPECT_GT(mail.MSize, 2000 * 20);
    ASSERT_FALSE(status.Progress.isEmpty());
    EXPECT_EQ(status.Progress.last(), 100);
    // Equal neighbours pass; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(status.Progress.begin(), status.Progress.end()));
    EXPECT_FALSE(status.Visible());
    const auto shown = status.Records();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const TStatusSinkRecord &r) { return r.Text == "Sending mail"; }));
    EXPECT_TRUE(messages.Records().isEmpty());

    // A failed delivery of a prompting run is also shown in a box; a quiet
    // run shows neither the window nor the box.
    data.Port = 1;
    mail.SendMail(mmAlways, data, 0, 0, "t.buj", "Backup on ", "", "OK", false, iaPrompt);
    // The successful send left no record, so this one comes from the failed delivery. The box
    // shows the text without the "*** " that the log puts before it.
    ASSERT_EQ(messages.Records().size(), 1);
    EXPECT_EQ(messages.Records()[0].Kind, mdtError);
    EXPECT_EQ(messages.Records()[0].Text, "Error during mail delivery (SMTP: 127.0.0.1:1)");
    // Cleared so that the check below sees only the quiet run. The message records are kept, which
    // is why their count stays at one.
    status.ClearRecords();
    mail.SendMail(mmAlways, data, 0, 0, "t.buj", "Backup on ", "", "OK", false, iaQuiet);
    EXPECT_EQ(messages.Records().size(), 1);
    EXPECT_TRUE(status.Records().isEmpty());
    // Both objects are locals of this test; the global pointers must be reset before they go out
    // of scope.
    SetStatusSink(nullptr);
    SetMessageHandler(nullptr);
    log.CloseLogFile(false);
    // At the most detailed level the reason follows the error line.
    const QStringList lines = LogLines(Path("logs/mail.log"));
    // Both failed sends are logged, the quiet one included; each adds one error line and one line
    // with the reason.
    EXPECT_EQ(lines.filter("*** Error during mail delivery (SMTP: 127.0.0.1:1)").size(), 2);
    EXPECT_EQ(lines.filter("      - ").size(), 2) << lines.join('\n').toStdString();
}
