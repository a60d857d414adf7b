#pragma once
// The one seam between the link (and the evaluation) and the windows: what
// they need from the main window and the LAN dialog. The main window
// implements it; link and evaluation tests use a small recording fake.
// Texts are UTF-8.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovrel {

// The channel is the check mark in the Settings menu: the serial item is
// tested first, then the LAN item.
enum class Channel { Serial, Lan };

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

class LinkHost {
public:
    virtual ~LinkHost() = default;

    virtual Channel SelectedChannel() const = 0;

    // The LAN dialog's address and port edits, as they stand now.
    virtual std::string LanAddressText() const = 0;
    virtual std::string LanPortText() const = 0;

    // Panel 0 holds the port summary, panel 1 the verdict of the last exchange.
    virtual void SetStatusText(int panel, std::string_view text) = 0;

    // A modal message box with one OK button.
    virtual void ShowMessage(std::string_view text) = 0;

    // Arm (interval, then enable; a running timer keeps its countdown) or stop.
    virtual void ArmTimer1(std::chrono::milliseconds interval) = 0;
    virtual void StopTimer1() = 0;
    virtual void ArmTimer2(std::chrono::milliseconds interval) = 0;

    // Empties the LAN dialog's password edit.
    virtual void ClearLanPasswordEdit() = 0;

    // The blocking serial wait begins: the window shows that it is busy.
    virtual void SerialWaitBegins() {}

    // The blocking serial wait has ended, however it ended (always after
    // SerialWaitBegins): the window, which handled nothing meanwhile, is to
    // be drawn afresh and no longer shown busy.
    virtual void SerialWaitEnded() {}

    // A frame sent, a reply received, a stranger's datagram dropped: told
    // right after it happened, on the thread of the exchange.
    virtual void FrameTraced(const FrameTrace& /*frame*/) {}
};

}  // namespace tovrel
