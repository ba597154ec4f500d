#include "engine/run/CopyFileRule.h"

#include "core/fs/FileUtils.h"

#include <cstdlib>

namespace {

bool TimesDiffer(const TCopyFileFacts &Facts, const TCopyFileRules &Rules)
{
    // A source time the copy could not take tells nothing of a change: the
    // copy has the time of the backup that made it.
    if (Facts.Time > Rules.FutureFrom)
        return false;
    const std::int64_t diff = Facts.Time - Facts.DestTime;
    if (Rules.CompareMode == CompareNewerOnly) {
        const bool changed = diff > Rules.DeltaTime;
        return changed && (!Rules.IgnoreOneHour || std::llabs(diff - 3600) > Rules.DeltaTime);
    }
    const bool changed = std::llabs(diff) > Rules.DeltaTime;
    return changed && (!Rules.IgnoreOneHour || std::llabs(std::llabs(diff) - 3600) > Rules.DeltaTime);
}

} // namespace

TCopyFileDecision CopyFileAction(const TCopyFileFacts &Facts, const TCopyFileRules &Rules)
{
    TCopyFileDecision d;
    bool copy = false;
    bool fixAttr = false;
    // A link under the copy's name is no copy of ours, whatever it points to:
    // the copy takes its place.
    const bool destExists = Facts.DestExists && (Facts.DestAttr & faReparsePoint) == 0;
    if (Rules.ByArchiveBit) {
        d.Reason = TCopyReason::Archive;
        const bool archive = (Facts.Attr & faArchive) != 0;
        copy = Rules.OnlyMarked ? archive : archive || !destExists;
    } else if (destExists) {
        fixAttr = !Rules.IgnoreAttributes && ((Facts.Attr ^ Facts.DestAttr) & (faReadOnly | faHidden | faSysFile)) != 0;
        bool bySize = Rules.CompareMode == CompareOtherSize;
        if (!bySize) {
            if (TimesDiffer(Facts, Rules)) {
                copy = true;
                d.Reason = TCopyReason::Time;
            } else {
                bySize = Rules.CompareMode == CompareOtherTimeOrSize;
            }
        }
        if (bySize) {
            d.Reason = TCopyReason::Size;
            d.StoredSize = Facts.StoredSize ? Facts.StoredSize() : 0;
            // An empty source or an unreadable stored size never makes a copy.
            copy = Facts.Size > 0 && d.StoredSize > 0 && Facts.Size != d.StoredSize;
        }
        // A plain copy of another size holds other content, whatever the
        // times say (saved twice within the tolerance, an older version put
        // back). An empty source still never replaces a copy by its size.
        if (!copy && Facts.Size > 0 && Facts.PlainSize >= 0 && Facts.PlainSize != Facts.Size) {
            copy = true;
            d.Reason = TCopyReason::Size;
            d.StoredSize = Facts.PlainSize;
        }
        if (!copy && Rules.ZipCopies && Facts.EncryptionChanged && Facts.EncryptionChanged())
            copy = true;
    } else {
        copy = true;
    }
    // A file that must be copied but cannot be is an error, even when its
    // old copy's attributes could be mended.
    if (copy && !Rules.Compress && Rules.FatLimit && Facts.Size > MaxFatFileSize)
        d.Action = TCopyFileAction::TooLarge;
    else if (copy)
        d.Action = TCopyFileAction::Copy;
    else if (fixAttr)
        d.Action = TCopyFileAction::FixAttributes;
    else
        d.Action = TCopyFileAction::UpToDate;
    return d;
}
