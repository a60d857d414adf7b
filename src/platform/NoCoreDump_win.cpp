#include "platform/NoCoreDump.h"

namespace tovrel {

// Windows writes no dump of a crashed program unless an administrator has
// configured one (Windows Error Reporting's LocalDumps): nothing to do.
void ForbidCoreDumps() {}

}  // namespace tovrel
