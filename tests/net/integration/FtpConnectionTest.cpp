// The ready connection of restore, verify and cleanup runs: passwords asked
// through the prompt seam, anonymous logins, the task's certificate check,
// and the task's folder entered (and made) before the run gets the client.
#include "tests/net/integration/FtpServerFixture.h"

#include "core/seams/SecretPrompt.h"
#include "core/settings/BuConsts.h"
#include "core/sys/RunFolders.h"
#include "net/FtpConnection.h"

#include <QFileInfo>

namespace {

// Answers every password question with the next of Answers (cancel when none is left).
class TAnsweringPrompt : public TSecretPrompt
{
public:
    // Records the question before looking for an answer, so a cancelled one is recorded as well.
    // With no answer left Pwd stays untouched; otherwise the first answer is taken off the list
    // and serves one question.
    TModalResult InputPassword(QPoint, const QString &Title, const QString &Prompt, bool, bool, QString &Pwd,
                               int &) override
    {
        Titles << Title;
        Prompts << Prompt;
        if (Answers.isEmpty())
            return mrCancel;
        Pwd = Answers.takeFirst();
        return mrOk;
    }
    // Cancelled without a record, so Titles and Prompts tell of InputPassword questions alone.
    TModalResult InputLogon(const QString &, const QString &, bool, QString &, QString &) override
    {
        return mrCancel;
    }
    QStringList Titles, Prompts, Answers;
};

// Points the global log and temp folders into the test's own temporary folder, so that ProtocolLog
// reads what this test's connections wrote and the program's real folders stay untouched.
class FtpConnection : public FtpServerFixture
{
protected:
    void SetUp() override
    {
        FtpServerFixture::SetUp();
        SavedLogDir = ProgSettings.Directories.LogDir;
        SavedTempDir = TempDir;
        ProgSettings.Directories.LogDir = Tmp.filePath("logs");
        QDir().mkpath(ProgSettings.Directories.LogDir);
        TempDir = Tmp.filePath("temp");
        QDir().mkpath(TempDir);
    }
    void TearDown() override
    {
        // The tests register prompts that are local variables and are gone when TearDown runs, so
        // the registered pointer must not outlive them.
        SetSecretPrompt(nullptr);
        ProgSettings.Directories.LogDir = SavedLogDir;
        TempDir = SavedTempDir;
        FtpServerFixture::TearDown();
    }

    // Parameters that log in to a server started without options; each test then changes the
    // fields its case needs. With no server the port falls back to 1, so the null pointer is not
    // used.
    TFtpParams Params() const
    {
        TFtpParams P;
        // Comes before the assignments, so it cannot overwrite them.
        InitFtpParams(P);
        P.Host = "127.0.0.1";
        P.Port = Server ? Server->Port() : 1;
        P.Username = User;
        P.Password = Password;
        P.ConnTimeout = 60000;
        P.ResponseTimeOut = 60000;
        P.WriteLog = true;
        return P;
    }
    // Reads the file anew on each call, so it shows what has been logged up to that moment.
    QString ProtocolLog() const { return QString::fromUtf8(vxtest::ReadFile(Tmp.filePath("logs/VxFtp.log"))); }

    QString SavedLogDir, SavedTempDir;
};

} // namespace

TEST_F(FtpConnection, EntersTheTasksFolderAndMakesItWhenMissing)
{
    ASSERT_TRUE(StartServer());
    // Makes "have/it" before the first connect. "/backups/task one" does not exist yet, so both of
    // its levels have to be made by the connection.
    vxtest::WriteFile(Served("have/it/x.txt"), "x");
    struct Case { const char *Directory, *Expected; };
    // Relative and empty folders count from the server's root: "have/it" ends in "/have/it" and ""
    // in "/".
    for (const Case c : {Case{"/backups/task one", "/backups/task one"}, Case{"have/it", "/have/it"},
                         Case{"", "/"}}) {
        TFtpParams P = Params();
        P.Directory = c.Directory;
        std::shared_ptr<TExtFtp> Ftp;
        QString Reason;
        ASSERT_TRUE(OpenFtpConnection(P, Ftp, Reason)) << c.Directory << ": " << Reason.toStdString();
        ASSERT_TRUE(Ftp);
        EXPECT_TRUE(Reason.isEmpty());
        EXPECT_EQ(Ftp->CurrentDir(), c.Expected);
        // mid(1) drops the leading slash to get a path below the served folder; for "/" nothing is
        // left, which means the served folder itself.
        EXPECT_TRUE(QFileInfo(Served(QString(c.Expected).mid(1))).isDir()) << c.Directory;
        EXPECT_EQ(Ftp->TempDir(), GetRunTempDir());
        EXPECT_TRUE(Ftp->Connected());
    }
    EXPECT_TRUE(ProtocolLog().contains("PASS ***"));
    EXPECT_FALSE(ProtocolLog().contains(Password));
}

// The missing password is asked with the designed texts; unattended that is
// a cancel, and nothing is sent to the server.
TEST_F(FtpConnection, AMissingPasswordIsAskedForOrTheConnectionFails)
{
    ASSERT_TRUE(StartServer());
    TFtpParams P = Params();
    P.Password.clear();
    // The port is chosen at run time, so the expected text is built from the running server. The
    // "\r\n" breaks are part of the compared text.
    const QString Asked = QString("Connection to FTP server: 127.0.0.1:%1\r\nfor user: tester\r\nrequires a password!")
                              .arg(Server->Port());

    THeadlessSecretPrompt Headless;
    SetSecretPrompt(&Headless);
    std::shared_ptr<TExtFtp> Ftp;
    QString Reason;
    EXPECT_FALSE(OpenFtpConnection(P, Ftp, Reason));
    EXPECT_FALSE(Ftp);
    EXPECT_TRUE(Reason.contains("No password was given for user \"tester\"")) << Reason.toStdString();
    ASSERT_EQ(Headless.Records().size(), 1);
    EXPECT_EQ(Headless.Records().first().Title, "FTP connection");
    EXPECT_EQ(Headless.Records().first().Prompt, Asked);
    EXPECT_TRUE(Received().isEmpty());

    // The same parameters, still without a password, now succeed through the answer alone.
    // Comparing Prompts with a list of one also proves that the question came just once.
    TAnsweringPrompt Typing;
    Typing.Answers << Password;
    SetSecretPrompt(&Typing);
    ASSERT_TRUE(OpenFtpConnection(P, Ftp, Reason)) << Reason.toStdString();
    EXPECT_EQ(Typing.Prompts, QStringList{Asked});
    EXPECT_TRUE(Received().contains(QString("PASS ") + Password));
}

TEST_F(FtpConnection, AProxyPasswordIsAskedForWhenMissing)
{
    ASSERT_TRUE(StartServer({"--user", "tester@ftp.example.org"}));
    TFtpParams P = Params();
    P.Host = "ftp.example.org";
    P.Port = 21;
    P.Proxy.Server = "127.0.0.1";
    P.Proxy.Port = Server->Port();
    // The proxy user has no password, while Params has filled in the one for the FTP user, so the
    // proxy question is the only one expected.
    P.Proxy.Username = "proxyuser";
    P.Proxy.Mode = fpcmUserSite;
    TAnsweringPrompt Typing;
    SetSecretPrompt(&Typing);
    std::shared_ptr<TExtFtp> Ftp;
    QString Reason;
    EXPECT_FALSE(OpenFtpConnection(P, Ftp, Reason));
    EXPECT_TRUE(Reason.contains("proxyuser")) << Reason.toStdString();
    // Checked before the second attempt, which adds its own prompt to the same list.
    EXPECT_EQ(Typing.Prompts,
              QStringList{QString("Connection to FTP proxy server: 127.0.0.1:%1\r\nfor user: proxyuser\r\nrequires a password!")
                              .arg(Server->Port())});
    EXPECT_TRUE(Received().isEmpty());

    Typing.Answers << "proxy-secret";
    ASSERT_TRUE(OpenFtpConnection(P, Ftp, Reason)) << Reason.toStdString();
    EXPECT_TRUE(Received().contains("USER tester@ftp.example.org"));
    EXPECT_FALSE(ProtocolLog().contains("proxy-secret"));
}

// Backups made with an empty user name are restored, verified and cleaned
// up the same way: as "anonymous", with no question.
TEST_F(FtpConnection, AnEmptyUserNameLogsInAnonymously)
{
    ASSERT_TRUE(StartServer({"--anonymous"}));
    TFtpParams P = Params();
    P.Username.clear();
    P.Password.clear();
    P.Directory = "anon";
    THeadlessSecretPrompt Headless;
    SetSecretPrompt(&Headless);
    std::shared_ptr<TExtFtp> Ftp;
    QString Reason;
    ASSERT_TRUE(OpenFtpConnection(P, Ftp, Reason)) << Reason.toStdString();
    EXPECT_EQ(Ftp->CurrentDir(), "/anon");
    EXPECT_TRUE(Received().contains("USER anonymous"));
    // With the user name empty too, a missing password raises no question, unlike the test above
    // where the name "tester" is set.
    EXPECT_TRUE(Headless.Records().isEmpty());
    EXPECT_EQ(FtpLoginName(P), "anonymous");
}

// The task's certificate check holds (never "no check"): a pin that does not
// match ends the connect before the user name is sent.
TEST_F(FtpConnection, APinThatDoesNotMatchRefusesTheServerBeforeTheLogin)
{
    const vxtest::TTestCertificates &C = Certs();
    ASSERT_TRUE(StartServer({"--tls", "explicit", "--cert", C.SelfCert, "--key", C.SelfKey}));
    const QString Md5 = vxtest::OpensslMd5(C.SelfCert);
    ASSERT_FALSE(Md5.isEmpty());
    TFtpParams P = Params();
    P.SecureMode = FtpSecureExplicitRequired;
    P.CertVerify = FtpCertFingerprint;
    // Builds a pin of the right form that is sure to differ: the first two characters become "00",
    // or "11" if they are "00" already.
    P.Fingerprint = QString(Md5).replace(0, 2, Md5.startsWith("00") ? "11" : "00");
    std::shared_ptr<TExtFtp> Ftp;
    QString Reason;
    EXPECT_FALSE(OpenFtpConnection(P, Ftp, Reason));
    EXPECT_FALSE(Ftp);
    EXPECT_TRUE(Reason.contains("Error verifying server certificate")) << Reason.toStdString();
    // Looks for USER instead of an empty record, because explicit TLS starts with commands in
    // plain text before the handshake.
    EXPECT_FALSE(ReceivedCommand("USER"));

    // Nothing but the pin changes, so the refusal above came from the pin and not from another
    // setting.
    P.Fingerprint = Md5;
    ASSERT_TRUE(OpenFtpConnection(P, Ftp, Reason)) << Reason.toStdString();
    EXPECT_TRUE(Ftp->TlsInUse());
}

TEST_F(FtpConnection, WithoutAServerThereIsNothingToConnectTo)
{
    // A server is running, so the first failure below comes from the empty host name and not from
    // a dead port.
    ASSERT_TRUE(StartServer());
    TFtpParams P = Params();
    P.Host.clear();
    std::shared_ptr<TExtFtp> Ftp;
    QString Reason;
    EXPECT_FALSE(OpenFtpConnection(P, Ftp, Reason));
    EXPECT_EQ(Reason, "No FTP server is given");

    // Starts again from full parameters, so the wrong password is the one thing left to fail.
    P = Params();
    P.Password = "wrong";
    EXPECT_FALSE(OpenFtpConnection(P, Ftp, Reason));
    EXPECT_FALSE(Ftp);
    EXPECT_TRUE(Reason.startsWith("Reported error: ")) << Reason.toStdString();
    // The reason is text for the user and must not repeat the password that was tried.
    EXPECT_FALSE(Reason.contains("wrong"));
}
