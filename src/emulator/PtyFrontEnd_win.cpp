#include "emulator/PtyFrontEnd.h"

// No pseudo-terminals on Windows: the front end refuses to start.

#include "emulator/EmulatorCore.h"

namespace tovrel::emulator {

bool PtySupported() { return false; }

PtyFrontEnd::PtyFrontEnd(EmulatorCore& core) : m_core(core) {}

PtyFrontEnd::~PtyFrontEnd() = default;

bool PtyFrontEnd::Start(const std::string&, std::string* error)
{
    if (error)
        *error = "pseudo-terminals are not available on this platform; use --serial";
    return false;
}

void PtyFrontEnd::Stop() {}

void PtyFrontEnd::Run() {}

}  // namespace tovrel::emulator
