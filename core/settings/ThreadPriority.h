// Thread priorities as the settings file and scheduled tasks keep them.
#pragma once

// Ordinals as the settings file stores them.
enum TThreadPriority : int { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
