#include "model/PictureFiles.h"

#include "format/FileWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace model::PictureFiles {

namespace {

// Closes a descriptor however the function leaves.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString clean_absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// True when the lock on the file at `path` is free (its program has ended), judged by
// taking it for a moment. A file that cannot be opened counts as held: it is left alone.
bool lock_is_free(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// True when something directly in the pictures folder `folder` bears `mark`: a copy of the
// program that has it, or a staging folder of its loads.
bool bears_mark(const QString &folder, const QString &mark)
{
    const QString staging = QStringLiteral(".loading-%1-").arg(mark);
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (mark_of(name) == mark || name.startsWith(staging))
            return true;
    }
    return false;
}

// True for a regular file (never a link) at `path`.
bool is_plain_file(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// True for a real folder (never a link) at `path`.
bool is_plain_folder(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

Format::Failure no_lock(const QString &folder, const QString &reason)
{
    return Format::Failure{QStringLiteral("no lock can be taken in %1: %2").arg(folder, reason)};
}

// Takes the lock on this program's mark in the lock folder of the pictures folder `folder`,
// made when missing, and gives the descriptor that holds it.
Format::Result<int> take_lock(const QString &folder)
{
    const QString locks = lock_folder(folder);
    const QByteArray locks_path = QFile::encodeName(locks);
    const QString mark = own_mark();
    const QByteArray path = QFile::encodeName(QDir(locks).filePath(mark));
    const QByteArray taking = QFile::encodeName(QDir(locks).filePath(QStringLiteral(".%1-%2").arg(mark).arg(::getpid())));
    // Another program deletes the lock folder when a load of its own fails and no other
    // lock is left there: one that goes between making it and taking the lock is made again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::mkdir(locks_path.constData(), 0777) != 0 && errno != EEXIST)
            return no_lock(locks, QString::fromLocal8Bit(std::strerror(errno)));
        struct stat status{};
        if (::lstat(locks_path.constData(), &status) != 0) {
            if (errno == ENOENT)
                continue;
            return no_lock(locks, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (!S_ISDIR(status.st_mode))
            return no_lock(locks, QStringLiteral("something other than a folder stands there"));
        forget_ended_programs(folder);
        // The file of a program that has ended with the same mark is taken over: its
        // leftovers then go with this program's own copies.
        if (::lstat(path.constData(), &status) == 0 && !lock_is_free(QFile::decodeName(path)))
            return no_lock(locks, QStringLiteral("another running program holds the mark %1").arg(mark));
        // Locked before it takes its name: no other program ever sees it free while this
        // one runs.
        const int fd = ::open(taking.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            return no_lock(locks, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || std::rename(taking.constData(), path.constData()) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(taking.constData());
            if (error == ENOENT)
                continue;
            return no_lock(locks, QString::fromLocal8Bit(std::strerror(error)));
        }
        return fd;
    }
    return no_lock(locks, QStringLiteral("the folder keeps vanishing"));
}

// The locks this program holds, by pictures folder.
struct HeldLocks
{
    std::mutex mutex;
    // The descriptor that holds each lock, by the folder's canonical path; it stays open,
    // and the lock held, until the program ends or lets it go.
    std::map<QString, int> descriptors;
    // Why taking the lock failed the last time, by folder, for every folder where it has
    // failed.
    std::map<QString, QString> failed;
    // The folders whose failure has been told to the user.
    std::set<QString> told;
};

HeldLocks &held_locks()
{
    static HeldLocks locks;
    return locks;
}

// The name under which `folder` is known among the held locks, whichever path leads to it.
QString lock_key(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? clean_absolute(folder) : canonical;
}

} // namespace

QString extension_of(const QString &file_name)
{
    const QString name = QFileInfo(file_name).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // Leading dots belong to the stem: ".bashrc" and "..x" have no extension.
    for (qsizetype i = 0; i < dot; ++i) {
        if (name[i] != QLatin1Char('.'))
            return name.mid(dot);
    }
    return {};
}

QString new_copy_name(const QString &source_path)
{
    return own_mark() + QUuid::createUuid().toString(QUuid::WithoutBraces).mid(8) + extension_of(source_path);
}

QString own_mark()
{
    static const QString mark =
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return mark;
}

bool is_mark(const QString &text)
{
    static const QRegularExpression mark(QStringLiteral("\\A[0-9a-f]{8}\\z"));
    return mark.match(text).hasMatch();
}

QString mark_of(const QString &file_name)
{
    return is_copy_name(file_name) ? file_name.left(8) : QString();
}

QString lock_folder_name()
{
    return QStringLiteral(".tavrel-running");
}

QString lock_folder(const QString &folder)
{
    return QDir(folder).filePath(lock_folder_name());
}

Format::Result<bool> hold_lock(const QString &folder)
{
    HeldLocks &locks = held_locks();
    const std::lock_guard guard(locks.mutex);
    if (Format::Result<bool> made = make_pictures_folder(folder); !made)
        return made.failure();
    const QString key = lock_key(folder);
    if (locks.descriptors.count(key) != 0)
        return true;
    const Format::Result<int> taken = take_lock(key);
    if (!taken) {
        if (locks.failed.insert_or_assign(key, taken.error()).second)
            std::fprintf(stderr, "%s: this program's pictures there will stay after it ends\n",
                         qPrintable(taken.error()));
        return taken.failure();
    }
    locks.descriptors.emplace(key, taken.value());
    return true;
}

QString lock_failure_to_tell(const QString &folder)
{
    HeldLocks &locks = held_locks();
    const std::lock_guard guard(locks.mutex);
    const QString key = lock_key(folder);
    const auto failed = locks.failed.find(key);
    if (locks.descriptors.count(key) != 0 || failed == locks.failed.end() || !locks.told.insert(key).second)
        return {};
    return failed->second;
}

void release_unused_lock(const QString &folder)
{
    HeldLocks &locks = held_locks();
    const std::lock_guard guard(locks.mutex);
    const auto held = locks.descriptors.find(lock_key(folder));
    if (held == locks.descriptors.end())
        return;
    const QString mark = own_mark();
    // Anything there named with the mark (a copy, a staging folder) keeps the lock.
    const QStringList names =
        QDir(held->first).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.contains(mark))
            return;
    }
    const QString locks_folder = lock_folder(held->first);
    ::unlink(QFile::encodeName(QDir(locks_folder).filePath(mark)).constData());
    ::close(held->second);
    locks.descriptors.erase(held);
    // Stays while another program's lock is in it.
    ::rmdir(QFile::encodeName(locks_folder).constData());
}

bool mark_ended(const QString &folder, const QString &mark)
{
    if (!is_mark(mark) || mark == own_mark())
        return false;
    const QString locks = lock_folder(folder);
    const QString path = QDir(locks).filePath(mark);
    return is_plain_folder(locks) && is_plain_file(path) && lock_is_free(path);
}

void forget_ended_programs(const QString &folder)
{
    const QString locks = lock_folder(folder);
    if (!is_plain_folder(locks))
        return;
    const QDir running(locks);
    for (const QString &name : running.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (mark_ended(folder, name) && !bears_mark(folder, name))
            QFile::remove(running.filePath(name));
    }
}

Format::Result<bool> make_pictures_folder(const QString &folder)
{
    return Format::FileWrites::make_folder(folder, QStringLiteral("the pictures folder %1 cannot be created").arg(folder));
}

bool is_copy_name(const QString &file_name)
{
    static const QRegularExpression copy_name(QStringLiteral(
        "\\A[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}(\\..*)?\\z"),
                                              QRegularExpression::DotMatchesEverythingOption);
    return copy_name.match(file_name).hasMatch();
}

bool is_own_copy(const QString &folder, const QString &path)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(clean_absolute(path));
    const QString name = file.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (QDir::cleanPath(file.absolutePath()) != clean_absolute(folder))
        return false;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(QFile::encodeName(file.filePath()).constData(), ec);
    return !ec && status.type() == std::filesystem::file_type::regular;
}

Format::Result<QString> safe_picture_name(const QString &image_filename)
{
    const QString name = image_filename.mid(image_filename.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return Format::Failure{QStringLiteral("image_filename names no file")};
    if (name.contains(QChar(u'\0')) || name.toUtf8().size() > 255)
        return Format::Failure{QStringLiteral("image_filename is not a valid file name")};
    if (name == lock_folder_name())
        return Format::Failure{QStringLiteral("image_filename names the folder of the program's locks")};
    return name;
}

namespace {

// Makes a file of a fresh copy name for a picture named `name_for` in `folder` (made when
// missing), has `fill` write into its descriptor (0, or the errno of the write that was
// refused) and returns its path. `what` says what failed, given the copy's path; a refusal
// of the disk names it by `place` (`folder` when empty). A file or link of that name is never
// replaced nor followed, and nothing of a failed copy is left.
Format::Result<QString> fill_new_copy(const QString &folder, const QString &name_for,
                                      const std::function<QString(const QString &)> &what, const QString &place,
                                      const std::function<int(int)> &fill)
{
    if (Format::Result<bool> made = make_pictures_folder(folder); !made)
        return made.failure();
    const QString copy_path = QDir(folder).filePath(new_copy_name(name_for));
    const QString failed = what(copy_path);
    const QString disk = place.isEmpty() ? folder : place;
    const QByteArray copy = QFile::encodeName(copy_path);
    Descriptor to{::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (to.fd < 0)
        return Format::FileWrites::write_failure(failed, disk, errno);
    int error = fill(to.fd);
    // Some file systems tell a full disk only when the file is closed.
    if (::close(std::exchange(to.fd, -1)) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0) {
        ::unlink(copy.constData());
        return Format::FileWrites::write_failure(failed, disk, error);
    }
    return copy_path;
}

} // namespace

Format::Result<QString> write_copy(const QString &folder, const QString &name_for, const QByteArray &bytes,
                                   const QString &place)
{
    return fill_new_copy(
        folder, name_for, [](const QString &copy) { return QStringLiteral("the picture %1 cannot be written").arg(copy); },
        place, [&bytes](int fd) { return Format::FileWrites::write_all(fd, bytes.constData(), bytes.size()); });
}

Format::Result<QString> copy_into(const QString &folder, const QString &source, const QString &place)
{
    if (!QFileInfo(source).isFile())
        return Format::Failure{QStringLiteral("%1 is not a picture file.").arg(source)};
    // Copied by hand, read after read, so that a refusal of the disk keeps its cause: a
    // copy by the library takes a short transfer onto a nearly full disk for an
    // input/output error.
    const Descriptor from{::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat status{};
    if (from.fd < 0 || ::fstat(from.fd, &status) != 0) {
        const int error = errno;
        return Format::FileWrites::write_failure(
            QStringLiteral("The picture %1 could not be copied").arg(source), place.isEmpty() ? folder : place, error);
    }
    const auto what = [&source](const QString &copy) {
        return QStringLiteral("The picture %1 could not be copied to %2").arg(source, copy);
    };
    return fill_new_copy(folder, source, what, place, [&from, &status](int fd) {
        // The copy takes the source's permissions.
        int error = ::fchmod(fd, status.st_mode & 0777) == 0 ? 0 : errno;
        std::vector<char> buffer(std::size_t(1) << 20);
        while (error == 0) {
            const ssize_t got = ::read(from.fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got < 0 ? errno : 0;
            error = Format::FileWrites::write_all(fd, buffer.data(), got);
        }
        return error;
    });
}

} // namespace model::PictureFiles
