/*
 * Asks the system for the file type behind a path and maps it to a PathKind.
 */
#include "profile/PathKind.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace tovrel::profile {

// Only ENOENT and ENOTDIR count as Absent. Another error, such as EACCES on a parent folder, says
// nothing about what is there and gives Unknown.
PathKind KindOfPath(const QString& path)
{
    struct stat st {};
    // stat, not lstat: a link counts as what it leads to.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Absent : PathKind::Unknown;
    if (S_ISREG(st.st_mode))
        return PathKind::Regular;
    if (S_ISDIR(st.st_mode))
        return PathKind::Directory;
    if (S_ISFIFO(st.st_mode))
        return PathKind::Fifo;
    if (S_ISSOCK(st.st_mode))
        return PathKind::Socket;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return PathKind::Device;
    return PathKind::Other;
}

}  // namespace tovrel::profile
