#include "maintenance/RestoreTargets.h"

namespace {

// Everything up to and with the last "/", and the rest.
qsizetype SplitAt(const QString &Path)
{
    return Path.lastIndexOf(QLatin1Char('/')) + 1;
}

} // namespace

void TRestoreTargets::Insert(const QString &Dir, const QString &Name, int Index)
{
    FFolders[Dir].insert(Name, Index);
}

void TRestoreTargets::Insert(const QString &Path, int Index)
{
    const qsizetype at = SplitAt(Path);
    Insert(Path.left(at), Path.mid(at), Index);
}

int TRestoreTargets::Find(const QString &Dir, const QString &Name) const
{
    const auto folder = FFolders.constFind(Dir);
    return folder == FFolders.constEnd() ? -1 : folder->value(Name, -1);
}

int TRestoreTargets::Find(const QString &Path) const
{
    const qsizetype at = SplitAt(Path);
    return Find(Path.left(at), Path.mid(at));
}
