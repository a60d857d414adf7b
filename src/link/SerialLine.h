#pragma once
// What the link needs of an open serial port. The serial channel's own layer
// (SerialPortLine, over QSerialPort) implements it; link tests use a scripted
// fake.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tovrel {

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Blocks (bounded) until output handed over earlier has left for the
    // line.
    virtual void Flush() = 0;

    // Drops whatever the port has received and not yet been read: bytes
    // left over from an earlier exchange.
    virtual void DiscardInput() = 0;

    // Hands `bytes` to the port without waiting for them to leave; false when
    // the port does not accept all of them.
    virtual bool StartWrite(std::span<const std::uint8_t> bytes) = 0;

    // Bytes the port has sent of the last write, asked without waiting;
    // nullopt while part of it is still waiting in the port, or when it
    // failed.
    virtual std::optional<std::uint32_t> CompletedWriteCount() = 0;

    struct ReadResult {
        enum class Status { Data, Silence, Failed };
        Status status = Status::Silence;
        std::size_t count = 0;  // bytes written to the start of the buffer
        bool quiet = false;     // Data: the read ended because the line went quiet
        // Data: when the first of these bytes came; unset when the line
        // cannot tell (the caller then takes the time the read began).
        std::optional<std::chrono::steady_clock::time_point> firstByte{};
    };

    // Waits at most `wait` for the port to deliver anything. Once it does,
    // reads into `dest` from its start until the line has been quiet for the
    // port's inter-byte time (quiet set), `dest` is full, or `limit` has
    // passed since the read began: a read never blocks longer than the
    // longer of `wait` and `limit`. Silence: nothing came within `wait`.
    // Failed: the port reported an error; `count` bytes may still have come.
    virtual ReadResult Read(std::span<std::uint8_t> dest, std::chrono::milliseconds wait,
                            std::chrono::milliseconds limit) = 0;

    // How long one byte takes on the line at its present settings (start
    // bit, data bits, parity, stop bits); zero when the line cannot tell.
    virtual std::chrono::microseconds ByteTime() const { return std::chrono::microseconds::zero(); }

    // The port's name as it was opened (for the exchange log); empty when
    // the line has none.
    virtual std::string LineName() const { return {}; }
};

}  // namespace tovrel
