// The serial stream parser, the misbehaviour shaping of replies and the
// masked hex of the log, by tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "emulator/Misbehaviour.h"
#include "emulator/SerialStreamParser.h"

using namespace tovrel::emulator;
using namespace tovrel::emulator::test;

TEST(emulator_stream, CutsFramesOutOfChunksAndResyncsAfterGarbage)
{
    const std::string tz = BB + "00Z+03" + FF;
    // 17 bytes: the first byte, "00", the letter, twelve address digits and the end byte.
    const std::string gate = BA + "00G192168000001" + FF;
    // `chunks` go to one parser in order; `frames` and `dropped` are the totals over all of them.
    struct Row {
        const char* legend;
        std::vector<std::string> chunks;
        std::vector<std::string> frames;
        std::size_t dropped;
    };
    // The drop counts follow from the bytes ahead of the good frame: two noise bytes, a NUL and an
    // end byte make 4; an opcode byte and "xx" make 3; an opening byte and twenty '7's make 21.
    // The NUL is added as a std::string because inside the literal it would end the text there.
    const Row rows[] = {
        {"one frame, one chunk", {tz}, {tz}, 0},
        {"one frame in two chunks", {tz.substr(0, 3), tz.substr(3)}, {tz}, 0},
        {"one frame byte by byte",
         {tz.substr(0, 1), tz.substr(1, 1), tz.substr(2, 1), tz.substr(3, 1), tz.substr(4, 1), tz.substr(5, 1),
          tz.substr(6, 1), tz.substr(7, 1)},
         {tz},
         0},
        {"two frames in one chunk", {tz + gate}, {tz, gate}, 0},
        {"a frame of 17 bytes split at its last byte", {gate.substr(0, 16), FF}, {gate}, 0},
        {"line noise before the frame", {"\x13\x11" + std::string(1, '\0') + FF + tz}, {tz}, 4},
        {"garbage holding an opcode byte before the frame", {B0 + "xx" + tz}, {tz}, 3},
        {"an unterminated run longer than any frame, then a frame",
         {BB + std::string(20, '7'), tz}, {tz}, 21},
        {"not a request: handed on whole for the model to turn down", {BB + "00Q" + FF}, {BB + "00Q" + FF}, 0},
        {"an unfinished frame is kept for the next chunk", {tz.substr(0, 5)}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // A new parser for each row, since it keeps unfinished bytes between calls and would carry
        // them into the next row.
        SerialStreamParser parser;
        std::vector<Bytes> frames;
        std::size_t dropped = 0;
        for (const auto& chunk : row.chunks) {
            // Feed() reports only what this chunk brought to an end, so the results are added up.
            // Bytes held back for the next chunk aren't counted as dropped: the last row feeds 5
            // bytes and expects 0.
            auto out = parser.Feed(B(chunk));
            frames.insert(frames.end(), out.frames.begin(), out.frames.end());
            dropped += out.dropped;
        }
        // Must stop the test on a mismatch, as the loop uses one index for both lists.
        ASSERT_EQ(frames.size(), row.frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(SameBytes(frames[i], B(row.frames[i])));
        EXPECT_EQ(dropped, row.dropped);
    }
}

TEST(emulator_shaping, MisbehaviourShapesTheReply)
{
    const Bytes echo = B(A0 + "00Z+03" + FF);  // 8 bytes
    auto has = [](const Bytes& b, std::uint8_t v) { return std::find(b.begin(), b.end(), v) != b.end(); };
    struct Row {
        const char* legend;
        Misbehaviour m;
        Bytes reply;                                   // what the model answered
        std::optional<std::size_t> size;               // nullopt: nothing sent
        // May be empty; then only the size is checked. The lambdas capture `echo` and `has` by
        // reference, so both must be declared before the rows and outlive them.
        std::function<bool(const Bytes&)> check;
    };
    // The effects combine in a fixed order. Junk replaces the reply before noise goes in front: 4
    // + 2 = 6 bytes, with none of the 8 of the echo. Cutting comes before padding: 2 bytes kept,
    // then two '0's to reach 4. Truncating to 0 gives an empty reply, which is distinct from no
    // reply at all. Designated initialisers must keep the members' declaration order, whatever
    // order the effects have.
    const Row rows[] = {
        {"none", {}, echo, 8, [&](const Bytes& b) { return b == echo; }},
        {"no reply from the model stays none", {.junk = 5}, {}, std::nullopt, nullptr},
        {"silent", {.silent = true}, echo, std::nullopt, nullptr},
        {"noise before the reply", {.noise = 5}, echo, 13,
         [&](const Bytes& b) { return Bytes(b.begin() + 5, b.end()) == echo && b[5] == 0xA0 && !has(Bytes(b.begin(), b.begin() + 5), 0xA0); }},
        {"truncated", {.truncate = 3}, echo, 3, [&](const Bytes& b) { return b == Bytes(echo.begin(), echo.begin() + 3); }},
        {"truncated to nothing", {.truncate = 0}, echo, 0, nullptr},
        {"truncate longer than the reply", {.truncate = 100}, echo, 8, nullptr},
        {"oversized with '0'", {.oversize = 200}, echo, 200,
         [&](const Bytes& b) {
             // The padding is the character '0', not a zero byte: 192 of them follow the 8 bytes
             // of the echo.
             return Bytes(b.begin(), b.begin() + 8) == echo &&
                    std::all_of(b.begin() + 8, b.end(), [](std::uint8_t c) { return c == '0'; });
         }},
        {"junk without 0xA0", {.junk = 300}, echo, 300, [&](const Bytes& b) { return !has(b, 0xA0); }},
        {"junk, then noise", {.noise = 2, .junk = 4}, echo, 6, [&](const Bytes& b) { return !has(b, 0xA0); }},
        {"cut, then padded", {.truncate = 2, .oversize = 4}, echo, 4,
         [&](const Bytes& b) { return b == Bytes{0xA0, '0', '0', '0'}; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        const auto out = ShapeReply(row.reply, row.m);
        // Once both sides agree, a present `out` means that `row.size` has a value too, so it can
        // be dereferenced below.
        ASSERT_EQ(out.has_value(), row.size.has_value());
        if (!out)
            continue;
        EXPECT_EQ(out->size(), *row.size);
        if (row.check) {
            EXPECT_TRUE(row.check(*out));
        }
    }
}

TEST(emulator_log, HexHidesEveryPasswordField)
{
    struct Row {
        const char* legend;
        std::string bytes;
        std::string hex;
    };
    // Masking keeps length and position: one pair of stars for each hidden byte, while the letter
    // before the password and the end byte stay readable. "secret1 " counts its space and gives
    // eight pairs; the cut "sec" gives three, and "abcVe" five, its 'V' included.
    const Row rows[] = {
        {"read-all reply: nothing hidden", A0 + "00T-05" + FF, "a0 30 30 54 2d 30 35 ff"},
        {"trailer", BB + "00Z+03" + FF + "Vsecret1 " + FF,
         "bb 30 30 5a 2b 30 33 ff 56 ** ** ** ** ** ** ** ** ff"},
        {"refused trailer", A0 + "00Z+03" + FF + "Esecret1 " + FF,
         "a0 30 30 5a 2b 30 33 ff 45 ** ** ** ** ** ** ** ** ff"},
        {"password change and its trailer", BB + "00Pnewpass1" + FF + "Voldpass1" + FF,
         "bb 30 30 50 ** ** ** ** ** ** ** ** ff 56 ** ** ** ** ** ** ** ** ff"},
        {"cut inside the password", A0 + "00Z+03" + FF + "Vsec", "a0 30 30 5a 2b 30 33 ff 56 ** ** **"},
        // A whole frame hides exactly its two password fields: a run that
        // grew with a letter inside a password would tell where it stands.
        {"a 'V' inside a whole frame's password", BB + "00PaaaaaaaV" + FF + "Voldpass1" + FF,
         "bb 30 30 50 ** ** ** ** ** ** ** ** ff 56 ** ** ** ** ** ** ** ** ff"},
        {"a 'V' inside a password of a frame cut short hides on", A0 + "00Z+03" + FF + "VabcVe",
         "a0 30 30 5a 2b 30 33 ff 56 ** ** ** ** **"},
        {"cut in the trailer of a password change", BB + "00PaaaaaaaV" + FF + "Vold",
         "bb 30 30 50 ** ** ** ** ** ** ** ** ff 56 ** ** **"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // The whole string is compared, so lower-case digits, single spaces and the lack of a
        // trailing space are fixed as well.
        EXPECT_EQ(MaskedHex(B(row.bytes)), row.hex);
    }
}
