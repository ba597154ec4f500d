// The system log: events of the program under the source "Voskara", written
// to syslog (facility user) with the event id and category in the message.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// Event types.
constexpr std::uint16_t EVENTLOG_SUCCESS = 0;
constexpr std::uint16_t EVENTLOG_ERROR_TYPE = 1;
constexpr std::uint16_t EVENTLOG_WARNING_TYPE = 2;
constexpr std::uint16_t EVENTLOG_INFORMATION_TYPE = 4;
constexpr std::uint16_t EVENTLOG_AUDIT_SUCCESS = 8;
constexpr std::uint16_t EVENTLOG_AUDIT_FAILURE = 16;

inline const QString VoskaraEventSource = QStringLiteral("Voskara");

class TEventLog
{
public:
    virtual ~TEventLog() = default;
    // True when events of Source can be written.
    virtual bool IsAvailable(const QString &Source) = 0;
    // 0 when the event was handed to the log, else a system error code.
    virtual std::uint32_t Write(const QString &Source, std::uint16_t EventType, std::uint16_t Category,
                                std::uint32_t EventID, const QStringList &Strings) = 0;
};

// Writes to the syslog socket (a datagram socket, "/dev/log" by default),
// so that a failure to deliver is seen and reported.
class TSyslogEventLog : public TEventLog
{
public:
    explicit TSyslogEventLog(const QString &SocketPath = QStringLiteral("/dev/log"));

    bool IsAvailable(const QString &Source) override;
    std::uint32_t Write(const QString &Source, std::uint16_t EventType, std::uint16_t Category,
                        std::uint32_t EventID, const QStringList &Strings) override;

    // The message part of an event, one line: "Event 0xC000000D, category 0:
    // text; text".
    static QString EventText(std::uint32_t EventID, std::uint16_t Category, const QStringList &Strings);
    // The syslog severity of an event type.
    static int Severity(std::uint16_t EventType);

private:
    QString FSocketPath;
};

// The log in use (the one set last, else a TSyslogEventLog).
std::shared_ptr<TEventLog> GetEventLog();
// Replaces it (tests); nullptr returns to the default.
void SetEventLog(std::shared_ptr<TEventLog> Log);

// Writes one event: 0 on success, else the system error code of the
// failure (also when the log cannot be reached).
std::uint32_t WriteEventLog(const QString &Source, std::uint16_t EventType, std::uint16_t Category,
                            std::uint32_t EventID, const QStringList &Strings);
// True when the log can take events of Source.
bool IsEventSourceRegistered(const QString &Source);
