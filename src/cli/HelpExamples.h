#pragma once
// The examples that end tovrelctl's --help, in the platform's own spelling
// of serial ports and paths (/dev/ttyUSB0 and ~/ on POSIX, COM3 and C:\ on
// Windows): HelpExamples_unix.cpp and HelpExamples_win.cpp.

namespace tovrel::cli {

// "\nExamples:\n  tovrelctl ...\n...", ending with a line break.
const char* HelpExamples();

}  // namespace tovrel::cli
