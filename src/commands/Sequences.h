#pragma once
// The converter's command sequences over a link: what each command does
// from its click to its verdict. The window's handlers read their controls
// and call one of these over the window's Link, and Timer1's run calls
// Judge; tovrelctl calls them over a target link of its engine, and Judge
// when the exchange ends. Qt Core only: the face is reached through the
// link's two seams (LinkHost, StatusView).
//
//   single write  the row's request; a LAN write of the converter's own
//                 address moves the LAN dialog to the new address at once
//                 (the converter answers from there) and back when the
//                 converter refuses the password
//   write-all     on the LAN one combined datagram; on the serial line the
//                 eight single writes, each after the host's pause
//                 (LinkHost::AfterPause), whose echoes the link awaits
//                 after the last
//   read-all      the request without password; its reply decoded into
//                 the eight fields by the run that judges it
//   set-defaults  the request; the evaluation checks the reply's length
//   password      the checks, then the request; the new password lives in
//                 NewPassword from its request until the run that judges
//                 it, and is wiped then, however that run ends

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/Requests.h"
#include "link/ExchangeLink.h"
#include "link/LinkHost.h"
#include "link/LinkState.h"
#include "supervision/Evaluation.h"
#include "supervision/ReadAllDecoding.h"

namespace tovrel::commands {

class Sequences {
public:
    Sequences(LinkState& state, ExchangeLink& link, LinkHost& host, StatusView& view);

    // The single write of row `index` of kParamWrites. `source` gives the
    // row's checked texts (it may throw, ending the command: nothing is
    // sent); it is asked after an earlier address move has been forgotten.
    void SingleWrite(std::size_t index, const std::function<ParamSource()>& source, bool store);

    // The write-all of `sources` (checked, in the order of kParamWrites).
    // On the serial line each of the eight single writes runs inside
    // `guard` (the window's handler top: an error it shows ends that frame
    // only), InterFramePause apart: each frame after the first goes from
    // the host's AfterPause (the window waits it out before returning, so
    // the command is over when this returns; tovrelctl's host goes on from
    // a timer).
    using Guard = std::function<void(const std::function<void()>&)>;
    void WriteAll(const std::array<ParamSource, 8>& sources, bool store, const Guard& guard);

    void ReadAll();
    void SetDefaults(bool store);

    // The password change: the checks of CheckPasswordChange (their boxes
    // shown), then the request with the new password. Both texts are the
    // edits' (code points); the caller wipes them.
    void ChangePassword(std::u32string_view newText, std::u32string_view confText, bool store);
    // The request of a password change whose checks have passed: `fresh`
    // (at most 8 characters) lives in NewPassword from here until the run
    // that judges it, and is wiped then, however that run ends.
    void SendPasswordChange(std::string_view fresh, bool store);

    // Timer1's run: judges the exchange, shows the verdict, decodes a
    // read-all's reply into `fill` (the fields in the order G, M, C, S, T,
    // N, D, Z; an error it throws ends the run), puts a moved address back
    // when the password was refused. Nothing while a serial write-all is
    // between its frames: the run after its last frame judges it.
    using Fill = std::function<void(const std::vector<supervision::ReadAllValue>&)>;
    std::optional<supervision::Verdict> Judge(const Fill& fill);
    // The same, a read-all's reply handed over as it stands (ReplyCopy, on
    // `channel`) for a decoder of the caller's own.
    using FillRaw = std::function<void(std::span<const std::uint8_t> reply, Channel channel)>;
    std::optional<supervision::Verdict> JudgeRaw(const FillRaw& fill);

    // A serial write-all is between two of its frames.
    bool Pacing() const { return m_pacing; }

private:
    // Sends TxFrame and, if it left, waits for the reply. When the frame
    // does not leave (the send raised an error or left FrameSent clear) the
    // kind's flags are undone, so that no later exchange is taken for it.
    void SendAndWait(const Request& request);
    // One frame of a write: sent, and if it left its reply awaited.
    bool SendOne(std::span<const std::uint8_t> text);
    // Frame `i` of a serial write-all, then after the pause the next.
    void WriteAllFrame(std::shared_ptr<const Request> request, std::size_t i, Guard guard);
    std::optional<supervision::Verdict> JudgeWith(const std::function<void(Channel)>& decode);

    LinkState& m_state;
    ExchangeLink& m_link;
    LinkHost& m_host;
    StatusView& m_view;

    // What a LAN write of the converter's own address moved (the LAN
    // dialog's address and panel 0), until its exchange is judged.
    struct AddressMove {
        std::string address;
        std::string panel0;
    };
    std::optional<AddressMove> m_addressMove;

    // A password change's request has left and the run that judges it has
    // not yet come: that run wipes NewPassword after it.
    bool m_passwordAwaited = false;

    bool m_pacing = false;
};

}  // namespace tovrel::commands
