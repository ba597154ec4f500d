/*
 * Lookups over the schedule list that answer a bad index or a missing entry with -1, false or an
 * empty string. A slot counts as taken once it has a TaskName, while whether it starts anything is
 * a separate question that IsActive answers.
 */
#include "schedule/AutoTaskList.h"

namespace {

// Paths compare as the file system does: with case.
bool SamePath(const QString &A, const QString &B)
{
    return A == B;
}

} // namespace

int AutoTaskIndexOf(const TAutoTaskList &Tasks, const QString &APath, int FromIndex)
{
    if (APath.isEmpty())
        return -1;
    // Several schedules may run the same file; passing the last hit plus one finds the next. With
    // hits at 2 and 5, FromIndex 3 gives 5 and 6 gives -1.
    for (int i = std::max(FromIndex, 0); i < static_cast<int>(Tasks.size()); ++i) {
        const TAutoTask &T = Tasks[static_cast<size_t>(i)];
        if (!T.TaskName.isEmpty() && SamePath(T.TaskPath, APath))
            return i;
    }
    return -1;
}

bool AutoTaskIsActive(const TAutoTaskList &Tasks, int AIndex)
{
    return AIndex >= 0 && AIndex < static_cast<int>(Tasks.size()) && Tasks[static_cast<size_t>(AIndex)].IsActive();
}

int GetFreeAutoTask(const TAutoTaskList &Tasks)
{
    for (int i = 0; i < static_cast<int>(Tasks.size()); ++i)
        if (Tasks[static_cast<size_t>(i)].TaskName.isEmpty())
            return i;
    return -1;
}

QString GetSchedule(const TAutoTaskList &Tasks, int AIndex)
{
    if (AIndex < 0 || AIndex >= static_cast<int>(Tasks.size()))
        return QString();
    return Tasks[static_cast<size_t>(AIndex)].GetScheduleDesc();
}

bool CheckSchedule(const TAutoTaskList &Tasks, const QString &ATask)
{
    for (const TAutoTask &T : Tasks)
        if (T.IsActive() && SamePath(T.TaskPath, ATask) && T.SchedProps.StepMode > 0)
            return true;
    return false;
}
