/*
 * Checks the event log that writes to a syslog socket, with a local datagram socket in place of
 * the daemon. A test binds that socket in a temporary folder, writes events through the log and
 * reads back the raw message. The failure test uses a path nobody has bound, both directly and
 * through the log installed for the whole process.
 */
#include "core/text/SystemErrors.h"
#include "platform/EventLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// A datagram socket standing in for the system log daemon.
class FakeSyslog
{
public:
    explicit FakeSyslog(const QString &Path)
    {
        Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Zeroing the address also supplies the end of the path copied below, which has to be
        // shorter than sun_path.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(Path);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        // Kept as a flag for the test to assert on.
        Bound = Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~FakeSyslog()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    QByteArray Receive()
    {
        char buf[4096];
        // Does not block: a local datagram is queued once the sender's call has returned, so an
        // empty result means nothing was sent. One call takes one message.
        const ssize_t n = ::recv(Fd, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? QByteArray(buf, n) : QByteArray();
    }
    int Fd = -1;
    bool Bound = false;
};

TEST(EventLog, WritesOneSyslogMessagePerEvent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log");
    FakeSyslog daemon(path);
    ASSERT_TRUE(daemon.Bound);
    TSyslogEventLog log(path);
    EXPECT_TRUE(log.IsAvailable(VoskaraEventSource));

    // A syslog priority is facility times 8 plus severity: with user facility 1, an error is 8 + 3
    // = 11, a warning 12 and information 14.
    const struct { std::uint16_t Type; const char *Priority; } types[] = {
        {EVENTLOG_ERROR_TYPE, "<11>"}, {EVENTLOG_WARNING_TYPE, "<12>"},
        {EVENTLOG_INFORMATION_TYPE, "<14>"}, {EVENTLOG_AUDIT_FAILURE, "<11>"},
    };
    for (const auto &t : types) {
        // Line breaks would split the log entry, so "\n" and "\r\n" each become one blank, while
        // escape and tab are written out as visible text.
        ASSERT_EQ(log.Write(VoskaraEventSource, t.Type, 3, 0xC000000E, {"/tasks/a b.buj", "line\nbreak", "own\r\nbreak", "name \x1b[31m\ttab"}), 0u);
        const QByteArray msg = daemon.Receive();
        EXPECT_TRUE(msg.startsWith(t.Priority)) << msg.constData();
        const QByteArray tail = " Voskara[" + QByteArray::number(getpid())
            + "]: Event 0xC000000E, category 3: /tasks/a b.buj; line break; own break; name \\x1B[31m\\ttab";
        EXPECT_TRUE(msg.endsWith(tail)) << msg.constData();
    }
    // Without strings the colon after the category is left out as well.
    ASSERT_EQ(log.Write(VoskaraEventSource, EVENTLOG_ERROR_TYPE, 0, 0xC000000D, {}), 0u);
    EXPECT_TRUE(daemon.Receive().endsWith("]: Event 0xC000000D, category 0"));
}

TEST(EventLog, FailureIsReportedAsFailure)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("no-daemon");
    TSyslogEventLog log(missing);
    EXPECT_FALSE(log.IsAvailable(VoskaraEventSource));
    EXPECT_NE(log.Write(VoskaraEventSource, EVENTLOG_ERROR_TYPE, 0, 0xC000000D, {"x"}), 0u);

    SetEventLog(std::make_shared<TSyslogEventLog>(missing));
    EXPECT_NE(WriteEventLog(VoskaraEventSource, EVENTLOG_ERROR_TYPE, 0, 0xC000000D, {"x"}), 0u);
    EXPECT_FALSE(IsEventSourceRegistered(VoskaraEventSource));
    // The installed log is shared by the process, so it is taken out again before other tests run.
    SetEventLog(nullptr);
}

} // namespace
