#include "emulator/FleetSend.h"

namespace tovrel::emulator {

bool FleetSupported()
{
    return false;
}

// The fleet answers from each converter's own address on Linux only.
bool SendFrom(qintptr /*fd*/, const QByteArray& /*bytes*/, std::uint32_t /*from*/, std::uint32_t /*to*/,
              quint16 /*port*/, std::string& error)
{
    error = "a fleet needs Linux";
    return false;
}

}  // namespace tovrel::emulator
