/*
 * Converts between the lines of a task list and task files, and rearranges that list.
 * ResolveTaskLine and TaskLineOf go in opposite directions, both relative to TaskDir.
 * InsertTaskLine and SortTaskRuns change the caller's list in place and return a row, so that a
 * selection can follow its entry.
 */
#include "app/BackupTaskList.h"

#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"

#include "core/settings/BuConsts.h"

#include <algorithm>
#include <numeric>

QString ResolveTaskLine(const QString &Line)
{
    // Without this the suffix added below would turn an empty line into a file name.
    if (Line.isEmpty())
        return QString();
    QString FileName = ExpandPathPlaceholders(Line);
    if (!TaskDir.isEmpty())
        FileName = ExpandRelativePath(TaskDir, FileName);
    if (!FileName.endsWith(QLatin1String(".buj"), Qt::CaseInsensitive))
        FileName += QLatin1String(".buj");
    return FileName;
}

QString TaskLineOf(const QString &TaskFile)
{
    return MakeRelativePath(TaskDir, TaskFile);
}

int TaskLineIndex(const TTaskList &List, const QString &Line)
{
    for (int i = 0; i < List.size(); ++i)
        if (!List[i].Comment && List[i].Name == Line)
            return i;
    return -1;
}

int InsertTaskLine(TTaskList &List, const QString &TaskFile, int Index, bool ToTop)
{
    const QString Line = TaskLineOf(TaskFile);
    int Row = TaskLineIndex(List, Line);
    if (Row < 0) {
        // An Index outside the list goes to the nearest end, so -1 inserts at the top.
        Row = std::clamp(Index, 0, int(List.size()));
        List.insert(Row, TTaskListEntry{Line, false});
    } else if (ToTop) {
        List.move(Row, 0);
        Row = 0;
    }
    return Row;
}

int SortTaskRuns(TTaskList &List, int Current)
{
    // Rows carry their old index, so the current entry is found again.
    QList<int> Order(List.size());
    std::iota(Order.begin(), Order.end(), 0);
    const auto Less = [&List](int A, int B) {
        return List[A].Name.compare(List[B].Name, Qt::CaseInsensitive) < 0;
    };
    for (int First = 0; First < Order.size();) {
        if (List[First].Comment) {
            ++First;
            continue;
        }
        int Last = First;
        while (Last < Order.size() && !List[Last].Comment)
            ++Last;
        // Sorts positions instead of entries, and equal names keep their order. For the lines b, a
        // and a comment, Order becomes 1, 0, 2; a Current of 0 is then found at i = 1, which is
        // returned.
        std::stable_sort(Order.begin() + First, Order.begin() + Last, Less);
        First = Last;
    }
    TTaskList Sorted;
    int NewCurrent = -1;
    for (int i = 0; i < Order.size(); ++i) {
        Sorted.append(List[Order[i]]);
        if (Order[i] == Current)
            NewCurrent = i;
    }
    List = Sorted;
    return NewCurrent;
}

QStringList SequenceArguments(bool CloseAutomatically, const QString &IniName, const QStringList &Files)
{
    return QStringList{QStringLiteral("-force"), QStringLiteral("-noaction"),
                       QStringLiteral("-prompt:") + (CloseAutomatically ? QStringLiteral("delay") : QStringLiteral("wait")),
                       QStringLiteral("-ini:") + IniName, QStringLiteral("-hide")}
           + Files;
}
