#pragma once
// The one record of an exchange with the converter. Every command, the
// transmitter, both receivers and the evaluation read and write it in place;
// at most one exchange is in flight. Owned once by the application and handed
// around by reference.

#include <array>
#include <cstdint>

namespace tovrel {

class SerialLine;

// Line settings of the serial port, as the COM dialog applies them.
struct LineSettings {
    std::uint32_t BaudRate = 115200;
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
    std::uint8_t EofChar = 0xFF;
};

// Serial time-outs in milliseconds, derived from the baud rate by the COM dialog.
struct LineTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

struct LinkState {
    static constexpr std::size_t TxFrameSize = 128;
    static constexpr std::size_t RxRawSize = 1024;
    static constexpr std::size_t PasswordSize = 11;  // 8 characters, room to spare, NUL

    // Buffers. TxFrame holds the request as a NUL-terminated byte string.
    std::array<std::uint8_t, TxFrameSize> TxFrame{};
    std::array<std::uint8_t, RxRawSize> RxRaw{};
    std::array<std::uint8_t, RxRawSize> ReplyCopy{};

    // Counters of one exchange.
    std::uint32_t ReplyLength = 0;
    std::uint32_t TxTotal = 0;
    std::uint32_t FramesLeft = 0;
    std::uint32_t InterFramePause = 5;  // ms, after each datagram and between serial frames

    // Passwords, NUL-terminated, at most 8 characters each.
    std::array<char, PasswordSize> LanPassword{};
    std::array<char, PasswordSize> NewPassword{};

    // Kind and progress flags.
    std::uint8_t WriteAllActive = 0;
    std::uint8_t ReadStatusPending = 0;
    std::uint8_t FrameSent = 0;
    std::uint8_t ReplyReceived = 0;
    std::uint8_t ReadDecodePending = 0;
    std::uint8_t SetDefaultsActive = 0;

    // Serial port: the open line (none when null), its settings and time-outs.
    SerialLine* PortHandle = nullptr;
    LineSettings PortDcb{};
    LineTimeouts PortTimeouts{};
};

}  // namespace tovrel
