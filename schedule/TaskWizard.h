// What the scheduled-task wizard decides without its window: the names,
// tags and task files of each kind of start, the name and command line of a
// new scheduled task, the program path a task keeps, the task files that
// "Next" checks, the arguments written from the settings page and the result
// of a refused registration.
#pragma once

#include "core/seams/MsgDialogs.h"
#include "schedule/CommandLines.h"

#include <QString>

#include <cstdint>

// "Backup-", "Restore-" …: the prefix of a new task's name.
QString VxActionPrefix(TVxAction Action);
// "Backup", "Schedule-" + Task …: what the definition's UserData says.
QString VxActionUserData(TVxAction Action, const QString &Task);
// ".buj", ".rsj", ".cuj", ".vfj"; "" for the kinds without task files.
QString VxActionTaskExt(TVxAction Action);
// The kinds whose settings page lists task files.
bool HasTaskFiles(TVxAction Action);

struct TNewSchedTask
{
    QString Name; // prefix + name source without its extension
    QString Cmd;  // the arguments of the new task's action
};

// The name and command line of a new scheduled task of kind Action for
// ATask (task files made relative to Dir where they lie below it) followed
// by AOptions.
TNewSchedTask NewSchedTaskOf(TVxAction Action, const QString &Dir, const QString &ATask, const QString &AOptions);

// The program a task starts: OldPath kept when it lies in the folder of
// Program, else the file name of OldPath in Program's folder; quoted when
// it holds a blank.
QString ProgramPathFor(const QString &OldPath, const QString &Program);

// The first task file of Tasks (a comma text) that does not exist, each
// completed with Dir and the kind's extension; "" when all exist.
QString FirstMissingTaskFile(const QString &Tasks, const QString &Dir, TVxAction Action);

// The arguments the settings page stores: for alternating schedules the
// first item of the task list unchanged, else every task file made
// absolute; then the options and the user options.
QString WizardArguments(const TTaskCmdSettings &S, const QString &Dir);

// mrRetry for the failures the user corrects on the account or schedule
// page (low word 1326 to 1332 or 87), mrCancel for every other code.
TModalResult RegisterFailureResult(std::uint32_t ErrorCode);
