// What synchronisation does with one file at the destination: the decision
// from what is known about its name, its source and the task's settings.
#pragma once

#include "core/settings/BuConsts.h"

// What a look-up at the source found for a destination entry.
enum class TSourceState
{
    Present,   // there, of the kind of the destination entry
    Gone,      // not there (or of another kind)
    Unreadable // cannot be told: the look-up failed for another reason
};

// The destination file as synchronisation sees it.
struct TSyncFileFacts
{
    TSourceState Source = TSourceState::Gone;     // the source file of the derived name
    TSourceState SameName = TSourceState::Gone;   // a source file of the destination name itself
    bool Zip = false;                             // a zip copy (extension removed)
    bool Gzip = false;                            // a gzip copy (extension removed)
    bool Encrypted = false;                       // an encrypted copy
    bool DerivedNeverCompressed = false;          // the derived name's type is never compressed
    bool NameNeverCompressed = false;             // the destination name's own type is never compressed
    bool Selected = false;                        // the entry's selection takes the file (modes 2 and 3)
};

struct TSyncFileRules
{
    int Mode = SyncModeAll;                  // SyncMode: 1 all files, 2 selected and retain, 3 selected and delete other
    bool Compress = false;         // copies are compressed
    bool Encrypt = false;          // copies are encrypted
    bool RemoveWithoutTest = false; // Forced, or mode 3 "Tagged only" at the top
    bool TopOfTaggedOnly = false;  // the top folder of a "Tagged only" entry
};

enum class TSyncFileAction
{
    Keep,
    Remove,
    KeepUnreadable // kept because its source could not be looked at: an error
};

TSyncFileAction SyncFileAction(const TSyncFileFacts &Facts, const TSyncFileRules &Rules);
