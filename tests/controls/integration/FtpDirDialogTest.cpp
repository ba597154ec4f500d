// The FTP folder browser against loopback FTP and FTPS servers, the
// certificate question included.
#include "controls/ConfirmCertDlg.h"
#include "controls/FtpDirDlg.h"
#include "core/seams/SecretPrompt.h"
#include "core/seams/StatusSink.h"
#include "core/settings/BuConsts.h"
#include "tests/controls/DialogDriver.h"
#include "tests/net/integration/FtpServerFixture.h"

#include <QProcess>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using vxtest::WhenShown;

// The one text shown for a refused login, a timeout and a rejected certificate alike.
const QString Failed = QStringLiteral("Connection to FTP server failed");

// Extends the server fixture with headless handlers for messages, status and password questions,
// so that a browser session runs without a user and leaves records to check. The handlers are
// members, registered by address, so TearDown has to unregister them before the fixture is
// destroyed.
class FtpBrowser : public FtpServerFixture
{
protected:
    void SetUp() override
    {
        FtpServerFixture::SetUp();
        SavedIniDir = IniDir;
        // The program's trust reads the test CA from the settings folder.
        IniDir = Settings + QLatin1Char('/');
        SetMessageHandler(&Messages);
        SetStatusSink(&Status);
        SetSecretPrompt(&Prompt);
    }
    void TearDown() override
    {
        // A test may have set a question that refers to its own local variables, which are gone by
        // now.
        SetCertificateQuestion({});
        SetSecretPrompt(nullptr);
        SetStatusSink(nullptr);
        SetMessageHandler(nullptr);
        IniDir = SavedIniDir;
        FtpServerFixture::TearDown();
    }

    TFtpParams Params(const QString &Dir = QStringLiteral("/"))
    {
        TFtpParams p;
        // Fills in the defaults first, so that the values set below win.
        InitFtpParams(p);
        p.Host = "127.0.0.1";
        // A test that starts no server of the fixture still gets parameters; it has to replace the
        // port 1 with its own.
        p.Port = Server ? Server->Port() : 1;
        p.Username = User;
        p.Password = Password;
        p.Directory = Dir;
        return p;
    }
    QStringList Messages_() const
    {
        QStringList t;
        for (const TMessageRecord &r : Messages.Records())
            t << r.Text;
        return t;
    }
    // Texts in the order of the tree, so comparing the list checks the sorting too.
    static QStringList ChildTexts(QTreeWidgetItem *Node)
    {
        QStringList t;
        for (int i = 0; i < Node->childCount(); ++i)
            t << Node->child(i)->text(0);
        return t;
    }
    // Returns null when no child has that text; callers check before they use the node.
    static QTreeWidgetItem *Child(QTreeWidgetItem *Node, const QString &Text)
    {
        for (int i = 0; i < Node->childCount(); ++i)
            if (Node->child(i)->text(0) == Text)
                return Node->child(i);
        return nullptr;
    }

    QString SavedIniDir;
    THeadlessMessageHandler Messages;
    THeadlessStatusSink Status;
    THeadlessSecretPrompt Prompt;
};

TEST_F(FtpBrowser, TreeListsTheFoldersAndReturnsTheChoice)
{
    // Created out of order, so that "a, b, c" in the tree shows sorting; the plain file added next
    // must not turn up there.
    for (const char *Dir : {"b", "a", "c/sub", "c/other"})
        QDir().mkpath(Served(Dir));
    vxtest::WriteFile(Served("file.txt"), "x");
    ASSERT_TRUE(StartServer());
    WhenShown<TFtpDirDialog>([](TFtpDirDialog *d) {
        QTreeWidgetItem *Root = d->tvSubDirs->topLevelItem(0);
        // A failing ASSERT in here leaves just this script, not the test around it.
        ASSERT_TRUE(Root);
        EXPECT_EQ(Root->text(0), "/");
        EXPECT_EQ(ChildTexts(Root), QStringList({"a", "b", "c"}));
        EXPECT_TRUE(d->edBaseDir->text().startsWith("ftp://127.0.0.1:"));
        QTreeWidgetItem *C = Child(Root, "c");
        ASSERT_TRUE(C);
        C->setExpanded(true);
        // Expanding starts a listing that finishes later. qWaitFor keeps the event loop running
        // meanwhile, and the child count is awaited as well because being idle alone does not
        // prove that the folders have arrived.
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->Idle() && C->childCount() == 2; }, 30000));
        EXPECT_EQ(ChildTexts(C), QStringList({"other", "sub"}));
        d->tvSubDirs->setCurrentItem(Child(C, "sub"));
        EXPECT_EQ(d->edSubDir->text(), "/c/sub");
        d->OKBtn->click();
    });
    // A value the dialog would not return, so the result below is known to come from the choice.
    QString SubDir = "unchanged";
    ASSERT_TRUE(SelectFtpDirectory(Params(), Log, SubDir));
    EXPECT_EQ(SubDir, "/c/sub");
    EXPECT_TRUE(Messages.Records().isEmpty());
    // The status window told what happened; the password never reached the log.
    EXPECT_TRUE(Status.Records().size() >= 1);
    EXPECT_FALSE(LogText().contains(Password));
    // Proves that a login was logged, so the check before this one does not pass just because the
    // log is empty.
    EXPECT_TRUE(LogText().contains("PASS ***"));
}

// A folder that cannot be listed (gone since the tree showed it), and one
// listed after the server went away, just have no folders; no message for
// either, and the dialog goes on working.
TEST_F(FtpBrowser, FoldersThatCannotBeListedStayEmpty)
{
    for (const char *Dir : {"locked/hidden", "late/gone", "fine/inner"})
        QDir().mkpath(Served(Dir));
    ASSERT_TRUE(StartServer());
    WhenShown<TFtpDirDialog>([this](TFtpDirDialog *d) {
        QTreeWidgetItem *Root = d->tvSubDirs->topLevelItem(0);
        // Must come after the tree has listed the root: the node is there, its folder on the
        // server no longer is.
        QDir(Served("locked")).removeRecursively();
        auto Expand = [&](const char *Name) {
            QTreeWidgetItem *Node = Child(Root, QString::fromLatin1(Name));
            // ASSERT needs a function that returns nothing, which this lambda does.
            ASSERT_TRUE(Node) << Name;
            Node->setExpanded(true);
            // There is no child count to wait for, since two of the three folders stay empty; the
            // long limit leaves time for the stopped server to be noticed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return d->Idle(); }, 60000)) << Name;
        };
        Expand("locked");
        // Listed after the failure of "locked", to show that the connection still works then.
        Expand("fine");
        Server->Stop();
        Expand("late");
        EXPECT_EQ(ChildTexts(Child(Root, "locked")), QStringList());
        EXPECT_EQ(ChildTexts(Child(Root, "fine")), QStringList({"inner"}));
        EXPECT_EQ(ChildTexts(Child(Root, "late")), QStringList());
        d->tvSubDirs->setCurrentItem(Child(Root, "late"));
        d->OKBtn->click();
    });
    QString SubDir;
    EXPECT_TRUE(SelectFtpDirectory(Params(), Log, SubDir));
    // A folder whose listing failed can still be chosen.
    EXPECT_EQ(SubDir, "/late");
    EXPECT_TRUE(Messages.Records().isEmpty()) << Messages_().join('|').toStdString();
}

TEST_F(FtpBrowser, AMissingFolderIsCreatedAndUpStopsAtTheTop)
{
    ASSERT_TRUE(StartServer());
    WhenShown<TFtpDirDialog>([](TFtpDirDialog *d) {
        // The starting folder does not exist on the server before the dialog opens; it is made on
        // the way in, and stays although the dialog is cancelled.
        EXPECT_EQ(d->tvSubDirs->topLevelItem(0)->text(0), "/new/deep");
        d->DirUp();
        EXPECT_EQ(d->tvSubDirs->topLevelItem(0)->text(0), "/new");
        EXPECT_EQ(ChildTexts(d->tvSubDirs->topLevelItem(0)), QStringList({"deep"}));
        d->DirUp();
        // One step more than there are levels: the first of the two reaches "/", this one has to
        // stay there.
        d->DirUp();
        EXPECT_EQ(d->tvSubDirs->topLevelItem(0)->text(0), "/");
        // The port differs from run to run, so it is matched as digits; the end of the pattern
        // shows that the address has one slash after it.
        EXPECT_TRUE(QRegularExpression("^ftp://127\\.0\\.0\\.1:\\d+/$").match(d->edBaseDir->text()).hasMatch())
            << d->edBaseDir->text().toStdString();
        d->CancelBtn->click();
    });
    QString SubDir = "unchanged";
    EXPECT_FALSE(SelectFtpDirectory(Params("/new/deep"), QString(), SubDir));
    EXPECT_EQ(SubDir, "unchanged");
    EXPECT_TRUE(QDir(Served("new/deep")).exists());
    // No log name: no protocol log.
    EXPECT_FALSE(QFile::exists(Log));
}

TEST_F(FtpBrowser, ACancelledPasswordQuestionConnectsNothing)
{
    ASSERT_TRUE(StartServer());
    TFtpParams p = Params();
    p.Password.clear();
    QString SubDir;
    // No answer was prepared for the prompt, which counts as cancelling. The question comes before
    // the connect, so the server has received no command.
    EXPECT_FALSE(SelectFtpDirectory(p, Log, SubDir));
    ASSERT_EQ(Prompt.Records().size(), 1);
    EXPECT_TRUE(Prompt.Records()[0].Prompt.contains("requires a password!"));
    EXPECT_TRUE(Received().isEmpty()) << Received().join('|').toStdString();
    EXPECT_TRUE(Messages.Records().isEmpty());
}

TEST_F(FtpBrowser, AWrongPasswordGivesOneMessage)
{
    ASSERT_TRUE(StartServer());
    TFtpParams p = Params();
    p.Password = "wrong";
    QString SubDir;
    EXPECT_FALSE(SelectFtpDirectory(p, Log, SubDir));
    // A single message for the failed login; a silent second try would show up as another PASS in
    // the next check.
    EXPECT_EQ(Messages_(), QStringList{Failed});
    // One attempt: one login.
    EXPECT_EQ(Received().filter(QRegularExpression("^PASS")).size(), 1);
}

// A listening socket nobody accepts from: the kernel takes the connection,
// no greeting ever comes.
class TSilentServer
{
public:
    TSilentServer()
    {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        // sin_port stays 0, which lets the system pick a free port.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof(a);
        // The steps run in order and stop at the first failure. getsockname then reads back the
        // port that was picked; if something failed, FPort stays 0, which the test checks before
        // it goes on.
        if (FSocket >= 0 && bind(FSocket, reinterpret_cast<sockaddr *>(&a), n) == 0 && listen(FSocket, 8) == 0
            && getsockname(FSocket, reinterpret_cast<sockaddr *>(&a), &n) == 0)
            FPort = ntohs(a.sin_port);
    }
    // Clients still waiting in the queue are dropped along with the socket.
    ~TSilentServer()
    {
        if (FSocket >= 0)
            close(FSocket);
    }
    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};

TEST_F(FtpBrowser, ASilentServerTimesOutOrIsCancelled)
{
    TSilentServer Silent;
    ASSERT_NE(Silent.Port(), 0);
    TFtpParams p = Params();
    // The fixture's own server is not started here, so the port from Params() has to be replaced.
    p.Port = Silent.Port();
    p.ConnTimeout = 1000;
    p.ResponseTimeOut = 1000;
    QString SubDir;
    EXPECT_FALSE(SelectFtpDirectory(p, Log, SubDir));
    EXPECT_EQ(Messages_(), QStringList{Failed});

    // Cancel in the status window ends the connect at once, without a message.
    Messages.ClearRecords();
    // Far longer than the limits used above, so that a quick return can come only from the stop
    // and not from a timeout.
    p.ConnTimeout = 600000;
    p.ResponseTimeOut = 600000;
    // Set up before the call because the call blocks. The timer needs the event loop, so the
    // connect has to keep processing events or the stop would not arrive.
    QTimer::singleShot(300, [this] { Status.SetStopped(true); });
    EXPECT_FALSE(SelectFtpDirectory(p, Log, SubDir));
    EXPECT_TRUE(Messages.Records().isEmpty());
}

TEST_F(FtpBrowser, CraftedNamesNeverLeaveTheRoot)
{
    const QString Mlsd = Tmp.filePath("mlsd.txt");
    // Seven folder names and a file. "..", the name with a slash and the one with a carriage
    // return are left out, as is the file. The escape character and the byte E9 are shown as \x1B
    // and \xE9, and "%002F" stays as it is instead of turning into a slash.
    vxtest::WriteFile(Mlsd, "type=dir;modify=20200101000000; ..\r\n"
                            "type=dir;modify=20200101000000; x/y\r\n"
                            "type=dir;modify=20200101000000; a%002Fb\r\n"
                            "type=dir;modify=20200101000000; cr\rname\r\n"
                            "type=dir;modify=20200101000000; esc\x1bname\r\n"
                            "type=dir;modify=20200101000000; latin\xe9\r\n"
                            "type=file;size=1;modify=20200101000000; file.txt\r\n"
                            "type=dir;modify=20200101000000; gooddir\r\n");
    ASSERT_TRUE(StartServer({"--mlsd-file", Mlsd, "--canned-dir", "/", "--raw-names"}));
    WhenShown<TFtpDirDialog>([](TFtpDirDialog *d) {
        QTreeWidgetItem *Root = d->tvSubDirs->topLevelItem(0);
        EXPECT_EQ(ChildTexts(Root), QStringList({"a%002Fb", "esc\\x1Bname", "gooddir", "latin\\xE9"}));
        for (int i = 0; i < Root->childCount(); ++i) {
            // The path kept with the node is what goes back to the server, so it is checked apart
            // from the text shown: a single slash at the start means directly below the root.
            const QString Path = Root->child(i)->data(0, Qt::UserRole).toString();
            EXPECT_TRUE(Path.startsWith('/') && Path.count('/') == 1 && !Path.contains("..")) << Path.toStdString();
        }
        d->CancelBtn->click();
    });
    QString SubDir;
    EXPECT_FALSE(SelectFtpDirectory(Params(), Log, SubDir));
}

// ---- certificates -------------------------------------------------------------

class FtpsBrowser : public FtpBrowser
{
protected:
    // Requires TLS, so a session cannot go on in plain text; the fingerprint matters for
    // FtpCertFingerprint.
    TFtpParams Secure(int Verify, const QString &Fingerprint = QString())
    {
        TFtpParams p = Params();
        p.SecureMode = FtpSecureExplicitRequired;
        p.CertVerify = Verify;
        p.Fingerprint = Fingerprint;
        return p;
    }
    bool StartTls(const QString &Cert, const QString &Key)
    {
        return StartServer({"--tls", "explicit", "--cert", Cert, "--key", Key});
    }
};

TEST_F(FtpsBrowser, TheUserAnswersTheQuestionAboutASelfSignedCertificate)
{
    const vxtest::TTestCertificates &C = Certs();
    ASSERT_TRUE(StartTls(C.SelfCert, C.SelfKey));
    SetCertificateQuestion(&ConfirmServerCertificate);
    for (bool Yes : {false, true}) {
        SCOPED_TRACE(Yes);
        Messages.ClearRecords();
        // Clears what the server received in the round before, so that a USER found below belongs
        // to this one.
        QFile::remove(Record);
        WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog *d) {
            EXPECT_EQ(d->leFingerprint->text(), vxtest::OpensslMd5(C.SelfCert));
            EXPECT_FALSE(d->siValid->Indicate());
            (Yes ? d->YesBtn : d->NoBtn)->click();
        });
        // Registered for Yes alone: after No the connect fails and no folder dialog opens to run
        // the script.
        if (Yes)
            WhenShown<TFtpDirDialog>([](TFtpDirDialog *d) {
                EXPECT_EQ(d->tvSubDirs->topLevelItem(0)->text(0), "/");
                EXPECT_TRUE(d->edBaseDir->text().startsWith("ftps://"));
                d->CancelBtn->click();
            });
        QString SubDir;
        // False in both rounds, after No because the connect fails and after Yes because the
        // folder dialog is cancelled. The message and the USER command tell the two apart.
        EXPECT_FALSE(SelectFtpDirectory(Secure(FtpCertAskUser), Log, SubDir));
        EXPECT_EQ(Messages_(), Yes ? QStringList() : QStringList{Failed});
        // The user name is sent only once the certificate has been accepted.
        EXPECT_EQ(ReceivedCommand("USER"), Yes);
    }
}

TEST_F(FtpsBrowser, APinnedFingerprintDecidesWithoutAQuestion)
{
    const vxtest::TTestCertificates &C = Certs();
    ASSERT_TRUE(StartTls(C.SelfCert, C.SelfKey));
    int Asked = 0;
    // Would refuse if it were asked, so the first session can succeed only through the
    // fingerprint; the count shows that neither session asked.
    SetCertificateQuestion([&](const TCerticateInfo &) {
        ++Asked;
        return false;
    });
    // Pasted in another form than the comparison's: the dialog stores it normalised.
    WhenShown<TFtpDirDialog>([](TFtpDirDialog *d) { d->CancelBtn->click(); });
    QString SubDir;
    EXPECT_FALSE(SelectFtpDirectory(Secure(FtpCertFingerprint, vxtest::OpensslMd5(C.SelfCert)), Log, SubDir));
    EXPECT_TRUE(Messages.Records().isEmpty());
    // The call returned false merely because the dialog was cancelled; the login shows that the
    // certificate was accepted.
    EXPECT_TRUE(ReceivedCommand("USER"));

    QFile::remove(Record);
    // The fingerprint of a different certificate. No script is registered, because the connect
    // ends before a dialog opens.
    EXPECT_FALSE(SelectFtpDirectory(Secure(FtpCertFingerprint, vxtest::OpensslMd5(C.ServerCert)), Log, SubDir));
    EXPECT_EQ(Messages_(), QStringList{Failed});
    EXPECT_FALSE(ReceivedCommand("USER"));
    EXPECT_EQ(Asked, 0);
}

TEST_F(FtpsBrowser, AnExpiredCertificateLightsTheLamp)
{
    const QString Cert = Tmp.filePath("expired.pem");
    const QString Key = Tmp.filePath("expired.key");
    // Makes the certificate when the test runs and has to succeed before the server can start with
    // it.
    ASSERT_EQ(QProcess::execute("/usr/bin/python3",
                                {vxtest::SourceDir() + "/tests/controls/integration/make_expired_cert.py", Cert, Key}),
              0);
    ASSERT_TRUE(StartTls(Cert, Key));
    SetCertificateQuestion(&ConfirmServerCertificate);
    bool Lit = false;
    WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog *d) {
        // Copied out for the check after the call. Lit starts as false, so the test also fails if
        // the question never appears.
        Lit = d->siValid->Indicate();
        d->NoBtn->click();
    });
    QString SubDir;
    EXPECT_FALSE(SelectFtpDirectory(Secure(FtpCertAskUser), Log, SubDir));
    EXPECT_TRUE(Lit);
    // Refusing the certificate ends the session before the user name is sent.
    EXPECT_FALSE(ReceivedCommand("USER"));
}

} // namespace
