#include "link/Transmit.h"

#include <cstring>

#include "link/Frame.h"

namespace tovrel::frame {

std::size_t CompleteRequest(LinkState& state, Channel channel)
{
    const std::string_view password(state.LanPassword.data(),
                                    ::strnlen(state.LanPassword.data(), state.LanPassword.size()));
    return CompleteFrame(state.TxFrame,
                         TrailerPassword(channel == Channel::Lan, state.ReadDecodePending != 0, password));
}

bool AccountSerialFrame(LinkState& state, std::size_t length)
{
    if (state.WriteAllActive && state.FramesLeft > 1) {
        state.TxTotal += static_cast<std::uint32_t>(length);
        --state.FramesLeft;
        return false;
    }
    return true;
}

bool KeepsEarlierEchoes(const LinkState& state)
{
    return state.WriteAllActive && state.FramesLeft < kWriteAllFrames;
}

void BeginReply(LinkState& state)
{
    state.FrameSent = 0;
    state.ReplyReceived = 0;
    state.ReplyLength = 0;
    state.RxRaw.fill(0);
}

bool FromConverter(std::string_view from, std::string_view lastDestination, std::string_view shownAddress)
{
    return !lastDestination.empty() && (from == lastDestination || from == shownAddress);
}

}  // namespace tovrel::frame
