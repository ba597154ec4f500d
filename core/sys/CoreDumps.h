// Core dumps of the programs: a dump would hold the passwords the program
// has in memory, in the clear.
#pragma once

// Sets the core file size limit of this process to 0, at start of every
// program. The limit, not the dumpable flag: the task starter reads
// /proc/<pid>/exe of the runs it started, which a non-dumpable run denies.
// False when the limit could not be set.
bool DisableCoreDumps();
