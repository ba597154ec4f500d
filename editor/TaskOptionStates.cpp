/*
 * Turns the settings of a backup task into the enabled and visible states of the controls that
 * depend on them, and corrects settings that no longer fit together. Loading, a mode choice and a
 * method change each adjust the same settings object in place, mainly the archive-bit flags,
 * ClearDest and SyncMode. UpdateOptionStates then works on that object, clearing values as it goes
 * and returning the states. Its rules run in order, because later ones read values that earlier
 * ones may just have cleared.
 */
#include "editor/TaskOptionStates.h"

#include "core/settings/VxUtils.h"

namespace {

// True when the method leaves no choice of mode. With DestModeOneDir the number of source folders
// decides: 1 folder keeps the choice, 2 lock it.
bool LocksMode(const TBuTaskSettings &s, const TTaskOptionFacts &Facts)
{
    return IsZipMethod(s.DestMode) || (s.DestMode == DestModeOneDir && Facts.DirCount > 1);
}

// A box that needs Rule and, on top, a destination file system that passes
// FsRule: disabled when either fails; its value is dropped unless only the
// file system failed because it is not known.
void FsDependentBox(TOptionState &State, bool &Value, bool Rule, bool FsRule, TFileSystem Target)
{
    // With Rule true and FsRule false, a known target clears Value, while fsNotAvail only disables
    // the box, so the choice is still there once the file system is known.
    State.Enabled = Rule && FsRule;
    if (!Rule || (!FsRule && Target != fsNotAvail))
        Value = false;
}

void Box(TOptionState &State, bool &Value, bool Enabled)
{
    State.Enabled = Enabled;
    if (!Enabled)
        Value = false;
}

} // namespace

int BackupModeIndex(const TBuTaskSettings &Settings)
{
    if (IsZipMethod(Settings.DestMode))
        return BackupModeFull;
    if (!Settings.ClearDest)
        return BackupModeUpdate;
    // SetBackupMode reads the same two bits back, so an index made here restores the same pair of
    // boxes.
    return (Settings.UseArchivCB ? BackupModeUsesArchiveBit : 0)
        | (Settings.ResArchivCB ? BackupModeClearsArchiveBit : 0);
}

void SetBackupMode(TBuTaskSettings &Settings, int Index)
{
    Settings.UseArchivCB = (Index & BackupModeUsesArchiveBit) != 0;
    Settings.ResArchivCB = (Index & BackupModeClearsArchiveBit) != 0;
    Settings.ClearDest = Index != BackupModeUpdate;
}

void NormalizeBackupMode(TBuTaskSettings &Settings)
{
    if (Settings.ClearDest && !IsZipMethod(Settings.DestMode)) {
        // ClearDest with neither archive-bit box ticked becomes false here, so the task falls back
        // to "Update" instead of emptying the destination.
        Settings.ClearDest = Settings.UseArchivCB || Settings.ResArchivCB;
        if (Settings.ClearDest)
            Settings.SyncMode = SyncModeOff;
    } else {
        Settings.ClearDest = false;
    }
}

void ApplyMethodChange(TBuTaskSettings &Settings, const TTaskOptionFacts &Facts)
{
    if (LocksMode(Settings, Facts))
        Settings.SyncMode = SyncModeOff;
    // The combo shows "Update" (or the zip methods' fixed mode) afterwards,
    // and nothing else empties the destination.
    Settings.ClearDest = false;
}

TTaskOptionStates UpdateOptionStates(TBuTaskSettings &s, const TTaskOptionFacts &Facts)
{
    TTaskOptionStates st;
    const bool zip = IsZipMethod(s.DestMode);
    const bool sep = !zip;
    const bool local = !s.BuFtp;
    const bool simple = sep && local;
    const TFileSystem target = Facts.TargetType;

    // Mode and archive bit. Without a mode that empties the destination and
    // without "Use", the archive bit selects nothing (as the task file's
    // reader has it).
    if (!s.ClearDest && !s.UseArchivCB) {
        s.cbArchFile = false;
        if (sep)
            s.ResArchivCB = false;
    }
    st.ModeIndex = BackupModeIndex(s);
    const bool update = st.ModeIndex == BackupModeUpdate;
    st.BuModeCB.Enabled = !LocksMode(s, Facts);
    if (!update && sep) {
        // Only disabled, not cleared: in these modes the two values are what the mode index is
        // built from.
        st.UseArchivCB.Enabled = st.ResArchivCB.Enabled = false;
        st.cbArchFile.Visible = st.btnCompare.Visible = false;
    } else {
        st.ResArchivCB.Visible = s.UseArchivCB || zip;
        st.btnCompare.Visible = !s.UseArchivCB && sep;
        st.cbArchFile.Visible = sep;
    }
    st.PreviewItems = (s.UseArchivCB && (s.cbArchFile || s.ClearDest)) || zip;

    // Compression and zip archives.
    if (zip) {
        s.cbZipCompress = false;
        st.cbZipCompress.Visible = false;
        // An encrypted zip archive is always compressed.
        st.cbCompress.Enabled = !s.cbEncrypt;
        if (!st.cbCompress.Enabled)
            s.cbCompress = true;
    } else {
        st.pnZip.Visible = st.ZipNameEdit.Visible = false;
        st.cbZipCompress.Visible = s.cbCompress;
        // Unlike the zip branch, this locks the box without changing s.cbCompress.
        st.cbCompress.Enabled = !(s.cbZipCompress && s.cbEncrypt);
    }
    st.NoCompTypes.Visible = s.cbCompress && st.cbCompress.Enabled;
    st.ZipNameEdit.Enabled = s.DestMode != DestModeZipByRootDir;

    // Encryption.
    st.pnCrypt.Enabled = !s.cbCopySummary;
    st.pnZipEnc.Visible = s.cbEncrypt;
    st.cbEncNames.Enabled = zip;
    Box(st.cbFixPwd, s.cbFixPwd, s.cbEncrypt);
    st.btnCryptPassword.Enabled = s.cbEncrypt && s.cbFixPwd;

    // What the destination's file system can keep.
    FsDependentBox(st.cbCopySummary, s.cbCopySummary, simple && !s.cbEncrypt && !s.cbCompress, target == fsNtfs,
                   target);
    FsDependentBox(st.cbAltStreams, s.cbAltStreams, simple && !s.cbCompress, target == fsNtfs, target);
    FsDependentBox(st.cbCopyPerms, s.cbCopyPerms, simple, KeepsPermissions(target), target);
    Box(st.cbCreationTime, s.cbCreationTime, simple);
    st.cbNoAttributes.Visible = simple;
    Box(st.cbUseVss, s.UseVss, Facts.SnapshotsAvailable && Facts.SourcesOnOneVolume);
    // Must follow the snapshot rule: if that has just cleared UseVss, deleting the sources is
    // available again in the same pass.
    Box(st.cbSourceDelete, s.cbSourceDelete, !s.UseVss);
    st.gbReplMode.Visible = local;
    st.paDriveId.Visible = s.DestMode == DestModeByDrive || s.DestMode == DestModeZipByDriveAndSubdir;
    Box(st.cbFollowJunction, s.FollowJunctions,
        local && (s.DestMode == DestModeByDrive || s.DestMode == DestModeZipByDriveAndSubdir));

    // Synchronisation and security copies.
    const bool groups = update
        && (s.DestMode == DestModeByDrive || s.DestMode == DestModeFullPath || s.DestMode == DestModeByRootDir
            || (s.DestMode == DestModeOneDir && Facts.DirCount <= 1));
    // SyncMode itself is not reset in this function, so the rules below also test groups before
    // they rely on sync.
    const bool sync = s.SyncMode != SyncModeOff;
    st.gbSync.Enabled = st.gbSecure.Enabled = groups;
    // Security copies have a second way in: DestModeZipAll to a non-FTP destination with
    // MaxZipSize 0, although groups is false for every zip method.
    Box(st.KeepBakCB, s.KeepBakCB, groups || (s.DestMode == DestModeZipAll && s.MaxZipSize == 0 && local));
    Box(st.KeepSyncCB, s.KeepSyncCB, groups && sync);
    // Reads KeepSyncCB after the line above may have cleared it; the trash is offered only when no
    // security copies are kept for synchronisation.
    FsDependentBox(st.cbSyncRecycle, s.cbSyncRecycle, groups && local && sync && !s.KeepSyncCB,
                   Facts.TrashAvailable, target);
    st.BakNameBtn.Enabled = s.KeepBakCB;
    st.SyncNameBtn.Enabled = s.KeepSyncCB;
    st.SyncTiming.Enabled = groups && sync;
    return st;
}
