// The link's serial branches over a scripted SerialLine: what SendFrame
// hands the port, and how the blocking wait ends for each way a line can
// answer. The scripted line stands for the port's read: each step is what
// one read of the real line would return (the real line's own reading is
// tested against a pseudo-terminal in SerialPortLineTest and below).

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

#include "commands/Requests.h"
#include "emulator/Emulator.h"
#include "emulator/PtyFrontEnd.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "link/SerialLine.h"
#include "link/SerialPortLine.h"
#include "link/UdpPort.h"
#include "supervision/Evaluation.h"
#include "support/Bytes.h"
#include "support/FakeLinkHost.h"

using namespace std::chrono_literals;
using namespace tovrel;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;
using tovrel::test::Concat;

namespace {

using Status = SerialLine::ReadResult::Status;

using Clock = std::chrono::steady_clock;

struct Step {
    Status status = Status::Data;
    ByteVec bytes{};
    bool quiet = true;                   // the read ended on a quiet line
    std::chrono::milliseconds takes{0};  // how long the read blocks once the bytes come (a line still streaming)
    // How long the line is quiet before the bytes come. Unset: long enough
    // to end the read before (the step is a read of its own), and no time
    // passes. Shorter than the inter-byte time: the real line reads on
    // across it, so the bytes join the read before.
    std::optional<std::chrono::milliseconds> gap{};
};

Step Chunk(ByteVec bytes, bool quiet = true) { return {Status::Data, std::move(bytes), quiet}; }
Step Silence() { return {Status::Silence}; }
Step Failure() { return {Status::Failed}; }
Step AfterGap(std::chrono::milliseconds gap, Step step)
{
    step.gap = gap;
    return step;
}

class ScriptedLine final : public SerialLine {
public:
    // The real line's inter-byte time, at its floor.
    static constexpr std::chrono::milliseconds kInterByte = SerialPortLine::kInterByteFloor;

    struct Call {
        Clock::time_point at;
        std::chrono::milliseconds wait, limit;
    };

    bool accept = true;
    std::deque<Step> script;
    std::vector<ByteVec> writes;
    int flushes = 0;
    int discards = 0;
    int reads = 0;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<Call> calls;
    std::optional<Clock::time_point> firstByte;  // of the first read that brought bytes
    std::chrono::microseconds byteTime{0};

    void Flush() override { ++flushes; }
    void DiscardInput() override { ++discards; }
    bool StartWrite(std::span<const std::uint8_t> bytes) override
    {
        if (!accept)
            return false;
        writes.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    std::optional<std::uint32_t> CompletedWriteCount() override
    {
        if (writes.empty())
            return std::nullopt;
        return static_cast<std::uint32_t>(writes.back().size());
    }
    std::chrono::microseconds ByteTime() const override { return byteTime; }
    std::string LineName() const override { return "/dev/ttyTEST0"; }

    // As the real line reads: a gap longer than `wait` is silence (the line
    // stays quiet through it), a read lasts at most `limit`, and bytes
    // after a gap shorter than the inter-byte time join the read.
    ReadResult Read(std::span<std::uint8_t> dest, std::chrono::milliseconds wait,
                    std::chrono::milliseconds limit) override
    {
        const auto begin = Clock::now();
        ++reads;
        waits.push_back(wait);
        calls.push_back({begin, wait, limit});
        if (script.empty())
            return {Status::Silence, 0, false};
        if (Step& next = script.front(); next.gap) {
            if (*next.gap > wait) {
                std::this_thread::sleep_for(wait);
                *next.gap -= wait;
                return {Status::Silence, 0, false};
            }
            std::this_thread::sleep_for(*next.gap);
        }
        Step step = std::move(script.front());
        script.pop_front();
        ReadResult result{step.status, 0, step.quiet, Clock::now()};
        if (step.takes > 0ms) {
            // The read blocks as long as the line streams, and no longer
            // than its limit.
            std::this_thread::sleep_until(std::min(Clock::now() + step.takes, begin + limit));
        }
        ByteVec bytes = std::move(step.bytes);
        while (step.status == Status::Data && !script.empty() && script.front().status == Status::Data &&
               script.front().gap && *script.front().gap < kInterByte) {
            std::this_thread::sleep_for(*script.front().gap);
            bytes.insert(bytes.end(), script.front().bytes.begin(), script.front().bytes.end());
            result.quiet = script.front().quiet;
            script.pop_front();
        }
        result.count = std::min(bytes.size(), dest.size());
        std::copy_n(bytes.begin(), result.count, dest.begin());
        if (result.count < bytes.size()) {
            // A full buffer ends the read; the rest waits in the port for
            // the next one.
            Step rest{Status::Data, ByteVec(bytes.begin() + static_cast<std::ptrdiff_t>(result.count), bytes.end()),
                      result.quiet};
            rest.gap = 0ms;
            script.push_front(std::move(rest));
            result.quiet = false;
        }
        if (result.count > 0 && !firstByte)
            firstByte = result.firstByte;
        if (result.count == 0)
            result.firstByte.reset();
        return result;
    }
};

ByteVec Echo(ByteVec frame)
{
    frame.at(0) = frame::OpRead;
    return frame;
}

void SetRequest(LinkState& state, const ByteVec& text)
{
    state.TxFrame.fill(0);
    std::copy(text.begin(), text.end(), state.TxFrame.begin());
}

class LinkSerial : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.channel = Channel::Serial;
        state.PortHandle = &line;
    }

    // One exchange as a command runs it: send, and wait if the frame left.
    void Exchange()
    {
        link.SendFrame();
        sentFlag = state.FrameSent;
        if (state.FrameSent)
            link.WaitSerialReply();
    }

    LinkState state;
    test::FakeLinkHost host;
    UdpPort udp;
    Link link{state, host, host, udp};
    ScriptedLine line;
    bool sentFlag = false;
};

const ByteVec kTz = Bytes("\xB0" "00Z+03");          // request text, before its terminator
const ByteVec kTzFrame = Bytes("\xB0" "00Z+03\xFF");  // what goes on the line
const ByteVec kTzEcho = Echo(kTzFrame);

struct Case {
    const char* legend;
    bool accept = true;
    bool writeAll = false;
    std::vector<Step> script{};
    // Expected.
    std::vector<std::string> boxes{};
    bool sent = true;  // FrameSent after SendFrame
    bool replied = false;
    std::uint32_t replyLength = 0;
    bool timer1 = true;
    bool writeAllAfter = false;
    std::size_t unread = 0;  // script steps the wait leaves to the next exchange
    int reads = 0;           // reads the wait made, when set
};

TEST_F(LinkSerial, EdgeCasesOfSendAndWait)
{
    const ByteVec noise = Bytes("\x12\x34\x56\x00\xFE");
    const ByteVec streamChunk(100, 0x55);
    const Case cases[] = {
        {.legend = "refused write", .accept = false, .boxes = {"Ошибка передачи"}, .sent = false, .timer1 = false},
        {.legend = "refused write in a write-all (last frame)", .accept = false, .writeAll = true,
         .boxes = {"Ошибка передачи"}, .sent = false, .timer1 = true, .writeAllAfter = false},
        {.legend = "echo in one read", .script = {Chunk(kTzEcho)}, .replied = true, .replyLength = 8},
        {.legend = "silence", .script = {Silence()}, .boxes = {"Нет ответа"}},
        {.legend = "silence in a write-all", .writeAll = true, .script = {Silence()}, .boxes = {"Нет ответа"}},
        {.legend = "noise before 0xA0, same read", .script = {Chunk(Concat({noise, kTzEcho}))}, .replied = true,
         .replyLength = 8},
        {.legend = "noise alone, then the echo", .script = {Chunk(noise), Chunk(kTzEcho)}, .replied = true,
         .replyLength = 8},
        {.legend = "echo split by a gap shorter than the inter-byte time: one read",
         .script = {Chunk(ByteVec(kTzEcho.begin(), kTzEcho.begin() + 4)),
                    AfterGap(3ms, Chunk(ByteVec(kTzEcho.begin() + 4, kTzEcho.end())))},
         .replied = true, .replyLength = 8, .reads = 1},
        // A pause inside a frame does not end the reply: the rest is read on.
        {.legend = "echo split inside its frame by a gap longer than the inter-byte time: read whole",
         .script = {Chunk(ByteVec(kTzEcho.begin(), kTzEcho.begin() + 4)),
                    AfterGap(30ms, Chunk(ByteVec(kTzEcho.begin() + 4, kTzEcho.end())))},
         .replied = true, .replyLength = 8, .reads = 2},
        // A frame cut off for good is judged after the silence, by the bytes
        // that came.
        {.legend = "echo cut off inside its frame, then silence: what came is judged",
         .script = {Chunk(ByteVec(kTzEcho.begin(), kTzEcho.begin() + 4)), Silence()},
         .replied = true, .replyLength = 4},
        {.legend = "noise, then an echo cut off, then silence: the frame's bytes are judged",
         .script = {Chunk(Concat({noise, ByteVec(kTzEcho.begin(), kTzEcho.begin() + 3)})), Silence()},
         .replied = true, .replyLength = 3},
        {.legend = "noise, then silence: no answer", .script = {Chunk(noise), Silence()}, .boxes = {"Нет ответа"}},
        {.legend = "noise, then 1.9 s of silence, then the echo", .script = {Chunk(noise), AfterGap(1900ms, Chunk(kTzEcho))},
         .replied = true, .replyLength = 8},
        // The read ends as the reply's last byte comes, not after the quiet
        // time; what comes after it is left.
        {.legend = "an echo and more bytes in one burst: the echo is judged",
         .script = {Chunk(Concat({kTzEcho, noise}))}, .replied = true, .replyLength = 8, .unread = 1},
        {.legend = "a reply longer than the echo: read until its frame closes",
         .script = {Chunk(Concat({ByteVec(kTzEcho.begin(), kTzEcho.end() - 1), Bytes("+03\xFF")}))},
         .replied = true, .replyLength = 11},
        {.legend = "a reply shorter than the echo: judged after the quiet time",
         .script = {Chunk(Bytes("\xA0" "00Z\xFF")), Silence()}, .replied = true, .replyLength = 5},
        // Between two frames the quiet ends the reply: the second is left.
        {.legend = "two echoes with a gap between the frames: the first is judged",
         .script = {Chunk(kTzEcho), Chunk(kTzEcho)}, .replied = true, .replyLength = 8, .unread = 1},
        {.legend = "a read cut by its burst bound inside a frame reads on",
         .script = {Chunk(ByteVec(kTzEcho.begin(), kTzEcho.begin() + 4), false),
                    Chunk(ByteVec(kTzEcho.begin() + 4, kTzEcho.end()))},
         .replied = true, .replyLength = 8},
        {.legend = "refused read, then silence: both boxes", .script = {Failure(), Silence()},
         .boxes = {"Ошибка приёма", "Нет ответа"}},
        {.legend = "refused read, then the echo", .script = {Failure(), Chunk(kTzEcho)},
         .boxes = {"Ошибка приёма"}, .replied = true, .replyLength = 8},
        {.legend = "refused read in a write-all gives the write-all up", .writeAll = true,
         .script = {Failure(), Silence()}, .boxes = {"Ошибка приёма", "Нет ответа"}},
        {.legend = "a line streaming without frames: 1024 bytes end the wait",
         .script = std::vector<Step>(11, Chunk(streamChunk, false)), .boxes = {"Ошибка приёма"}, .unread = 1},
        {.legend = "a line streaming without frames: 2000 ms of bytes end the wait",
         .script = std::vector<Step>(3, Step{Status::Data, ByteVec(4, 0x55), false, 800ms}),
         .boxes = {"Ошибка приёма"}},
        // A stray 0xA0 opens a frame that never closes: the bound still holds,
        // though something is kept. (The first read stops at the echo's
        // length, the second takes the rest of that burst.)
        {.legend = "a line streaming with a stray 0xA0 among its bytes: 2000 ms end the wait",
         .script = {Step{Status::Data, Concat({Bytes("\xA0"), ByteVec(40, 0x55)}), false, 800ms},
                    Step{Status::Data, ByteVec(40, 0x55), false, 800ms},
                    Step{Status::Data, ByteVec(40, 0x55), false, 800ms},
                    Step{Status::Data, ByteVec(40, 0x55), false, 800ms}},
         .boxes = {"Ошибка приёма"}, .unread = 1, .reads = 4},
        // Bytes far apart: the line never falls silent for the silence
        // limit, and the byte that comes past the bound ends the wait.
        {.legend = "sparse noise, 1.5 s apart: a byte past the bound ends the wait",
         .script = {Chunk(Bytes("\x12")), AfterGap(1500ms, Chunk(Bytes("\x34"))), AfterGap(1500ms, Chunk(Bytes("\x56"))),
                    AfterGap(1500ms, Chunk(Bytes("\x78")))},
         .boxes = {"Ошибка приёма"}, .unread = 1, .reads = 3},
        // A frame opened by a stray 0xA0 that never closes while the bytes go on.
        {.legend = "sparse noise with a stray 0xA0, 1.5 s apart: a byte past the bound ends the wait",
         .script = {Chunk(Bytes("\xA0\x12")), AfterGap(1500ms, Chunk(Bytes("\x34"))),
                    AfterGap(1500ms, Chunk(Bytes("\x56"))), AfterGap(1500ms, Chunk(Bytes("\x78")))},
         .boxes = {"Ошибка приёма"}, .unread = 1, .reads = 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        state = LinkState{};
        state.PortHandle = &line;
        line = ScriptedLine{};
        line.accept = c.accept;
        line.script.assign(c.script.begin(), c.script.end());
        host.boxes.clear();
        host.timer1.reset();
        host.serialWaitsEnded = 0;
        SetRequest(state, kTz);
        if (c.writeAll) {
            state.WriteAllActive = 1;
            state.FramesLeft = 1;  // the last frame of a write-all
            state.TxTotal = 0;
        }

        const auto began = Clock::now();
        Exchange();
        const auto took = Clock::now() - began;

        EXPECT_EQ(sentFlag, c.sent);
        EXPECT_EQ(host.boxes, c.boxes);
        EXPECT_EQ(bool(state.ReplyReceived), c.replied);
        EXPECT_EQ(state.ReplyLength, c.replyLength);
        EXPECT_EQ(host.timer1.has_value(), c.timer1);
        EXPECT_EQ(bool(state.WriteAllActive), c.writeAllAfter);
        EXPECT_EQ(host.serialWaitsEnded, c.sent ? 1 : 0) << "the window is told to repaint after every wait";
        if (c.accept) {
            ASSERT_EQ(line.writes.size(), 1u);
            EXPECT_EQ(line.writes[0], kTzFrame);  // 0xFF and no trailer
            EXPECT_EQ(line.flushes, 2);          // before the write, and before the wait
        }
        EXPECT_EQ(line.script.size(), c.unread);
        if (c.reads > 0) {
            EXPECT_EQ(line.reads, c.reads);
        }
        // Once bytes have come, no read may go on reading past the bound (to
        // the millisecond the link rounds to); a quiet line is given the
        // silence limit from its last byte, so the window is held at most
        // that much past the bound.
        if (line.firstByte) {
            const auto deadline = *line.firstByte + kSerialSilence;
            for (const auto& call : line.calls) {
                if (call.at > *line.firstByte) {
                    EXPECT_LE(call.at, deadline + 1ms);
                    EXPECT_LE(call.at + call.limit, deadline + 1ms);
                    EXPECT_LE(call.wait, kSerialSilence);
                }
            }
        }
        EXPECT_LT(took, 2 * kSerialSilence + 500ms) << "the window is never held much past the bound";
    }
}

TEST_F(LinkSerial, AReadAllReplyIsCopiedForTheDecoder)
{
    SetRequest(state, Bytes("\xA0" "00A"));
    state.ReadDecodePending = 1;
    ByteVec reply;
    for (char letter : std::string("GMCSTNDZ")) {
        ByteVec field = Bytes("\xA0" "00");
        field.push_back(static_cast<std::uint8_t>(letter));
        field.resize(12, '1');
        field.push_back(0xFF);
        reply = Concat({reply, field});
    }
    ASSERT_EQ(reply.size(), 104u);
    line.script = {Chunk(reply)};
    Exchange();
    EXPECT_EQ(state.ReplyLength, 104u);
    EXPECT_EQ(state.ReplyCopy[0], 0xA0);
    EXPECT_EQ(state.ReplyCopy[12], 0x00);  // 0xFF written as 0x00
    EXPECT_EQ(state.ReplyCopy[103], 0x00);
    EXPECT_EQ(state.ReplyCopy[104], 0x00);
    EXPECT_EQ(state.ReplyCopy[94], 'Z');
}

// At 300 baud a read-all's 104 bytes take about 3.5 s on the line, longer
// than the 2000 ms bound on bytes without a reply that ended: the bound
// stretches to the reply's own airtime, so a real reply is still read whole.
TEST_F(LinkSerial, AtASlowRateTheBoundLeavesRoomForTheWholeReply)
{
    SetRequest(state, Bytes("\xA0" "00A"));
    state.ReadStatusPending = 1;
    state.ReadDecodePending = 1;
    line.byteTime = 33333us;  // 10 bits at 300 baud
    for (char letter : std::string("GMCSTNDZ")) {
        ByteVec field = Bytes("\xA0" "00");
        field.push_back(static_cast<std::uint8_t>(letter));
        field.resize(12, '1');
        field.push_back(0xFF);
        // Each frame is on the line for 13 byte times; the line never goes
        // quiet before the last.
        line.script.push_back(Step{Status::Data, field, letter == 'Z', 433ms});
    }
    Exchange();
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    EXPECT_TRUE(state.ReplyReceived);
    EXPECT_EQ(state.ReplyLength, 104u);
    EXPECT_EQ(line.reads, 8);
    // 104 byte times and the gather's quiet time. The link rounds each
    // read's limit up to a millisecond from its own clock reading, which
    // comes a little before the line's; 50 ms leaves room for a loaded
    // machine between the two and is far below what an unbounded read
    // would overrun by (a whole silence limit or bound).
    ASSERT_TRUE(line.firstByte);
    constexpr auto kClockSlack = 50ms;
    for (const auto& call : line.calls)
        EXPECT_LE(call.at + std::max(call.wait, call.limit),
                  *line.firstByte + 3467ms + kWriteAllGatherQuiet + 1ms + kClockSlack);
}

// The eight frames of a serial write-all, 13 bytes each on the line.
std::vector<ByteVec> WriteAllTexts()
{
    std::vector<ByteVec> texts;
    for (char letter : std::string("GMCSTNDZ")) {
        ByteVec t = Bytes("\xBB" "00");
        t.push_back(static_cast<std::uint8_t>(letter));
        t.resize(12, '7');
        texts.push_back(t);
    }
    return texts;
}

struct WriteAllRun {
    std::vector<std::uint32_t> framesLeft, txTotal;
    std::vector<bool> sent, timerArmed;
};

TEST_F(LinkSerial, WriteAllAccountsEightFramesAndGathersTheirEchoes)
{
    const auto texts = WriteAllTexts();
    for (const bool dropOne : {false, true}) {
        SCOPED_TRACE(dropOne ? "one echo dropped" : "all eight echoes");
        state = LinkState{};
        state.PortHandle = &line;
        line = ScriptedLine{};
        host.boxes.clear();
        host.timer1.reset();
        state.WriteAllActive = 1;
        state.FramesLeft = 8;
        state.TxTotal = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (dropOne && i == 5)
                continue;
            ByteVec echo = texts[i];
            echo.push_back(0xFF);
            echo = Echo(echo);
            if (i == 2) {
                // One echo comes in two reads: its open frame must not end
                // the gathering.
                line.script.push_back(Chunk(ByteVec(echo.begin(), echo.begin() + 5)));
                line.script.push_back(Chunk(ByteVec(echo.begin() + 5, echo.end())));
            } else {
                line.script.push_back(Chunk(echo));
            }
        }

        for (std::size_t i = 0; i < texts.size(); ++i) {
            SetRequest(state, texts[i]);
            link.SendFrame();
            const bool last = i == texts.size() - 1;
            EXPECT_EQ(state.FramesLeft, last ? 1u : 7u - i) << "frame " << i + 1;
            EXPECT_EQ(state.TxTotal, 13u * (last ? 7u : i + 1)) << "frame " << i + 1;
            EXPECT_EQ(bool(state.FrameSent), last) << "frame " << i + 1;
            EXPECT_EQ(host.timer1.has_value(), last) << "frame " << i + 1;
        }
        EXPECT_EQ(line.discards, 1) << "input dropped only before the first frame";
        EXPECT_EQ(line.writes.size(), 8u);

        link.WaitSerialReply();
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_TRUE(state.ReplyReceived);
        EXPECT_EQ(state.ReplyLength, dropOne ? 91u : 104u);
        EXPECT_TRUE(state.WriteAllActive) << "left for the evaluation";
        // After the first echo the wait gives the next ones a short time.
        ASSERT_GE(line.waits.size(), 2u);
        EXPECT_EQ(line.waits.front(), kSerialSilence);
        EXPECT_EQ(line.waits.back(), kWriteAllGatherQuiet);
        if (!dropOne) {
            EXPECT_EQ(line.reads, 9) << "ends once all 104 bytes are kept, without a last quiet read";
        }
    }
}

TEST_F(LinkSerial, TheHostIsToldEveryFrameSentAndWhatEachWaitRead)
{
    using Direction = FrameTrace::Direction;
    // An echo in two reads is one received line; a refused write is none.
    SetRequest(state, kTz);
    line.script = {Chunk(ByteVec(kTzEcho.begin(), kTzEcho.begin() + 3), false),
                   Chunk(ByteVec(kTzEcho.begin() + 3, kTzEcho.end()))};
    Exchange();
    ASSERT_EQ(host.traces.size(), 2u);
    EXPECT_EQ(host.traces[0].direction, Direction::Sent);
    EXPECT_EQ(host.traces[0].channel, Channel::Serial);
    EXPECT_EQ(host.traces[0].peer, "/dev/ttyTEST0");
    EXPECT_EQ(host.traces[0].bytes, kTzFrame);
    EXPECT_EQ(host.traces[0].length, kTzFrame.size());
    EXPECT_EQ(host.traces[1].direction, Direction::Received);
    EXPECT_EQ(host.traces[1].bytes, kTzEcho);

    host.traces.clear();
    SetRequest(state, kTz);
    line.script = {Silence()};
    Exchange();
    ASSERT_EQ(host.traces.size(), 1u) << "silence: the request only";

    host.traces.clear();
    line.accept = false;
    SetRequest(state, kTz);
    Exchange();
    EXPECT_TRUE(host.traces.empty()) << "a write the port refused left nothing";
}

TEST_F(LinkSerial, RefusedWriteInTheMiddleOfAWriteAll)
{
    const auto texts = WriteAllTexts();
    state.WriteAllActive = 1;
    state.FramesLeft = 8;
    for (std::size_t i = 0; i < 4; ++i) {
        line.accept = i != 2;
        SetRequest(state, texts[i]);
        link.SendFrame();
    }
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Ошибка передачи"});
    EXPECT_FALSE(state.WriteAllActive);
    EXPECT_TRUE(host.timer1.has_value());
    EXPECT_TRUE(state.FrameSent) << "the frames after it go as single exchanges";
}

TEST_F(LinkSerial, NoPortOpen)
{
    state.PortHandle = nullptr;
    SetRequest(state, kTz);
    Exchange();
    EXPECT_FALSE(sentFlag);
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Ошибка передачи"});
    EXPECT_FALSE(host.timer1.has_value());
}

// --- The real line with a peer that answers in pieces ----------------------

// A link on the serial channel with `line` open, as a command finds it.
struct SerialLinkOn {
    explicit SerialLinkOn(SerialLine& line)
    {
        host.channel = Channel::Serial;
        state.PortHandle = &line;
    }
    LinkState state;
    test::FakeLinkHost host;
    UdpPort udp;
    Link link{state, host, host, udp};
};

// A pseudo-terminal whose master side a thread of its own writes, so that
// the test's thread may block in the serial wait. The slave stays open in
// the peer too, so the master never reads EIO between opens.
class PtyPeer {
public:
    PtyPeer()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_path = QString::fromLocal8Bit(name);
    }
    ~PtyPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    const QString& Path() const { return m_path; }

    // Once the request has come in, answers with `pieces`, `gap` apart.
    void AnswerWith(std::vector<ByteVec> pieces, std::chrono::milliseconds gap)
    {
        m_thread = std::thread([this, pieces = std::move(pieces), gap] {
            std::uint8_t in[256];
            if (::read(m_master, in, sizeof in) <= 0)
                return;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(gap);  // the gap on the line itself
                if (::write(m_master, pieces[i].data(), pieces[i].size()) < 0)
                    return;
            }
        });
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::thread m_thread;
};

TEST(LinkSerialPty, AReplyInPiecesIsReadWhole)
{
    struct GapCase {
        const char* legend;
        std::uint32_t interval;  // ReadIntervalTimeout
        std::chrono::milliseconds gap;
        std::uint32_t replyLength;
    };
    const GapCase cases[] = {
        {"gap well under the inter-byte time", 400, 20ms, 8},
        {"gap well over the inter-byte time, inside the frame: read on to its end", 2, 300ms, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        PtyPeer peer;
        ASSERT_FALSE(peer.Path().isEmpty());
        SerialPortLine line;
        ASSERT_TRUE(line.Open(peer.Path())) << line.ErrorText().toStdString();
        line.ApplyTimeouts({.ReadIntervalTimeout = c.interval});
        SerialLinkOn parts(line);
        auto& [state, host, udp, link] = parts;
        SetRequest(state, kTz);
        peer.AnswerWith({ByteVec(kTzEcho.begin(), kTzEcho.begin() + 4), ByteVec(kTzEcho.begin() + 4, kTzEcho.end())},
                        c.gap);
        link.SendFrame();
        ASSERT_TRUE(state.FrameSent);
        link.WaitSerialReply();
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_TRUE(state.ReplyReceived);
        EXPECT_EQ(state.ReplyLength, c.replyLength);
    }
}

// The write-all's one wait against the emulator on its pty: eight frames
// 5 ms apart, as the window sends them, and their echoes gathered.
TEST(LinkSerialPty, WriteAllGathersTheEchoesOfAllEightFrames)
{
    if (!emulator::PtySupported())
        GTEST_SKIP() << "no pseudo-terminals on this platform";
    emulator::Emulator emu;
    QString error;
    ASSERT_TRUE(emu.StartPty({}, &error)) << error.toStdString();
    SerialPortLine line;
    ASSERT_TRUE(line.Open(emu.PtyPath())) << line.ErrorText().toStdString();
    line.ApplyTimeouts(*TimeoutsForRate(115200));

    const std::array<commands::ParamSource, 8> sources = {{
        {{"192", "168", "0", "1"}}, {{"255", "255", "255", "0"}}, {{"127", "0", "0", "1"}},
        {{"127", "0", "0", "2"}}, {{"+05"}}, {{"03600"}}, {{"43200"}}, {{"+03"}},
    }};
    struct Run {
        const char* legend;
        bool dropOne;  // the time zone out of range: the converter does not answer it
        std::uint32_t replyLength;
    };
    for (const Run run : {Run{"all answered", false, 104}, Run{"one frame not answered", true, 96}}) {
        SCOPED_TRACE(run.legend);
        SerialLinkOn parts(line);
        auto& [state, host, udp, link] = parts;
        state.WriteAllActive = 1;
        state.FramesLeft = 8;
        state.TxTotal = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            commands::ParamSource source = sources[i];
            if (run.dropOne && i == 7)
                source.texts[0] = "+99";
            commands::BuildParamWrite(state, commands::kParamWrites[i], source, true);
            link.SendFrame();
            if (i < 7)
                std::this_thread::sleep_for(std::chrono::milliseconds(state.InterFramePause));
        }
        ASSERT_TRUE(state.FrameSent);
        EXPECT_EQ(state.TxTotal, 96u);  // the first seven frames
        link.WaitSerialReply();
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_TRUE(state.ReplyReceived);
        EXPECT_EQ(state.ReplyLength, run.replyLength);
        EXPECT_EQ(line.CompletedWriteCount(), std::optional<std::uint32_t>(8));
        // What the evaluation then makes of it.
        supervision::EvaluateExchange(state, host, host, line.CompletedWriteCount(), {});
        EXPECT_EQ(host.panel[1], run.dropOne ? supervision::TransferErrorReport(104, 96)
                                             : supervision::SentReport(104));
    }
}

}  // namespace
