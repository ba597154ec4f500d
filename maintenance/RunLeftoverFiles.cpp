/*
 * Maps the leftover kind recognised from a stored file's name, size and place to a take or
 * pass-over decision, and words the log and status lines about it. It keeps no state, so the count
 * is handed in.
 */
#include "maintenance/RunLeftoverFiles.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "engine/task/TaskLog.h"

TStoredFileUse StoredFileUse(const QString &FileName, qint64 Size, TLeftoverPlace Place)
{
    const TLeftoverKind kind = RecogniseRunLeftover(FileName, Size, Place).Kind;
    // An FtpAside name is taken from a local folder but passed over elsewhere; other recognised
    // kinds are passed over wherever they are listed.
    if (kind == TLeftoverKind::None || (kind == TLeftoverKind::FtpAside && Place == TLeftoverPlace::Local))
        return TStoredFileUse::Take;
    return TStoredFileUse::PassOverLeftover;
}

void LogPassedOverLeftover(TTaskLog &Log, const QString &Path, int Level)
{
    Log.WriteToLog(Level, QStringLiteral("      ")
                              + SafeFormat(Tr("Passed over, a temporary file of a backup run: \"%s\""), {Path}));
}

QString PassedOverText(int N)
{
    // Zero and negative counts end here, so the empty first form given to FormatCount is not used.
    if (N <= 0)
        return QString();
    return FormatCount(QString(), Tr("1 temporary file of a backup run passed over"),
                       Tr("%u temporary files of backup runs passed over"), N, true);
}

void LogTakenAsideCopy(TTaskLog &Log, const QString &Path, const QString &Final)
{
    Log.WriteToLog(llShort,
                   QStringLiteral("      ")
                       + SafeFormat(Tr("Taken for the missing \"%s\", the copy a killed backup run set aside: \"%s\""),
                                    {Final, Path}));
}
