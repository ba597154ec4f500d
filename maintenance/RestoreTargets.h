// The targets a restore scan has found and the list index of each, by
// folder and name: a folder's path is kept once, its files' names shared
// with their list entries.
#pragma once

#include <QHash>
#include <QString>

class TRestoreTargets
{
public:
    void Clear() { FFolders.clear(); }
    // Dir ends with "/"; Name holds none.
    void Insert(const QString &Dir, const QString &Name, int Index);
    void Insert(const QString &Path, int Index);
    // The list index of the target; -1 when none.
    int Find(const QString &Dir, const QString &Name) const;
    int Find(const QString &Path) const;
    bool Contains(const QString &Path) const { return Find(Path) >= 0; }

private:
    QHash<QString, QHash<QString, int>> FFolders;
};
