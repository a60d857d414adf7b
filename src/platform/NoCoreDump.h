#pragma once
// A program that holds a password in memory makes no core dump of it: the
// first thing tovrelctl and the window do. Per platform (NoCoreDump_unix.cpp,
// NoCoreDump_win.cpp).

namespace tovrel {

// Marks the process as one that is never dumped (nor attached to by an
// ordinary debugger of the same user). Call it first thing in main.
void ForbidCoreDumps();

}  // namespace tovrel
