// A source file that changed while it was copied: its copy holds neither
// the state before nor the state after. The decision from the file's size
// and last write as the run listed them and as the copy found them once it
// had read the data: whether it changed, and which time the copy gets so
// that the next run copies it again.
#pragma once

#include "core/text/TimeForms.h"
#include "engine/run/CopyFileRule.h"

#include <cstdint>
#include <optional>

struct TSourceState
{
    std::int64_t Size = 0;
    FILETIME WriteTime{}; // UTC
};

struct TChangedSourceDecision
{
    bool Changed = false;
    FILETIME CopyTime{}; // the time the copy is given
};

// After: none where it could not be read (taken as unchanged). Rules: the
// comparison of the run, which the next run makes with the copy's time.
// A changed file's copy keeps the time listed before the copy; where the
// next run would still take that for the source's own (the tolerance, the
// hour of daylight saving), the latest earlier time that it would not.
// Where no time makes the next run copy it (sizes alone compared), the
// listed time.
TChangedSourceDecision ChangedSourceAction(const TSourceState &Before, const std::optional<TSourceState> &After,
                                           const TCopyFileRules &Rules);
