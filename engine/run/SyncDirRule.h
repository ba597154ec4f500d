// What synchronisation does with one folder at the destination: whether the
// walk goes into it, keeps it or lets it go, and how a folder leaves; the
// decision from what is known about its source, its name and the task's
// settings.
#pragma once

#include "core/settings/BuConsts.h"
#include "engine/run/SyncFileRule.h"

#include <QString>

// The destination folder as the walk sees it.
struct TSyncDirFacts
{
    TSourceState Source = TSourceState::Gone; // the source folder of its name
    bool Listed = false;                      // the entry's folder list names its source
    bool Included = false;                    // its parent's files are synchronised (a tagged parent)
};

struct TSyncDirRules
{
    int Mode = SyncModeAll;   // SyncMode
    bool IncludeDirs = false; // the folder list names the folders to take ("Tagged only"), else those left out
};

enum class TSyncDirAction
{
    Descend,                // synchronised below, its files examined
    SearchTagged,           // walked only for tagged folders below it; its own files stay
    SearchTaggedThenRemove, // the same, then it goes when no folder is left in it
    Remove,                 // its source is gone, or it is not selected where the rest is deleted
    Keep,                   // not selected: it stays as it is
    KeepUnreadable          // kept because its source could not be looked at: an error
};

TSyncDirAction SyncDirAction(const TSyncDirFacts &Facts, const TSyncDirRules &Rules);

// What the task says about a folder that leaves the destination.
struct TSyncDirRemovalRules
{
    bool KeepSyncCopies = false;   // KeepSyncCB
    TSecDirMode SyncDirMode = sdNone;
    QString SyncDirPrefix;
    QString SyncSuffix;            // the program's name part of a synchronisation-copy folder
    bool KeepBackupCopies = false; // KeepBakCB
    TSecDirMode BackupDirMode = sdNone;
    QString BackupDirPrefix;
    bool Recycle = false;      // what synchronisation deletes goes to the trash
    bool RemoteTarget = false; // the destination is a network share
};

enum class TSyncDirRemoval
{
    KeepCopyFolder,     // a folder of synchronisation or security copies while copies are kept
    KeepSecurityFolder, // a folder of security copies
    MakeSyncCopy,       // renamed or moved away as a synchronisation copy
    Trash,
    Delete
};

// How the folder Name leaves the destination.
TSyncDirRemoval SyncDirRemoval(const QString &Name, const TSyncDirRemovalRules &Rules);

// The name start of a folder of synchronisation copies: the prefix, and the
// program's name part when the copies go to folders of their own.
QString SyncCopyFolderPrefix(TSecDirMode Mode, const QString &DirPrefix, const QString &SyncSuffix);
