#pragma once
// The serial front end on a pseudo-terminal the emulator creates. A client
// opens the slave side by its path (or by a symbolic link made for it) as
// it would open a serial port.
//
// The pty is answered on a thread of its own: a client that blocks its
// thread while it waits for a serial reply (as Tovrel does) must still get
// one from an emulator in the same process.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace tovrel::emulator {

class EmulatorCore;

// Whether this build has pseudo-terminals (POSIX systems).
bool PtySupported();

class PtyFrontEnd {
public:
    // Reply bytes not yet written to the pty, delayed ones included; a reply
    // that would go over is dropped and counted.
    static constexpr std::size_t OutputLimit = 64 * 1024;

    explicit PtyFrontEnd(EmulatorCore& core);
    ~PtyFrontEnd();
    PtyFrontEnd(const PtyFrontEnd&) = delete;
    PtyFrontEnd& operator=(const PtyFrontEnd&) = delete;

    // Creates the pty in raw mode and starts answering on it. With a
    // non-empty `linkPath` also makes a symbolic link there to the slave; a
    // symbolic link already there is replaced, anything else is an error.
    bool Start(const std::string& linkPath, std::string* error);

    // Stops the thread, closes the pty and removes the link if it still
    // points at this pty. Safe to call twice.
    void Stop();

    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& LinkPath() const { return m_linkPath; }

    // When the last byte of the latest whole reply was written to the pty
    // (the clock's epoch before the first); any thread. For timings.
    std::chrono::steady_clock::time_point LastReplyWritten() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastReplyWritten.load()));
    }

private:
    void Run();

    EmulatorCore& m_core;
    int m_master = -1;
    int m_slaveKeeper = -1;  // keeps the slave open, so the master never reads EIO between clients
    int m_wake[2] = {-1, -1};  // self-pipe: a byte in it stops the thread
    std::thread m_thread;
    std::string m_slavePath;
    std::string m_linkPath;
    std::atomic<std::chrono::steady_clock::rep> m_lastReplyWritten{0};
};

}  // namespace tovrel::emulator
