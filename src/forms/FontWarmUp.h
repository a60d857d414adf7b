#pragma once
// The system's font configuration read on a worker thread while the
// application connects to the display, so that the main window's first text
// finds it ready instead of reading and parsing it on the main thread.

#include <thread>

namespace tovrel::forms {

class FontWarmUp final {
public:
    // Starts reading the configuration; does nothing where the platform's
    // fonts do not come from fontconfig.
    FontWarmUp();
    // Waits for the reading to end. Call before the first text is measured
    // or drawn; the destructor waits as well.
    void Wait();
    ~FontWarmUp();

    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread m_thread;
};

}  // namespace tovrel::forms
