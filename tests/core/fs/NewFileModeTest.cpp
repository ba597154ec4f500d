/*
 * Checks the permission bits picked for a file or folder made from a source, as plain calculations
 * on mode_t values with nothing touched on disk. The three tests each walk a table and pass its
 * rows to NewFileMode, ReplacingFileMode or NewFolderMode in turn. The mode and umask constants
 * below are shared between the tables. The umask is handed over as an argument, so a row can use
 * another one without changing the process's own.
 */
#include "core/fs/NewFileMode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr mode_t Private = S_IRUSR | S_IWUSR;                                        // rw-------
constexpr mode_t Shared = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;                     // rw-r--r--
constexpr mode_t Open = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;    // rw-rw-rw-
constexpr mode_t Script = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;            // rwxr-xr-x
// Has the group's write bit, which umask 022 takes away: 0770 becomes 0750, while the exec bits
// stay.
constexpr mode_t GroupScript = S_IRWXU | S_IRWXG;                                     // rwxrwx---
constexpr mode_t ReadOnly = S_IRUSR | S_IRGRP | S_IROTH;                              // r--r--r--
constexpr mode_t WriteOnly = S_IWUSR;                                                 // -w-------
// Script plus the set-id bit, so a row that expects Script shows that this bit alone was dropped.
constexpr mode_t SetUid = S_ISUID | Script;                                           // rwsr-xr-x
// A umask names the bits to take away: Open under it is 0666 without 022, which is 0644, the value
// of Shared.
constexpr mode_t Umask022 = S_IWGRP | S_IWOTH;
constexpr mode_t Umask077 = S_IRWXG | S_IRWXO;
constexpr mode_t Umask000 = 0;

using enum TNewFileForm;

TEST(NewFileMode, NeverWiderThanTheSourceAllowed)
{
    struct Case
    {
        const char *What;
        // Empty means the source's mode is not known, which is not the same as a known mode of 0.
        // Copied under umask 022, the unknown source gives 0644, the known 0 just the owner's read
        // bit.
        std::optional<mode_t> Source;
        mode_t Umask;
        // With a known source, true leaves the umask out for nfCopy and nfRestored: 0666 under 077
        // stays 0666. With an unknown source there are no bits to copy, so the umask still counts
        // and 077 gives 0600.
        bool CopyPermissions;
        // The form decides two things. nfCopy adds the owner's read bit, so 0200 becomes 0600
        // where the other two forms keep 0200. nfArchiveEntry drops the set-id bit even when
        // permissions are copied.
        TNewFileForm Form;
        mode_t Expected;
    };
    const Case cases[] = {
        // A private file stays private in every form, whatever the umask.
        {"private copy", Private, Umask022, false, nfCopy, Private},
        {"private copy, umask 000", Private, Umask000, false, nfCopy, Private},
        {"private archive entry", Private, Umask022, false, nfArchiveEntry, Private},
        {"private archive entry, umask 000", Private, Umask000, false, nfArchiveEntry, Private},
        {"private restored", Private, Umask022, false, nfRestored, Private},
        {"private restored, umask 000", Private, Umask000, false, nfRestored, Private},
        // The umask narrows what the source allows, as cp does.
        {"open file under 022", Open, Umask022, false, nfCopy, Shared},
        {"open file under 000", Open, Umask000, false, nfCopy, Open},
        {"shared file under 077", Shared, Umask077, false, nfRestored, S_IRUSR | S_IWUSR},
        {"shared entry under 077", Shared, Umask077, false, nfArchiveEntry, S_IRUSR | S_IWUSR},
        // Scripts keep their exec bits in every form.
        {"script copy", Script, Umask022, false, nfCopy, Script},
        {"script entry", Script, Umask022, false, nfArchiveEntry, Script},
        {"script restored", Script, Umask022, false, nfRestored, Script},
        {"group script under 022", GroupScript, Umask022, false, nfRestored, S_IRWXU | S_IRGRP | S_IXGRP},
        {"read-only file", ReadOnly, Umask022, false, nfCopy, ReadOnly},
        // Set-id bits only with "Copy file permissions", never in an archive.
        {"set-uid without copy permissions", SetUid, Umask022, false, nfCopy, Script},
        {"set-uid restored without copy permissions", SetUid, Umask000, false, nfRestored, Script},
        {"set-uid with copy permissions", SetUid, Umask022, true, nfCopy, SetUid},
        {"set-uid restored with copy permissions", SetUid, Umask022, true, nfRestored, SetUid},
        {"set-uid entry with copy permissions", SetUid, Umask022, true, nfArchiveEntry, Script},
        // Copy file permissions: the source's bits, the umask aside.
        {"open file with copy permissions", Open, Umask077, true, nfRestored, Open},
        {"private file with copy permissions", Private, Umask000, true, nfCopy, Private},
        // A backup copy stays readable by its owner, who restores it.
        {"write-only source copied", WriteOnly, Umask022, false, nfCopy, S_IRUSR | S_IWUSR},
        {"no-access source copied", mode_t(0), Umask022, false, nfCopy, S_IRUSR},
        {"write-only source restored", WriteOnly, Umask022, false, nfRestored, WriteOnly},
        {"write-only source in an archive", WriteOnly, Umask022, false, nfArchiveEntry, WriteOnly},
        // Source not known: what open(2) gives.
        {"unknown source copied", std::nullopt, Umask022, false, nfCopy, Shared},
        {"unknown source restored, umask 000", std::nullopt, Umask000, false, nfRestored, Open},
        {"unknown source restored, umask 077", std::nullopt, Umask077, true, nfRestored, Private},
        {"unknown entry", std::nullopt, Umask022, false, nfArchiveEntry, Shared},
    };
    // EXPECT_EQ lets the rows after a failed one run too, and What names the failed row.
    for (const Case &c : cases)
        EXPECT_EQ(NewFileMode(c.Source, c.Umask, c.CopyPermissions, c.Form), c.Expected) << c.What;
}

// ReplacingFileMode narrows the decided mode by what the replaced file granted. Read and write
// bits need the same bit in the old mode, but an exec bit needs only the old read bit of its
// class. So 0755 over 0644 stays 0755, and 0755 over 0600 leaves 0700.
TEST(NewFileMode, ReplacedFileGivesNoMoreThanBothAllow)
{
    struct Case
    {
        const char *What;
        mode_t Old;
        // The mode already chosen for the new content. The result does not go beyond it: a plain
        // 0644 file over a 0755 script comes out as 0644, without the old exec bits.
        mode_t Decided;
        mode_t Expected;
    };
    const Case cases[] = {
        {"same mode", Shared, Shared, Shared},
        {"private backup over a shared file", Shared, Private, Private},
        {"shared backup over a private file", Private, Shared, Private},
        {"script over its older copy", Shared, Script, Script},
        {"script over a private file", Private, Script, S_IRWXU},
        {"plain file over a script", Script, Shared, Shared},
        {"old set-uid, restored without", SetUid, Script, Script},
        {"old read-only", ReadOnly, Shared, ReadOnly},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplacingFileMode(c.Old, c.Decided), c.Expected) << c.What;
}

} // namespace

namespace {

// A folder's copy or restore: the file rule, searchable and listable by its
// owner; a read-only folder stays read-only.
TEST(NewFolderMode, AsTheSourceFolderAllows)
{
    constexpr mode_t PrivateDir = S_IRWXU;
    constexpr mode_t OpenDir = S_IRWXU | S_IRWXG | S_IRWXO;
    // Mode 0555: without a write bit to begin with, it passes umask 022 unchanged, and the rule
    // for the owner adds no write bit.
    constexpr mode_t ReadOnlyDir = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    constexpr mode_t GroupDir = S_IRWXU | S_IRGRP | S_IXGRP;
    constexpr mode_t StickyDir = S_ISVTX | OpenDir;
    constexpr mode_t SetGidDir = S_ISGID | GroupDir;
    // The owner can neither list nor enter such a folder, so the rule has bits to add: 0200 with
    // 0500 gives 0700, with or without copied permissions.
    constexpr mode_t WriteOnlyDir = S_IWUSR;
    struct Case
    {
        const char *What;
        mode_t Source;
        mode_t Umask;
        // True keeps the sticky and set-gid bits and leaves the umask out: 02750 under 077 stays
        // 02750. False drops them and applies the umask: 01777 under 022 becomes 0755.
        bool CopyPermissions;
        mode_t Expected;
    };
    // Script serves as the expected value for open folders, since 0777 without 022 is 0755, the
    // same bits.
    const Case cases[] = {
        {"private stays private", PrivateDir, Umask022, false, PrivateDir},
        {"private under umask 000", PrivateDir, Umask000, false, PrivateDir},
        {"read-only stays read-only", ReadOnlyDir, Umask022, false, ReadOnlyDir},
        {"group folder", GroupDir, Umask022, false, GroupDir},
        {"open folder under 022", OpenDir, Umask022, false, Script},
        {"open folder under 077", OpenDir, Umask077, false, PrivateDir},
        {"sticky bit only with copy permissions", StickyDir, Umask022, false, Script},
        {"sticky bit with copy permissions", StickyDir, Umask022, true, StickyDir},
        {"set-gid with copy permissions", SetGidDir, Umask077, true, SetGidDir},
        {"owner always lists and enters it", WriteOnlyDir, Umask022, false, S_IRWXU},
        {"owner always lists and enters it, copied", WriteOnlyDir, Umask022, true, S_IRWXU},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NewFolderMode(c.Source, c.Umask, c.CopyPermissions), c.Expected) << c.What;
}

} // namespace
