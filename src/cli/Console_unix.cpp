/*
 * Hands UTF-8 bytes unchanged to stdio, so the console needs no preparation.
 */
#include "cli/Console.h"

namespace tovrel::cli {

void PrepareConsole() {}

bool WritesToConsole(std::FILE* /*stream*/)
{
    return false;
}

bool WriteText(std::FILE* stream, std::string_view utf8, bool flush)
{
    const bool whole = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    // The flush runs even after a short write.
    return (!flush || std::fflush(stream) == 0) && whole;
}

}  // namespace tovrel::cli
