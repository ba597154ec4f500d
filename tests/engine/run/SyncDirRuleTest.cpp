/*
 * Checks two decisions about a destination folder during a sync, each with a table of independent
 * rows. SyncDirAction takes the state of the source folder, whether the folder or a parent is
 * listed, and the mode, and answers whether to descend, search, keep or remove. SyncDirRemoval
 * takes the folder name and the rules for kept copies and answers in which way a removal is done,
 * or that the folder stays because it holds copies itself. The last test covers the folder prefix
 * that the second decision depends on.
 */
#include "engine/run/SyncDirRule.h"

#include <gtest/gtest.h>

namespace {

using S = TSourceState;
using A = TSyncDirAction;
using R = TSyncDirRemoval;

TEST(SyncDirRule, WalkDecisionTable)
{
    struct TCase
    {
        const char *Name;
        S Source;
        bool Listed;
        // Stands for a listed parent folder, while Listed is about the folder itself.
        bool Included;
        int Mode;
        bool IncludeDirs;
        A Expected;
    };
    // Modes 0 and 1 go by the source alone. In modes 2 and 3 IncludeDirs decides how the list is
    // read: true limits the sync to listed folders and those below them, false leaves the listed
    // ones out. For a folder outside the sync, mode 2 keeps what is there and mode 3 removes it.
    // An untagged folder whose source is there is searched first, as tagged ones may lie deeper.
    // An unreadable source gives KeepUnreadable in these rows, since it is not known to be gone.
    const TCase cases[] = {
        {"all files: source there", S::Present, false, false, 1, false, A::Descend},
        {"all files: source gone", S::Gone, false, false, 1, false, A::Remove},
        {"all files: a listed folder counts as any", S::Gone, true, false, 1, true, A::Remove},
        {"all files: source unreadable", S::Unreadable, false, false, 1, false, A::KeepUnreadable},
        {"off counts as all files", S::Present, false, false, 0, false, A::Descend},

        {"tagged only, mode 2: tagged there", S::Present, true, false, 2, true, A::Descend},
        {"tagged only, mode 2: tagged parent", S::Present, false, true, 2, true, A::Descend},
        {"tagged only, mode 2: untagged there", S::Present, false, false, 2, true, A::SearchTagged},
        {"tagged only, mode 2: untagged gone", S::Gone, false, false, 2, true, A::Keep},
        {"tagged only, mode 2: tagged gone", S::Gone, true, false, 2, true, A::Remove},
        {"tagged only, mode 2: gone below a tagged parent", S::Gone, false, true, 2, true, A::Remove},
        {"tagged only, mode 3: untagged there", S::Present, false, false, 3, true, A::SearchTaggedThenRemove},
        {"tagged only, mode 3: untagged gone", S::Gone, false, false, 3, true, A::Remove},
        {"tagged only, mode 3: tagged there", S::Present, true, false, 3, true, A::Descend},
        {"tagged only, mode 3: unreadable", S::Unreadable, false, false, 3, true, A::KeepUnreadable},

        {"left out, mode 2: not listed, there", S::Present, false, false, 2, false, A::Descend},
        {"left out, mode 2: not listed, gone", S::Gone, false, false, 2, false, A::Remove},
        {"left out, mode 2: listed", S::Present, true, false, 2, false, A::Keep},
        {"left out, mode 2: listed and gone", S::Gone, true, false, 2, false, A::Keep},
        {"left out, mode 3: listed, there", S::Present, true, false, 3, false, A::Remove},
        {"left out, mode 3: listed, unreadable", S::Unreadable, true, false, 3, false, A::KeepUnreadable},
    };
    for (const TCase &c : cases) {
        TSyncDirFacts facts;
        facts.Source = c.Source;
        facts.Listed = c.Listed;
        facts.Included = c.Included;
        EXPECT_EQ(SyncDirAction(facts, {c.Mode, c.IncludeDirs}), c.Expected) << c.Name;
    }
}

// The suffix is fixed here, so a prefix of "_" leads to copy folders called _sync in the modes
// that use a folder.
TSyncDirRemovalRules SyncCopies(TSecDirMode Mode, const char *Prefix)
{
    TSyncDirRemovalRules r;
    r.KeepSyncCopies = true;
    r.SyncDirMode = Mode;
    r.SyncDirPrefix = Prefix;
    r.SyncSuffix = "sync";
    return r;
}

// Adds to the rules passed in, so BackupCopies around SyncCopies switches on both kinds of copies.
// The argument is taken by value and the caller's rules stay as they were.
TSyncDirRemovalRules BackupCopies(TSecDirMode Mode, const char *Prefix, TSyncDirRemovalRules r = {})
{
    r.KeepBackupCopies = true;
    r.BackupDirMode = Mode;
    r.BackupDirPrefix = Prefix;
    return r;
}

TEST(SyncDirRule, RemovalTable)
{
    TSyncDirRemovalRules recycle;
    recycle.Recycle = true;
    // Copied from recycle, so the two rows differ in RemoteTarget alone, and that turns Trash into
    // Delete.
    TSyncDirRemovalRules remote = recycle;
    remote.RemoteTarget = true;
    TSyncDirRemovalRules copiesAndRecycle = SyncCopies(sdNone, "_");
    copiesAndRecycle.Recycle = true;

    struct TCase
    {
        const char *Name;
        const char *Folder;
        TSyncDirRemovalRules Rules;
        R Expected;
    };
    // What counts as a copy folder depends on the mode. With sdNone the prefix alone marks a copy,
    // so _gone is kept; with sdSubDir the folder is called _sync, so _gone is an ordinary folder
    // and gets a sync copy. Every name starts with an empty prefix, so an empty one must match no
    // folder, or nothing would ever be removed. A folder such as ~bak gives KeepSecurityFolder
    // when security copies alone are kept and KeepCopyFolder when sync copies are on too.
    const TCase cases[] = {
        {"nothing kept", "gone", {}, R::Delete},
        {"trash", "gone", recycle, R::Trash},
        {"a share's trash is not used", "gone", remote, R::Delete},

        {"sync copies in place", "gone", SyncCopies(sdNone, "_"), R::MakeSyncCopy},
        {"sync copies in place: already a copy", "_gone", SyncCopies(sdNone, "_"), R::KeepCopyFolder},
        {"sync copies win over the trash", "gone", copiesAndRecycle, R::MakeSyncCopy},
        {"sync copies in place without prefix", "gone", SyncCopies(sdNone, ""), R::MakeSyncCopy},
        {"sync copy folder of subfolder copies", "_sync", SyncCopies(sdSubDir, "_"), R::KeepCopyFolder},
        {"prefix alone is no copy folder of its own", "_gone", SyncCopies(sdSubDir, "_"), R::MakeSyncCopy},
        {"separate copy folder", "_sync", SyncCopies(sdSepDir, "_"), R::KeepCopyFolder},
        {"sync copies: security folder kept", "~bak", BackupCopies(sdSubDir, "~", SyncCopies(sdNone, "_")),
         R::KeepCopyFolder},
        {"sync copies: security copies in place have no folder", "~bak",
         BackupCopies(sdNone, "~", SyncCopies(sdNone, "_")), R::MakeSyncCopy},
        {"sync copies: security folder counts only while kept", "~bak", SyncCopies(sdNone, "_"),
         R::MakeSyncCopy},

        {"security folder", "~bak", BackupCopies(sdSubDir, "~"), R::KeepSecurityFolder},
        {"security folder, copies in place", "~bak", BackupCopies(sdNone, "~"), R::KeepSecurityFolder},
        {"another folder beside security copies", "gone", BackupCopies(sdSubDir, "~"), R::Delete},
        {"no prefix: no folder is taken for a security folder", "gone", BackupCopies(sdSubDir, ""), R::Delete},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(SyncDirRemoval(c.Folder, c.Rules), c.Expected) << c.Name;
}

TEST(SyncDirRule, CopyFolderPrefix)
{
    // In place, the prefix stands alone because the copied item keeps its own name. The modes with
    // a folder append the suffix, so "_" and "sync" give _sync, and without a prefix the suffix is
    // the whole name.
    EXPECT_EQ(SyncCopyFolderPrefix(sdNone, "_", "sync"), "_");
    EXPECT_EQ(SyncCopyFolderPrefix(sdSubDir, "_", "sync"), "_sync");
    EXPECT_EQ(SyncCopyFolderPrefix(sdRootDir, "", "sync"), "sync");
}

} // namespace
