// A stand-in service on a private bus of its own: dbus-run-session starts a
// session bus and the service in it; the service prints "address <bus>"
// when it owns its name, then one "call <what>" line per call it records.
// The bus ends with the service, which ends when its input is closed.
// Services that need no bus (an X session manager) are started the same way.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

namespace vxtest {

class PrivateBus
{
public:
    // Starts Program (a file beside the test programs) with Args; false when
    // it did not come up within TimeoutMs.
    bool Start(const QString &Program, const QStringList &Args = {}, int TimeoutMs = 20000)
    {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QStringLiteral("dbus-run-session"),
                       QStringList{QStringLiteral("--"), QCoreApplication::applicationDirPath() + '/' + Program} + Args);
        if (!FProcess.waitForStarted(TimeoutMs))
            return false;
        const QString line = WaitForLine(QStringLiteral("address "), TimeoutMs);
        FAddress = line.mid(8);
        return !FAddress.isEmpty();
    }

    ~PrivateBus() { Stop(); }

    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(20000)) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
        while (FProcess.canReadLine())
            FLines.append(QString::fromUtf8(FProcess.readLine()).chopped(1));
    }

    QString Address() const { return FAddress; }

    // A line to the service's standard input (services that take commands).
    void Send(const QByteArray &Line)
    {
        FProcess.write(Line + '\n');
        FProcess.waitForBytesWritten(5000);
    }

    // The first line from now on that begins with Prefix (without the line
    // break); "" when none came within TimeoutMs.
    QString WaitForLine(const QString &Prefix, int TimeoutMs = 20000)
    {
        const QDeadlineTimer deadline(TimeoutMs);
        for (;;) {
            while (FProcess.canReadLine()) {
                const QString line = QString::fromUtf8(FProcess.readLine()).chopped(1);
                FLines.append(line);
                if (line.startsWith(Prefix))
                    return line;
            }
            if (deadline.hasExpired() || FProcess.state() == QProcess::NotRunning)
                return QString();
            FProcess.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
        }
    }

    // The calls recorded (without "call "): all of them once stopped, else
    // those read so far.
    QStringList Calls()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.waitForReadyRead(0);
            WaitForLine(QStringLiteral("\x01"), 0);
        }
        QStringList calls;
        for (const QString &line : FLines)
            if (line.startsWith(QLatin1String("call ")))
                calls.append(line.mid(5));
        return calls;
    }

    // Waits until the call Line has been recorded.
    bool WaitForCall(const QString &Line, int TimeoutMs = 20000)
    {
        if (Calls().contains(Line))
            return true;
        const QDeadlineTimer deadline(TimeoutMs);
        while (!deadline.hasExpired()) {
            const QString line = WaitForLine(QStringLiteral("call "), int(deadline.remainingTime()));
            if (line.isEmpty())
                return false;
            if (line.mid(5) == Line)
                return true;
        }
        return false;
    }

private:
    QProcess FProcess;
    QString FAddress;
    QStringList FLines;
};

} // namespace vxtest
