#pragma once
// Which way the converter is reached: its serial line or the LAN. Known to
// the frame format's users (the reply assembly, the decoding, the profiles)
// as to the link and the windows. Standard library only.

namespace tovrel {

// In the window it is the check mark in the Settings menu: the serial item
// is tested first, then the LAN item.
enum class Channel { Serial, Lan };

}  // namespace tovrel
