/*
 * Declares the helpers a run uses on its destination, and the one name under which the timestamp
 * file is written, read and overlooked when a folder is tested for being empty.
 */
#pragma once
#include "engine/BackupRun.h"
/* Inline, so that all including sources share one object. */
inline const QString TimestampFileName = QStringLiteral("$TimeStamp.vxu");
QString ReplaceModePlaceholder(const QString &Text, int Mode);
QString GetSourceVolumeName(const TBuTask &Task);
bool CheckDestWriteAccess(const TBuTask &Task, const QString &DestDir, const QString &SourceDir);
bool NoEarlierSourceInside(const TBuTask &Task, const QString &SourceDir, int Index);
/* Gives 0 when the file cannot be opened. */
TDateTime ReadTimestampFile(const QString &Dir);
void WriteTimestampFile(const QString &Dir, TDateTime Time);
bool IsDestDirEmpty(const QString &Dir);
void CleanupSecurityDirs(TBackupRun &Run, const QString &Dir);
void RotateArchiveSecurityCopies(TBackupRun &Run, const QString &FileName);
QString MakeZipName(const TBuTask &Task, const QString &zs);
