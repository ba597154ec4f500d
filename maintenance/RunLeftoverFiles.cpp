#include "maintenance/RunLeftoverFiles.h"

#include "core/fs/RunLeftovers.h"
#include "core/settings/LogMode.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "engine/task/TaskLog.h"

bool PassOverRunLeftover(TTaskLog *Log, const QString &Path, const QString &FileName, qint64 Size)
{
    const TLeftoverKind kind = RecogniseRunLeftover(FileName, Size).Kind;
    // Only FTP copies are ever set aside: a local name of that form is a file
    // of the user's.
    if (kind == TLeftoverKind::None || kind == TLeftoverKind::FtpAside)
        return false;
    if (Log)
        LogPassedOverLeftover(*Log, Path);
    return true;
}

void LogPassedOverLeftover(TTaskLog &Log, const QString &Path)
{
    Log.WriteToLog(llVerbose, QStringLiteral("      ")
                                  + SafeFormat(Tr("Passed over, a temporary file of a backup run: \"%s\""), {Path}));
}

void LogTakenAsideCopy(TTaskLog &Log, const QString &Path, const QString &Final)
{
    Log.WriteToLog(llVerbose,
                   QStringLiteral("      ")
                       + SafeFormat(Tr("Taken for the missing \"%s\", the copy a killed backup run set aside: \"%s\""),
                                    {Final, Path}));
}
