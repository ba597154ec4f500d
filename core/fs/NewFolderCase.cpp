/*
 * Finds how much of a path already exists or was typed by the user, and changes the case of only
 * what follows that prefix.
 */
#include "core/fs/NewFolderCase.h"

#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"

QString ChangeCaseOfNewPart(const QString &Dir, TTextChange Mode, const QString &Kept)
{
    if (Mode == tcNone)
        return Dir;
    QString existing = Dir;
    while (!existing.isEmpty() && !XlDirectoryExists(existing)) {
        const QString parent = GetParentDir(existing);
        if (parent == existing)
            break;
        existing = parent;
    }
    const QString kept = ExcludeTrailingDelimiter(Kept);
    // The typed destination may not exist yet: with /mnt there and Kept /mnt/Backup,
    // /mnt/Backup/Docs keeps /mnt/Backup/ and only Docs is changed.
    if (!kept.isEmpty() && (Dir == kept || Dir.startsWith(IncludeTrailingDelimiter(kept)))
        && kept.size() > existing.size())
        existing = kept;
    if (existing.isEmpty() || (existing != kept && !XlDirectoryExists(existing)))
        return ChangeCase(Dir, Mode);
    const QString base = IncludeTrailingDelimiter(existing);
    if (!Dir.startsWith(base))
        return Dir;
    return base + ChangeCase(Dir.mid(base.size()), Mode);
}
