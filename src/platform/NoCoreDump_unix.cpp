#include "platform/NoCoreDump.h"

#include <sys/prctl.h>

namespace tovrel {

void ForbidCoreDumps()
{
    // Not dumpable: a crash or SIGABRT writes no core, whatever the core
    // size limit, and /proc/PID/mem is closed to the same user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace tovrel
