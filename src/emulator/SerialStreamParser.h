#pragma once
// Cuts the serial byte stream into request frames. Bytes arrive in chunks
// of any size; a frame begins with an opcode byte and ends at 0xFF.
//
// Contract:
//   - bytes before an opcode byte are dropped (counted, never kept);
//   - a run that grows past the longest serial request without 0xFF is cut
//     from the front up to its next opcode byte, so the buffer never holds
//     more than MaxSerialRequest - 1 bytes;
//   - at 0xFF the frame is handed out from the first opcode byte at which
//     the buffered bytes form a request; when none does, from the first
//     opcode byte, for the model to turn down. So garbage that happens to
//     hold an opcode byte does not swallow the request behind it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovrel::emulator {

class SerialStreamParser {
public:
    struct Output {
        std::vector<std::vector<std::uint8_t>> frames;  // each ends with 0xFF
        std::size_t dropped = 0;                        // bytes that belonged to no frame
    };

    Output Feed(std::span<const std::uint8_t> chunk);

    // Bytes of an unfinished frame held from earlier chunks.
    std::size_t Pending() const { return m_buffer.size(); }

private:
    void CutToNextOpcode(std::size_t from, Output& out);

    std::vector<std::uint8_t> m_buffer;  // empty, or begins with an opcode byte; never holds 0xFF
};

}  // namespace tovrel::emulator
