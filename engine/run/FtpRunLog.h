// What every run over FTP (backup, restore, verify, cleanup) writes into its
// task log about its connection, in one place so that the runs say alike.
#pragma once

#include "core/settings/FtpParams.h"

#include <QString>

class TTaskLog;
class TFtpStampRecord;
struct TFtpStampProblem;

// Before the run connects with Par: what of Par the connection will not do
// (the HOST command it asks for) and why, at the short level. Nothing when
// Par asks for nothing the client leaves out.
void LogFtpConnectNotes(TTaskLog &Log, const TFtpParams &Par);

// A run started from its dialog whose connection failed: its start line
// (Desc, as the run names itself) and Message, the failure with its reason,
// as a batch run logs them; the message box is gone once it is closed.
void LogFtpConnectFailure(TTaskLog &Log, const QString &Desc, const QString &Message);

// The warning line of a record of FTP times that could not be read or
// written, naming it.
QString FtpTimesProblemText(const TFtpStampProblem &Problem);
// The records of FTP times Record could not read or write since last
// asked: a warning line each, of the log group Group, naming the record,
// with the system's reason.
void LogFtpTimesProblems(TTaskLog &Log, TFtpStampRecord &Record, const QString &Group);
