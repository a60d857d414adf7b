#pragma once
// The console tovrelctl writes to. On Windows a console shows bytes in its
// code page (an OEM one by default), so the verdicts' Cyrillic, written as
// UTF-8, would be unreadable: the console is switched to UTF-8 (and to
// terminal sequences, for the progress line) for as long as the program
// runs, and put back as it was at exit. Elsewhere nothing changes.

namespace tovrel::cli {

void PrepareConsole();

}  // namespace tovrel::cli
