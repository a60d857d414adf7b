#pragma once
// The window's pause between two frames of a serial write-all.

#include <chrono>

namespace tovrel {

// Returns once at least `pause` has passed, waited out in a local event
// loop that serves timers and the line but leaves the operator's input
// queued until the command is over (a timer that fires early is waited out
// again). Never a sleep: the window's timers run meanwhile.
void WaitOutPause(std::chrono::milliseconds pause);

}  // namespace tovrel
