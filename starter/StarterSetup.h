// What the starter does before its window or its unattended run: find the
// main program, place and seed the settings file, read the settings.
#pragma once

#include "starter/StarterRun.h"

// Fills Run from Options: the settings file (ResolveStarterIni; without
// -ini: seeded from the default folder or the previous version), the
// settings, the main program, the run log's name. Returns where the
// settings are.
TStarterIniPlace PrepareStarterRun(TStarterRun &Run, const TStarterOptions &Options);
