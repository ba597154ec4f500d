/*
 * Checks, row by row, how a source that changed during its copy is noticed and which time the copy
 * is given. Each row holds the source's state before and after the copy and the comparison rules;
 * ChangedSourceAction turns them into a flag and a time. For changed sources that time is then fed
 * to CopyFileAction, the rule of the next run, which must decide to copy again. The two rules are
 * thus tied together: a change to the tolerance in one of them shows up here.
 */
#include "engine/run/ChangedSourceRule.h"
#include "tests/engine/run/CompareRules.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t NsPerSec = 1000000000;
// A listed time with a fraction of a second, as file systems keep them.
constexpr std::int64_t T0 = 1'700'000'000 * NsPerSec + 250'000'000;

// FILETIME counts in steps of 100 ns, so times in the table must be multiples of that to come back
// exactly. T0 and a tenth of a second both are.
FILETIME At(std::int64_t Ns)
{
    return UnixNsToFileTime(Ns);
}

TSourceState State(std::int64_t Size, std::int64_t Ns)
{
    return {Size, At(Ns)};
}

using vxtest::Compare;

TEST(ChangedSourceRuleTest, DecidesWhetherTheSourceChangedAndWhichTimeItsCopyGets)
{
    struct TCase
    {
        const char *Name;
        TSourceState Before;
        // Empty when the source was not read after the copy, which counts as unchanged. A row with
        // Changed set needs a value unless it compares sizes only, as the loop reads its time.
        std::optional<TSourceState> After;
        TCopyFileRules Rules;
        bool Changed;
        std::int64_t CopyNs; // the copy's time
    };
    const std::int64_t s = NsPerSec;
    // A time that moves back ends up one second more than the tolerance before the source's new
    // time: 3 s for the default of 2, 31 s for 30. The listed time stays where it already differs
    // enough, as with a source 600 s newer, or where no time can help.
    const TCase cases[] = {
        {"unchanged", State(10, T0), State(10, T0), Compare(CompareNewerOnly), false, T0},
        {"not read after the copy", State(10, T0), std::nullopt, Compare(CompareNewerOnly), false, T0},
        {"rewritten within the tolerance: the time moves back past it", State(10, T0), State(10, T0 + s / 10),
         Compare(CompareNewerOnly), true, T0 + s / 10 - 3 * s},
        {"grown in the same second", State(10, T0), State(20, T0), Compare(CompareNewerOnly), true, T0 - 3 * s},
        {"a wider tolerance moves it further", State(10, T0), State(10, T0 + s), Compare(CompareNewerOnly, 30), true,
         T0 + s - 31 * s},
        {"changed long after its listed time: that time stays", State(10, T0), State(10, T0 + 600 * s),
         Compare(CompareNewerOnly), true, T0},
        {"an hour later, the hour ignored: moved past the hour", State(10, T0), State(10, T0 + 3600 * s),
         Compare(CompareNewerOnly, 2, true), true, T0 + 3600 * s - 3 * s},
        {"an hour later, the hour counted: the listed time", State(10, T0), State(10, T0 + 3600 * s),
         Compare(CompareNewerOnly), true, T0},
        {"its time set back while it was read", State(10, T0), State(10, T0 - 60 * s), Compare(CompareNewerOnly),
         true, T0 - 63 * s},
        {"any difference counts: the listed time moved back", State(10, T0), State(10, T0 + s),
         Compare(CompareOtherTime), true, T0 + s - 3 * s},
        {"time set back, any difference counts: the listed time stays", State(10, T0), State(10, T0 - 60 * s),
         Compare(CompareOtherTime), true, T0},
        {"sizes alone compared: no time helps, the listed one", State(10, T0), State(10, T0 + s),
         Compare(CompareOtherSize), true, T0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TChangedSourceDecision d = ChangedSourceAction(c.Before, c.After, c.Rules);
        EXPECT_EQ(d.Changed, c.Changed);
        EXPECT_EQ(FileTimeToUnixNs(d.CopyTime), c.CopyNs);
        // What the next run then does with the source as found after the
        // copy, by the rule of the run itself.
        if (c.Changed && c.Rules.CompareMode != CompareOtherSize) {
            // Size is not set, so the decision to copy has to come from the times. They are
            // compared in seconds: a source at T0 plus 0.1 s and its copy 3 s earlier differ by 3,
            // more than the tolerance of 2. Rows that compare sizes only are left out because no
            // copy time would bring about a copy there.
            TCopyFileFacts next;
            next.Time = FileTimeToUnixTime(c.After->WriteTime);
            next.DestExists = true;
            next.DestTime = FileTimeToUnixTime(d.CopyTime);
            EXPECT_EQ(CopyFileAction(next, c.Rules).Action, TCopyFileAction::Copy);
        }
    }
}

} // namespace
