#pragma once
// The seams between the link (and the command sequences over it) and the
// windows, in two halves: LinkHost, what the link needs (the channel, the
// LAN dialog's address and port, the timers, the frame trace), and
// StatusView, what the window shows (the status panels, the boxes, the
// password edit). The main window implements both; link and sequence tests
// use a small recording fake. Texts are UTF-8.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "link/Channel.h"

namespace tovrel {

// What went over the line, as the link tells its host for the exchange log.
struct FrameTrace {
    enum class Direction {
        Sent,      // a request frame has left
        Received,  // a reply: a datagram from the converter, or what one serial wait read
        Foreign,   // a datagram on our port from another sender, dropped unread
    };
    Direction direction = Direction::Sent;
    Channel channel = Channel::Lan;
    std::string_view peer;  // "a.b.c.d:port", or the serial port's name
    // The bytes as they went, password characters included: a host that
    // keeps them hides those (frame::PasswordMask). Empty for Foreign.
    std::span<const std::uint8_t> bytes;
    // The whole length: more than bytes.size() for a datagram too large to take.
    std::size_t length = 0;
};

// What the link needs of the window.
class LinkHost {
public:
    virtual ~LinkHost() = default;

    virtual Channel SelectedChannel() const = 0;

    // The LAN dialog's address and port edits, as they stand now.
    virtual std::string LanAddressText() const = 0;
    virtual std::string LanPortText() const = 0;

    // Arm (interval, then enable; a running timer keeps its countdown) or stop.
    virtual void ArmTimer1(std::chrono::milliseconds interval) = 0;
    virtual void StopTimer1() = 0;
    virtual void ArmTimer2(std::chrono::milliseconds interval) = 0;

    // The blocking serial wait begins: the window shows that it is busy.
    virtual void SerialWaitBegins() {}

    // The blocking serial wait has ended, however it ended (always after
    // SerialWaitBegins): the window, which handled nothing meanwhile, is to
    // be drawn afresh and no longer shown busy.
    virtual void SerialWaitEnded() {}

    // The pause between two frames of a serial write-all: `next` (the next
    // frame) runs once at least `pause` has passed. The window waits it out
    // at once (WaitOutPause) and runs `next` before returning; tovrelctl's
    // hosts arm a timer and return at once.
    virtual void AfterPause(std::chrono::milliseconds pause, std::function<void()> next) = 0;

    // A frame sent, a reply received, a stranger's datagram dropped: told
    // right after it happened, on the thread of the exchange.
    virtual void FrameTraced(const FrameTrace& /*frame*/) {}
};

// What the window shows of the exchanges.
class StatusView {
public:
    virtual ~StatusView() = default;

    // Panel 0 holds the port summary, panel 1 the verdict of the last exchange.
    virtual void SetStatusText(int panel, std::string_view text) = 0;
    // The same for a text made for the panel and no longer needed by its
    // maker: a view that keeps the text may take it over.
    virtual void TakeStatusText(int panel, std::string&& text) { SetStatusText(panel, text); }
    // What a panel shows now (empty for a panel that does not exist).
    virtual std::string StatusTextOf(int panel) const = 0;

    // A modal message box with one OK button.
    virtual void ShowMessage(std::string_view text) = 0;

    // Empties the LAN dialog's password edit.
    virtual void ClearLanPasswordEdit() = 0;

    // Puts `address` into the LAN dialog's address edit, as if typed (a
    // write of the converter's own address moves it there), and returns
    // the LAN dialog's port summary for panel 0.
    virtual std::string ShowLanAddress(std::string_view address) = 0;
};

}  // namespace tovrel
