// Which options of the task window a task can use: one rule over the task's
// settings and what is known of its destination and sources, without any
// control. The task window shows its result; the rule also clears in the
// task every option that ends unusable, so the task file never keeps an
// option the window could not show.
#pragma once

#include "core/settings/BuConsts.h"
#include "engine/task/BuTaskSettings.h"

// What the rule needs to know beyond the task's own settings.
struct TTaskOptionFacts
{
    TFileSystem TargetType = fsNotAvail; // file system of the destination
    TFileSystem SourceType = fsNotAvail; // file system of the first source folder
    int DirCount = 0;                    // number of source folders
    bool SourcesOnOneVolume = true;      // every source folder on the first one's volume
    bool SnapshotsAvailable = false;     // the snapshot service can be used
    bool TrashAvailable = false;         // the trash can take files removed at the destination
};

struct TOptionState
{
    bool Enabled = true;
    bool Visible = true;
    bool operator==(const TOptionState &) const = default;
};

// The states of the dependent controls (named as the controls).
struct TTaskOptionStates
{
    int ModeIndex = BackupModeUpdate; // item of the backup mode combo
    TOptionState BuModeCB;
    TOptionState UseArchivCB;
    TOptionState ResArchivCB;
    TOptionState cbArchFile;
    TOptionState btnCompare;
    bool PreviewItems = false;        // the backup preview and information items

    TOptionState cbCompress;
    TOptionState cbZipCompress;
    TOptionState NoCompTypes;         // the button, label and list of types not compressed
    TOptionState pnZip;               // zip name and split size
    TOptionState ZipNameEdit;
    TOptionState pnCrypt;             // the encryption controls as a whole
    TOptionState pnZipEnc;            // key length
    TOptionState cbFixPwd;
    TOptionState btnCryptPassword;
    TOptionState cbEncNames;

    TOptionState cbCopySummary;
    TOptionState cbAltStreams;
    TOptionState cbCopyPerms;
    TOptionState cbCreationTime;
    TOptionState cbNoAttributes;
    TOptionState cbUseVss;
    TOptionState cbSourceDelete;
    TOptionState gbReplMode;
    TOptionState paDriveId;
    TOptionState cbFollowJunction;    // by method and destination; the page adds its own box

    TOptionState gbSync;
    TOptionState gbSecure;
    TOptionState KeepBakCB;
    TOptionState KeepSyncCB;
    TOptionState cbSyncRecycle;
    TOptionState BakNameBtn;
    TOptionState SyncNameBtn;
    TOptionState SyncTiming;          // before or after the backup
};

inline bool IsZipMethod(int DestMode)
{
    return DestMode >= FirstZipDestMode;
}

// The item of the backup mode combo for the task: the archive-bit boxes as
// two bits for a separate-files method that empties the destination, else
// "Full (new)" for zip methods and "Update" for separate files.
int BackupModeIndex(const TBuTaskSettings &Settings);
// The user picked the mode Index: the archive-bit boxes from its bits, and
// every mode but "Update" empties the destination.
void SetBackupMode(TBuTaskSettings &Settings, int Index);
// After loading: a separate-files method empties the destination only with
// an archive-bit box ticked, and then does not synchronise.
void NormalizeBackupMode(TBuTaskSettings &Settings);
// The method (DestMode) changed and passed the source check: zip methods,
// and "One directory" over several folders, neither synchronise nor take
// another mode than their own; every method starts in "Update".
void ApplyMethodChange(TBuTaskSettings &Settings, const TTaskOptionFacts &Facts);
// The states of every dependent control; options that end unusable are
// cleared in Settings (those that hang on the destination's file system
// keep their values while it is not known).
TTaskOptionStates UpdateOptionStates(TBuTaskSettings &Settings, const TTaskOptionFacts &Facts);
