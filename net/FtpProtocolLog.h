// The protocol log of an FTP connection: one line per command, reply and
// event, each with the time. Secrets never reach it: a password command is
// written as "PASS ***".
#pragma once

#include <QMutex>
#include <QString>

class TFtpProtocolLog
{
public:
    enum class TKind { Sent, Received, Status, Error };

    explicit TFtpProtocolLog(const QString &FileName = QStringLiteral("FtpLog.txt"));

    QString FileName() const;
    void SetFileName(const QString &FileName);
    bool Active() const;
    void SetActive(bool Active);

    // Text may hold several lines; each becomes one log line.
    void Write(TKind Kind, const QString &Text);

    // The line as it may be logged: the argument of PASS (any case) hidden.
    static QString MaskSecrets(const QString &Line);

private:
    mutable QMutex FLock;
    QString FFileName;
    bool FActive = false;
    QString FRefused; // the name refused last, told once

};
