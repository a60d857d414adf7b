// The converter model by tables: request bytes in, reply bytes and state out.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TestBytes.h"
#include "emulator/ConverterModel.h"

using namespace tovrel::emulator;
using namespace tovrel::emulator::test;

namespace {

// The delivered settings, as the converter sends them back.
const std::string GateWire = "192168000001";
const std::string MaskWire = "255255255000";
const std::string ClkWire = "192168000060";
const std::string SvrWire = "162159200001";

// Hands the model one complete frame and returns its whole answer. A frame the model does not take
// comes back as empty Bytes, so setup writes elsewhere check for a non-empty reply to be sure they
// were accepted.
Bytes Reply(ConverterModel& m, Channel c, const std::string& request) { return m.Handle(c, B(request)); }

// A time-zone write over UDP carrying `password`, and whether it was taken.
bool AcceptsPassword(ConverterModel& m, const std::string& password8)
{
    // `password8` must already be padded to eight characters, because the trailer has a fixed
    // width. The probe is a real write with a store opcode: when accepted it leaves the time zone
    // at +01, so compare parameters before calling it.
    const Bytes r = Reply(m, Channel::Udp, BB + "00Z+01" + FF + "V" + password8 + FF);
    // The echoed field takes bytes 0 to 7 (opcode, "00", 'Z', "+01", terminator) and the trailer
    // ten more, 18 in all. Byte 8 is therefore the trailer letter: 'V' when the password was
    // taken, 'E' when it was refused.
    return r.size() == 18 && r[8] == 'V';
}

}  // namespace

// The opcode selects the copy. 0xB0 changes the working copy alone, for network and clock
// parameters alike. Storing takes 0xBA for the network letters G, M, C and S, and 0xBB for T, N, D
// and Z; the no-reply table at the end shows that mixing the two is rejected.
TEST(emulator_model, WritesAreEchoedAndLandInTheCopiesTheirOpcodeNames)
{
    struct Row {
        const char* legend;
        // The channel decides the frame's shape too: a UDP write ends with a password trailer,
        // while a serial write must not have one.
        Channel channel;
        std::string request;
        std::string reply;
        char letter;
        std::string value;
        // True when the write must reach the stored copy as well as the working one.
        bool stored;
    };
    const Row rows[] = {
        {"serial, gateway, stored", Channel::Serial, BA + "00G192168001002" + FF, A0 + "00G192168001002" + FF, 'G',
         "192168001002", true},
        {"serial, mask, volatile", Channel::Serial, B0 + "00M255255000000" + FF, A0 + "00M255255000000" + FF, 'M',
         "255255000000", false},
        {"serial, second error, stored", Channel::Serial, BB + "00T-05" + FF, A0 + "00T-05" + FF, 'T', "-05", true},
        {"serial, sync period, volatile", Channel::Serial, B0 + "00N00060" + FF, A0 + "00N00060" + FF, 'N', "00060",
         false},
        {"udp, converter address, stored", Channel::Udp, BA + "00C010000000002" + FF + "V" + Spaces8 + FF,
         A0 + "00C010000000002" + FF + "V" + Spaces8 + FF, 'C', "010000000002", true},
        {"udp, NTP server, volatile", Channel::Udp, B0 + "00S008008004004" + FF + "V" + Spaces8 + FF,
         A0 + "00S008008004004" + FF + "V" + Spaces8 + FF, 'S', "008008004004", false},
        {"udp, DCF time-out, stored", Channel::Udp, BB + "00D00600" + FF + "V" + Spaces8 + FF,
         A0 + "00D00600" + FF + "V" + Spaces8 + FF, 'D', "00600", true},
        {"udp, time zone at its low end, volatile", Channel::Udp, B0 + "00Z-12" + FF + "V" + Spaces8 + FF,
         A0 + "00Z-12" + FF + "V" + Spaces8 + FF, 'Z', "-12", false},
        {"udp, time zone at its high end, stored", Channel::Udp, BB + "00Z+12" + FF + "V" + Spaces8 + FF,
         A0 + "00Z+12" + FF + "V" + Spaces8 + FF, 'Z', "+12", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // A new model per row keeps one row's write out of the next. Built without an argument it
        // has the empty password, which the eight spaces in the UDP trailers satisfy.
        ConverterModel m;
        EXPECT_TRUE(SameBytes(Reply(m, row.channel, row.request), B(row.reply)));
        // Start from the factory set and change one letter. Comparing whole sets then also proves
        // that the other seven parameters were left alone.
        Parameters current = FactoryParameters();
        current[row.letter] = row.value;
        EXPECT_EQ(m.Current(), current);
        EXPECT_EQ(m.Stored(), row.stored ? current : FactoryParameters());
        // A restart reloads the working copy from the stored one, so a volatile write is lost here
        // and a stored one survives.
        m.PowerCycle();
        EXPECT_EQ(m.Current(), m.Stored());
    }
}

TEST(emulator_model, ReadAllAnswersTheWorkingCopyWithoutAPassword)
{
    // Over UDP the eight fields share one header and one datagram: 17 bytes for the first field,
    // three more addresses of 14, then 5 + 7 + 7 + 5 for T, N, D and Z, which makes 83.
    const std::string udpAll = A0 + "00G" + GateWire + FF + "M" + MaskWire + FF + "C" + ClkWire + FF + "S" + SvrWire +
                               FF + "T+00" + FF + "N03600" + FF + "D43200" + FF + "Z-03" + FF;
    // Over the serial line each field is a frame of its own, with its own 0xA0 and "00". Seven
    // repeated headers of three bytes bring the 83 bytes to 104.
    const std::string serialAll = A0 + "00G" + GateWire + FF + A0 + "00M" + MaskWire + FF + A0 + "00C" + ClkWire + FF +
                                  A0 + "00S" + SvrWire + FF + A0 + "00T+00" + FF + A0 + "00N03600" + FF + A0 +
                                  "00D43200" + FF + A0 + "00Z-03" + FF;
    ASSERT_EQ(udpAll.size(), 83u);
    ASSERT_EQ(serialAll.size(), 104u);

    struct Row {
        const char* legend;
        Channel channel;
        std::string request;
        std::string reply;
    };
    const Row rows[] = {
        {"serial", Channel::Serial, A0 + "00A" + FF, serialAll},
        {"udp, no trailer", Channel::Udp, A0 + "00A" + FF, udpAll},
        {"udp, a trailer with a wrong password is ignored", Channel::Udp, A0 + "00A" + FF + "Vnope    " + FF, udpAll},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // A password is set so that the UDP rows mean something: one sends no trailer and the
        // other a wrong one, and both must still be answered in full.
        ConverterModel m("k3y");
        ASSERT_FALSE(Reply(m, Channel::Serial, B0 + "00Z-03" + FF).empty());  // working copy only
        EXPECT_TRUE(SameBytes(Reply(m, row.channel, row.request), B(row.reply)));
        // Neither the volatile write nor the read may touch the stored copy, so the -03 in the
        // reply is the working copy's value.
        EXPECT_EQ(m.Stored(), FactoryParameters());
    }
}

TEST(emulator_model, SetDefaultsRestoresTheFourNetworkParameters)
{
    // The reply is no echo of the request: it lists the four restored values and then the trailer,
    // 17 + 3 * 14 + 10 = 69 bytes. The serial form is four separate frames of 17 bytes without a
    // trailer, 68 in all.
    const std::string udpReply = A0 + "00G" + GateWire + FF + "M" + MaskWire + FF + "C" + ClkWire + FF + "S" +
                                 SvrWire + FF + "V" + Spaces8 + FF;
    const std::string serialReply = A0 + "00G" + GateWire + FF + A0 + "00M" + MaskWire + FF + A0 + "00C" + ClkWire +
                                    FF + A0 + "00S" + SvrWire + FF;
    ASSERT_EQ(udpReply.size(), 69u);
    ASSERT_EQ(serialReply.size(), 68u);

    struct Row {
        const char* legend;
        Channel channel;
        std::string request;
        std::string reply;
        bool stored;
    };
    const Row rows[] = {
        {"udp, stored", Channel::Udp, BA + "00R" + FF + "V" + Spaces8 + FF, udpReply, true},
        {"udp, volatile", Channel::Udp, B0 + "00R" + FF + "V" + Spaces8 + FF, udpReply, false},
        {"serial, stored", Channel::Serial, BA + "00R" + FF, serialReply, true},
        {"serial, volatile", Channel::Serial, B0 + "00R" + FF, serialReply, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ConverterModel m;
        // All four network parameters are moved off their factory values first, with the store
        // opcode, so that both copies have something to restore.
        for (const char* w : {"00G010000000001", "00M255000000000", "00C010000000060", "00S010000000002"})
            ASSERT_FALSE(Reply(m, Channel::Serial, BA + w + FF).empty());
        ASSERT_FALSE(Reply(m, Channel::Serial, BB + "00T+42" + FF).empty());
        // The writes above all used store opcodes, so both copies are equal at this point. That
        // lets `before` stand for the stored copy that a volatile set-defaults must leave as it
        // was.
        const Parameters before = m.Current();

        EXPECT_TRUE(SameBytes(Reply(m, row.channel, row.request), B(row.reply)));
        Parameters expected = FactoryParameters();
        expected['T'] = "+42";  // not a network parameter: untouched
        EXPECT_EQ(m.Current(), expected);
        EXPECT_EQ(m.Stored(), row.stored ? expected : before);
    }
}

// Setting the model's own address replaces 'C' in both copies without any request, and also
// replaces the value that set-defaults goes back to.
TEST(emulator_model, ItsOwnAddressIsReportedAndWhatSetDefaultsRestores)
{
    ConverterModel m;
    m.SetOwnAddress("127000000001");
    EXPECT_EQ(m.Current()['C'], "127000000001");
    EXPECT_EQ(m.Stored()['C'], "127000000001");
    // Moves 'C' away from the own address first; otherwise the check after set-defaults would pass
    // even if nothing had been restored.
    ASSERT_FALSE(Reply(m, Channel::Serial, BA + "00C010000000060" + FF).empty());
    // 68 bytes are the four serial frames, so the command was carried out and not ignored.
    ASSERT_EQ(Reply(m, Channel::Serial, BA + "00R" + FF).size(), 68u);
    EXPECT_EQ(m.Current()['C'], "127000000001");
    EXPECT_EQ(m.Current()['G'], GateWire) << "the other network parameters are the factory's";
}

TEST(emulator_model, UdpWriteAllIsEchoedWholeAndAppliedAtOnce)
{
    // The fields must come in this order, G M C S T N D Z; the no-reply table shows that a request
    // with G and M swapped is not answered.
    const std::string fields = "00G010000000001" + FF + "M255255000000" + FF + "C010000000060" + FF + "S010000000123" +
                               FF + "T-07" + FF + "N07200" + FF + "D00600" + FF + "Z+05" + FF;
    // Listed in the order of the fields on the wire, not by letter.
    const Parameters written{{"010000000001", "255255000000", "010000000060", "010000000123", "-07", "07200", "00600",
                              "+05"}};
    struct Row {
        const char* legend;
        std::string opcode;
        bool stored;
    };
    for (const Row& row : {Row{"stored (0xBC)", BC, true}, Row{"volatile (0xB0)", B0, false}}) {
        SCOPED_TRACE(row.legend);
        const std::string request = row.opcode + fields + "V" + Spaces8 + FF;
        // Opcode, 82 bytes of fields and a ten-byte trailer. One byte more or less gets no reply,
        // as the last test checks.
        ASSERT_EQ(request.size(), 93u);
        ConverterModel m;
        EXPECT_TRUE(SameBytes(Reply(m, Channel::Udp, request), B(A0 + fields + "V" + Spaces8 + FF)));
        EXPECT_EQ(m.Current(), written);
        EXPECT_EQ(m.Stored(), row.stored ? written : FactoryParameters());
    }
}

// The echo looks like that of a successful write, so a client can notice the lost field only by
// reading the parameters back.
TEST(emulator_model, ADroppedFieldIsEchoedAsTakenButKeepsItsValue)
{
    const std::string t = "V" + Spaces8 + FF;
    const std::string fields = "00G010000000001" + FF + "M255255000000" + FF + "C010000000060" + FF + "S010000000123" +
                               FF + "T-07" + FF + "N07200" + FF + "D00600" + FF + "Z+05" + FF;
    const Parameters all{{"010000000001", "255255000000", "010000000060", "010000000123", "-07", "07200", "00600",
                          "+05"}};
    struct Row {
        const char* legend;
        char dropped;
        Channel channel;
        std::string request;
        // One expected set serves for both copies because every request in the table uses a store
        // opcode.
        Parameters after;  // both copies
    };
    // Takes the set by value, so `all` and `factory` stay unchanged for the other rows. For
    // example, but(all, 'Z', factory['Z']) is the write-all's result with seven new values and the
    // old time zone.
    const auto but = [](Parameters p, char letter, const std::string& value) {
        p[static_cast<std::uint8_t>(letter)] = value;
        return p;
    };
    const Parameters factory = FactoryParameters();
    const Row rows[] = {
        {"udp write-all, time zone dropped", 'Z', Channel::Udp, BC + fields + t, but(all, 'Z', factory['Z'])},
        {"udp write-all, gateway dropped", 'G', Channel::Udp, BC + fields + t, but(all, 'G', factory['G'])},
        {"udp single write of the dropped field", 'Z', Channel::Udp, BB + "00Z+05" + FF + t, factory},
        {"udp single write of another field", 'Z', Channel::Udp, BB + "00N07200" + FF + t,
         but(factory, 'N', "07200")},
        {"serial single write of the dropped field", 'M', Channel::Serial, BA + "00M255255000000" + FF, factory},
        {"serial single write of another field", 'M', Channel::Serial, BA + "00C010000000060" + FF,
         but(factory, 'C', "010000000060")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ConverterModel m;
        m.SetDroppedField(static_cast<std::uint8_t>(row.dropped));
        Bytes echo = B(row.request);
        // An accepted write comes back byte for byte apart from the opcode, so the expected echo
        // is the request with its first byte replaced.
        echo.front() = 0xA0;
        EXPECT_TRUE(SameBytes(Reply(m, row.channel, row.request), echo));
        EXPECT_EQ(m.Current(), row.after);
        EXPECT_EQ(m.Stored(), row.after);
    }
}

// A refused write echoes the request with 'E' in place of the trailer's 'V', and keeps the
// password characters that were sent. A refused set-defaults also answers this way, in 15 bytes,
// without the list of four values.
TEST(emulator_model, UdpWritesNeedThePasswordSerialWritesDoNot)
{
    const std::string allFields = "00G010000000001" + FF + "M255255000000" + FF + "C010000000060" + FF +
                                  "S010000000123" + FF + "T-07" + FF + "N07200" + FF + "D00600" + FF + "Z+05" + FF;
    struct Row {
        const char* legend;
        // Makes the model refuse even the right password. It shows only over UDP, since serial
        // writes are not checked against a password.
        bool refuseAll;
        Channel channel;
        std::string request;
        std::string reply;
        bool applied;
    };
    const Row rows[] = {
        {"the right password", false, Channel::Udp, BB + "00Z+03" + FF + "VKx7!    " + FF,
         A0 + "00Z+03" + FF + "VKx7!    " + FF, true},
        {"a wrong password", false, Channel::Udp, BB + "00Z+03" + FF + "VKx8!    " + FF,
         A0 + "00Z+03" + FF + "EKx8!    " + FF, false},
        {"the empty password", false, Channel::Udp, BB + "00Z+03" + FF + "V" + Spaces8 + FF,
         A0 + "00Z+03" + FF + "E" + Spaces8 + FF, false},
        {"another case", false, Channel::Udp, BB + "00Z+03" + FF + "VkX7!    " + FF,
         A0 + "00Z+03" + FF + "EkX7!    " + FF, false},
        {"the password and more", false, Channel::Udp, BB + "00Z+03" + FF + "VKx7!x   " + FF,
         A0 + "00Z+03" + FF + "EKx7!x   " + FF, false},
        {"refuse-every-password on", true, Channel::Udp, BB + "00Z+03" + FF + "VKx7!    " + FF,
         A0 + "00Z+03" + FF + "EKx7!    " + FF, false},
        {"write-all, wrong password", false, Channel::Udp, BC + allFields + "Vwrong   " + FF,
         A0 + allFields + "Ewrong   " + FF, false},
        {"set-defaults, wrong password", false, Channel::Udp, BA + "00R" + FF + "Vwrong   " + FF,
         A0 + "00R" + FF + "Ewrong   " + FF, false},
        {"serial: no password asked", false, Channel::Serial, BB + "00Z+03" + FF, A0 + "00Z+03" + FF, true},
        {"serial, refuse-every-password does not apply", true, Channel::Serial, BB + "00Z+03" + FF,
         A0 + "00Z+03" + FF, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // The password is given here without padding, while the trailer pads it with spaces to
        // eight characters. "Kx7!    " therefore matches, and a different case or an extra
        // character does not.
        ConverterModel m("Kx7!");
        ASSERT_FALSE(Reply(m, Channel::Serial, BA + "00G192168111111" + FF).empty());  // for set-defaults to undo
        m.SetRefuseEveryPassword(row.refuseAll);
        // Taken after the setup write, so that only the row's own request can make a difference.
        const Parameters before = m.Current();
        EXPECT_TRUE(SameBytes(Reply(m, row.channel, row.request), B(row.reply)));
        // This sees a change only if an accepted row writes a value other than the present one;
        // keep that in mind when adding rows.
        EXPECT_EQ(m.Current() != before, row.applied);
    }
}

TEST(emulator_model, PasswordChange)
{
    struct Row {
        const char* legend;
        Channel channel;
        std::string request;
        std::string reply;
        // The wrong-password row expects the old password here, which proves that a refused change
        // left it in force.
        std::string inForce;       // accepted afterwards (padded to 8)
        std::string afterRestart;  // accepted after a power cycle
    };
    // In the refused row the new password's field takes 13 bytes (opcode, "00", 'P', eight
    // characters, terminator), which puts the 'E' at index 13. The '~' in the eight-character row
    // is the last printable ASCII character; DEL, the next code, is rejected in the table below.
    const Row rows[] = {
        {"udp, stored", Channel::Udp, BB + "00Pnew2    " + FF + "Vold1    " + FF,
         A0 + "00Pnew2    " + FF + "Vold1    " + FF, "new2    ", "new2    "},
        {"udp, volatile: gone after a power cycle", Channel::Udp, B0 + "00Pnew2    " + FF + "Vold1    " + FF,
         A0 + "00Pnew2    " + FF + "Vold1    " + FF, "new2    ", "old1    "},
        {"udp, eight characters", Channel::Udp, BB + "00P~bcdefgh" + FF + "Vold1    " + FF,
         A0 + "00P~bcdefgh" + FF + "Vold1    " + FF, "~bcdefgh", "~bcdefgh"},
        {"udp, wrong old password: 'E' at 13", Channel::Udp, BB + "00Pnew2    " + FF + "Vold2    " + FF,
         A0 + "00Pnew2    " + FF + "Eold2    " + FF, "old1    ", "old1    "},
        {"serial: no old password asked", Channel::Serial, BB + "00Pnew2    " + FF, A0 + "00Pnew2    " + FF,
         "new2    ", "new2    "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ConverterModel m("old1");
        const Bytes reply = Reply(m, row.channel, row.request);
        EXPECT_TRUE(SameBytes(reply, B(row.reply)));
        // The probe writes the time zone and not the password, so it does not disturb the second
        // probe after the power cycle.
        EXPECT_TRUE(AcceptsPassword(m, row.inForce));
        // The working password is reloaded from the stored one: the volatile change falls back to
        // "old1", which the constructor had put in both places.
        m.PowerCycle();
        EXPECT_TRUE(AcceptsPassword(m, row.afterRestart));
    }
}

TEST(emulator_model, AnythingElseGetsNoReplyAndChangesNothing)
{
    const std::string t = "V" + Spaces8 + FF;  // a valid trailer for the empty password
    const std::string allFields = "00G010000000001" + FF + "M255255000000" + FF + "C010000000060" + FF +
                                  "S010000000123" + FF + "T-07" + FF + "N07200" + FF + "D00600" + FF + "Z+05" + FF;
    struct Row {
        const char* legend;
        Channel channel;
        // A std::string and not a C string, because one row carries a NUL inside its value.
        std::string bytes;
    };
    // Several rows sit one step outside a value accepted elsewhere in these tests: +13 against
    // +12, 59 against 60, 43201 against 43200. "\xB1" is a literal of its own because a hex escape
    // would otherwise swallow the digits "00" after it. The row one byte short cuts the last digit
    // and the terminator, then puts the terminator back, so only the length of the time zone is
    // wrong.
    const Row rows[] = {
        {"nothing", Channel::Udp, ""},
        {"a lone terminator", Channel::Serial, FF},
        {"too short", Channel::Serial, BB + "00" + FF},
        {"bytes 1-2 not '00'", Channel::Serial, BB + "01Z+03" + FF},
        {"unknown letter", Channel::Serial, BB + "00Q+03" + FF},
        {"unknown opcode", Channel::Serial, "\xB1" "00Z+03" + FF},
        {"no terminator", Channel::Serial, BB + "00Z+03"},
        {"read-all with a write opcode", Channel::Serial, B0 + "00A" + FF},
        {"read-all with a value", Channel::Serial, A0 + "00A1" + FF},
        {"write with the read opcode", Channel::Serial, A0 + "00Z+03" + FF},
        {"network letter, sync store opcode", Channel::Serial, BB + "00G192168000001" + FF},
        {"sync letter, network store opcode", Channel::Serial, BA + "00T+01" + FF},
        {"set-defaults with 0xBB", Channel::Serial, BB + "00R" + FF},
        {"password with 0xBA", Channel::Serial, BA + "00Pabc     " + FF},
        {"single write with 0xBC", Channel::Udp, BC + "00G192168000001" + FF + t},
        {"address of 11 digits", Channel::Serial, BA + "00G19216800001" + FF},
        {"address group above 255", Channel::Serial, BA + "00G192168256001" + FF},
        {"address with a letter", Channel::Serial, BA + "00G19216800000x" + FF},
        {"second error without sign", Channel::Serial, BB + "00T005" + FF},
        {"second error of two characters", Channel::Serial, BB + "00T+5" + FF},
        {"time zone +13", Channel::Serial, BB + "00Z+13" + FF},
        {"sync period 59", Channel::Serial, BB + "00N00059" + FF},
        {"DCF time-out 43201", Channel::Serial, BB + "00D43201" + FF},
        {"sync period with a blank", Channel::Serial, BB + "00N 3600" + FF},
        {"a NUL in a value", Channel::Serial, BB + "00N03" + std::string(1, '\0') + "00" + FF},
        {"empty new password", Channel::Serial, BB + "00P" + Spaces8 + FF},
        {"new password with a space inside", Channel::Serial, BB + "00Pab cd   " + FF},
        {"new password with DEL", Channel::Serial, BB + "00Pab\x7F     " + FF},
        {"new password of 7 characters", Channel::Serial, BB + "00Pabcdefg" + FF},
        {"udp write without trailer", Channel::Udp, BB + "00Z+03" + FF},
        {"udp trailer with another letter", Channel::Udp, BB + "00Z+03" + FF + "X" + Spaces8 + FF},
        {"udp trailer of 7 characters", Channel::Udp, BB + "00Z+03" + FF + "V       " + FF},
        {"udp trailer without its terminator", Channel::Udp, BB + "00Z+03" + FF + "V" + Spaces8},
        {"serial frame with a trailer", Channel::Serial, BB + "00Z+03" + FF + t},
        {"write-all over the serial line", Channel::Serial, BC + allFields},
        {"write-all with 0xBA", Channel::Udp, BA + allFields + t},
        {"write-all with fields out of order", Channel::Udp,
         BC + "00M255255000000" + FF + "G010000000001" + FF + "C010000000060" + FF + "S010000000123" + FF + "T-07" +
             FF + "N07200" + FF + "D00600" + FF + "Z+05" + FF + t},
        {"write-all with one bad field", Channel::Udp,
         BC + "00G010000000001" + FF + "M255255000000" + FF + "C010000000060" + FF + "S010000000123" + FF + "T-07" +
             FF + "N07200" + FF + "D00600" + FF + "Z+55" + FF + t},
        {"write-all one byte short", Channel::Udp, BC + allFields.substr(0, allFields.size() - 2) + FF + t},
        {"datagram of 94 bytes", Channel::Udp, BC + allFields + t + "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ConverterModel m;
        // Silence is the whole answer: a malformed request gets no error frame, unlike a
        // well-formed one with a wrong password, which gets an 'E'.
        EXPECT_TRUE(SameBytes(Reply(m, row.channel, row.bytes), Bytes{}));
        EXPECT_EQ(m.Current(), FactoryParameters());
        EXPECT_EQ(m.Stored(), FactoryParameters());
        // The empty password must still be in force, so no rejected password change took effect.
        // This check comes last because the probe itself writes the time zone and would spoil the
        // two comparisons above.
        EXPECT_TRUE(AcceptsPassword(m, Spaces8));
    }
}
