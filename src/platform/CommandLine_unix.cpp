#include "platform/CommandLine.h"

namespace tovrel {

bool HasStreams()
{
    return true;
}

void ShowErrorBox(const QString& /*text*/) {}

}  // namespace tovrel
