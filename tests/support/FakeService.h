// The shared part of the stand-in services on a private bus (PrivateBus.h):
// owning the name, the "address" line, the "call" lines, and the end when
// standard input ends.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace vxtest {

// One recorded call: a line "call <Line>" on standard output.
inline void RecordCall(const QString &Line)
{
    std::printf("call %s\n", Line.toUtf8().constData());
    std::fflush(stdout);
}

// Owns Name on the session bus (unless Own is false: a bus without the
// service), tells the bus address and runs until standard input ends; the
// exit code.
inline int ServeUntilInputEnds(QCoreApplication &App, const QString &Name, bool Own = true)
{
    if (Own && !QDBusConnection::sessionBus().registerService(Name)) {
        std::fprintf(stderr, "cannot own %s\n", Name.toUtf8().constData());
        return 2;
    }
    std::printf("address %s\n", qgetenv("DBUS_SESSION_BUS_ADDRESS").constData());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &App, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            App.quit();
    });
    return App.exec();
}

} // namespace vxtest
