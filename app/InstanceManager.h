// One interactive instance of the main program per user. The first
// interactive start listens on a local socket in a private folder of the
// user; a later start finds it there and hands over its task file, asks it to
// show itself, or tells it about an end request. A lock file beside the
// socket serialises the claim and the hand-over between starting processes.
//
// Requests travel as frames: a 4-byte big-endian length, then the text
// "show", "end" or "open <mode> <path>" (mode 0 edit, 1 control panel; the
// path as the bytes of the file name). The running instance answers "ok" to
// every frame it accepts; it accepts only peers of its own user.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// How long a start waits for another one's hand-over to end.
constexpr int InstanceHandOverWait = 5000; // ms
// The longest request a running instance takes.
constexpr int MaxInstanceFrame = 64 * 1024;

// What an open request asks of the running instance.
enum class TInstanceMode : int { Edit = 0, ControlPanel = 1 };

// The folder of the instance socket and its lock, with a trailing "/":
// $XDG_RUNTIME_DIR/voskara/ when that is a folder of this user that nobody
// else may enter (made when missing), else "voskara/" in the private
// temporary folder; empty when neither can be had.
QString InstanceDir();

// One request: the frame a start sends, and how the running instance reads
// it (Parse false for anything that is not a whole, known request).
struct TInstanceRequest
{
    enum class TKind { Show, End, Open };
    TKind Kind = TKind::Show;
    TInstanceMode Mode = TInstanceMode::Edit;
    QString Path;

    QByteArray Frame() const;
    // Payload: the bytes after the length.
    static bool Parse(const QByteArray &Payload, TInstanceRequest &Request);
};

// A received path the running instance acts on: absolute and an existing
// regular file (a link to one counts).
bool IsInstanceTaskFile(const QString &Path);

class TInstanceManager : public QObject
{
    Q_OBJECT

public:
    enum class TClaim {
        First,     // this process listens: it is the instance
        Running,   // another instance runs; the hand-over lock is held
        Busy,      // another start holds the hand-over lock past the wait
        Unavailable // no private folder or no socket: run as a separate process
    };

    // Dir: the folder of socket and lock (InstanceDir() by default).
    explicit TInstanceManager(const QString &Dir = InstanceDir(), QObject *Parent = nullptr);
    ~TInstanceManager() override;

    // Claims the instance under the hand-over lock, waited for up to
    // WaitMs. A socket nobody answers on is removed before listening.
    // After First the lock is released; after Running it stays held until
    // ReleaseHandOver (or the end of this object).
    TClaim Claim(int WaitMs = InstanceHandOverWait);
    void ReleaseHandOver();
    bool IsFirst() const;
    // Stops being the instance: the socket closes and goes, so that a later
    // start becomes the instance.
    void Close();

    // A start's requests to the running instance: true when it answered.
    bool SendOpen(TInstanceMode Mode, const QString &Path, int TimeOutMs = 10000);
    bool SendShow(int TimeOutMs = 10000);
    bool SendEnd(int TimeOutMs = 10000);

    QString SocketPath() const { return FSocketPath; }
    QString LockPath() const { return FLockPath; }

signals:
    // In the running instance, after the request was answered. A name
    // arriving before anything is connected is dropped.
    void showRequested();
    // Path is absolute and a regular file when it is emitted.
    void openRequested(TInstanceMode Mode, const QString &Path);
    // Every connection: Accepted false for a peer of another user.
    void peerConnected(bool Accepted);
    // A frame that was cut short, too long, unknown or named no file.
    void requestDropped();

private:
    bool Send(const TInstanceRequest &Request, int TimeOutMs);
    bool TakeLock(int WaitMs);
    bool Listen();
    void Accept();
    void Read(QLocalSocket *Socket);
    void Handle(QLocalSocket *Socket, const TInstanceRequest &Request);

    QString FSocketPath;
    QString FLockPath;
    int FLockFd = -1;
    std::unique_ptr<QLocalServer> FServer;
};
