#include "cli/Console.h"

#include <algorithm>
#include <cstdlib>
#include <io.h>
#include <string>
#include <windows.h>

namespace tovrel::cli {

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
    if (::GetConsoleMode(h, &mode))
        ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// The console `stream` writes to, or null when it writes to a pipe, a file
// or a device that is no console (NUL).
HANDLE ConsoleOf(std::FILE* stream)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return nullptr;
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode))
        return nullptr;
    return h;
}

bool WriteBytes(std::FILE* stream, std::string_view utf8, bool flush)
{
    const bool whole = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    return (!flush || std::fflush(stream) == 0) && whole;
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

bool WritesToConsole(std::FILE* stream)
{
    return ConsoleOf(stream) != nullptr;
}

bool WriteText(std::FILE* stream, std::string_view utf8, bool flush)
{
    const HANDLE console = ConsoleOf(stream);
    if (console == nullptr)
        return WriteBytes(stream, utf8, flush);
    // What the stream holds goes first, so that the order stays.
    std::fflush(stream);
    if (utf8.empty())
        return true;
    const int size = static_cast<int>(utf8.size());
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (wide <= 0)
        return WriteBytes(stream, utf8, flush);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), wide);
    // In pieces a console takes at once, never between the two halves of
    // a surrogate pair.
    constexpr std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::min(kPiece, text.size() - at);
        if (at + n < text.size() && n > 1 && IS_HIGH_SURROGATE(text[at + n - 1]))
            --n;
        DWORD written = 0;
        if (!::WriteConsoleW(console, text.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

}  // namespace tovrel::cli
