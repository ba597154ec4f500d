// A stand-in for an X session manager: it listens for XSMP clients, takes
// their registrations, properties, interaction requests and save requests,
// and acts as a manager would on its own shutdown. Started as
//   vx_fake_xsmp_session
// Prints "address <network ids>" (the value of SESSION_MANAGER) once it
// listens, then one line "call <what>" per message it receives:
// "RegisterClient", "Property <name> <value>" (CARD8 values as numbers, lists
// joined by blanks), "InteractRequest <dialog type>", "InteractDone <cancel>",
// "SaveYourselfDone <success>", "RequestSaveYourself save=<type>
// shutdown=<0|1> interact=<style> fast=<0|1> global=<0|1>",
// "CloseConnection"; and what it sends on its own: "ShutdownCancelled",
// "Die". Lines on standard input play the manager: "query" asks every client
// for a shutdown save that may interact, "forced" for one that may not,
// "checkpoint" for a save without shutdown. Every new client first gets the
// protocol's initial save. Ends when its standard input ends.
#include "tests/support/FakeService.h"

#include <QCoreApplication>
#include <QList>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

namespace {

struct Client
{
    SmsConn Conn = nullptr;
    IceConn Ice = nullptr;
    std::unique_ptr<QSocketNotifier> Notifier;
    bool InShutdown = false;
    bool Cancelled = false;
};

QList<Client *> Clients;

void Record(const QByteArray &Line)
{
    vxtest::RecordCall(QString::fromUtf8(Line));
}

Client *Of(SmPointer Data)
{
    return static_cast<Client *>(Data);
}

void SaveYourself(Client *C, bool Shutdown, int Interact, bool Fast)
{
    C->InShutdown = Shutdown;
    C->Cancelled = false;
    SmsSaveYourself(C->Conn, SmSaveLocal, Shutdown, Interact, Fast);
    IceFlush(C->Ice);
}

Status RegisterClient(SmsConn Conn, SmPointer Data, char *PreviousId)
{
    std::free(PreviousId);
    Record("RegisterClient");
    char *Id = SmsGenerateClientID(Conn);
    SmsRegisterClientReply(Conn, Id);
    std::free(Id);
    // A new client's first save, as the protocol asks of a manager.
    SaveYourself(Of(Data), false, SmInteractStyleNone, false);
    return 1;
}

void InteractRequest(SmsConn Conn, SmPointer, int DialogType)
{
    Record("InteractRequest " + QByteArray::number(DialogType));
    SmsInteract(Conn);
}

void InteractDone(SmsConn, SmPointer Data, Bool Cancel)
{
    Record("InteractDone " + QByteArray::number(Cancel));
    if (Cancel)
        Of(Data)->Cancelled = true;
}

void SaveYourselfRequest(SmsConn, SmPointer, int Type, Bool Shutdown, int Interact, Bool Fast, Bool Global)
{
    Record(QByteArray("RequestSaveYourself save=") + QByteArray::number(Type) + " shutdown=" + QByteArray::number(Shutdown)
           + " interact=" + QByteArray::number(Interact) + " fast=" + QByteArray::number(Fast)
           + " global=" + QByteArray::number(Global));
}

void SaveYourselfPhase2Request(SmsConn Conn, SmPointer)
{
    SmsSaveYourselfPhase2(Conn);
}

void SaveYourselfDone(SmsConn Conn, SmPointer Data, Bool Success)
{
    Record("SaveYourselfDone " + QByteArray::number(Success));
    Client *C = Of(Data);
    if (!C->InShutdown)
        return;
    C->InShutdown = false;
    if (C->Cancelled) {
        Record("ShutdownCancelled");
        SmsShutdownCancelled(Conn);
    } else {
        Record("Die");
        SmsDie(Conn);
    }
    IceFlush(C->Ice);
}

void CloseConnection(SmsConn, SmPointer, int Count, char **Reasons)
{
    SmFreeReasons(Count, Reasons);
    Record("CloseConnection");
}

void SetProperties(SmsConn, SmPointer, int Count, SmProp **Props)
{
    for (int i = 0; i < Count; ++i) {
        const SmProp *P = Props[i];
        QByteArray Value;
        for (int v = 0; v < P->num_vals; ++v) {
            const QByteArray Part(static_cast<const char *>(P->vals[v].value), P->vals[v].length);
            if (!Value.isEmpty())
                Value += ' ';
            Value += qstrcmp(P->type, SmCARD8) == 0 && Part.size() == 1 ? QByteArray::number(int(Part[0])) : Part;
        }
        Record(QByteArray("Property ") + P->name + ' ' + Value);
        SmFreeProperty(Props[i]);
    }
    std::free(Props);
}

void DeleteProperties(SmsConn, SmPointer, int Count, char **Names)
{
    SmFreeReasons(Count, Names);
}

void GetProperties(SmsConn Conn, SmPointer)
{
    SmsReturnProperties(Conn, 0, nullptr);
}

void Drop(Client *C)
{
    Clients.removeOne(C);
    C->Notifier.release()->deleteLater();
    if (C->Conn)
        SmsCleanUp(C->Conn);
    IceSetShutdownNegotiation(C->Ice, False);
    IceCloseConnection(C->Ice);
    delete C;
}

// The connection whose protocol setup is under way, for NewClient.
Client *Pending = nullptr;

Status NewClient(SmsConn Conn, SmPointer, unsigned long *Mask, SmsCallbacks *Callbacks, char **)
{
    Client *C = Pending;
    C->Conn = Conn;
    *Mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
    Callbacks->register_client = {RegisterClient, C};
    Callbacks->interact_request = {InteractRequest, C};
    Callbacks->interact_done = {InteractDone, C};
    Callbacks->save_yourself_request = {SaveYourselfRequest, C};
    Callbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, C};
    Callbacks->save_yourself_done = {SaveYourselfDone, C};
    Callbacks->close_connection = {CloseConnection, C};
    Callbacks->set_properties = {SetProperties, C};
    Callbacks->delete_properties = {DeleteProperties, C};
    Callbacks->get_properties = {GetProperties, C};
    Clients << C;
    return 1;
}

// Every client on this machine may connect without a cookie.
Bool AnyHost(char *)
{
    return True;
}

void Accept(IceListenObj Listen)
{
    IceAcceptStatus Accepted;
    IceConn Ice = IceAcceptConnection(Listen, &Accepted);
    if (!Ice)
        return;
    auto *C = new Client;
    C->Ice = Ice;
    C->Notifier = std::make_unique<QSocketNotifier>(IceConnectionNumber(Ice), QSocketNotifier::Read);
    QObject::connect(C->Notifier.get(), &QSocketNotifier::activated, [C] {
        Pending = C;
        const IceProcessMessagesStatus S = IceProcessMessages(C->Ice, nullptr, nullptr);
        Pending = nullptr;
        if (S == IceProcessMessagesIOError || IceConnectionStatus(C->Ice) == IceConnectRejected)
            Drop(C);
    });
}

void Command(const QByteArray &Line)
{
    for (Client *C : std::as_const(Clients)) {
        if (Line == "query")
            SaveYourself(C, true, SmInteractStyleAny, false);
        else if (Line == "forced")
            SaveYourself(C, true, SmInteractStyleNone, true);
        else if (Line == "checkpoint")
            SaveYourself(C, false, SmInteractStyleNone, false);
    }
}

void QuietIoError(IceConn) {}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    IceSetIOErrorHandler(QuietIoError);
    char Error[256] = {};
    if (!SmsInitialize("Voskara", "1.0", NewClient, nullptr, AnyHost, sizeof Error, Error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", Error);
        return 2;
    }
    int Count = 0;
    IceListenObj *Listens = nullptr;
    if (!IceListenForConnections(&Count, &Listens, sizeof Error, Error) || Count == 0) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", Error);
        return 2;
    }
    std::vector<std::unique_ptr<QSocketNotifier>> ListenNotifiers;
    for (int i = 0; i < Count; ++i) {
        IceSetHostBasedAuthProc(Listens[i], AnyHost);
        auto N = std::make_unique<QSocketNotifier>(IceGetListenConnectionNumber(Listens[i]), QSocketNotifier::Read);
        IceListenObj Listen = Listens[i];
        QObject::connect(N.get(), &QSocketNotifier::activated, [Listen] { Accept(Listen); });
        ListenNotifiers.push_back(std::move(N));
    }
    char *Ids = IceComposeNetworkIdList(Count, Listens);
    std::printf("address %s\n", Ids);
    std::fflush(stdout);
    std::free(Ids);

    QByteArray Input;
    QSocketNotifier Stdin(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&Stdin, &QSocketNotifier::activated, &App, [&] {
        char Buffer[256];
        const ssize_t N = ::read(STDIN_FILENO, Buffer, sizeof Buffer);
        if (N <= 0) {
            App.quit();
            return;
        }
        Input.append(Buffer, N);
        for (qsizetype End; (End = Input.indexOf('\n')) >= 0; Input.remove(0, End + 1))
            Command(Input.left(End).trimmed());
    });
    const int Result = App.exec();
    IceFreeListenObjs(Count, Listens);
    return Result;
}
