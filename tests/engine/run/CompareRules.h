#pragma once
// The comparison rules of a task for the tables of the copy decisions.
#include "engine/run/CopyFileRule.h"

namespace vxtest {

inline TCopyFileRules Compare(int Mode, int Delta = 2, bool OneHour = false)
{
    TCopyFileRules r;
    r.CompareMode = Mode;
    r.DeltaTime = Delta;
    r.IgnoreOneHour = OneHour;
    return r;
}

} // namespace vxtest
