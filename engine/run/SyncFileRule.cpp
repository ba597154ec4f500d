#include "engine/run/SyncFileRule.h"

TSyncFileAction SyncFileAction(const TSyncFileFacts &Facts, const TSyncFileRules &Rules)
{
    if (Rules.RemoveWithoutTest)
        return TSyncFileAction::Remove;
    TSourceState source = Facts.Source;
    // A file that came compressed from the source kept its name there.
    if (Facts.Gzip && source == TSourceState::Gone && Facts.NameNeverCompressed)
        source = Facts.SameName;
    // A source that cannot be looked at may well be there: its copy stays.
    if (source == TSourceState::Unreadable)
        return TSyncFileAction::KeepUnreadable;
    bool stale = source == TSourceState::Gone;
    if (!Facts.Zip && !Facts.Gzip)
        stale = stale || (Rules.Compress && !Facts.DerivedNeverCompressed) || (Rules.Encrypt && !Facts.Encrypted);
    bool remove = stale;
    if (Rules.Mode == SyncModeSelectedRetain)
        remove = stale && Facts.Selected && !Rules.TopOfTaggedOnly;
    else if (Rules.Mode >= SyncModeSelectedDelete)
        remove = stale || !Facts.Selected;
    return remove ? TSyncFileAction::Remove : TSyncFileAction::Keep;
}
