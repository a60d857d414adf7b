// The command sequences over a link that records what it is asked to send:
// the serial write-all's eight frames go one per pause the host grants
// (whether the host waits the pause out before it returns, as the window
// does, or goes on later from a timer, as tovrelctl does), the link is
// asked to wait only after the last, and no run judges anything while the
// frames are under way.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "commands/Sequences.h"
#include "link/ExchangeLink.h"
#include "link/Transmit.h"
#include "support/FakeLinkHost.h"
#include "support/ParamSources.h"

namespace tovrel::commands {
namespace {

// Sends nothing anywhere: keeps each frame as the window's serial link
// would write it, with the same accounting.
class RecordingLink final : public ExchangeLink {
public:
    explicit RecordingLink(LinkState& state) : m_state(state) {}

    void SendFrame() override
    {
        m_state.FrameSent = 0;
        const std::size_t n = frame::CompleteRequest(m_state, Channel::Serial);
        frames.emplace_back(m_state.TxFrame.begin(), m_state.TxFrame.begin() + static_cast<std::ptrdiff_t>(n));
        if (frame::AccountSerialFrame(m_state, n))
            m_state.FrameSent = 1;
    }

    void WaitSerialReply() override
    {
        frame::BeginReply(m_state);
        ++waits;
    }

    std::vector<std::vector<std::uint8_t>> frames;
    int waits = 0;

private:
    LinkState& m_state;
};

// Keeps the next frame until the test lets it go, as a timer would.
class DeferringHost final : public test::FakeLinkHost {
public:
    void AfterPause(std::chrono::milliseconds pause, std::function<void()> next) override
    {
        pauses.push_back(pause);
        pending.push_back(std::move(next));
    }
    std::vector<std::function<void()>> pending;
};

using test::Source;

const std::array<ParamSource, 8> kSources = {
    Source({"192", "168", "0", "1"}), Source({"255", "255", "255", "0"}), Source({"127", "0", "0", "2"}),
    Source({"88", "147", "254", "232"}), Source({"0"}), Source({"3600"}), Source({"43200"}), Source({"0"})};

}  // namespace

TEST(Sequences, TheSerialWriteAllSendsOneFrameAPauseAndWaitsAfterTheLast)
{
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "the host goes on later" : "the host waits the pause out");
        LinkState state;
        RecordingLink link(state);
        test::FakeLinkHost waiting;
        DeferringHost later;
        test::FakeLinkHost& host = deferred ? static_cast<test::FakeLinkHost&>(later) : waiting;
        host.channel = Channel::Serial;
        Sequences sequences(state, link, host, host);

        int guarded = 0;
        sequences.WriteAll(kSources, true, [&](const std::function<void()>& frame) {
            ++guarded;
            frame();
        });
        if (deferred) {
            // One frame has left; the rest wait for their pauses, and a run
            // that falls due meanwhile judges nothing.
            for (std::size_t k = 1; k < 8; ++k) {
                EXPECT_EQ(link.frames.size(), k);
                EXPECT_EQ(link.waits, 0);
                EXPECT_TRUE(sequences.Pacing());
                EXPECT_FALSE(sequences.Judge(nullptr).has_value());
                ASSERT_EQ(later.pending.size(), k);
                later.pending.back()();
            }
        }
        EXPECT_FALSE(sequences.Pacing());
        ASSERT_EQ(link.frames.size(), 8u);
        EXPECT_EQ(guarded, 8);
        EXPECT_EQ(link.waits, 1);
        EXPECT_EQ(host.pauses, std::vector<std::chrono::milliseconds>(7, std::chrono::milliseconds(5)));

        // The single writes in the order of kParamWrites, stored, each
        // ending in 0xFF without a password trailer; the first seven are
        // the bytes the echoes are counted against.
        std::uint32_t firstSeven = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const auto& f = link.frames[i];
            ASSERT_GE(f.size(), 5u);
            EXPECT_EQ(f[3], kParamWrites[i].letter) << i;
            EXPECT_EQ(f.back(), 0xFF) << i;
            EXPECT_EQ(std::count(f.begin(), f.end(), std::uint8_t{'V'}), 0) << i;
            if (i < 7)
                firstSeven += static_cast<std::uint32_t>(f.size());
        }
        EXPECT_EQ(state.TxTotal, firstSeven);
        EXPECT_EQ(state.FramesLeft, 1u);
        EXPECT_EQ(state.WriteAllActive, 1);

        // The run after the last frame judges the write-all: nothing came.
        const auto verdict = sequences.Judge(nullptr);
        ASSERT_TRUE(verdict.has_value());
        EXPECT_FALSE(verdict->replied);
    }
}

}  // namespace tovrel::commands
