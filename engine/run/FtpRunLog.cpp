/*
 * Turns facts about a run's FTP connection into task log lines: a notice on its host setting, a
 * failed connection, and each stamp record that could not be read or written.
 */
#include "engine/run/FtpRunLog.h"

#include "core/settings/LogMode.h"
#include "core/text/DateTime.h"
#include "engine/task/TaskLog.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "net/FtpConnection.h"
#include "net/FtpStampRecord.h"

void LogFtpConnectNotes(TTaskLog &Log, const TFtpParams &Par)
{
    // Else it is seen only in the FTP protocol log, which is off by default.
    if (const QString notice = FtpHostNotice(Par); !notice.isEmpty())
        Log.WriteToLog(llShort, LogSummaryPrefix + notice);
}

void LogFtpConnectFailure(TTaskLog &Log, const QString &Desc, const QString &Message)
{
    // The start line goes first, so that the error stands under its run.
    Log.BeginLog(Now(), Desc);
    Log.WriteToLog(llShort, LogErrorPrefix + Message);
}

QString FtpTimesProblemText(const TFtpStampProblem &Problem)
{
    // Each case has a whole sentence of its own, since a translation may need more than a swapped
    // verb.
    return SafeFormat(Problem.Writing ? Tr("The record of FTP times could not be written: \"%s\"")
                                      : Tr("The record of FTP times could not be read: \"%s\""),
                      {Problem.Path});
}

void LogFtpTimesProblems(TTaskLog &Log, TFtpStampRecord &Record, const QString &Group)
{
    for (const TFtpStampProblem &problem : Record.TakeProblems())
        Log.WriteErrorToLog(llLongWarning, Group, FtpTimesProblemText(problem), problem.Reason, QString());
}
