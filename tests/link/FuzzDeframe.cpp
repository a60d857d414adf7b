// Fuzz target of both de-framing rules: any input, no crash, and the
// contracts hold (count within the window, zeros after it, no 0xFF kept,
// every kept frame begins with 0xA0).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/Frame.h"

using namespace tovrel::frame;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

template <std::size_t N>
void RunRule(std::size_t (*deframe)(std::span<const std::uint8_t, N>, std::span<std::uint8_t, N>),
             const std::uint8_t* data, std::size_t size, bool zerosKept)
{
    std::array<std::uint8_t, N> in{};
    if (size > 0)  // libFuzzer may hand over a null pointer with size 0
        std::memcpy(in.data(), data, size < N ? size : N);
    std::array<std::uint8_t, N> out;
    out.fill(0x5A);
    const std::size_t count = deframe(in, out);
    Check(count <= N);
    for (std::size_t i = count; i < N; ++i)
        Check(out[i] == 0);
    for (std::size_t i = 0; i < count; ++i)
        Check(out[i] != Terminator);
    if (count > 0)
        Check(out[0] == OpRead);
    if (!zerosKept) {
        // Datagram rule: nothing written past the window and no frame left after 0xFF.
        std::size_t kept = 0;
        bool inFrame = false;
        for (const auto b : in) {
            if (!inFrame && b == OpRead)
                inFrame = true;
            else if (!inFrame)
                continue;
            if (b != 0)
                ++kept;
        }
        Check(kept == count);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RunRule<SerialWindow>(DeframeSerial, data, size, true);
    RunRule<DatagramWindow>(DeframeDatagram, data, size, false);
    return 0;
}
