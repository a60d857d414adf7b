#pragma once
// Windows only: one read from an open COM port through the Win32 calls
// (overlapped ReadFile under the port's read time-outs), beside Qt's own
// reading. QSerialPort's Windows backend reads only when WaitCommEvent
// reports EV_RXCHAR; under Wine that wait ends at once, aborted, on a port
// that is a pseudo-terminal (Wine asks the modem lines, which a pty does
// not have), and no reply ever comes through Qt. The plain read works on
// both.

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tovrel {

struct CommReadResult {
    std::size_t count = 0;
    bool failed = false;
    QString error;  // the system's words when failed
};

// Reads into `dest` until it is full, the line has been quiet for
// `interval` after a byte, or `total` has passed (at least 1 ms), then puts
// back the port's read time-outs as they were. `handle` is the port's
// HANDLE (QSerialPort::handle()); its completions never reach Qt.
CommReadResult ReadComm(void* handle, std::span<std::uint8_t> dest, std::chrono::milliseconds interval,
                        std::chrono::milliseconds total);

}  // namespace tovrel
