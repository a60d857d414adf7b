// The two de-framing rules and the request envelope, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/Frame.h"
#include "link/LinkState.h"
#include "support/Bytes.h"

using namespace tovrel;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;
using tovrel::test::Concat;
using tovrel::test::Hex;
using tovrel::test::SameBytes;

namespace {

// Checks the serial and datagram de-framers on hand-written bytes, the envelope put around a
// request, and the starting values of the link's state. Deframe carries each de-framing test: it
// fits an input of any length into the fixed window of N bytes, runs the rule under test, and
// returns only the bytes counted as output. The table tests compare that result with a literal,
// while others look only at the count. The envelope test works in place on a LinkState's TxFrame,
// with a new state for each case.
template <std::size_t N>
ByteVec Deframe(std::size_t (*deframe)(std::span<const std::uint8_t, N>, std::span<std::uint8_t, N>), const ByteVec& input,
            std::size_t* countOut = nullptr)
{
    // Short input is padded with zeros to the full window and longer input is cut at N, so a rule
    // sees exactly N bytes.
    std::array<std::uint8_t, N> in{};
    std::copy_n(input.begin(), std::min(input.size(), N), in.begin());
    std::array<std::uint8_t, N> out;
    out.fill(0xEE);  // the de-framer must zero-fill its output first
    const std::size_t count = deframe(in, out);
    if (countOut)
        *countOut = count;
    // Only the first count bytes are output; the rest must have lost the 0xEE fill, or stale bytes
    // would follow the frames.
    EXPECT_TRUE(std::all_of(out.begin() + count, out.end(), [](auto b) { return b == 0; }));
    return ByteVec(out.begin(), out.begin() + count);
}

// The 83-byte read-all reply of the LAN channel.
ByteVec LanReadAll()
{
    // The literal is split after 0xA0 because a hex escape takes in every hex digit that follows,
    // so "\xA000G" would not be the intended bytes. The same holds before C and D. Length: 3 +
    // 4*14 + 2*5 + 2*7 = 83.
    return Bytes("\xA0"
                 "00G192168000001\xFFM255255255000\xFF"
                 "C192168000060\xFFS088147254232\xFF"
                 "T-05\xFFN03600\xFF"
                 "D43200\xFFZ+03\xFF");
}

struct Case {
    const char* legend;
    ByteVec input;
    ByteVec expected;
};

}  // namespace

TEST(DeframeSerial, Table)
{
    const ByteVec twoFrames = Bytes("\xA0"
                                    "00T+05\xFF\x13\xA0"
                                    "00Z-03\xFF");
    const std::vector<Case> cases = {
        {"noise before and after is dropped", Bytes("\x13\xA0"
                                                    "00T+05\xFF\x11"),
         Bytes("\xA0"
               "00T+05\x00"
               "")},
        {"two frames back to back, each with its NUL", twoFrames,
         Bytes("\xA0"
               "00T+05\x00\xA0"
               "00Z-03\x00"
               "")},
        {"0x00 and 0xA0 inside a frame are kept", Bytes("\xA0\x00\xA0"
                                                        "1\xFF"),
         Bytes("\xA0\x00\xA0"
               "1\x00"
               "")},
        {"no 0xA0 gives nothing", Bytes("\x01\x02\xFF\x30"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_TRUE(SameBytes(Deframe<frame::SerialWindow>(frame::DeframeSerial, c.input), c.expected));
    }
}

TEST(DeframeSerial, UnterminatedFrameRunsToTheWindowEndWithItsZeros)
{
    ByteVec input(300, 0x55);
    input.push_back(0xA0);
    input.push_back('0');
    std::size_t count = 0;
    const ByteVec out = Deframe<frame::SerialWindow>(frame::DeframeSerial, input, &count);
    // The frame opens at index 300 and never closes, so the padding counts as its content: 1024 -
    // 300 = 724 bytes, of which only the first two are not zero.
    EXPECT_EQ(count, 1024u - 300u);
    EXPECT_EQ(out[0], 0xA0);
    EXPECT_EQ(out[1], '0');
    EXPECT_EQ(out.back(), 0x00);
}

TEST(DeframeSerial, EightReadAllFramesGive104Bytes)
{
    const ByteVec reply = Bytes("\xA0"
                                "00G192168000001\xFF\xA0"
                                "00M255255255000\xFF\xA0"
                                "00C192168000060\xFF\xA0"
                                "00S088147254232\xFF\xA0"
                                "00T-05\xFF\xA0"
                                "00N03600\xFF\xA0"
                                "00D43200\xFF\xA0"
                                "00Z+03\xFF");
    std::size_t count = 0;
    Deframe<frame::SerialWindow>(frame::DeframeSerial, reply, &count);
    // Four address frames of 17 bytes, two of 8 (T, Z) and two of 10 (N, D): 68 + 16 + 20 = 104,
    // each terminator counted as its NUL.
    EXPECT_EQ(count, 104u);
}

TEST(DeframeDatagram, Table)
{
    ByteVec readAllOut = LanReadAll();
    // The expected output can be derived this way because the reply starts with 0xA0 and holds no
    // zeros, so nothing is dropped and the length stays 83.
    std::replace(readAllOut.begin(), readAllOut.end(), std::uint8_t{0xFF}, std::uint8_t{0x00});

    ByteVec long200(200, 0x41);
    long200[0] = 0xA0;

    // In the second case the zeros of the output come from the 0xFF bytes alone, and '+' is kept
    // without a new 0xA0.
    const std::vector<Case> cases = {
        {"83-byte read-all: every 0xFF becomes NUL, the frame goes on", LanReadAll(), readAllOut},
        {"zeros inside are dropped", Bytes("\x13\xA0"
                                           "0\x00"
                                           "0T\xFF\x00+\xFF"),
         Bytes("\xA0"
               "00T\x00+\x00"
               "")},
        {"bytes past the 98th are never examined", long200, ByteVec(long200.begin(), long200.begin() + 98)},
        {"no 0xA0 gives nothing", Bytes("\x01\x02\xFF\x30\x41"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_TRUE(SameBytes(Deframe<frame::DatagramWindow>(frame::DeframeDatagram, c.input), c.expected));
    }
}

TEST(CompleteFrame, Envelopes)
{
    struct EnvelopeCase {
        const char* legend;
        ByteVec text;
        // No value means no trailer, whereas an empty password still gets one, padded to eight
        // spaces: 7 text bytes + 0xFF + 'V' + 8 + 0xFF = 18.
        std::optional<std::string_view> password;
        ByteVec expected;
    };
    const std::vector<EnvelopeCase> cases = {
        {"LAN time-zone write, empty password: 18 bytes", Bytes("\xBB"
                                                                "00Z+03"),
         std::string_view(""),
         Bytes("\xBB"
               "00Z+03\xFFV        \xFF")},
        {"LAN read-all goes without trailer", Bytes("\xA0"
                                                    "00A"),
         std::nullopt,
         Bytes("\xA0"
               "00A\xFF")},
        {"an 8-character password is not padded", Bytes("\xBB"
                                                         "00Z+03"),
         std::string_view("Ab3$efGh"),
         Bytes("\xBB"
               "00Z+03\xFFVAb3$efGh\xFF")},
        {"serial frames carry only the terminator", Bytes("\xBA"
                                                          "00G192168000001"),
         std::nullopt,
         Bytes("\xBA"
               "00G192168000001\xFF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        // CompleteFrame is given no text length, so leftovers of a longer earlier case must not
        // follow the text in the buffer.
        LinkState state;
        std::copy(c.text.begin(), c.text.end(), state.TxFrame.begin());
        const std::size_t n = frame::CompleteFrame(state.TxFrame, c.password);
        EXPECT_TRUE(SameBytes(ByteVec(state.TxFrame.begin(), state.TxFrame.begin() + n), c.expected));
        // The frame must stay NUL-terminated, as its length can then be found again by scanning
        // TxFrame.
        EXPECT_EQ(state.TxFrame[n], 0x00);
    }
}

TEST(LinkStateTest, StartsClearWithTheFiveMillisecondPause)
{
    const LinkState s;
    EXPECT_EQ(s.InterFramePause, 5u);
    EXPECT_EQ(s.ReplyLength, 0u);
    EXPECT_EQ(s.TxTotal, 0u);
    EXPECT_EQ(s.FramesLeft, 0u);
    EXPECT_EQ(s.LanPassword[0], '\0');
    EXPECT_FALSE(s.WriteAllActive || s.ReadStatusPending || s.FrameSent || s.ReplyReceived || s.ReadDecodePending ||
                 s.SetDefaultsActive);
    // With no port set, a serial SendFrame reports a transmission error and leaves FrameSent
    // clear.
    EXPECT_EQ(s.PortHandle, nullptr);
}
