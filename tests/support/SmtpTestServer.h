// The loopback SMTP servers of the mail tests (tests/net/integration/
// smtp_servers.py), started by a ctest fixture into the folder
// VX_SMTP_STATE: their ports, what they recorded, and the mail they
// delivered as Python's email parser reads it.
#pragma once

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vxtest {

inline QString SmtpStateDir()
{
    return QStringLiteral(VX_SMTP_STATE);
}

// Port of the server of that kind ("plain", "auth", "refuse", "starttls",
// "untrusted", "smtps"); 0 when it does not run.
inline int SmtpPort(const QString &Kind)
{
    const QJsonObject o = QJsonDocument::fromJson(ReadFile(SmtpStateDir() + "/servers.json")).object();
    return o.value(Kind).toInt();
}

// The recorded events ("auth": login, mechanism, tls, success; "mail":
// sender, tls) of one server whose Key (login or sender) is Value.
inline QList<QJsonObject> SmtpEvents(const QString &Kind, const QString &Key, const QString &Value)
{
    QList<QJsonObject> result;
    for (const QByteArray &line : ReadFile(SmtpStateDir() + "/events.jsonl").split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("server").toString() == Kind && o.value(Key).toString() == Value)
            result.append(o);
    }
    return result;
}

// The messages a server delivered from Sender: headers (name → values),
// rcpt (sorted envelope recipients), body_type, body_charset, body, and
// attachments (filename, type, data as base64).
inline QJsonArray DeliveredMail(const QString &Kind, const QString &Sender)
{
    const TToolRun run = RunTool("/usr/bin/python3", {SourceDir() + "/tests/net/integration/mail_inspect.py",
                                                      SmtpStateDir() + '/' + Kind, Sender});
    if (run.ExitCode != 0)
        return {};
    return QJsonDocument::fromJson(run.Output).array();
}

} // namespace vxtest
