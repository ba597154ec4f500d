/*
 * Answers both ways of starting a run with brError and changes no state.
 */
#include "engine/BackupRun.h"

TBuResult TBackupRun::RunBackup(int, const QString &, TInteraction)
{
    return brError;
}

TBuResult TBackupRun::DoBackupJob(int, TInteraction, QThread::Priority, const QString &)
{
    return brError;
}
