#include "link/CommRead.h"

#include <algorithm>
#include <limits>
#include <windows.h>

namespace tovrel {

namespace {

DWORD ToDword(std::chrono::milliseconds d)
{
    return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(d.count(), 1, MAXDWORD - 1));
}

QString SystemText(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString s = n ? QString::fromWCharArray(text, static_cast<int>(n)).trimmed() : QStringLiteral("error %1").arg(code);
    if (text)
        ::LocalFree(text);
    return s;
}

CommReadResult Failure(DWORD code)
{
    CommReadResult r;
    r.failed = true;
    r.error = SystemText(code);
    return r;
}

}  // namespace

CommReadResult ReadComm(void* handle, std::span<std::uint8_t> dest, std::chrono::milliseconds interval,
                        std::chrono::milliseconds total)
{
    const HANDLE port = static_cast<HANDLE>(handle);
    CommReadResult result;
    if (dest.empty())
        return result;
    COMMTIMEOUTS saved{};
    if (!::GetCommTimeouts(port, &saved))
        return Failure(::GetLastError());
    COMMTIMEOUTS timeouts = saved;
    timeouts.ReadIntervalTimeout = ToDword(interval);
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = ToDword(total);
    if (!::SetCommTimeouts(port, &timeouts))
        return Failure(::GetLastError());

    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        ::SetCommTimeouts(port, &saved);
        return Failure(::GetLastError());
    }
    OVERLAPPED overlapped{};
    // The low bit keeps the completion off the I/O completion port Qt has
    // bound the handle to: Qt never sees this read.
    overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(dest.size(), std::numeric_limits<DWORD>::max()));
    DWORD count = 0;
    DWORD error = ERROR_SUCCESS;
    if (!::ReadFile(port, dest.data(), size, nullptr, &overlapped))
        error = ::GetLastError();
    if (error == ERROR_SUCCESS || error == ERROR_IO_PENDING) {
        // The time-outs end the read; the bound here only guards against a
        // driver that ignores them.
        const DWORD bound = ToDword(total + interval + std::chrono::seconds(2));
        if (::WaitForSingleObject(event, bound) != WAIT_OBJECT_0) {
            ::CancelIoEx(port, &overlapped);
            ::WaitForSingleObject(event, INFINITE);
        }
        error = ::GetOverlappedResult(port, &overlapped, &count, FALSE) ? ERROR_SUCCESS : ::GetLastError();
        // Cancelled by the bound above, or (Wine) a read that timed out
        // reported as a failure: what came is kept, the line was quiet.
        if (error == ERROR_OPERATION_ABORTED || error == ERROR_TIMEOUT)
            error = ERROR_SUCCESS;
    }
    ::CloseHandle(event);
    ::SetCommTimeouts(port, &saved);
    if (error != ERROR_SUCCESS)
        return Failure(error);
    result.count = count;
    return result;
}

}  // namespace tovrel
