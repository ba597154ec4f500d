// A TExtFtp against a loopback FTP server of its own (tests/net/integration/
// ftp_server.py) that records every command it receives.
#pragma once

#include "net/FtpUtils.h"
#include "tests/net/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

// Runs a loopback FTP server and builds clients for it, with every path inside one temporary
// folder that goes when the test object does. A test calls StartServer before MakeClient, because
// the client takes its port from the running server. The two leave separate traces: the server's
// record of commands, read through Received, and the client's own protocol log, read through
// LogText. TearDown prints the log when a test has failed.
class FtpServerFixture : public ::testing::Test
{
protected:
    static constexpr const char *User = "tester";
    static constexpr const char *Password = "s3cret-pw";

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(Tmp.isValid());
        Root = Tmp.filePath("served");
        Settings = Tmp.filePath("settings");
        QDir().mkpath(Root);
        QDir().mkpath(Settings);
        Record = Tmp.filePath("record.txt");
        Log = Tmp.filePath("FtpLog.txt");
    }

    void TearDown() override
    {
        if (HasFailure() || qEnvironmentVariableIsSet("VX_SHOW_FTPLOG"))
            std::cerr << "---- protocol log\n" << LogText().toStdString() << "---- server\n"
                      << (Server ? Server->Errors().toStdString() : std::string()) << std::endl;
    }

    // The certificates, made on first use; the CA is trusted through the
    // settings folder's root file.
    const vxtest::TTestCertificates &Certs()
    {
        if (!FCerts.Ok) {
            FCerts = vxtest::MakeTestCertificates(Tmp.filePath("certs"));
            vxtest::PlaceFile(FCerts.CaCert, Settings, RootCertFileName);
        }
        return FCerts;
    }

    bool StartServer(const QStringList &Extra = {})
    {
        Server = std::make_unique<vxtest::TTestServer>(
            "ftp_server.py", QStringList{"--root", Root, "--user", User, "--password", Password, "--record", Record} + Extra);
        return Server->Start();
    }

    std::unique_ptr<TExtFtp> MakeClient(int Secure = FtpSecureNone, int Verify = FtpCertNoCheck)
    {
        // Certs is not called here: a test that needs the CA trusted calls it itself.
        auto Ftp = std::make_unique<TExtFtp>(TTlsTrust({Settings}, QString()));
        Ftp->SetHost("127.0.0.1");
        Ftp->SetPort(Server ? Server->Port() : 1);
        Ftp->SetUsername(User);
        Ftp->SetPassword(Password);
        Ftp->SetSecureTransfer(Secure);
        Ftp->SetVerifyPeerMode(Verify);
        // Generous: a loaded machine must not make a test fail.
        Ftp->SetConnectTimeout(60000);
        Ftp->SetReadTimeout(60000);
        Ftp->SetLogname(Log);
        Ftp->SetWriteLogFile(true);
        return Ftp;
    }

    // The command lines the server received, in order.
    QStringList Received() const
    {
        return QString::fromUtf8(vxtest::ReadFile(Record)).split('\n', Qt::SkipEmptyParts);
    }
    bool ReceivedCommand(const QString &Verb) const
    {
        // The first word alone is compared, so a verb inside a file name does not match.
        for (const QString &Line : Received())
            if (Line.section(' ', 0, 0).compare(Verb, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    QString LogText() const { return QString::fromUtf8(vxtest::ReadFile(Log)); }
    // Name has to be relative: QDir::filePath returns an absolute path unchanged, outside Root.
    QString Served(const QString &Name) const { return QDir(Root).filePath(Name); }

    QTemporaryDir Tmp;
    QString Root, Settings, Record, Log;
    // Declared after Tmp, so it is destroyed before the folder it serves.
    std::unique_ptr<vxtest::TTestServer> Server;

private:
    vxtest::TTestCertificates FCerts;
};
