/*
 * Turns FTP settings into a client that is logged in and, for a run, stands in the task's folder.
 * OpenFtpConnection works on its own copy of the settings and hands it to ConnectFtpClient, which
 * sets up the client, asks for missing passwords, lets a Prepare callback adjust it and connects.
 * Here that callback is WorkForTheRun, which ties the client's waits to the run's cancel and event
 * loop. A client is handed out only after its last step succeeded; until then it lives in a local
 * pointer, and the cause of a failure is copied into Reason before that pointer goes.
 */
#include "net/FtpConnection.h"

#include "core/seams/CancelWake.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/VxUtils.h"
#include "core/sys/RunFolders.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

const QString AnonymousUser = QStringLiteral("anonymous");

// Asks for a missing password; false when nobody gave one.
bool AskPassword(QPoint At, const QString &Pattern, const QString &Host, int Port, const QString &User,
                 QByteArray &Password)
{
    const QString Prompt = SafeFormat(Pattern, {Host, unsigned(Port), User});
    return InputPasswordAnsiAt(At, Tr("FTP connection"), Prompt, false, Password) == mrOk;
}

QString NoPasswordText(const QString &User, const QString &Host, int Port)
{
    return SafeFormat(Tr("No password was given for user \"%s\" on %s:%u"), {User, Host, unsigned(Port)});
}

// Events are served at most this often while the server is waited for.
constexpr int ServeEventsMs = 50;

void WorkForTheRun(TExtFtp &Ftp)
{
    const TRunControl &Control = GetProgressSink()->RunControl();
    QElapsedTimer Served;
    // Control is captured by reference, so the sink's run control must outlive the client's waits.
    // Served is captured by value and changes inside the mutable lambda, so the timer's state
    // lasts from one call to the next.
    Ftp.SetRunWait([&Control] { return Control.Canceled(); }, RunCancelFd(), [Served]() mutable {
        // The window's Cancel and a termination signal reach the run
        // through the events of its own thread only.
        QCoreApplication *App = QCoreApplication::instance();
        // Served is not valid before the first call, so that one serves events at once; later ones
        // wait until 50 ms have passed. A transfer on another thread returns here and leaves the
        // events alone.
        if (!App || QThread::currentThread() != App->thread() || (Served.isValid() && Served.elapsed() < ServeEventsMs))
            return;
        QCoreApplication::processEvents();
        Served.start();
    });
}

} // namespace

QString FtpLoginName(const TFtpParams &FtpPar)
{
    return FtpPar.Username.isEmpty() ? AnonymousUser : FtpPar.Username;
}

bool ConnectFtpClient(TFtpParams &FtpPar, QPoint PromptAt, std::shared_ptr<TExtFtp> &Ftp, QString &Reason,
                      const std::function<void(TExtFtp &)> &Prepare)
{
    Ftp.reset();
    Reason.clear();
    if (FtpPar.Host.isEmpty()) {
        Reason = Tr("No FTP server is given");
        return false;
    }
    auto Client = std::make_shared<TExtFtp>();
    Client->SetTempDir(GetRunTempDir());
    Client->SetLogname(GetLogDir() + QStringLiteral("VxFtp.log"));
    Client->SetParams(FtpPar);
    const QString User = FtpLoginName(FtpPar);
    Client->SetUsername(User);

    // An anonymous login takes any password, an empty one too.
    if (FtpPar.Password.isEmpty() && !FtpPar.Username.isEmpty()
        && !AskPassword(PromptAt, Tr("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                        FtpPar.Host, FtpPar.Port, User, FtpPar.Password)) {
        Reason = NoPasswordText(User, FtpPar.Host, FtpPar.Port);
        return false;
    }
    if (FtpPar.Proxy.Mode != fpcmNone) {
        TFtpProxyParams &Proxy = FtpPar.Proxy;
        if (Proxy.Password.isEmpty() && !Proxy.Username.isEmpty()
            && !AskPassword(PromptAt, Tr("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                            Proxy.Server, Proxy.Port, Proxy.Username, Proxy.Password)) {
            Reason = NoPasswordText(Proxy.Username, Proxy.Server, Proxy.Port);
            return false;
        }
        Client->SetProxy(Proxy);
    }
    // Set only now, since SetParams ran before the prompt and could not see a password typed
    // there.
    Client->SetPassword(FtpPar.Password);
    if (Prepare)
        Prepare(*Client);

    // The certificate is checked as the settings ask, in every handshake.
    if (!Client->DoConnect(FtpPar.ConnAttempts, true)) {
        Reason = Client->IndyError();
        return false;
    }
    Ftp = std::move(Client);
    return true;
}

QString FtpHostNotice(const TFtpParams &FtpPar)
{
    if (!FtpPar.UseHost)
        return QString();
    return Tr("HOST is not sent: it must come before the login, which the FTP library sends by itself");
}

bool OpenFtpConnection(const TFtpParams &FtpPar, std::shared_ptr<TExtFtp> &Ftp, QString &Reason,
                       TMissingFtpDir Missing)
{
    // Passwords asked for here live as long as the connection's settings.
    TFtpParams Par = FtpPar;
    std::shared_ptr<TExtFtp> Client;
    if (!ConnectFtpClient(Par, QPoint(-1, -1), Client, Reason, WorkForTheRun))
        return false;
    const bool make = Missing == TMissingFtpDir::Make;
    // Make goes through SetRemoteDir and Refuse through EnterTypedDir; either one failing ends the
    // connection.
    if (make ? !Client->SetRemoteDir(FtpPar.Directory) : !Client->EnterTypedDir(FtpPar.Directory, false)) {
        const QString text = make ? Tr("Could not create directory: \"%s\"") : Tr("Could not find directory: \"%s\"");
        // The server's answer is read before Disconnect, while the client still holds the one to
        // the folder change.
        Reason = SafeFormat(text, {FtpPar.Directory}) + QStringLiteral(" (") + Client->ChangeDirResponse()
            + QLatin1Char(')');
        Client->Disconnect();
        return false;
    }
    Ftp = std::move(Client);
    return true;
}
