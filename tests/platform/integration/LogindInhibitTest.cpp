// The logind backend against a stand-in for logind's manager object, served
// in this process over a private D-Bus connection.
#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusServer>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Answers Inhibit as logind does: a descriptor whose closing ends the lock.
// It keeps the other end of each pipe to see when the lock ends.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogind() override
    {
        for (int fd : ReadEnds)
            ::close(fd);
    }

    QStringList Calls() const
    {
        QMutexLocker lock(&Lock);
        return FCalls;
    }
    int ReadEnd(int Index) const
    {
        QMutexLocker lock(&Lock);
        return Index < ReadEnds.size() ? ReadEnds[Index] : -1;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &What, const QString &Who, const QString &Why, const QString &Mode)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        QDBusUnixFileDescriptor out(fds[1]); // a copy of its own
        ::close(fds[1]);
        QMutexLocker lock(&Lock);
        FCalls.append(QStringList{What, Who, Why, Mode}.join('|'));
        ReadEnds.append(fds[0]);
        return out;
    }

private:
    mutable QMutex Lock;
    QStringList FCalls;
    QList<int> ReadEnds;
};

// The stand-in on a thread of its own, since the backend's call blocks.
class FakeLogindServer
{
public:
    FakeLogindServer()
    {
        Fake = new FakeLogind;
        Fake->moveToThread(&Thread);
        Thread.start();
        QMetaObject::invokeMethod(
            Fake,
            [this] {
                Server = new QDBusServer(QStringLiteral("unix:tmpdir=/tmp"));
                QObject::connect(Server, &QDBusServer::newConnection, Fake, [this](const QDBusConnection &Peer) {
                    QDBusConnection(Peer).registerObject(QStringLiteral("/org/freedesktop/login1"), Fake,
                                                         QDBusConnection::ExportAllSlots);
                });
                Address = Server->address();
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeLogindServer()
    {
        QMetaObject::invokeMethod(
            Fake,
            [this] {
                delete Server;
                delete Fake;
            },
            Qt::BlockingQueuedConnection);
        Thread.quit();
        Thread.wait();
    }

    QThread Thread;
    FakeLogind *Fake = nullptr;
    QDBusServer *Server = nullptr;
    QString Address;
};

// True when the lock behind ReadEnd has ended (every writer closed), waiting
// up to TimeoutMs.
bool LockEnded(int ReadEnd, int TimeoutMs)
{
    pollfd p{ReadEnd, POLLIN, 0};
    return ::poll(&p, 1, TimeoutMs) == 1 && (p.revents & POLLHUP);
}

TEST(LogindInhibit, LockIsTakenReplacedAndReleased)
{
    FakeLogindServer server;
    ASSERT_FALSE(server.Address.isEmpty());
    const QString name = "vx-fake-logind";
    QDBusConnection peer = QDBusConnection::connectToPeer(server.Address, name);
    ASSERT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();
    // Descriptors may pass once the two ends have finished their handshake.
    const QDeadlineTimer deadline(10000);
    while (!(peer.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing) && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(peer.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    {
        TLogindSleepInhibitor inhibitor(name, 10000);
        ASSERT_TRUE(inhibitor.Acquire(false));
        EXPECT_TRUE(inhibitor.Held());
        const int first = server.Fake->ReadEnd(0);
        ASSERT_GE(first, 0);
        EXPECT_FALSE(LockEnded(first, 0));

        // A second hold replaces the first: the first lock ends.
        ASSERT_TRUE(inhibitor.Acquire(true));
        const int second = server.Fake->ReadEnd(1);
        ASSERT_GE(second, 0);
        EXPECT_TRUE(LockEnded(first, 10000));
        EXPECT_FALSE(LockEnded(second, 0));

        inhibitor.Release();
        EXPECT_FALSE(inhibitor.Held());
        EXPECT_TRUE(LockEnded(second, 10000));

        // Freeing the backend ends a hold too.
        ASSERT_TRUE(inhibitor.Acquire(false));
    }
    EXPECT_TRUE(LockEnded(server.Fake->ReadEnd(2), 10000));
    const QString why = TLogindSleepInhibitor::Why();
    EXPECT_EQ(server.Fake->Calls(), (QStringList{"sleep:idle|Voskara|" + why + "|block", "sleep|Voskara|" + why + "|block",
                                                 "sleep:idle|Voskara|" + why + "|block"}));
    QDBusConnection::disconnectFromPeer(name);
}

} // namespace

#include "LogindInhibitTest.moc"
