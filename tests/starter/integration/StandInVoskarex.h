// A stand-in for the main program: a shell script that records its
// argument vector, uid and display variables (one file per start) and ends
// with the code found in "<last argument>.code" ("kill": by SIGKILL).
#pragma once

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vxtest {

struct TStandInStart
{
    QString Uid;
    QString Display;
    QString Wayland;
    QStringList Args;
};

class TStandInVoskarex
{
public:
    // Writes Dir/Voskarex (unless Write is false: it is there already);
    // records go to RecordDir.
    TStandInVoskarex(const QString &Dir, const QString &RecordDir, bool Write = true) : FRecordDir(RecordDir)
    {
        Path = Dir + "/Voskarex";
        if (!Write)
            return;
        QDir().mkpath(Dir);
        QDir().mkpath(RecordDir);
        QByteArray script = "#!/bin/sh\n"
                            "rec=\"@REC@/start-$$\"\n"
                            "env > \"@REC@/env-$$\"\n"
                            "{ echo \"uid=$(id -u)\"; echo \"display=${DISPLAY-}\"; echo \"wayland=${WAYLAND_DISPLAY-}\";\n"
                            "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } > \"$rec.tmp\" && mv \"$rec.tmp\" \"$rec\"\n"
                            "last=\"\"; for a in \"$@\"; do last=\"$a\"; done\n"
                            "code=0\n"
                            "if [ -f \"$last.code\" ]; then code=$(cat \"$last.code\"); fi\n"
                            "if [ \"$code\" = kill ]; then kill -9 $$; fi\n"
                            "exit $code\n";
        script.replace("@REC@", RecordDir.toUtf8());
        WriteFile(Path, script);
        QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                        | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    }

    // The starts recorded so far, in no particular order.
    QList<TStandInStart> Starts() const
    {
        QList<TStandInStart> result;
        for (const QString &name : QDir(FRecordDir).entryList({"start-*"}, QDir::Files)) {
            if (name.endsWith(".tmp"))
                continue;
            TStandInStart s;
            for (const QString &line : QString::fromUtf8(ReadFile(FRecordDir + '/' + name)).split('\n')) {
                if (line.startsWith("uid="))
                    s.Uid = line.mid(4);
                else if (line.startsWith("display="))
                    s.Display = line.mid(8);
                else if (line.startsWith("wayland="))
                    s.Wayland = line.mid(8);
                else if (line.startsWith("arg="))
                    s.Args.append(line.mid(4));
            }
            result.append(s);
        }
        return result;
    }

    // The environments of all starts.
    QByteArray Environments() const
    {
        QByteArray all;
        for (const QString &name : QDir(FRecordDir).entryList({"env-*"}, QDir::Files))
            all += ReadFile(FRecordDir + '/' + name);
        return all;
    }

    void Clear() const
    {
        for (const QString &name : QDir(FRecordDir).entryList({"start-*", "env-*"}, QDir::Files))
            QFile::remove(FRecordDir + '/' + name);
    }

    QString Path;

private:
    QString FRecordDir;
};

} // namespace vxtest
