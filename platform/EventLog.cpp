/*
 * Turns program events into syslog datagrams and passes them to whichever log object the slot
 * holds. The free functions at the end fetch that object and forward to it, so a log that was
 * replaced takes effect from the next call. The syslog implementation keeps no socket between
 * calls: it connects, builds priority and text, sends one datagram and closes. Failures come back
 * as system error codes translated from errno.
 */
#include "platform/EventLog.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "platform/ServiceSlot.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

TServiceSlot<TEventLog> Slot([] { return std::make_shared<TSyslogEventLog>(); });

// A connected datagram socket to Path, or -1 with errno set.
int ConnectSyslog(const QByteArray &Path)
{
    // Zero-filling leaves the copied path terminated, because a path that would fill sun_path
    // completely is refused: with an array of 108 bytes, 107 bytes pass and 108 do not.
    sockaddr_un addr{};
    if (Path.size() >= qsizetype(sizeof addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, Path.constData(), Path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // close may change errno, and callers read it after the -1.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

TSyslogEventLog::TSyslogEventLog(const QString &SocketPath) : FSocketPath(SocketPath) {}

bool TSyslogEventLog::IsAvailable(const QString &Source)
{
    if (Source.isEmpty())
        return false;
    // Connecting is the whole probe. Nothing is sent, so the check leaves no record in the log.
    const int fd = ConnectSyslog(QFile::encodeName(FSocketPath));
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int TSyslogEventLog::Severity(std::uint16_t EventType)
{
    switch (EventType) {
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_AUDIT_FAILURE:
        return LOG_ERR;
    case EVENTLOG_WARNING_TYPE:
        return LOG_WARNING;
    case EVENTLOG_AUDIT_SUCCESS:
        return LOG_NOTICE;
    // Success, information and unknown types end here.
    default:
        return LOG_INFO;
    }
}

QString TSyslogEventLog::EventText(std::uint32_t EventID, std::uint16_t Category, const QStringList &Strings)
{
    QString text = SafeFormat(QStringLiteral("Event 0x%.8x, category %u"), {EventID, unsigned(Category)});
    if (!Strings.isEmpty())
        text += QStringLiteral(": ") + Strings.join(QStringLiteral("; "));
    // One record is one line: line breaks become a blank, any other control
    // character (from a name in a string) is written escaped.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // The pattern tries CR LF first, so such a pair gives one blank and not two.
    return ShownText(text.replace(lineBreak, QStringLiteral(" ")));
}

std::uint32_t TSyslogEventLog::Write(const QString &Source, std::uint16_t EventType, std::uint16_t Category,
                                     std::uint32_t EventID, const QStringList &Strings)
{
    if (Source.isEmpty())
        return ERROR_INVALID_PARAMETER;
    const int fd = ConnectSyslog(QFile::encodeName(FSocketPath));
    if (fd < 0)
        return ErrnoToSystemError(errno);
    // RFC 3164 as the C library sends it: <priority>timestamp ident[pid]: text
    const QDateTime now = QDateTime::currentDateTime();
    // RFC 3164 pads the day with a blank, and the C locale keeps the month name English whatever
    // the user's locale: 5 March gives "Mar  5 14:07:09".
    const QString stamp = QLocale::c().toString(now, QStringLiteral("MMM ")) + QString::number(now.date().day()).rightJustified(2)
        + QLocale::c().toString(now, QStringLiteral(" hh:mm:ss"));
    const QString text = EventText(EventID, Category, Strings);
    QString ident = Source;
    ident.remove(QLatin1Char(' '));
    // Facility and severity share one number: LOG_USER (8) with LOG_ERR (3) gives <11>.
    const QByteArray msg = '<' + QByteArray::number(LOG_USER | Severity(EventType)) + '>'
        + stamp.toUtf8() + ' ' + ident.toUtf8() + '[' + QByteArray::number(getpid())
        + "]: " + text.toUtf8();
    ssize_t sent;
    do {
        sent = ::send(fd, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // Kept for the result below, since close can overwrite errno.
    const int err = errno;
    ::close(fd);
    if (sent != ssize_t(msg.size()))
        return sent < 0 ? ErrnoToSystemError(err) : ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

std::shared_ptr<TEventLog> GetEventLog()
{
    return Slot.Get();
}

void SetEventLog(std::shared_ptr<TEventLog> NewLog)
{
    Slot.Set(std::move(NewLog));
}

std::uint32_t WriteEventLog(const QString &Source, std::uint16_t EventType, std::uint16_t Category,
                            std::uint32_t EventID, const QStringList &Strings)
{
    // The shared pointer returned here keeps the log alive until Write is done, even if another
    // one is set meanwhile.
    return GetEventLog()->Write(Source, EventType, Category, EventID, Strings);
}

bool IsEventSourceRegistered(const QString &Source)
{
    return GetEventLog()->IsAvailable(Source);
}
