#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <windows.h>

namespace tovrel {

bool HasStreams()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN;
}

void ShowErrorBox(const QString& text)
{
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()),
                  reinterpret_cast<const wchar_t*>(QCoreApplication::applicationName().utf16()), MB_OK | MB_ICONERROR);
}

}  // namespace tovrel
