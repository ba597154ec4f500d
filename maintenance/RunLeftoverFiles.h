// The files of a backup that are none: what a run of this system writes
// only for a while (a copy or an archive under its staging name, the write
// check's file, an upload to a server or the copy it set aside), left
// there by a run that was killed or is still running. Restore and verify
// pass over them, each named in the log and counted in the final status,
// so that no file is left out unsaid; cleanup passes over those still
// being written.
#pragma once

#include "core/fs/RunLeftovers.h"
#include "core/settings/LogMode.h"

#include <QString>

class TTaskLog;

// What a restore or verify does with a stored file, by its name.
enum class TStoredFileUse {
    Take,            // a file of the backup
    PassOverLeftover // a temporary file of a backup run
};
// FileName as stored (on a server: the escapes of the task's name rules
// undone), Size its size (-1: not known), Place where it was listed. A local
// folder holds a run's staging files and its write check's file (a name of
// a copy set aside is a file of the user's there: only FTP copies are set
// aside); a server holds a run's uploads and the copies it set aside.
TStoredFileUse StoredFileUse(const QString &FileName, qint64 Size, TLeftoverPlace Place);

// The line that says Path was passed over; Level: restore and verify name
// every such file (llShort), cleanup only in its detailed log.
void LogPassedOverLeftover(TTaskLog &Log, const QString &Path, int Level = llVerbose);
// The count of the final status: "" for none, "1 temporary file of a backup
// run passed over", "%u temporary files of backup runs passed over".
QString PassedOverText(int N);
// The line for an aside copy on an FTP server taken for its missing final
// name (FtpAsideStandsFor), at the normal level: a file restored under
// another name than it is stored under is never unsaid.
void LogTakenAsideCopy(TTaskLog &Log, const QString &Path, const QString &Final);
