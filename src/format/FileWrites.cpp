#include "format/FileWrites.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Format::FileWrites {

int write_all(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        data += written;
        size -= written;
    }
    return 0;
}

Failure write_failure(const QString &what, const QString &place, int error)
{
    if (error == ENOSPC)
        return Failure{QStringLiteral("%1: the disk that holds %2 is full").arg(what, place), Failure::Kind::DiskFull};
    if (error == EDQUOT)
        return Failure{QStringLiteral("%1: your disk quota on the disk that holds %2 is used up").arg(what, place),
                       Failure::Kind::DiskFull};
    return Failure{QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))),
                   Failure::Kind::Unwritable};
}

Failure create_failure(const QString &what, const QString &place, int error, const QString &reason)
{
    if (error == ENOSPC || error == EDQUOT)
        return write_failure(what, place, error);
    return Failure{QStringLiteral("%1: %2").arg(what, reason), Failure::Kind::Unwritable};
}

} // namespace Format::FileWrites
