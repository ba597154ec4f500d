// The test mail of the mail settings dialog against the loopback SMTP
// servers: who receives it, what the result window says, what the protocol
// log keeps, and a server that never answers.
#include "core/seams/MsgDialogs.h"
#include "core/seams/StatusSink.h"
#include "core/settings/BuConsts.h"
#include "core/settings/VxUtils.h"
#include "editor/BuMailDlg.h"
#include "editor/MailTestDlg.h"
#include "net/Mailer.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/SmtpTestServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vxtest;

namespace {

// Drives the mail settings dialog through a test mail and checks the outcome from several sides:
// the text of the result window, the mail the loopback server kept, and the state left in the
// dialog's record and the mailer. The fixture points the global settings at a temporary folder and
// installs headless message and status handlers. Each test adjusts Dat, calls RunTest to press the
// buttons, and then examines what came back. The last test listens on a mute socket of its own in
// place of a server.
const QString Password = QStringLiteral("Pa55-w0rd!");

// A value that is no array gives an empty list. Callers therefore read headers with value(0), so
// that a missing header fails the expectation instead of crashing.
QStringList Strings(const QJsonValue &V)
{
    QStringList list;
    for (const QJsonValue &v : V.toArray())
        list << v.toString();
    return list;
}

class MailDlgSmtpTest : public ::testing::Test
{
protected:
    // The global settings are saved before they are replaced, because TearDown has to put them
    // back for later tests in the same process.
    void SetUp() override
    {
        SetMessageHandler(&Messages);
        SetStatusSink(&Status);
        SavedIni = IniName;
        IniName = Dir.filePath("Voskarex.ini");
        SavedLogDir = ProgSettings.Directories.LogDir;
        ProgSettings.Directories.LogDir = Dir.filePath("logs");
        QDir().mkpath(ProgSettings.Directories.LogDir);
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        Sender = "dlg-" + test.toLower() + "@vx.test";
        Dat.SMTP = "127.0.0.1";
        Dat.Port = SmtpPort("plain");
        Dat.Username = "tester";
        Dat.Sender = Sender;
        Dat.Recipients = "a@x,#b@x,*c@x";
    }
    void TearDown() override
    {
        ProgSettings.Directories.LogDir = SavedLogDir;
        IniName = SavedIni;
        // Both pointers lead to members of the fixture, so they must be cleared before it is
        // destroyed.
        SetStatusSink(nullptr);
        SetMessageHandler(nullptr);
    }
    // Presses Test in the dialog and then OK; Result gets the text of the
    // result window and the type of its icon.
    void RunTest(QString &Result, bool &Error)
    {
        // The handler for the result window has to be waiting before btnTest is clicked, because
        // that click leads to the window. Its OK click on d then ends the settings dialog, and
        // EditMailSettings can return.
        WhenShown<TMailDialog>([&Result, &Error](TMailDialog *d) {
            WhenShown<TMailTestDialog>([&Result, &Error, d](TMailTestDialog *t) {
                Result = t->stInfo->text();
                // Image 2 counts as success, any other image as an error.
                Error = t->imgIcon->ImageIndex() != 2;
                t->OKBtn->click();
                d->OKBtn->click();
            });
            d->btnTest->click();
        });
        ASSERT_TRUE(EditMailSettings(&Mailer, "Documents", Dat, Mode));
    }
    QString LogName() const { return GetLogDir() + "VxSmtp.log"; }

    QTemporaryDir Dir;
    QString SavedIni;
    QString SavedLogDir;
    QString Sender;
    THeadlessMessageHandler Messages;
    THeadlessStatusSink Status;
    TmMailer Mailer;
    TMailData Dat;
    TMailMode Mode = mmAlways;
};

TEST_F(MailDlgSmtpTest, TestMailGoesToEveryListedRecipient)
{
    QString result;
    // Starts as the opposite of the expected value, so a result window that never appeared cannot
    // pass.
    bool error = true;
    RunTest(result, error);
    EXPECT_FALSE(error) << result.toStdString();
    // All three entries get the mail with their marks stripped: "#b@x" becomes "b@x" and "*c@x"
    // becomes "c@x".
    EXPECT_EQ(result, "Mail notifications were sent to:\r\na@x,b@x,c@x");
    const QJsonArray mail = DeliveredMail("plain", Sender);
    ASSERT_EQ(mail.size(), 1);
    const QJsonObject m = mail.first().toObject();
    EXPECT_EQ(Strings(m.value("rcpt")), QStringList({"a@x", "b@x", "c@x"}));
    const QJsonObject headers = m.value("headers").toObject();
    EXPECT_TRUE(Strings(headers.value("Subject")).value(0).startsWith("Voskara: Mail delivery test on "));
    EXPECT_TRUE(Strings(headers.value("From")).value(0).contains(Sender));
    EXPECT_FALSE(Strings(headers.value("User-Agent")).isEmpty());
    EXPECT_TRUE(m.value("body").toString().startsWith("This is a test mail from "));
    // The dialog's own record is unchanged by the test.
    EXPECT_EQ(Dat.Recipients, "a@x,#b@x,*c@x");
    EXPECT_TRUE(QFileInfo::exists(LogName()));
    EXPECT_FALSE(Mailer.WriteLogFile);
}

TEST_F(MailDlgSmtpTest, LoginTestLogsNoPassword)
{
    Dat.Port = SmtpPort("auth");
    Dat.Username = "tester";
    Dat.Password = Password;
    Dat.Sender = "Backup job";
    // Sender is a plain name here, so the address that DeliveredMail looks for travels in ReplyTo.
    Dat.ReplyTo = Sender;
    QString result;
    bool error = true;
    RunTest(result, error);
    EXPECT_FALSE(error) << result.toStdString();
    EXPECT_EQ(DeliveredMail("auth", Sender).size(), 1);
    EXPECT_FALSE(SmtpEvents("auth", "login", "tester").isEmpty());
    const QByteArray log = ReadFile(LogName());
    ASSERT_FALSE(log.isEmpty());
    // The password is searched for in clear, alone in Base64, and joined to the user name in two
    // ways, since Base64 of a joined text differs from that of its parts. The lengths 8 and 7 keep
    // the zero bytes, at which a plain C string would end.
    for (const QByteArray &secret :
         {Password.toUtf8(), Password.toUtf8().toBase64(), QByteArray("\0tester\0", 8).append(Password.toUtf8()).toBase64(),
          QByteArray("tester\0", 7).append(Password.toUtf8()).toBase64()})
        EXPECT_FALSE(log.contains(secret)) << secret.constData();
    EXPECT_TRUE(Mailer.Password.isEmpty());
}

TEST_F(MailDlgSmtpTest, RefusedRecipientIsNamedInTheResult)
{
    Dat.Port = SmtpPort("refuse");
    Dat.Recipients = "ok@x,refused@x";
    QString result;
    bool error = false;
    RunTest(result, error);
    EXPECT_TRUE(error);
    EXPECT_TRUE(result.startsWith(QString("Error during mail delivery (SMTP: 127.0.0.1:%1)").arg(Dat.Port)))
        << result.toStdString();
    EXPECT_TRUE(result.contains("\r\n - Could not deliver mail to refused@x!")) << result.toStdString();
}

TEST_F(MailDlgSmtpTest, SilentServerIsCancelledAndTheDialogStaysResponsive)
{
    // A server that takes the connection and never greets.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // No accept follows: the system completes the connection from the backlog, so the client is
    // connected and waits for a greeting.
    ASSERT_EQ(::listen(fd, 4), 0);
    // The port was zero at bind, so the system chose a free one, which is read back here.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    Dat.Port = ntohs(addr.sin_port);

    // While the worker waits for the greeting the GUI thread runs: a timer
    // fires and then presses Cancel in the status window.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [this, &ticks] {
        // The equality cancels just once, at the fifth tick, about 250 ms after the start; later
        // ticks only count.
        if (++ticks == 5)
            Status.SetStopped(true);
    });
    tick.start(50);
    QElapsedTimer clock;
    clock.start();
    QString result;
    bool error = false;
    RunTest(result, error);
    ::close(fd);
    EXPECT_GE(ticks, 5);
    EXPECT_LT(clock.elapsed(), 25000); // well before the server time-out
    EXPECT_TRUE(error);
    EXPECT_TRUE(result.contains("Canceled by user")) << result.toStdString();
    EXPECT_FALSE(Status.Visible());
    // The cancel must not remain set in the mailer that the caller passed in.
    EXPECT_FALSE(Mailer.Aborted());
}

} // namespace
