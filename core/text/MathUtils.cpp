/*
 * Shifts an unsigned one, so N = 63 is well defined.
 */
#include "core/text/MathUtils.h"

#include <algorithm>

qint64 Pow2(int N)
{
    return static_cast<qint64>(quint64(1) << std::clamp(N, 0, 63));
}
