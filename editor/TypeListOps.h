// What the type pages of the task window do to a folder's type lists:
// moving types between "Only these" and "All except" with their counts,
// the size gauge of a type row, and the type-list file (".but") in which a
// predefined type list is kept outside the settings.
#pragma once

#include "engine/task/ExtensionList.h"

#include <QList>
#include <QString>

#include <cstdint>

// Moves the types at Positions (places in the source list, any order) from
// the exclude list to the include list (ToInclude) or back, from the
// highest place down: each is appended to the other list with its counter
// and its counts go with it into the folder's totals. The place the last
// moved type took; -1 when nothing moved.
int MoveTypes(TExtensionList &List, bool ToInclude, QList<int> Positions);
// Every type of the other list, from its last entry to its first; the
// emptied side's totals become 0.
void MoveAllTypes(TExtensionList &List, bool ToInclude);

// The gauge drawn beside a type's size: green up to 1 MiB with Level 0-10
// rising from the bottom, red above.
struct TSizeGauge
{
    bool Red = false;
    int Level = 0;
    bool operator==(const TSizeGauge &) const = default;
};
TSizeGauge SizeGaugeOf(std::int64_t Size);

// The text a view shows for a type ("<none>" for files without one).
QString TypeCaption(const QString &Type);

// A type-list file as read: Mode is -1 when the file has none (or one that
// is neither 0 nor 1).
struct TTypeListFile
{
    QString Name;
    int Mode = -1;
    QString Include; // comma text
    QString Exclude;
};
TTypeListFile ReadTypeListFile(const QString &FileName);
// The mode of the file (the list's own when it has none) and the list of
// that mode from it; the list of the other mode stays as it was.
void ApplyTypeListFile(const TTypeListFile &File, TExtensionList &List);
// Writes [Unicode] and [Filter] (only the key of the list's mode). Raises
// the file layer's write error when the file cannot be written.
void WriteTypeListFile(const QString &FileName, const QString &Name, const TExtensionList &List);
