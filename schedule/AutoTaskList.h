// Queries over the list of the 16 internal schedules (entry i is schedule
// number i + 1; an entry without TaskPath is unused).
#pragma once

#include "schedule/AutoTask.h"

#include <vector>

using TAutoTaskList = std::vector<TAutoTask>;

// The first index >= FromIndex of a named schedule whose task file is APath; -1 for an empty APath or when there is none.
int AutoTaskIndexOf(const TAutoTaskList &Tasks, const QString &APath, int FromIndex = 0);
// Schedule AIndex exists and is active.
bool AutoTaskIsActive(const TAutoTaskList &Tasks, int AIndex);
// The first schedule without a name; -1 when all are named.
int GetFreeAutoTask(const TAutoTaskList &Tasks);
// GetScheduleDesc of schedule AIndex; "" out of range.
QString GetSchedule(const TAutoTaskList &Tasks, int AIndex);
// An active schedule with an alternating cycle runs the task file ATask.
bool CheckSchedule(const TAutoTaskList &Tasks, const QString &ATask);
