/*
 * Finds clashes between copy folders in three steps: the same folder, then recorded folders above
 * Dest, then those below it. FOwners is sorted, so the folders inside Dest follow each other from
 * lowerBound on. The trailing delimiter keeps "/a/b/" from matching "/a/bc/".
 */
#include "engine/run/CopyFolderOwners.h"

#include "core/fs/PathUtils.h"

QString TCopyFolderOwners::Holder(const QString &Dest, const QString &Source) const
{
    const QString dest = IncludeTrailingDelimiter(Dest);
    const QString source = IncludeTrailingDelimiter(Source);
    const auto other = [](const QString &Owner) { return ExcludeTrailingDelimiter(Owner); };
    const auto same = FOwnerOf.constFind(dest);
    if (same != FOwnerOf.constEnd())
        return *same == source ? QString() : other(*same);
    // A copy folder holding Dest: Source must lie inside its source.
    for (qsizetype at = dest.indexOf(PathDelimiter); at >= 0 && at + 1 < dest.size();
         at = dest.indexOf(PathDelimiter, at + 1)) {
        // For "/a/b/c/" this looks up "/", "/a/" and "/a/b/"; the loop ends before dest itself.
        const auto outer = FOwnerOf.constFind(dest.left(at + 1));
        if (outer != FOwnerOf.constEnd() && !source.startsWith(*outer))
            return other(*outer);
    }
    // Copy folders inside Dest: their sources must lie inside Source.
    for (auto inner = FOwners.lowerBound(dest); inner != FOwners.constEnd() && inner.key().startsWith(dest); ++inner)
        if (!inner->startsWith(source))
            return other(*inner);
    return QString();
}

void TCopyFolderOwners::Add(const QString &Dest, const QString &Source)
{
    const QString dest = IncludeTrailingDelimiter(Dest);
    // insert would replace a recorded source, so a known folder returns before either map changes.
    if (FOwnerOf.contains(dest))
        return;
    const QString source = IncludeTrailingDelimiter(Source);
    FOwners.insert(dest, source);
    FOwnerOf.insert(dest, source);
}
