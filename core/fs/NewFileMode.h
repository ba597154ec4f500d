// The permission bits a file gets when a copy, an archive entry or a
// restored file is made from a source: never wider than the source allowed.
#pragma once

#include <sys/types.h>

#include <optional>

// What is being made from the source.
enum class TNewFileForm
{
    nfCopy,         // a backup copy, plain or packed (.gz, .gze, .enc, single-file zip)
    nfArchiveEntry, // the mode stored in a zip entry
    nfRestored,     // a file a restore writes back
};

// The permission bits of a new file of the form Form made from a source
// whose permission bits are SourceMode (none: not known, as with a zip entry
// of a DOS host or a device's stream), under the process umask Umask.
// - Source not known: what open(2) gives a new file (0666 less Umask).
// - CopyPermissions ("Copy file permissions"): the source's bits as they
//   are, set-id and sticky bits included; an archive entry never carries
//   those (the system that unpacks it has other owners).
// - Otherwise as cp without -p: the source's access bits less Umask, no
//   set-id or sticky bit; the exec bits of a script stay.
// A backup copy always stays readable by its owner (the run's user), who
// verifies and restores it.
mode_t NewFileMode(std::optional<mode_t> SourceMode, mode_t Umask, bool CopyPermissions, TNewFileForm Form);

// The permission bits of a folder made from a source folder of bits
// SourceMode (a backup's copy of a folder, a folder a restore makes), set
// once its files are in: the rule of NewFileMode, and its owner can always
// list and enter it (verify and restore read it). A read-only folder stays
// read-only; a run that writes into it again gives its owner write access
// for that time (GiveOwnerFolderAccess).
mode_t NewFolderMode(mode_t SourceMode, mode_t Umask, bool CopyPermissions);

// The mode a restored file takes when it replaces a file of permission bits
// OldMode: reading, writing and the set-id bits as both the old file and
// Decided (the NewFileMode of the restore) allow them, so neither gives more
// access than it did; the exec bits of Decided for whom could read the old
// file.
mode_t ReplacingFileMode(mode_t OldMode, mode_t Decided);

// The umask of this process as last read (reading it with umask(2) would
// change it for a moment under other threads); ReadProcessFileUmask reads it
// again, once per run, before its workers start.
mode_t ProcessFileUmask();
mode_t ReadProcessFileUmask();
