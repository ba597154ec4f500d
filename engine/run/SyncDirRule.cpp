/*
 * Decides what happens to a destination folder in two separate steps. SyncDirAction chooses from
 * the state of the source and the selection whether the walk enters, keeps or removes the folder;
 * SyncDirRemoval then chooses from the folder's name and the settings how a leaving folder goes.
 * Both work on their arguments alone and touch no file.
 */
#include "engine/run/SyncDirRule.h"

#include "core/fs/PathUtils.h"

TSyncDirAction SyncDirAction(const TSyncDirFacts &Facts, const TSyncDirRules &Rules)
{
    // A source that cannot be looked at may well be there: its copy stays.
    if (Facts.Source == TSourceState::Unreadable)
        return TSyncDirAction::KeepUnreadable;
    const bool present = Facts.Source == TSourceState::Present;
    const TSyncDirAction byPresence = present ? TSyncDirAction::Descend : TSyncDirAction::Remove;
    if (Rules.Mode <= SyncModeAll)
        return byPresence;
    const bool deleteOther = Rules.Mode == SyncModeSelectedDelete;
    if (Rules.IncludeDirs) {
        const bool tagged = Facts.Included || Facts.Listed;
        if (present)
            return tagged        ? TSyncDirAction::Descend
                   : deleteOther ? TSyncDirAction::SearchTaggedThenRemove
                                 : TSyncDirAction::SearchTagged;
        // The source is gone here. An untagged folder stays only where the rest is retained.
        return tagged || deleteOther ? TSyncDirAction::Remove : TSyncDirAction::Keep;
    }
    // The list names the folders left out.
    if (!Facts.Listed)
        return byPresence;
    // A folder left out goes even when its source is present, if the rest is deleted.
    return deleteOther ? TSyncDirAction::Remove : TSyncDirAction::Keep;
}

QString SyncCopyFolderPrefix(TSecDirMode Mode, const QString &DirPrefix, const QString &SyncSuffix)
{
    return Mode != sdNone ? DirPrefix + SyncSuffix : DirPrefix;
}

TSyncDirRemoval SyncDirRemoval(const QString &Name, const TSyncDirRemovalRules &Rules)
{
    const auto startsWith = [&Name](const QString &Prefix) {
        return MatchesFileMask(Prefix + QLatin1Char('*'), Name);
    };
    if (Rules.KeepSyncCopies) {
        // With prefix "S_" and suffix "x" this is "S_x" for any mode but sdNone, which gives "S_".
        const QString prefix = SyncCopyFolderPrefix(Rules.SyncDirMode, Rules.SyncDirPrefix, Rules.SyncSuffix);
        const bool backupFolder =
            Rules.KeepBackupCopies && Rules.BackupDirMode != sdNone && startsWith(Rules.BackupDirPrefix);
        // An empty prefix would become the mask "*" and match every folder, hence the test before
        // it.
        if ((!prefix.isEmpty() && startsWith(prefix)) || backupFolder)
            return TSyncDirRemoval::KeepCopyFolder;
        return TSyncDirRemoval::MakeSyncCopy;
    }
    if (Rules.KeepBackupCopies && !Rules.BackupDirPrefix.isEmpty() && startsWith(Rules.BackupDirPrefix))
        return TSyncDirRemoval::KeepSecurityFolder;
    // The trash of a network share is not reliably there: delete instead.
    return Rules.Recycle && !Rules.RemoteTarget ? TSyncDirRemoval::Trash : TSyncDirRemoval::Delete;
}
