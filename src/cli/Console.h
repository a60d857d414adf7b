#pragma once
// The console tovrelctl writes to. On Windows a console shows bytes in its
// code page (an OEM one by default), and the C runtime's byte writes garble
// the verdicts' Cyrillic even with the console switched to UTF-8: text for a
// console goes to it as characters (WriteConsoleW), whatever its code page.
// To a pipe or a file the text goes as UTF-8 bytes, on every platform. The
// console is also switched to UTF-8 and to terminal sequences (for the
// progress line) for as long as the program runs, and put back at exit.
// The Windows and POSIX forms live in Console_win.cpp and Console_unix.cpp.

#include <cstdio>
#include <string_view>

namespace tovrel::cli {

void PrepareConsole();

// Whether WriteText puts text on `stream` (stdout or stderr) as characters
// to a console rather than as bytes: on Windows, when the stream is a
// console; never elsewhere, where a terminal takes UTF-8 bytes.
bool WritesToConsole(std::FILE* stream);

// Writes `utf8`, UTF-8 text, whole to `stream`, and flushes it when
// `flush` (a console is written at once either way). False when not all of
// it could be written.
bool WriteText(std::FILE* stream, std::string_view utf8, bool flush = true);

}  // namespace tovrel::cli
