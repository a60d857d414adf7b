/*
 * Appends input byte by byte to one buffer that survives between calls and is emptied at each
 * terminator, so a frame split over several chunks comes out whole from the call that brings its
 * last byte.
 */
#include "emulator/SerialStreamParser.h"

#include <algorithm>

#include "emulator/Request.h"

namespace tovrel::emulator {

void SerialStreamParser::CutToNextOpcode(std::size_t from, Output& out)
{
    const auto next = std::find_if(m_buffer.begin() + static_cast<std::ptrdiff_t>(from), m_buffer.end(), IsOpcode);
    // With no opcode byte left, next is end(): everything is counted and the buffer empties.
    out.dropped += static_cast<std::size_t>(next - m_buffer.begin());
    m_buffer.erase(m_buffer.begin(), next);
}

SerialStreamParser::Output SerialStreamParser::Feed(std::span<const std::uint8_t> chunk)
{
    Output out;
    for (std::uint8_t b : chunk) {
        if (m_buffer.empty() && !IsOpcode(b)) {
            ++out.dropped;
            continue;
        }
        if (b != frame::Terminator) {
            m_buffer.push_back(b);
            // Searching from 1 gives up the present opcode byte; from 0 it would be found again
            // and nothing cut.
            if (m_buffer.size() >= MaxSerialRequest)
                CutToNextOpcode(1, out);
            continue;
        }
        m_buffer.push_back(b);
        std::size_t start = 0;
        for (std::size_t i = 0; i < m_buffer.size(); ++i) {
            if (IsOpcode(m_buffer[i]) &&
                ParseRequest(Channel::Serial, std::span(m_buffer).subspan(i))) {
                start = i;
                break;
            }
        }
        out.dropped += start;
        out.frames.emplace_back(m_buffer.begin() + static_cast<std::ptrdiff_t>(start), m_buffer.end());
        m_buffer.clear();
    }
    return out;
}

}  // namespace tovrel::emulator
