#include "core/sys/CoreDumps.h"

#include <sys/resource.h>

bool DisableCoreDumps()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0)
        return false;
    // The hard limit too: nothing in the process may raise it again.
    limit.rlim_cur = 0;
    limit.rlim_max = 0;
    return ::setrlimit(RLIMIT_CORE, &limit) == 0;
}
