#include "emulator/MaskedHex.h"

#include "link/FrameText.h"

namespace tovrel::emulator {

std::string MaskedHex(std::span<const std::uint8_t> bytes)
{
    // The window's exchange log hides the same bytes.
    return frame::MaskedHex(bytes, frame::PasswordMask(bytes));
}

}  // namespace tovrel::emulator
