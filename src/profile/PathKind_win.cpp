#include "profile/PathKind.h"

#include <QDir>
#include <windows.h>

namespace tovrel::profile {

PathKind KindOfPath(const QString& path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Opened for no access at all, which a device, a pipe and a directory
    // allow; a symbolic link is followed.
    const HANDLE h = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Absent
                                                                              : PathKind::Unknown;
    }
    PathKind kind = PathKind::Other;
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h, &info))
            kind = PathKind::Unknown;
        else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            kind = PathKind::Directory;
        else
            kind = PathKind::Regular;
        break;
    }
    case FILE_TYPE_CHAR:
        kind = PathKind::Device;  // NUL, CON, a COM port
        break;
    case FILE_TYPE_PIPE:
        kind = PathKind::Fifo;
        break;
    default:
        break;
    }
    ::CloseHandle(h);
    return kind;
}

}  // namespace tovrel::profile
