// The task files of the run kinds the built program Voskarex starts against
// the loopback FTP server (folder "bak" of its root): a backup of a local
// folder, a restore into one, a verify against one, a cleanup of what is
// older than 30 days.
#pragma once

#include "tests/support/TestSupport.h"

#include <QString>

namespace vxtest {

struct TFtpTaskFile
{
    TFtpTaskFile(const QString &AKind, int APort, int ATimeout, const QString &AFolder = QString(),
                 const QString &ALog = QString())
        : Kind(AKind), Port(APort), Timeout(ATimeout), Folder(AFolder), Log(ALog)
    {
    }

    QString Kind;   // "backup", "restore", "verify", "cleanup"
    int Port = 0;
    int Timeout = 60000; // ms a reply
    QString Folder; // backup: the source; restore: the target; verify: the reference
    QString Log;    // the task log; none when empty
    QString Keys;   // more keys of the task's own section
};

// The [Ftp] section of Task.
inline QString FtpTaskSection(const TFtpTaskFile &Task)
{
    return QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=bak\r\nChangeNames=0\r\nTimeout=%2\r\n")
        .arg(Task.Port)
        .arg(Task.Timeout);
}

// Writes Task to File: the option that starts it.
inline QString WriteFtpTaskFile(const QString &File, const TFtpTaskFile &Task)
{
    const QString log = Task.Log.isEmpty() ? QString() : QStringLiteral("LogFile=3\r\nLogName=%1\r\n").arg(Task.Log);
    const QString ftp = FtpTaskSection(Task);
    if (Task.Kind == "backup") {
        WriteFile(File, (QStringLiteral("[Global]\r\nDestination=ftp\r\nDestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n"
                                        "FtpBackup=1\r\nDirCount=1\r\n")
                         + log + Task.Keys
                         + QStringLiteral("[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%1\r\n").arg(Task.Folder)
                         + ftp)
                            .toUtf8());
        return "-force";
    }
    if (Task.Kind == "cleanup") {
        WriteFile(File, (QStringLiteral("[Cleanup]\r\nFtpBackup=1\r\nMode=1\r\nTimeCount=30\r\n") + log + Task.Keys + ftp)
                            .toUtf8());
        return "-clean";
    }
    const QString section = Task.Kind == "restore" ? "Restore" : "Verify";
    WriteFile(File,
              (QStringLiteral("[%1]\r\nFtpBackup=1\r\nDestDir=%2\r\nOrigin=0\r\n").arg(section, Task.Folder) + log + Task.Keys
               + ftp)
                  .toUtf8());
    return "-" + Task.Kind;
}

} // namespace vxtest
