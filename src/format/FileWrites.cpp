/*
 * Turns failed writes and folder creation into messages that name the cause. The errno value of a
 * refused call travels up to one of the failure builders, which sets a full disk or used-up quota
 * apart from other causes. Folder creation cleans the requested path once, then climbs to the
 * nearest ancestor that stands and makes the missing folders on the way back down. When something
 * other than a folder is in the way, a separate check works out what it is.
 */
#include "format/FileWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Format::FileWrites {

int write_all(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // One call is asked for at most 1 GiB, so a 2.5 GiB buffer takes at least three; a short
        // write just leaves more for the next round.
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // A return of zero sets no errno and moves nothing forward, so without this the loop could
        // spin forever.
        if (written == 0)
            return EIO;
        data += written;
        size -= written;
    }
    return 0;
}

Failure write_failure(const QString &what, const QString &place, int error)
{
    // Both texts go into a single arg call, so a path that itself contains %1 or %2 is not
    // substituted again.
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

namespace {

Failure unwritable(const QString &what, const QString &cause)
{
    return Failure{QStringLiteral("%1: %2").arg(what, cause), Failure::Kind::Unwritable};
}

QString system_words(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why `path`, which stands but is no folder, cannot serve as one.
Failure not_a_folder(const QString &what, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    // lstat looks at the link itself, where stat would report on its target.
    if (::lstat(name.constData(), &status) != 0)
        return unwritable(what, QStringLiteral("%1: %2").arg(path, system_words(errno)));
    if (!S_ISLNK(status.st_mode))
        return unwritable(what, QStringLiteral("%1 is a file, not a folder").arg(path));
    // Read before the stat below, so that no other call comes between its failure and the reading
    // of errno.
    const QString target = QFileInfo(path).symLinkTarget();
    if (::stat(name.constData(), &status) == 0)
        return unwritable(what, QStringLiteral("%1 is a link to %2, which is not a folder").arg(path, target));
    const int error = errno;
    if (error == ELOOP)
        return unwritable(what, QStringLiteral("%1 is a link that leads round in a loop of links").arg(path));
    if (error == ENOENT)
        return unwritable(what, QStringLiteral("%1 is a link to %2, which does not exist").arg(path, target));
    if (error == ENOTDIR)
        return unwritable(what, QStringLiteral("%1 is a link to %2, which is not a folder").arg(path, target));
    return unwritable(what, QStringLiteral("%1: %2").arg(path, system_words(error)));
}

// make_folder for `path`, cleaned and absolute; `folder` is the one the caller asked for.
Result<bool> make_path(const QString &path, const QString &folder, const QString &what)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    // Followed when it is a link: a link to a folder serves.
    if (::stat(name.constData(), &status) == 0)
        return S_ISDIR(status.st_mode) ? Result<bool>(true) : Result<bool>(not_a_folder(what, path));
    // Kept because the lstat that follows may overwrite errno.
    const int looked = errno;
    if (::lstat(name.constData(), &status) == 0)
        return not_a_folder(what, path); // a link that leads nowhere or round in a loop
    if (looked != ENOENT && looked != ENOTDIR && looked != ELOOP)
        return unwritable(what, QStringLiteral("%1: %2").arg(path, system_words(looked)));
    // Missing, or something on the way to it is wrong: its parent first, which says what.
    const QString parent = QFileInfo(path).absolutePath();
    // The root is its own parent, which ends the recursion. For /a/b/c with only /a standing, the
    // calls climb to /a, which returns true, then b and c are made in that order.
    if (parent != path) {
        Result<bool> made = make_path(parent, folder, what);
        if (!made)
            return made;
    }
    if (::mkdir(name.constData(), 0777) == 0)
        return true;
    const int error = errno;
    switch (error) {
    case EEXIST:
        // Made meanwhile, or something else stands there.
        if (::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode))
            return true;
        return not_a_folder(what, path);
    case ENOSPC:
    case EDQUOT:
        // Names the folder the caller asked for, even when it was a parent that could not be made.
        return write_failure(what, folder, error);
    case EROFS:
        return unwritable(what, QStringLiteral("the disk that holds %1 is read-only").arg(folder));
    case EACCES:
    case EPERM:
        return unwritable(what, QStringLiteral("you have no permission to make a folder in %1").arg(parent));
    default:
        return unwritable(what, QStringLiteral("%1: %2").arg(path, system_words(error)));
    }
}

} // namespace

Result<bool> make_folder(const QString &folder, const QString &what)
{
    if (folder.isEmpty())
        return unwritable(what, QStringLiteral("no folder is named"));
    // Cleaning drops a trailing slash: the parent of "/a/b/" would come out as "/a/b" and not
    // "/a", costing an extra step.
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return make_path(path, folder, what);
}

} // namespace Format::FileWrites
