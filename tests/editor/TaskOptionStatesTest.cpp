/*
 * Checks the rules that tie the options of a backup task together, on plain structures and without
 * a window. SetBackupMode, NormalizeBackupMode and ApplyMethodChange alter a TBuTaskSettings after
 * a mode choice, a load or a new method; UpdateOptionStates then works out which controls are
 * enabled or visible. UpdateOptionStates also writes to the settings it is given, dropping options
 * that cannot apply, so the tests look at the settings after the call. What depends on the
 * machine, such as file system, trash and snapshots, comes in through TTaskOptionFacts.
 */
#include "editor/TaskOptionStates.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds the facts for a case; fields not set here keep the defaults of TTaskOptionFacts. An
// unknown destination (fsNotAvail) has no trash, and a test that changes TargetType to it
// afterwards has to change TrashAvailable too.
TTaskOptionFacts Local(TFileSystem Fs = fsExt4, int Dirs = 1)
{
    TTaskOptionFacts f;
    f.TargetType = Fs;
    f.DirCount = Dirs;
    f.TrashAvailable = Fs != fsNotAvail;
    return f;
}

TEST(BackupModeTest, ComboItemsAndTheArchiveBit)
{
    struct Case
    {
        int Item;
        bool Use, Res, Clear;
    };
    // The two archive boxes encode the mode: Full resets without using the bit, Diff uses it
    // without resetting, Incr does both. ClearDest is what separates these three from Update.
    for (const Case c : {Case{BackupModeUpdate, false, false, false}, Case{BackupModeFull, false, true, true},
                         Case{BackupModeDiff, true, false, true}, Case{BackupModeIncr, true, true, true}}) {
        SCOPED_TRACE(c.Item);
        TBuTaskSettings s;
        // Both start ticked, so the Update case shows that choosing it clears them.
        s.UseArchivCB = s.ResArchivCB = true;
        SetBackupMode(s, c.Item);
        EXPECT_EQ(s.UseArchivCB, c.Use);
        EXPECT_EQ(s.ResArchivCB, c.Res);
        EXPECT_EQ(s.ClearDest, c.Clear);
        const TTaskOptionStates st = UpdateOptionStates(s, Local());
        EXPECT_EQ(st.ModeIndex, c.Item);
        // Every mode but "Update" fixes both boxes.
        EXPECT_EQ(st.UseArchivCB.Enabled, c.Item == BackupModeUpdate);
        EXPECT_EQ(st.ResArchivCB.Enabled, c.Item == BackupModeUpdate);
        EXPECT_EQ(st.cbArchFile.Visible, c.Item == BackupModeUpdate);
    }
}

TEST(BackupModeTest, LoadedTaskShowsTheModeItsBoxesGive)
{
    TBuTaskSettings s;
    // ClearDest alone names no mode, so it is dropped and the task counts as Update;
    // synchronisation stays on.
    s.ClearDest = true;
    s.SyncMode = SyncModeAll;
    NormalizeBackupMode(s);
    EXPECT_FALSE(s.ClearDest);
    EXPECT_EQ(BackupModeIndex(s), BackupModeUpdate);
    EXPECT_EQ(s.SyncMode, SyncModeAll);

    // With "Use" ticked the same flag means Diff, and this mode turns synchronisation off.
    s.ClearDest = true;
    s.UseArchivCB = true;
    NormalizeBackupMode(s);
    EXPECT_TRUE(s.ClearDest);
    EXPECT_EQ(BackupModeIndex(s), BackupModeDiff);
    EXPECT_EQ(s.SyncMode, SyncModeOff);

    // A zip method shows Full even though "Use" is still ticked and ClearDest has just been
    // dropped.
    s.DestMode = DestModeZipAll;
    NormalizeBackupMode(s);
    EXPECT_FALSE(s.ClearDest);
    EXPECT_EQ(BackupModeIndex(s), BackupModeFull);
}

TEST(MethodChangeTest, ModeLockAndSynchronisation)
{
    struct Case
    {
        int Method;
        int Dirs;
        bool Locked;
    };
    // The mode is locked for zip methods and for DestModeOneDir with more than one directory; one
    // directory leaves it free.
    for (const Case c : {Case{DestModeByDrive, 2, false}, Case{DestModeOneDir, 1, false},
                         Case{DestModeOneDir, 2, true}, Case{DestModeZipAll, 1, true},
                         Case{DestModeZipBySubdir, 3, true}}) {
        SCOPED_TRACE(testing::Message() << c.Method << "/" << c.Dirs);
        TBuTaskSettings s;
        SetBackupMode(s, BackupModeDiff);
        s.SyncMode = SyncModeAll;
        s.DestMode = c.Method;
        // Works on the new method in s, so DestMode has to be set first. ClearDest is cleared even
        // where the mode stays free, so Diff becomes Update there.
        ApplyMethodChange(s, Local(fsExt4, c.Dirs));
        EXPECT_EQ(s.SyncMode, c.Locked ? SyncModeOff : SyncModeAll);
        EXPECT_FALSE(s.ClearDest);
        const TTaskOptionStates st = UpdateOptionStates(s, Local(fsExt4, c.Dirs));
        EXPECT_EQ(st.BuModeCB.Enabled, !c.Locked);
        EXPECT_EQ(st.ModeIndex, IsZipMethod(c.Method) ? BackupModeFull : BackupModeUpdate);
        EXPECT_EQ(st.gbSync.Enabled, !c.Locked);
        // Differential ticked "Use": it stays, and the boxes can be used again.
        EXPECT_TRUE(s.UseArchivCB);
        EXPECT_TRUE(st.UseArchivCB.Enabled);
    }
}

TEST(MethodChangeTest, JunctionPathsAndSecurityCopies)
{
    struct Case
    {
        int Method;
        bool Ftp;
        std::int64_t Split;
        bool Follow, KeepBak, KeepSync;
    };
    // In these cases following junctions survives for DestModeByDrive without FTP and for
    // DestModeZipByDriveAndSubdir. KeepBakCB survives the methods without zip, and DestModeZipAll
    // if it is neither FTP nor split; KeepSyncCB survives none of the zip methods.
    for (const Case c : {Case{DestModeByDrive, false, 0, true, true, true},
                         Case{DestModeFullPath, false, 0, false, true, true},
                         Case{DestModeByDrive, true, 0, false, true, true},
                         Case{DestModeZipAll, false, 0, false, true, false},
                         Case{DestModeZipAll, false, 10485760, false, false, false},
                         Case{DestModeZipAll, true, 0, false, false, false},
                         Case{DestModeZipByRootDir, false, 0, false, false, false},
                         Case{DestModeZipByDriveAndSubdir, false, 0, true, false, false},
                         Case{DestModeZipBySubdir, false, 0, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.Method << (c.Ftp ? " ftp" : "") << " " << c.Split);
        TBuTaskSettings s;
        // The options start switched on, so one found off was turned off by the method and not by
        // its own settings.
        s.UseJunctions = s.FollowJunctions = true;
        s.IgnoreJunctions = false;
        s.KeepBakCB = s.KeepSyncCB = true;
        s.SyncMode = SyncModeAll;
        s.BuFtp = c.Ftp;
        s.MaxZipSize = c.Split;
        s.DestMode = c.Method;
        ApplyMethodChange(s, Local());
        const TTaskOptionStates st = UpdateOptionStates(s, Local());
        EXPECT_EQ(s.FollowJunctions, c.Follow);
        EXPECT_EQ(st.cbFollowJunction.Enabled, c.Follow);
        EXPECT_EQ(s.KeepBakCB, c.KeepBak);
        EXPECT_EQ(st.BakNameBtn.Enabled, c.KeepBak);
        EXPECT_EQ(s.KeepSyncCB, c.KeepSync);
        EXPECT_EQ(st.SyncNameBtn.Enabled, c.KeepSync);
    }
}

TEST(OptionStatesTest, CompressionAndEncryption)
{
    struct Case
    {
        int Method;
        bool Compress, ZipCompress, Encrypt;
        bool CompressAfter, CompressEnabled, TypesVisible;
    };
    // Encrypting with DestModeZipAll ticks compression and locks it, as the fifth case shows. In
    // the encrypted cases with DestModeByDrive, compression stays a free choice until
    // cbZipCompress is ticked too, which locks it and hides the type list.
    for (const Case c : {Case{DestModeByDrive, false, false, true, false, true, false},
                         Case{DestModeByDrive, true, false, true, true, true, true},
                         Case{DestModeByDrive, true, true, true, true, false, false},
                         Case{DestModeZipAll, false, false, false, false, true, false},
                         Case{DestModeZipAll, false, false, true, true, false, false},
                         Case{DestModeZipByRootDir, true, true, false, true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.Method << c.Compress << c.ZipCompress << c.Encrypt);
        TBuTaskSettings s;
        s.DestMode = c.Method;
        s.cbCompress = c.Compress;
        s.cbZipCompress = c.ZipCompress;
        s.cbEncrypt = c.Encrypt;
        s.cbFixPwd = true;
        const TTaskOptionStates st = UpdateOptionStates(s, Local());
        EXPECT_EQ(s.cbCompress, c.CompressAfter);
        EXPECT_EQ(st.cbCompress.Enabled, c.CompressEnabled);
        EXPECT_EQ(st.NoCompTypes.Visible, c.TypesVisible);
        EXPECT_EQ(st.cbZipCompress.Visible, !IsZipMethod(c.Method) && c.Compress);
        EXPECT_EQ(st.pnZip.Visible, IsZipMethod(c.Method));
        EXPECT_EQ(st.ZipNameEdit.Enabled, c.Method != DestModeZipByRootDir);
        EXPECT_EQ(st.cbEncNames.Enabled, IsZipMethod(c.Method));
        EXPECT_EQ(st.pnZipEnc.Visible, c.Encrypt);
        EXPECT_EQ(s.cbFixPwd, c.Encrypt);
        EXPECT_EQ(st.btnCryptPassword.Enabled, c.Encrypt);
        if (IsZipMethod(c.Method)) {
            EXPECT_FALSE(s.cbZipCompress);
        }
    }
}

TEST(OptionStatesTest, DestinationFileSystem)
{
    struct Case
    {
        TFileSystem Fs;
        bool Ftp;
        bool Perms, PermsKept; // enabled, value after
        bool Summary, SummaryKept;
    };
    // The summary and alternate streams are offered on fsNtfs alone. Permissions are dropped for
    // fsFat, fsExtFat, fsCryptomat and FTP; FTP wins over the file system, as its fsExt4 case
    // shows.
    for (const Case c : {Case{fsExt4, false, true, true, false, false}, Case{fsRemote, false, true, true, false, false},
                         Case{fsBTRFS, false, true, true, false, false}, Case{fsLtfs, false, true, true, false, false},
                         Case{fsNtfs, false, true, true, true, true}, Case{fsFat, false, false, false, false, false},
                         Case{fsExtFat, false, false, false, false, false},
                         Case{fsCryptomat, false, false, false, false, false},
                         // Not known: disabled, but nothing is dropped.
                         Case{fsNotAvail, false, false, true, false, true},
                         Case{fsExt4, true, false, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << int(c.Fs) << (c.Ftp ? " ftp" : ""));
        TBuTaskSettings s;
        s.BuFtp = c.Ftp;
        s.cbCopyPerms = s.cbCopySummary = s.cbAltStreams = true;
        const TTaskOptionStates st = UpdateOptionStates(s, Local(c.Fs));
        EXPECT_EQ(st.cbCopyPerms.Enabled, c.Perms);
        EXPECT_EQ(s.cbCopyPerms, c.PermsKept);
        EXPECT_EQ(st.cbCopySummary.Enabled, c.Summary);
        EXPECT_EQ(s.cbCopySummary, c.SummaryKept);
        EXPECT_EQ(st.cbAltStreams.Enabled, c.Summary);
        EXPECT_EQ(st.gbReplMode.Visible, !c.Ftp);
        EXPECT_EQ(st.cbCreationTime.Enabled, !c.Ftp);
        // Not set by the test, so this also relies on cbCreationTime being on by default.
        EXPECT_EQ(s.cbCreationTime, !c.Ftp);
    }
    // The document summary needs the plain copy: no compression, no
    // encryption; it also locks the encryption controls.
    TBuTaskSettings s;
    s.cbCopySummary = true;
    EXPECT_FALSE(UpdateOptionStates(s, Local(fsNtfs)).pnCrypt.Enabled);
    // Compression wins over the summary: it disables the box and clears the option in the same
    // call, which is why s is checked last.
    s.cbCompress = true;
    EXPECT_FALSE(UpdateOptionStates(s, Local(fsNtfs)).cbCopySummary.Enabled);
    EXPECT_FALSE(s.cbCopySummary);
}

TEST(OptionStatesTest, SnapshotsAndSourceDeletion)
{
    struct Case
    {
        bool Service, OneVolume;
        bool Vss;
    };
    // Snapshots need both the service and sources on one volume; one of them is not enough.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.Service << c.OneVolume);
        TBuTaskSettings s;
        // Both start ticked although they exclude each other: snapshots win where they are
        // possible, otherwise UseVss is cleared and cbSourceDelete stays.
        s.UseVss = s.cbSourceDelete = true;
        TTaskOptionFacts f = Local(fsExt4, 2);
        f.SnapshotsAvailable = c.Service;
        f.SourcesOnOneVolume = c.OneVolume;
        const TTaskOptionStates st = UpdateOptionStates(s, f);
        EXPECT_EQ(st.cbUseVss.Enabled, c.Vss);
        EXPECT_EQ(s.UseVss, c.Vss);
        // Snapshots and deleting the source exclude each other.
        EXPECT_EQ(st.cbSourceDelete.Enabled, !c.Vss);
        EXPECT_EQ(s.cbSourceDelete, !c.Vss);
    }
}

TEST(OptionStatesTest, SynchronisationToTheTrash)
{
    struct Case
    {
        const char *Name;
        std::function<void(TBuTaskSettings &, TTaskOptionFacts &)> Set;
        bool Enabled, Kept;
    };
    // Kept differs from Enabled in the last case: a known destination without a trash loses the
    // tick, one that is not known keeps it, so the choice is still there once the destination is
    // known.
    const Case cases[] = {
        {"local with a trash", [](auto &, auto &) {}, true, true},
        {"security copies instead", [](auto &s, auto &) { s.KeepSyncCB = true; }, false, false},
        {"no synchronisation", [](auto &s, auto &) { s.SyncMode = SyncModeOff; }, false, false},
        {"ftp", [](auto &s, auto &) { s.BuFtp = true; }, false, false},
        {"no trash for the destination", [](auto &, auto &f) { f.TrashAvailable = false; }, false, false},
        {"destination not known",
         [](auto &, auto &f) {
             f.TargetType = fsNotAvail;
             // Local() built the facts for fsExt4 with a trash, so both fields have to be changed.
             f.TrashAvailable = false;
         },
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TBuTaskSettings s;
        s.SyncMode = SyncModeSelectedDelete;
        s.cbSyncRecycle = true;
        TTaskOptionFacts f = Local();
        // Runs after the common start values, so a case needs to change only what differs.
        c.Set(s, f);
        const TTaskOptionStates st = UpdateOptionStates(s, f);
        EXPECT_EQ(st.cbSyncRecycle.Enabled, c.Enabled);
        EXPECT_EQ(s.cbSyncRecycle, c.Kept);
    }
}

TEST(OptionStatesTest, ArchiveBitControlsOfUpdate)
{
    TBuTaskSettings s;
    s.ResArchivCB = s.cbArchFile = true;
    TTaskOptionStates st = UpdateOptionStates(s, Local());
    // Without "Use" neither selects anything: cleared, the comparison shows.
    EXPECT_FALSE(s.ResArchivCB);
    EXPECT_FALSE(s.cbArchFile);
    EXPECT_FALSE(st.ResArchivCB.Visible);
    EXPECT_TRUE(st.btnCompare.Visible);
    EXPECT_FALSE(st.PreviewItems);

    // cbArchFile must be ticked again because the first call cleared it. ResArchivCB was cleared
    // too and is not ticked again, yet its box becomes visible.
    s.UseArchivCB = s.cbArchFile = true;
    st = UpdateOptionStates(s, Local());
    EXPECT_TRUE(st.ResArchivCB.Visible);
    EXPECT_FALSE(st.btnCompare.Visible);
    EXPECT_TRUE(st.PreviewItems);
    EXPECT_TRUE(s.cbArchFile);
}

} // namespace
