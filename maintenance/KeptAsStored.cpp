/*
 * Writes one log line for the file, with the error prefix when NoStart is set.
 */
#include "maintenance/KeptAsStored.h"

#include "core/transfer/CopyForms.h"
#include "engine/task/TaskLog.h"

void LogKeptAsStored(TTaskLog &Log, const QString &Path, bool NoStart)
{
    Log.WriteToLog(llShort, (NoStart ? LogErrorPrefix : QStringLiteral("  ->  ")) + KeptAsStoredText(Path));
}
