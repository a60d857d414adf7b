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

struct Step {
    Status status = Status::Data;
    ByteVec bytes{};
    bool quiet = true;                   // the read ended on a quiet line
    std::chrono::milliseconds takes{0};  // how long the read blocks (a line still streaming)
};

Step Chunk(ByteVec bytes, bool quiet = true) { return {Status::Data, std::move(bytes), quiet}; }
Step Silence() { return {Status::Silence}; }
Step Failure() { return {Status::Failed}; }

class ScriptedLine final : public SerialLine {
public:
    bool accept = true;
    std::deque<Step> script;
    std::vector<ByteVec> writes;
    int flushes = 0;
    int discards = 0;
    int reads = 0;
    std::vector<std::chrono::milliseconds> waits;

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
    ReadResult Read(std::span<std::uint8_t> dest, std::chrono::milliseconds wait,
                    std::chrono::milliseconds) override
    {
        ++reads;
        waits.push_back(wait);
        if (script.empty())
            return {Status::Silence, 0, false};
        Step step = std::move(script.front());
        script.pop_front();
        if (step.takes > 0ms)
            std::this_thread::sleep_for(step.takes);  // the read blocks as long as the line streams
        const std::size_t n = std::min(step.bytes.size(), dest.size());
        std::copy_n(step.bytes.begin(), n, dest.begin());
        return {step.status, n, step.quiet};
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
    Link link{state, host, udp};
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
        {.legend = "echo split by a gap shorter than the inter-byte time (one read)",
         .script = {Chunk(kTzEcho)}, .replied = true, .replyLength = 8},
        // A pause inside a frame does not end the reply: the rest is read on.
        {.legend = "echo split inside its frame by a gap longer than the inter-byte time: read whole",
         .script = {Chunk(ByteVec(kTzEcho.begin(), kTzEcho.begin() + 4)), Chunk(ByteVec(kTzEcho.begin() + 4, kTzEcho.end()))},
         .replied = true, .replyLength = 8},
        // A frame cut off for good is judged after the silence; it never
        // closes, so the de-framer keeps the zero-filled rest of the window.
        {.legend = "echo cut off inside its frame, then silence: what came is judged",
         .script = {Chunk(ByteVec(kTzEcho.begin(), kTzEcho.begin() + 4)), Silence()},
         .replied = true, .replyLength = 1024},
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
         .script = std::vector<Step>(11, Chunk(streamChunk, false)), .boxes = {"Ошибка приёма"}},
        {.legend = "a line streaming without frames: 2000 ms of bytes end the wait",
         .script = std::vector<Step>(3, Step{Status::Data, ByteVec(4, 0x55), false, 800ms}),
         .boxes = {"Ошибка приёма"}},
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

        Exchange();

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
        if (!dropOne)
            EXPECT_EQ(line.reads, 9) << "ends once all 104 bytes are kept, without a last quiet read";
    }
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
    Link link{state, host, udp};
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
        supervision::EvaluateExchange(state, host, line.CompletedWriteCount(), {});
        EXPECT_EQ(host.panel[1], run.dropOne ? supervision::TransferErrorReport(104, 96)
                                             : supervision::SentReport(104));
    }
}

}  // namespace
