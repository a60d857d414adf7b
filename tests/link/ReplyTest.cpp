// The one reply assembler: a serial reply read in chunks, and a datagram
// taken whole, made into what the evaluation judges.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/Reply.h"
#include "support/Bytes.h"

using namespace tovrel;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;

namespace {

// Feeds `chunks` into RxRaw one read after another, as a serial wait does.
frame::SerialReply Feed(LinkState& s, std::size_t expected, const std::vector<ByteVec>& chunks)
{
    // The reply works on the caller's LinkState, as Take() later writes its result there, so that
    // state must outlive the returned object.
    frame::SerialReply reply(s, expected);
    for (const ByteVec& chunk : chunks) {
        auto next = std::span(s.RxRaw).subspan(reply.Received());
        // A chunk larger than the room left is cut, as a read into that span would be: of a
        // 2000-byte chunk only the first 1024 bytes go in.
        const std::size_t n = std::min(chunk.size(), next.size());
        std::copy_n(chunk.begin(), n, next.begin());
        // Took() comes after the copy, since it reports bytes already in RxRaw; it also moves
        // Received(), where the next chunk starts.
        reply.Took(n);
    }
    return reply;
}

}  // namespace

TEST(SerialReply, ChunksTable)
{
    // The literal is split after \xA0 because a hex escape takes in every hex digit that follows,
    // and the zeros would join it.
    const ByteVec echo = Bytes("\xA0" "00Z+03\xFF");  // 8 bytes
    struct Case {
        const char* legend;
        std::size_t expected;
        std::vector<ByteVec> chunks;
        // Bytes from the frame's opening on; dropped noise is not counted here, though it still
        // uses up room in the window.
        std::size_t kept;
        bool open;
        bool complete;
        // True in the rows where something is kept and no frame is left open, whether or not the
        // expected length is reached.
        bool collecting;
        // Below the expected length this is what is missing: 8 expected with 4 kept asks for 4.
        // From there on it is the room left in the window: 2 noise bytes and an 8-byte echo leave
        // 1024 - 10 = 1014.
        std::size_t want;  // what the next read asks for
    };
    const Case cases[] = {
        {"nothing yet", 8, {}, 0, false, false, false, 8},
        {"the whole echo", 8, {echo}, 8, false, true, true, 1024 - 8},
        {"the echo in three pieces", 8, {Bytes("\xA0" "0"), Bytes("0Z+"), Bytes("03\xFF")}, 8, false, true, true, 1016},
        {"an open frame counts the bytes that came, not the fill", 8, {Bytes("\xA0" "00Z")}, 4, true, false, false, 4},
        {"noise before the frame is dropped", 8, {Bytes("\x11\x22"), echo}, 8, false, true, true, 1014},
        {"noise alone keeps nothing", 8, {Bytes("\x11\x22\x33")}, 0, false, false, false, 8},
        {"a short closed reply collects the rest", 16, {echo}, 8, false, false, true, 8},
        {"two frames of a longer reply", 16, {echo, echo}, 16, false, true, true, 1008},
        {"a reply that goes on past the expected length is open", 8, {echo, Bytes("\xA0" "1")}, 10, true, false, false,
         1014},
    };
    for (const Case& c : cases) {
        LinkState s;
        const auto reply = Feed(s, c.expected, c.chunks);
        EXPECT_EQ(reply.Kept(), c.kept) << c.legend;
        EXPECT_EQ(reply.Open(), c.open) << c.legend;
        EXPECT_EQ(reply.Complete(), c.complete) << c.legend;
        EXPECT_EQ(reply.Collecting(), c.collecting) << c.legend;
        EXPECT_EQ(reply.Want(), c.want) << c.legend;
    }
}

TEST(SerialReply, AFullWindowWithAFrameIsCompleteAndTakeSetsTheReply)
{
    LinkState s;
    // Without this flag Take() would leave ReplyCopy alone, and the checks on its bytes below
    // would fail.
    s.ReadDecodePending = 1;
    ByteVec flood(2000, 'x');
    flood[0] = frame::OpRead;  // one frame that never closes
    auto reply = Feed(s, frame::SerialReadAllReply, {flood});
    EXPECT_TRUE(reply.Full());
    // The frame has no closing 0xFF, so here it is the full window that completes the reply;
    // waiting on could bring nothing more in.
    EXPECT_TRUE(reply.Complete());
    EXPECT_EQ(reply.Room(), 0u);
    EXPECT_TRUE(reply.Take());
    EXPECT_EQ(s.ReplyReceived, 1);
    EXPECT_EQ(s.ReplyLength, 1024u);
    EXPECT_EQ(s.ReplyCopy[0], frame::OpRead);
    EXPECT_EQ(s.ReplyCopy[1], 'x');

    LinkState quiet;
    auto none = Feed(quiet, 8, {Bytes("\x01\x02")});
    // With no frame among the bytes Take() refuses and leaves the reply flag and length at 0.
    EXPECT_FALSE(none.Take());
    EXPECT_EQ(quiet.ReplyReceived, 0);
    EXPECT_EQ(quiet.ReplyLength, 0u);
}

TEST(SerialReply, TakeCopiesTheDeframedReplyForARead)
{
    LinkState s;
    s.ReadDecodePending = 1;
    // The filler makes stale bytes visible: the zeros checked past byte 8 can only come from
    // Take().
    s.ReplyCopy.fill(0xEE);
    auto reply = Feed(s, 104, {Bytes("\xA0" "00G192\xFF")});
    // Take() needs a frame, not the full expected length: 8 bytes of 104 are enough.
    ASSERT_TRUE(reply.Take());
    EXPECT_EQ(s.ReplyLength, 8u);
    // The closing 0xFF becomes 0x00 in the copy and still counts in the length of 8.
    const ByteVec expected = Bytes("\xA0" "00G192\x00");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), s.ReplyCopy.begin()));
    EXPECT_TRUE(std::all_of(s.ReplyCopy.begin() + 8, s.ReplyCopy.end(), [](auto b) { return b == 0; }));

    // Any other exchange leaves ReplyCopy alone.
    LinkState w;
    w.ReplyCopy.fill(0xEE);
    auto echo = Feed(w, 8, {Bytes("\xA0" "00Z+03\xFF")});
    ASSERT_TRUE(echo.Take());
    EXPECT_EQ(w.ReplyCopy[0], 0xEE);
}

TEST(SerialReply, ExpectedLengthByTheExchangesFlags)
{
    struct Case {
        const char* legend;
        std::uint8_t writeAll, read, defaults;
        // Counts only for a write-all: 100 here plus the 17 passed in gives 117.
        std::uint32_t txTotal;
        std::size_t expected;
    };
    const Case cases[] = {
        {"a write: its echo", 0, 0, 0, 0, 17},
        {"a read-all: eight frames", 0, 1, 0, 0, frame::SerialReadAllReply},
        {"a set-defaults: four frames", 0, 0, 1, 0, frame::SerialSetDefaultsReply},
        {"a write-all: the echoes of the first seven and of the last", 1, 0, 0, 100, 117},
    };
    for (const Case& c : cases) {
        LinkState s;
        s.WriteAllActive = c.writeAll;
        s.ReadStatusPending = c.read;
        s.SetDefaultsActive = c.defaults;
        s.TxTotal = c.txTotal;
        EXPECT_EQ(frame::ExpectedSerialReply(s, 17), c.expected) << c.legend;
    }
    // The quiet time does not grow in proportion: ten times the argument adds only 50 ms.
    EXPECT_EQ(frame::ShortReplyQuiet(10), std::chrono::milliseconds(150));
    EXPECT_EQ(frame::ShortReplyQuiet(100), std::chrono::milliseconds(200));
}

TEST(TakeDatagram, Table)
{
    // A datagram is kept past its first frame: 8 bytes of echo and 10 from V to the second 0xFF
    // make the length 18.
    const ByteVec echo = Bytes("\xA0" "00Z+03\xFFV        \xFF");
    struct Case {
        const char* legend;
        ByteVec bytes;
        std::size_t fullSize;
        bool judged;
        // Set even when no frame is found, as for "hello", unlike the serial Take(). An empty or
        // oversized datagram leaves it at 0.
        std::uint8_t replied;
        std::uint32_t length;
    };
    const Case cases[] = {
        {"an echo", echo, echo.size(), true, 1, 18},
        {"no frame in it: the exchange waits on", Bytes("hello"), 5, false, 1, 0},
        {"an empty datagram", {}, 0, false, 0, 0},
        {"too large to be a reply", ByteVec(1024, 0xA0), 1024, false, 0, 0},
        {"the largest reply taken", ByteVec(1023, 0xA0), 1023, true, 1, frame::DatagramWindow},
    };
    for (const Case& c : cases) {
        LinkState s;
        // Lets the judged rows find their first byte in ReplyCopy.
        s.ReadDecodePending = 1;
        EXPECT_EQ(frame::TakeDatagram(s, c.bytes, c.fullSize), c.judged) << c.legend;
        EXPECT_EQ(s.ReplyReceived, c.replied) << c.legend;
        EXPECT_EQ(s.ReplyLength, c.length) << c.legend;
        if (c.judged)
            EXPECT_EQ(s.ReplyCopy[0], frame::OpRead) << c.legend;
    }
}
