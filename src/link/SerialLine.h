#pragma once
// What the link needs of an open serial port. The serial channel's own layer
// (over QSerialPort) implements it; link tests use a scripted fake.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tovrel {

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Blocks until output handed over earlier has left the port.
    virtual void Flush() = 0;

    // Hands `bytes` to the port without waiting for them to leave; false when
    // the port refuses the write.
    virtual bool StartWrite(std::span<const std::uint8_t> bytes) = 0;

    // Bytes transferred by the last write, asked without waiting; nullopt
    // while it is under way or when it failed.
    virtual std::optional<std::uint32_t> CompletedWriteCount() = 0;

    struct ReadResult {
        enum class Status { Data, Silence, Failed };
        Status status = Status::Silence;
        std::size_t count = 0;  // bytes written to the start of the buffer
    };

    // Waits at most `silence` for the port to deliver anything; once it
    // does, reads into `dest` from its start until the line goes quiet.
    virtual ReadResult Read(std::span<std::uint8_t> dest, std::chrono::milliseconds silence) = 0;
};

}  // namespace tovrel
