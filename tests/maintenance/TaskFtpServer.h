// A loopback FTP server (tests/net/integration/ftp_server.py) serving a
// folder, and the FTP settings of a verify or cleanup task that reach it.
#pragma once

#include "core/settings/FtpParams.h"
#include "tests/net/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vxtest {

struct TTaskFtpServer
{
    static constexpr const char *User = "tester";
    static constexpr const char *Password = "s3cret-pw";

    // Serves Root; every command line it receives goes into Record.
    bool Start(const QString &ARoot, const QString &ARecord, const QStringList &Extra = {})
    {
        Root = ARoot;
        Record = ARecord;
        Server = std::make_unique<TTestServer>(
            "ftp_server.py", QStringList{"--root", Root, "--user", User, "--password", Password, "--record", Record}
                                 + Extra);
        return Server->Start();
    }
    void Stop() { Server->Stop(); }
    // The server's folder Directory, names as they are (no case change).
    TFtpParams Params(const QString &Directory) const
    {
        TFtpParams p;
        InitFtpParams(p);
        p.Host = QStringLiteral("127.0.0.1");
        p.Port = Server ? Server->Port() : 1;
        p.Username = User;
        p.Password = Password;
        p.Directory = Directory;
        p.CaseMode = tcNone;
        // Generous: a loaded machine must not make a test fail.
        p.ConnTimeout = p.ResponseTimeOut = 60000;
        p.WriteLog = true;
        return p;
    }
    // The command lines the server received, in order.
    QStringList Received() const { return QString::fromUtf8(ReadFile(Record)).split('\n', Qt::SkipEmptyParts); }

    QString Root, Record;
    std::unique_ptr<TTestServer> Server;
};

} // namespace vxtest
