#pragma once
// The line settings a serial device holds by itself: the rate, data bits,
// parity and stop bits it was left at (by its driver, by another program, or
// by our own «Установить»). Qt applies its own settings when it opens a port
// and puts back what the device had when it closes it, so the device is read
// before the open and given back what was applied after the close, each time
// through a descriptor of its own.

#include <QString>
#include <optional>

#include "link/LinkState.h"

namespace tovrel {

// The line settings of the serial device `name` (a device path, a symbolic
// link to one, or COMn) as they stand now; nullopt when the device cannot be
// opened for the look (missing, no right, held by another program). The look
// changes nothing on the line. EofChar is left at its default.
std::optional<LineSettings> CurrentLineSettings(const QString& name);

// Gives the device `name` the rate, data bits, parity and stop bits of
// `settings`, leaving the rest of its configuration as it is; false when the
// device cannot be opened or refuses them.
bool WriteLineSettings(const QString& name, const LineSettings& settings);

}  // namespace tovrel
