#include "engine/run/ChangedSourceRule.h"

#include <climits>

namespace {

constexpr std::int64_t NsPerSec = 1000000000;
constexpr std::int64_t SecsPerHour = 3600;

// Whether the next run, finding the source at Source and its copy at Copy,
// copies it again by their times.
bool NextRunCopies(const FILETIME &Source, const FILETIME &Copy, const TCopyFileRules &Rules)
{
    TCopyFileFacts facts;
    facts.Time = FileTimeToUnixTime(Source);
    facts.DestExists = true;
    facts.DestTime = FileTimeToUnixTime(Copy);
    // Times alone: no size, attribute or form reason stands in for them.
    TCopyFileRules byTime = Rules;
    byTime.ByArchiveBit = false;
    byTime.IgnoreAttributes = true;
    byTime.ZipCopies = false;
    byTime.FatLimit = false;
    byTime.FutureFrom = INT64_MAX;
    return CopyFileAction(facts, byTime).Action == TCopyFileAction::Copy;
}

FILETIME SecondsBefore(const FILETIME &Time, std::int64_t Secs)
{
    return UnixNsToFileTime(FileTimeToUnixNs(Time) - Secs * NsPerSec);
}

} // namespace

TChangedSourceDecision ChangedSourceAction(const TSourceState &Before, const std::optional<TSourceState> &After,
                                           const TCopyFileRules &Rules)
{
    TChangedSourceDecision d;
    d.CopyTime = Before.WriteTime;
    d.Changed = After && (After->Size != Before.Size || !(After->WriteTime == Before.WriteTime));
    if (!d.Changed)
        return d;
    const std::int64_t beyond = std::int64_t(Rules.DeltaTime) + 1;
    for (const FILETIME &candidate : {Before.WriteTime, SecondsBefore(After->WriteTime, beyond),
                                      SecondsBefore(After->WriteTime, SecsPerHour + beyond)}) {
        if (NextRunCopies(After->WriteTime, candidate, Rules)) {
            d.CopyTime = candidate;
            break;
        }
    }
    return d;
}
