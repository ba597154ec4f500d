// Whether the backup copies one source file into a destination of separate
// files: the decision from the source file, what lies at the destination and
// the task's settings.
#pragma once

#include "core/settings/BuConsts.h"

#include <climits>
#include <cstdint>
#include <functional>

// Why a file is copied or left, for its detail line.
enum class TCopyReason
{
    Missing, // no copy at the destination
    Time,    // the time stamps differ
    Size,    // the sizes differ
    Archive  // the archive bit decides
};

enum class TCopyFileAction
{
    Copy,
    FixAttributes, // the copy is current; only its attributes differ
    TooLarge,      // would be copied, but exceeds what a FAT destination holds
    UpToDate       // left as it is (with reason Archive: its archive bit is not set)
};

// The source file and its copy at the destination.
struct TCopyFileFacts
{
    std::uint32_t Attr = 0; // attribute word of the source (faArchive ...)
    std::int64_t Time = 0;  // last write of the source, Unix seconds
    std::int64_t Size = 0;
    bool DestExists = false;   // something stands under the copy's name
    std::uint32_t DestAttr = 0; // its attributes, faReparsePoint for a link (never a copy)
    std::int64_t DestTime = 0;
    // The copy's own size when it holds the source's bytes as they are (a
    // plain copy); -1 for other forms, whose size tells nothing.
    std::int64_t PlainSize = -1;
    // Asked only when the sizes decide: the size of what the copy holds
    // (0 or less when it cannot be told).
    std::function<std::int64_t()> StoredSize;
    // Asked only for a current zip copy: it is encrypted otherwise than the
    // task asks now.
    std::function<bool()> EncryptionChanged;
};

struct TCopyFileRules
{
    bool ByArchiveBit = false;     // the archive bit selects the files to copy
    bool OnlyMarked = false;       // with ByArchiveBit: a missing copy alone is no reason
    bool IgnoreAttributes = false; // attributes are not carried to the copy
    int CompareMode = CompareNewerOnly;
    int DeltaTime = 0;             // seconds of difference still counted as equal
    bool IgnoreOneHour = false;    // a difference of one hour (daylight saving) is no change
    // Source times after it (Unix seconds) are not given to copies, which
    // take the time of their backup instead; none without that rule.
    std::int64_t FutureFrom = INT64_MAX;
    bool ZipCopies = false;        // copies are single-file zips
    bool Compress = false;         // this file's copy is compressed
    bool FatLimit = false;         // the destination holds files below 4 GiB only
};

struct TCopyFileDecision
{
    TCopyFileAction Action = TCopyFileAction::UpToDate;
    TCopyReason Reason = TCopyReason::Missing;
    std::int64_t StoredSize = 0; // when the sizes were compared: what the copy holds
};

// Largest file a FAT destination takes.
constexpr std::int64_t MaxFatFileSize = 0xFFFFFFFFLL;

TCopyFileDecision CopyFileAction(const TCopyFileFacts &Facts, const TCopyFileRules &Rules);

// Whether the copies of a task take the time of their backup where the
// source's time lies too far ahead (core/text/TimeForms.h): where only a
// newer source is copied, a copy dated ahead would never be replaced.
inline bool ChecksFutureTimes(bool ByArchiveBit, int CompareMode)
{
    return !ByArchiveBit && CompareMode == CompareNewerOnly;
}
