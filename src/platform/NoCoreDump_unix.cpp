#include "platform/NoCoreDump.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace tovrel {

void ForbidCoreDumps()
{
#if defined(__linux__)
    // Not dumpable: a crash or SIGABRT writes no core, whatever the core
    // size limit, and /proc/PID/mem is closed to the same user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace tovrel
