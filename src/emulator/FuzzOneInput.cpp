/*
 * Feeds arbitrary bytes to a fresh model, either as one request or through the serial parser in
 * small chunks, and aborts when a property fails. Replies on every path pass through CheckReply;
 * the stream path also checks the frames and accounts for each input byte.
 */
#include "emulator/FuzzOneInput.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "emulator/ConverterModel.h"
#include "emulator/MaskedHex.h"
#include "emulator/SerialStreamParser.h"

namespace tovrel::emulator {

namespace {

void Require(bool condition)
{
    // Unlike assert, this stays active in builds with NDEBUG.
    if (!condition)
        std::abort();
}

// A reply is nothing, an echo of the request, or one of the fixed shapes;
// it always begins with 0xA0.
void CheckReply(Channel channel, std::span<const std::uint8_t> request, const std::vector<std::uint8_t>& reply)
{
    if (reply.empty())
        return;
    Require(reply.front() == frame::OpRead);
    const std::size_t n = reply.size();
    if (channel == Channel::Udp)
        Require(n == request.size() || n == 83 || n == 69);
    else
        Require(n == request.size() || n == 104 || n == 68);
    // Two digits a byte and a separator between bytes: 3 bytes make 8 characters.
    Require(MaskedHex(reply).size() == 3 * n - 1);
}

}  // namespace

void FuzzOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::uint8_t mode = data[0] % 3;
    std::span<const std::uint8_t> input(data + 1, size - 1);
    ConverterModel model("pw");

    if (mode == 0 || mode == 1) {
        const Channel channel = mode == 0 ? Channel::Udp : Channel::Serial;
        const auto reply = model.Handle(channel, input);
        CheckReply(channel, input, reply);
        // Input longer than any request must go unanswered.
        if (input.size() > (channel == Channel::Udp ? MaxUdpRequest : MaxSerialRequest))
            Require(reply.empty());
        return;
    }

    if (input.empty())
        return;
    // Gives 1 to 7, never 0, so the loop advances: a byte of 9 means chunks of 3.
    const std::size_t chunk = input[0] % 7 + 1;
    input = input.subspan(1);
    SerialStreamParser parser;
    std::size_t accounted = 0;
    for (std::size_t pos = 0; pos < input.size(); pos += chunk) {
        const auto part = input.subspan(pos, std::min(chunk, input.size() - pos));
        const auto out = parser.Feed(part);
        accounted += out.dropped;
        for (const auto& f : out.frames) {
            Require(!f.empty() && f.size() <= MaxSerialRequest && IsOpcode(f.front()) && f.back() == frame::Terminator);
            accounted += f.size();
            CheckReply(Channel::Serial, f, model.Handle(Channel::Serial, f));
        }
        // An unfinished frame must not grow without bound.
        Require(parser.Pending() < MaxSerialRequest);
    }
    // Each byte must end up in exactly one place: a frame, the dropped count or the pending rest.
    Require(accounted + parser.Pending() == input.size());
}

}  // namespace tovrel::emulator
