#include "platform/XsmpSessionEnd.h"

#include "core/sys/PipeSignal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

// The X headers define Bool, Status, True and False as macros: after Qt's.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

namespace {

// libICE's and libSM's own handlers end the process on a broken connection
// or a protocol error; a lost session manager only ends our client.
void QuietIceIoError(IceConn) {}
void QuietIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void QuietSmcError(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

void InstallQuietHandlers()
{
    static const bool Done = [] {
        IceSetIOErrorHandler(QuietIceIoError);
        IceSetErrorHandler(QuietIceError);
        SmcSetErrorHandler(QuietSmcError);
        return true;
    }();
    (void)Done;
}

QByteArray UserName()
{
    if (const passwd *Pw = getpwuid(getuid()))
        return QByteArray(Pw->pw_name);
    return QByteArray::number(getuid());
}

} // namespace

class TXsmpConnection
{
public:
    SmcConn Conn = nullptr;
    std::unique_ptr<QSocketNotifier> Notifier;
};

// libSM's callbacks, each handing over to the backend.
struct TXsmpCallbacks
{
    static void SaveYourself(SmcConn, SmPointer Data, int, Bool Shutdown, int InteractStyle, Bool)
    {
        static_cast<TXsmpSessionEnd *>(Data)->SaveYourself(Shutdown, InteractStyle);
    }
    static void Interact(SmcConn, SmPointer Data) { static_cast<TXsmpSessionEnd *>(Data)->Interact(); }
    static void Die(SmcConn, SmPointer Data) { static_cast<TXsmpSessionEnd *>(Data)->Close(); }
    static void ShutdownCancelled(SmcConn, SmPointer Data)
    {
        static_cast<TXsmpSessionEnd *>(Data)->ShutdownCancelled();
    }
    static void Nothing(SmcConn, SmPointer) {}
};

TXsmpSessionEnd::TXsmpSessionEnd(const QString &NetworkIds, const QString &LogindBusName)
    : TDesktopSessionEnd(LogindBusName), FNetworkIds(NetworkIds), FConnection(std::make_unique<TXsmpConnection>())
{
}

// Every call that may write to the manager holds SIGPIPE back: libICE writes
// to a socket whose peer may be gone.

TXsmpSessionEnd::~TXsmpSessionEnd()
{
    const TPipeSignalBlock NoPipeSignal;
    ReleaseBlock();
    Close();
}

bool TXsmpSessionEnd::Available()
{
    return !qEnvironmentVariableIsEmpty("SESSION_MANAGER");
}

bool TXsmpSessionEnd::CanQuery() const
{
    return FConnection->Conn != nullptr;
}

void TXsmpSessionEnd::Start()
{
    StartLogind();
    if (FConnection->Conn)
        return;
    InstallQuietHandlers();
    const TPipeSignalBlock NoPipeSignal;

    SmcCallbacks Callbacks{};
    Callbacks.save_yourself.callback = TXsmpCallbacks::SaveYourself;
    Callbacks.save_yourself.client_data = this;
    Callbacks.die.callback = TXsmpCallbacks::Die;
    Callbacks.die.client_data = this;
    Callbacks.save_complete.callback = TXsmpCallbacks::Nothing;
    Callbacks.shutdown_cancelled.callback = TXsmpCallbacks::ShutdownCancelled;
    Callbacks.shutdown_cancelled.client_data = this;
    const unsigned long Mask =
        SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask;

    QByteArray Ids = FNetworkIds.toLocal8Bit();
    char *ClientId = nullptr;
    char Error[256] = {};
    SmcConn Conn = SmcOpenConnection(Ids.isEmpty() ? nullptr : Ids.data(), this, SmProtoMajor, SmProtoMinor, Mask,
                                     &Callbacks, nullptr, &ClientId, sizeof Error, Error);
    if (!Conn)
        return;
    std::free(ClientId);
    FConnection->Conn = Conn;

    // The autostart entry starts the program at the next login: the manager
    // must not restart it as well.
    QByteArray Program = QCoreApplication::applicationFilePath().toLocal8Bit();
    if (Program.isEmpty())
        Program = QByteArrayLiteral("Voskarex");
    QByteArray User = UserName();
    char RestartNever = SmRestartNever;
    SmPropValue ProgramValue{static_cast<int>(Program.size()), Program.data()};
    SmPropValue UserValue{static_cast<int>(User.size()), User.data()};
    SmPropValue StyleValue{1, &RestartNever};
    SmProp Props[] = {
        {const_cast<char *>(SmProgram), const_cast<char *>(SmARRAY8), 1, &ProgramValue},
        {const_cast<char *>(SmUserID), const_cast<char *>(SmARRAY8), 1, &UserValue},
        {const_cast<char *>(SmRestartCommand), const_cast<char *>(SmLISTofARRAY8), 1, &ProgramValue},
        {const_cast<char *>(SmCloneCommand), const_cast<char *>(SmLISTofARRAY8), 1, &ProgramValue},
        {const_cast<char *>(SmRestartStyleHint), const_cast<char *>(SmCARD8), 1, &StyleValue},
    };
    SmProp *PropList[] = {&Props[0], &Props[1], &Props[2], &Props[3], &Props[4]};
    SmcSetProperties(Conn, static_cast<int>(std::size(PropList)), PropList);

    const int Fd = IceConnectionNumber(SmcGetIceConnection(Conn));
    FConnection->Notifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    QObject::connect(FConnection->Notifier.get(), &QSocketNotifier::activated, [this] {
        if (!FConnection->Conn)
            return;
        const TPipeSignalBlock NoPipeSignal;
        if (IceProcessMessages(SmcGetIceConnection(FConnection->Conn), nullptr, nullptr)
            == IceProcessMessagesIOError)
            Close();
    });
}

void TXsmpSessionEnd::SaveYourself(bool Shutdown, int InteractStyle)
{
    // A save without shutdown is a checkpoint; one without interaction can
    // no longer be refused (the manager ends the session regardless).
    FShutdownPending = Shutdown;
    if (Shutdown && InteractStyle != SmInteractStyleNone && OnQuery && !OnQuery()) {
        // Only an interacting client may cancel the shutdown; where only
        // errors may interact, the refusal is one.
        FCancelOnInteract = true;
        const int Dialog = InteractStyle == SmInteractStyleErrors ? SmDialogError : SmDialogNormal;
        if (SmcInteractRequest(FConnection->Conn, Dialog, TXsmpCallbacks::Interact, this))
            return;
        FCancelOnInteract = false;
    }
    SmcSaveYourselfDone(FConnection->Conn, True);
}

void TXsmpSessionEnd::Interact()
{
    SmcInteractDone(FConnection->Conn, FCancelOnInteract ? True : False);
    FCancelOnInteract = false;
    SmcSaveYourselfDone(FConnection->Conn, True);
}

void TXsmpSessionEnd::ShutdownCancelled()
{
    FShutdownPending = false;
    if (FEndRequested) {
        FEndRequested = false;
        RequestShutdown();
    }
}

void TXsmpSessionEnd::RequestShutdown()
{
    SmcRequestSaveYourself(FConnection->Conn, SmSaveBoth, True, SmInteractStyleAny, False, True);
    IceFlush(SmcGetIceConnection(FConnection->Conn));
}

void TXsmpSessionEnd::Close()
{
    if (!FConnection->Conn)
        return;
    SmcCloseConnection(FConnection->Conn, 0, nullptr);
    FConnection->Conn = nullptr;
    // Close can come from the notifier's own signal.
    if (FConnection->Notifier) {
        FConnection->Notifier->setEnabled(false);
        FConnection->Notifier.release()->deleteLater();
    }
}

bool TXsmpSessionEnd::EndSession()
{
    if (!FConnection->Conn)
        return false;
    const TPipeSignalBlock NoPipeSignal;
    // The manager takes no new shutdown while the refused one is still
    // being wound up: the request follows its cancellation.
    if (FShutdownPending)
        FEndRequested = true;
    else
        RequestShutdown();
    return true;
}
