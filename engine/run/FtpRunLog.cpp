#include "engine/run/FtpRunLog.h"

#include "core/settings/LogMode.h"
#include "core/text/DateTime.h"
#include "engine/task/TaskLog.h"
#include "net/FtpConnection.h"

void LogFtpConnectNotes(TTaskLog &Log, const TFtpParams &Par)
{
    // Else it is seen only in the FTP protocol log, which is off by default.
    if (const QString notice = FtpHostNotice(Par); !notice.isEmpty())
        Log.WriteToLog(llShort, LogSummaryPrefix + notice);
}

void LogFtpConnectFailure(TTaskLog &Log, const QString &Desc, const QString &Message)
{
    Log.BeginLog(Now(), Desc);
    Log.WriteToLog(llShort, LogErrorPrefix + Message);
}
