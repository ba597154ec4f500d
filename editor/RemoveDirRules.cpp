#include "editor/RemoveDirRules.h"

#include "core/fs/PathUtils.h"
#include "core/settings/BuConsts.h"
#include "core/settings/VxUtils.h"

namespace {

// A and B are the same folder or one lies inside the other (whole names).
bool Overlap(const QString &A, const QString &B)
{
    return !A.isEmpty() && !B.isEmpty() && (IsParentPath(A, B) || IsParentPath(B, A));
}

// The same for backup folders; an FTP server may not tell the case of
// names apart, or the task's name mapping may change it.
bool BackupsOverlap(const TRemoveDirFacts &Facts, const QString &A, const QString &B)
{
    return Facts.Ftp ? Overlap(A.toLower(), B.toLower()) : Overlap(A, B);
}

// Path lies below Dir and is not Dir itself (whole names).
bool IsStrictlyBelow(const QString &Dir, const QString &Path)
{
    return IsParentPath(Dir, Path) && IncludeTrailingDelimiter(Path) != IncludeTrailingDelimiter(Dir);
}

} // namespace

QString BackupDirOfSource(const TRemoveDirFacts &Facts, const QString &Source)
{
    return MakeDestDirName(Facts.DestMode, Facts.DriveId, Facts.DestDir, Source);
}

TRemoveDirChoice RemoveDirChoice(const TRemoveDirFacts &Facts)
{
    TRemoveDirChoice choice;
    if (Facts.DestMode >= FirstZipDestMode || Facts.ClearDest || (Facts.DestDir.isEmpty() && !Facts.Ftp))
        return choice;
    const QString backup = BackupDirOfSource(Facts, Facts.Source);
    // On a server without a destination folder this would be the login
    // folder, which holds more than backups.
    if (backup.isEmpty())
        return choice;
    // Only a folder strictly below the destination can be one source's
    // own: the destination itself (one folder for all, a source "/") holds
    // every backup there, other tasks' too, or is the whole medium.
    if (!Facts.DestDir.isEmpty() && !IsStrictlyBelow(Facts.DestDir, backup))
        return choice;
    // The backup folder must be this source's alone: with one folder for
    // all sources, or two sources of the same last name, deleting it would
    // delete the others' backups.
    for (const QString &other : Facts.OtherSources)
        if (BackupsOverlap(Facts, backup, BackupDirOfSource(Facts, other)))
            return choice;
    if (!Facts.Ftp) {
        if (IsParentPath(Facts.DestDir, Facts.Source))
            return choice;
        if (Overlap(Facts.RealSource, Facts.RealBackupDir) || Overlap(Facts.Source, backup))
            return choice;
        if (!IsAbsolutePath(Facts.DestDir)) {
            choice.Question = TRemoveDirQuestion::DestNotFound;
            choice.BackupDir = backup;
            return choice;
        }
    }
    choice.Question = TRemoveDirQuestion::OfferDeletion;
    choice.BackupDir = backup;
    return choice;
}
