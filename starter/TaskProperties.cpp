/*
 * Holds one backup group, its options and its task files, with path and tick packed into one
 * string per task. AddTask and SetChecked build that string, IsChecked and TaskName take it apart
 * at the last separator.
 */
#include "starter/TaskProperties.h"

namespace {
constexpr QChar TaskSeparator = u'|';
}

TTaskProperties::TTaskProperties(const QString &ADesc) : Desc(ADesc)
{
    Reset();
}

void TTaskProperties::Reset()
{
    User.clear();
    Pwd.clear();
    AltLogDir.clear();
    PwdPrompt = true;
    NoSplash = false;
    PlaySound = false;
    ParProc = false;
    RunAs = false;
    Delay = 5;
    StartDelay = 0;
    Status = swClose;
    Tasks.clear();
}

int TTaskProperties::AddTask(const QString &AFilename, bool AEnabled)
{
    // "/t/a.buj" ticked is stored as "/t/a.buj|1".
    Tasks.append(AFilename + TaskSeparator + (AEnabled ? u'1' : u'0'));
    return int(Tasks.size()) - 1;
}

bool TTaskProperties::IsChecked(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Tasks.size())
        return false;
    const QString &e = Tasks.at(AIndex);
    // Searching from the end keeps a "|" inside the path: "/t/a|b.buj|0" splits into "/t/a|b.buj"
    // and "0".
    const qsizetype p = e.lastIndexOf(TaskSeparator);
    return p >= 0 && e.mid(p + 1).toInt() != 0;
}

void TTaskProperties::SetChecked(int AIndex, bool Value)
{
    // An index out of range is ignored, as in RemoveTask.
    if (AIndex >= 0 && AIndex < Tasks.size())
        Tasks[AIndex] = TaskName(AIndex) + TaskSeparator + (Value ? u'1' : u'0');
}

QString TTaskProperties::TaskName(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Tasks.size())
        return QString();
    const QString &e = Tasks.at(AIndex);
    const qsizetype p = e.lastIndexOf(TaskSeparator);
    return p >= 0 ? e.left(p) : e;
}

void TTaskProperties::RemoveTask(int AIndex)
{
    if (AIndex >= 0 && AIndex < Tasks.size())
        Tasks.removeAt(AIndex);
}
