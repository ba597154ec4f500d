// The files of a backup that are none: what a run of this system writes
// only for a while (a copy or an archive under its staging name, the write
// check's file), left there by a run that was killed or is still running.
// Restore and verify of a local backup pass over them.
#pragma once

#include <QString>

class TTaskLog;

// True when FileName (in the folder of Path) of Size bytes (-1: not known)
// is such a file; Log (when given) gets the line that says it was passed
// over, at the detailed level.
bool PassOverRunLeftover(TTaskLog *Log, const QString &Path, const QString &FileName, qint64 Size);
// That line alone; also for a run's upload or aside copy on an FTP server.
void LogPassedOverLeftover(TTaskLog &Log, const QString &Path);
// The line for an aside copy on an FTP server taken for its missing final
// name (FtpAsideStandsFor).
void LogTakenAsideCopy(TTaskLog &Log, const QString &Path, const QString &Final);
