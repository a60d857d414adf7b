#pragma once
// What every exchange with a converter shares, whichever face runs it: the
// window's link or tovrelctl's engine. Standard library only.

#include <chrono>
#include <cstdint>

namespace tovrel {

// The local UDP port the requests leave from and the converters answer to.
inline constexpr std::uint16_t kLocalUdpPort = 6869;

// How long after a request its verdict falls due (the window's Timer1;
// tovrelctl's default deadline of an exchange).
inline constexpr std::chrono::milliseconds kEvaluationDelay{500};

}  // namespace tovrel
