// Small arithmetic helpers.
#pragma once

#include <QtGlobal>

// 2 to the power N as a 64-bit integer, N clamped to 0..63 (63 gives the bit
// pattern of the smallest 64-bit integer).
qint64 Pow2(int N);
