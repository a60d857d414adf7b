/*
 * Switches a Windows console to UTF-8 for both input and output and turns on terminal sequences,
 * keeping the code pages it found in two globals that an exit handler puts back; elsewhere the one
 * entry point is empty.
 */
#include "cli/Console.h"

#ifdef _WIN32
#include <cstdlib>
#include <windows.h>
#endif

namespace tovrel::cli {

#ifdef _WIN32
namespace {

UINT g_savedOutputCp = 0;
UINT g_savedInputCp = 0;

void RestoreConsole()
{
    if (g_savedOutputCp != 0)
        ::SetConsoleOutputCP(g_savedOutputCp);
    if (g_savedInputCp != 0)
        ::SetConsoleCP(g_savedInputCp);
}

void EnableTerminalSequences(DWORD stdHandle)
{
    const HANDLE h = ::GetStdHandle(stdHandle);
    DWORD mode = 0;
    // The query fails for a handle redirected to a file or pipe, which is then left alone.
    if (::GetConsoleMode(h, &mode))
        ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

void PrepareConsole()
{
    // Without a console (a pipe, a file, a service) there is nothing to set.
    g_savedOutputCp = ::GetConsoleOutputCP();
    if (g_savedOutputCp == 0)
        return;
    g_savedInputCp = ::GetConsoleCP();
    if (g_savedOutputCp != CP_UTF8)
        ::SetConsoleOutputCP(CP_UTF8);
    if (g_savedInputCp != CP_UTF8)
        ::SetConsoleCP(CP_UTF8);
    EnableTerminalSequences(STD_OUTPUT_HANDLE);
    EnableTerminalSequences(STD_ERROR_HANDLE);
    std::atexit(RestoreConsole);
}
#else
void PrepareConsole() {}
#endif

}  // namespace tovrel::cli
