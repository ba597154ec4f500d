// The decisions of the backup task list of the main window: how a line
// names a task file, where a task goes when it is inserted, how the list is
// sorted, and the argument vector of a run of several tasks in sequence.
#pragma once

#include "app/SettingsFile.h"

#include <QList>
#include <QString>
#include <QStringList>

// The task file of a task line: placeholders expanded, a relative name put
// under the task folder, ".buj" added unless the name ends in it (any case).
QString ResolveTaskLine(const QString &Line);
// The line of a task file: relative to the task folder when below it.
QString TaskLineOf(const QString &TaskFile);
// The row of the task line Line (compared case-sensitively); -1 when none.
int TaskLineIndex(const TTaskList &List, const QString &Line);

// Inserts the task line of TaskFile at Index (clamped) when it is not listed;
// a listed one moves to the top when ToTop, else stays. Its row.
int InsertTaskLine(TTaskList &List, const QString &TaskFile, int Index, bool ToTop);

// Sorts every run of task lines between comment lines without case; comment
// lines keep their rows. The row the entry of row Current went to (-1 stays).
int SortTaskRuns(TTaskList &List, int Current);

// The arguments of the one process that runs Files in sequence: batch, no end
// action, the prompt "delay" (CloseAutomatically) or "wait", the settings
// file IniName, no splash, then the files in order.
QStringList SequenceArguments(bool CloseAutomatically, const QString &IniName, const QStringList &Files);
