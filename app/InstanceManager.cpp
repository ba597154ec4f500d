// The instance socket, its lock and the request frames.
#include "app/InstanceManager.h"

#include "core/fs/PathUtils.h"
#include "core/sys/RunFolders.h"
#include "core/text/NameBytes.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray ShowWord = QByteArrayLiteral("show");
const QByteArray EndWord = QByteArrayLiteral("end");
// The trailing space is part of the word, so Parse finds the mode digit in the byte right after
// it.
const QByteArray OpenWord = QByteArrayLiteral("open ");
const QByteArray Answer = QByteArrayLiteral("ok");
// The length counts the payload alone: "show" travels as 00 00 00 04 and four letters, eight bytes
// in all.
constexpr int LengthSize = 4;
// A peer that has not sent its whole frame by then is dropped.
constexpr int FrameTimeOut = 5000; // ms
constexpr int LockPollInterval = 20; // ms
constexpr mode_t LockFileMode = S_IRUSR | S_IWUSR;

QByteArray WithLength(const QByteArray &Payload)
{
    QByteArray Frame(LengthSize, '\0');
    qToBigEndian<quint32>(quint32(Payload.size()), Frame.data());
    return Frame + Payload;
}

// Folder is a folder (not a link) of this user that nobody else may enter;
// made so when missing.
bool UsePrivateDir(const QString &Folder)
{
    const QByteArray Native = NameToBytes(Folder);
    // An existing name is no failure yet: the checks below decide whether what stands there will
    // do.
    if (::mkdir(Native.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow a link, so a link fails S_ISDIR even when it points at a proper
    // folder. Mode 0700 passes; 0750 fails for its group bits, 0500 for the owner's missing write
    // bit.
    return ::lstat(Native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 && (st.st_mode & S_IRWXU) == S_IRWXU;
}

// The user id of the process at the other end of a local socket.
bool PeerUid(qintptr Fd, uid_t &Uid)
{
    ucred Cred{};
    socklen_t Len = sizeof(Cred);
    // The kernel supplies these credentials, so the user id does not rest on anything the peer
    // sends.
    if (::getsockopt(int(Fd), SOL_SOCKET, SO_PEERCRED, &Cred, &Len) != 0 || Len != sizeof(Cred))
        return false;
    Uid = Cred.uid;
    return true;
}

} // namespace

QString InstanceDir()
{
    const QString Name = QStringLiteral("voskara");
    const QString Runtime = EnvironmentName("XDG_RUNTIME_DIR");
    if (IsAbsolutePath(Runtime)) {
        const QString Dir = JoinPath(Runtime, Name);
        if (UsePrivateDir(Dir))
            return IncludeTrailingDelimiter(Dir);
    }
    // No runtime folder, or its "voskara" is someone else's or open to
    // others: the private temporary folder (a fresh one when that name is
    // taken too).
    const QString Temp = GetProgTempDir();
    const QString Dir = JoinPath(Temp, Name);
    // An empty result leaves the manager without paths; Claim then gives Unavailable and Send
    // false.
    return UsePrivateDir(Dir) ? IncludeTrailingDelimiter(Dir) : QString();
}

QByteArray TInstanceRequest::Frame() const
{
    switch (Kind) {
    case TKind::Show: return WithLength(ShowWord);
    case TKind::End: return WithLength(EndWord);
    case TKind::Open: break;
    }
    // ControlPanel with "/a.buj" gives "open 1 /a.buj", so the length in front is 13.
    return WithLength(OpenWord + QByteArray::number(int(Mode)) + ' ' + NameToBytes(Path));
}

bool TInstanceRequest::Parse(const QByteArray &Payload, TInstanceRequest &Request)
{
    // The reset comes first, so "show" needs no further assignment and a refused payload leaves
    // the defaults rather than values of an earlier request.
    Request = TInstanceRequest();
    if (Payload == ShowWord)
        return true;
    if (Payload == EndWord) {
        Request.Kind = TKind::End;
        return true;
    }
    // "open " + one mode digit + " " + at least one byte of path.
    if (!Payload.startsWith(OpenWord) || Payload.size() < OpenWord.size() + 3 || Payload[OpenWord.size() + 1] != ' ')
        return false;
    // In "open 1 /a.buj" the digit is byte 5, the space byte 6 and the path begins at byte 7. It
    // runs to the end of the payload, so spaces in a name need no quoting.
    const char Mode = Payload[OpenWord.size()];
    if (Mode != '0' && Mode != '1')
        return false;
    Request.Kind = TKind::Open;
    Request.Mode = Mode == '1' ? TInstanceMode::ControlPanel : TInstanceMode::Edit;
    Request.Path = BytesToName(Payload.mid(OpenWord.size() + 2));
    return true;
}

bool IsInstanceTaskFile(const QString &Path)
{
    struct stat st;
    return IsAbsolutePath(Path) && ::stat(NameToBytes(Path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

TInstanceManager::TInstanceManager(const QString &Dir, QObject *Parent)
    : QObject(Parent)
{
    if (Dir.isEmpty())
        return;
    FSocketPath = IncludeTrailingDelimiter(Dir) + QStringLiteral("instance");
    FLockPath = IncludeTrailingDelimiter(Dir) + QStringLiteral("instance.lock");
}

TInstanceManager::~TInstanceManager()
{
    if (FServer)
        FServer->close();
    ReleaseHandOver();
}

void TInstanceManager::Close()
{
    if (FServer)
        FServer->close();
    ReleaseHandOver();
}

bool TInstanceManager::IsFirst() const
{
    return FServer && FServer->isListening();
}

// Tries a non-blocking lock every LockPollInterval until WaitMs is over, at least once. After a
// failure FLockFd stays open if the file itself could be opened; Claim reads its result from that.
bool TInstanceManager::TakeLock(int WaitMs)
{
    // Without O_CLOEXEC a program started from here would inherit the descriptor and could keep
    // the lock after this process closed its own. O_NOFOLLOW refuses a link in place of the lock
    // file.
    if (FLockFd < 0)
        FLockFd = ::open(NameToBytes(FLockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, LockFileMode);
    if (FLockFd < 0)
        return false;
    const QDeadlineTimer Deadline(WaitMs);
    while (::flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (Deadline.hasExpired())
            return false;
        QThread::msleep(LockPollInterval);
    }
    return true;
}

void TInstanceManager::ReleaseHandOver()
{
    // Closing the descriptor drops the lock. The file stays: if it were removed, two starts could
    // each lock a different file of the same name. A second call does nothing.
    if (FLockFd >= 0) {
        ::close(FLockFd);
        FLockFd = -1;
    }
}

bool TInstanceManager::Listen()
{
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::NoOptions);
    if (!FServer->listen(FSocketPath)) {
        // Without a server IsFirst stays false, and Claim can call Listen again after removing a
        // stale socket.
        FServer.reset();
        return false;
    }
    connect(FServer.get(), &QLocalServer::newConnection, this, &TInstanceManager::Accept);
    return true;
}

TInstanceManager::TClaim TInstanceManager::Claim(int WaitMs)
{
    if (FSocketPath.isEmpty())
        return TClaim::Unavailable;
    if (!TakeLock(WaitMs)) {
        // Must be read before ReleaseHandOver, which sets the descriptor to -1.
        const bool Held = FLockFd >= 0;
        ReleaseHandOver();
        return Held ? TClaim::Busy : TClaim::Unavailable;
    }
    if (Listen()) {
        ReleaseHandOver();
        return TClaim::First;
    }
    // Someone answers there: another instance. Nobody: what a killed
    // instance left; only then is the name taken over.
    QLocalSocket Probe;
    Probe.connectToServer(FSocketPath);
    if (Probe.waitForConnected(1000)) {
        // The lock stays held on this path, so other starts wait in TakeLock until the caller has
        // sent its request and released it.
        Probe.abort();
        return TClaim::Running;
    }
    // Only these two errors show that nobody listens. After a timeout an instance may merely be
    // slow, so its socket is left alone.
    if (Probe.error() == QLocalSocket::ConnectionRefusedError || Probe.error() == QLocalSocket::ServerNotFoundError) {
        ::unlink(NameToBytes(FSocketPath).constData());
        if (Listen()) {
            ReleaseHandOver();
            return TClaim::First;
        }
    }
    ReleaseHandOver();
    return TClaim::Unavailable;
}

bool TInstanceManager::Send(const TInstanceRequest &Request, int TimeOutMs)
{
    if (FSocketPath.isEmpty())
        return false;
    // One deadline covers connecting, writing and the reply: if connecting takes 3 of 10 seconds,
    // 7 are left for the rest.
    const QDeadlineTimer Deadline(TimeOutMs);
    QLocalSocket Socket;
    Socket.connectToServer(FSocketPath);
    if (!Socket.waitForConnected(int(Deadline.remainingTime())))
        return false;
    Socket.write(Request.Frame());
    if (!Socket.waitForBytesWritten(int(Deadline.remainingTime())))
        return false;
    QByteArray Reply;
    // The whole answer is six bytes, four of length and "ok". The loop also ends when the time is
    // up or the other side closes, which is how a dropped request looks from here.
    while (Reply.size() < LengthSize + Answer.size() && Socket.waitForReadyRead(int(Deadline.remainingTime())))
        Reply += Socket.readAll();
    if (Socket.bytesAvailable() > 0)
        Reply += Socket.readAll();
    Socket.abort();
    return Reply == WithLength(Answer);
}

bool TInstanceManager::SendOpen(TInstanceMode Mode, const QString &Path, int TimeOutMs)
{
    TInstanceRequest Request;
    Request.Kind = TInstanceRequest::TKind::Open;
    Request.Mode = Mode;
    Request.Path = Path;
    return Send(Request, TimeOutMs);
}

bool TInstanceManager::SendShow(int TimeOutMs)
{
    return Send(TInstanceRequest(), TimeOutMs);
}

bool TInstanceManager::SendEnd(int TimeOutMs)
{
    TInstanceRequest Request;
    Request.Kind = TInstanceRequest::TKind::End;
    return Send(Request, TimeOutMs);
}

void TInstanceManager::Accept()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *Socket = FServer->nextPendingConnection()) {
        uid_t Uid = 0;
        // A peer whose user id cannot be read counts as one of another user.
        const bool Accepted = PeerUid(Socket->socketDescriptor(), Uid) && Uid == ::geteuid();
        emit peerConnected(Accepted);
        if (!Accepted) {
            Socket->abort();
            Socket->deleteLater();
            continue;
        }
        const QPointer<QLocalSocket> Guard(Socket);
        QTimer::singleShot(FrameTimeOut, Socket, [this, Guard] {
            if (Guard && Guard->property("answered").isNull()) {
                emit requestDropped();
                Guard->abort();
            }
        });
        connect(Socket, &QLocalSocket::readyRead, this, [this, Socket] { Read(Socket); });
        connect(Socket, &QLocalSocket::disconnected, this, [this, Socket] {
            Read(Socket);
            // Gone before its frame was whole. A start that only looked
            // whether an instance runs sent nothing.
            if (Socket->property("answered").isNull() && !Socket->property("frame").toByteArray().isEmpty()) {
                Socket->setProperty("answered", true);
                emit requestDropped();
            }
            Socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected may raise no further signal, so they
        // are fetched here.
        Read(Socket);
    }
}

// Runs for each piece that arrives. The state of a connection lives in two properties of its
// socket: "frame" holds the bytes so far, "answered" is set once its outcome is settled.
void TInstanceManager::Read(QLocalSocket *Socket)
{
    const QByteArray Arrived = Socket->bytesAvailable() > 0 ? Socket->readAll() : QByteArray();
    if (!Socket->property("answered").isNull())
        return;
    const QByteArray Buffer = Socket->property("frame").toByteArray() + Arrived;
    Socket->setProperty("frame", Buffer);
    if (Buffer.size() < LengthSize)
        return;
    const quint32 Length = qFromBigEndian<quint32>(Buffer.constData());
    const auto Drop = [this, Socket] {
        // Set before abort, which raises disconnected: that handler calls Read again and must find
        // the request settled.
        Socket->setProperty("answered", true);
        emit requestDropped();
        Socket->abort();
    };
    // Tested before the body has arrived, so a huge announced length is not waited for. 65536
    // still passes, 65537 is dropped.
    if (Length > quint32(MaxInstanceFrame))
        return Drop();
    // "show" needs eight bytes; with six here the next readyRead goes on, or the timer ends the
    // wait.
    if (Buffer.size() < LengthSize + qsizetype(Length))
        return;
    TInstanceRequest Request;
    // More than its length says: not one of ours.
    if (Buffer.size() > LengthSize + qsizetype(Length) || !TInstanceRequest::Parse(Buffer.mid(LengthSize), Request))
        return Drop();
    // The check comes before the answer, so a start naming no usable file gets no "ok".
    if (Request.Kind == TInstanceRequest::TKind::Open && !IsInstanceTaskFile(Request.Path))
        return Drop();
    Handle(Socket, Request);
}

void TInstanceManager::Handle(QLocalSocket *Socket, const TInstanceRequest &Request)
{
    // The receiver runs after the answer has gone: a dialog it opens never
    // keeps the other start waiting.
    QTimer::singleShot(0, this, [this, Request] {
        switch (Request.Kind) {
        case TInstanceRequest::TKind::Show: emit showRequested(); break;
        case TInstanceRequest::TKind::Open: emit openRequested(Request.Mode, Request.Path); break;
        // An end start's request is answered and left alone: closing would
        // leave an instance later starts cannot find.
        case TInstanceRequest::TKind::End: break;
        }
    });
    // Keeps the timer and the disconnect handler from counting this connection as dropped.
    Socket->setProperty("answered", true);
    Socket->write(WithLength(Answer));
    Socket->flush();
    // Unlike abort, this lets bytes still waiting to be written go out first.
    Socket->disconnectFromServer();
}
