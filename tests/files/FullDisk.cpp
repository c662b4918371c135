#include "FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// A folder whose files the system refuses something, with a trailing slash. Set before a
// refusal can happen and left as it is after the last, so a plain array suffices for the
// readers on other threads.
struct Refusing
{
    char folder[PATH_MAX] = {};
    std::atomic<bool> on{false};
    std::atomic<int> error{0};

    void start(const QString &path, int refusal)
    {
        const QByteArray canonical = QFile::encodeName(QFileInfo(path).canonicalFilePath() + QLatin1Char('/'));
        if (canonical.size() < 2 || canonical.size() >= qsizetype(sizeof folder))
            std::abort();
        std::memcpy(folder, canonical.constData(), size_t(canonical.size()) + 1);
        error = refusal;
        on = true;
    }
    // True for a resolved path inside the folder, at any depth; `path` ends in a slash when
    // it names a folder.
    bool holds(const char *path) const { return std::strncmp(path, folder, std::strlen(folder)) == 0; }
};

Refusing full_disk;
// The bytes the full disk still takes before it refuses.
std::atomic<long long> room{0};
Refusing no_inodes;

template <class Function> Function system_function(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The path of what the descriptor `fd` has open.
std::string path_of(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    if (size <= 0)
        return {};
    return std::string(target, size_t(size));
}

// How many of `size` bytes written to `fd` the full disk takes: all of them outside its
// folder or while it does not refuse, else what room is left.
size_t taken(int fd, size_t size)
{
    if (!full_disk.on.load() || !full_disk.holds(path_of(fd).c_str()))
        return size;
    long long left = room.load();
    for (;;) {
        const long long take = std::min<long long>(left, (long long)size);
        if (take <= 0)
            return 0;
        if (room.compare_exchange_weak(left, left - take))
            return size_t(take);
    }
}

// True when making the entry `path` (relative to `dirfd`) would take an inode inside the
// folder that has none left: `in_it` when the entry is made inside `path` itself
// (O_TMPFILE), else when nothing stands at `path` yet. Keeps errno.
bool takes_missing_inode(int dirfd, const char *path, bool in_it)
{
    if (!no_inodes.on.load() || path == nullptr)
        return false;
    const int saved = errno;
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::string base;
        if (dirfd == AT_FDCWD) {
            char cwd[PATH_MAX];
            base = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
        } else {
            base = path_of(dirfd);
        }
        full = base + "/" + full;
    }
    bool refused = false;
    struct stat status{};
    if (in_it || (::fstatat(AT_FDCWD, full.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)) {
        const std::string folder = in_it ? full : full.substr(0, std::max<size_t>(full.rfind('/'), 1));
        char resolved[PATH_MAX];
        if (::realpath(folder.c_str(), resolved) != nullptr)
            refused = no_inodes.holds((std::string(resolved) + "/").c_str());
    }
    errno = saved;
    return refused;
}

bool creates(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int refused_creation()
{
    errno = no_inodes.error.load();
    return -1;
}

using OpenFunction = int (*)(const char *, int, ...);
using OpenAtFunction = int (*)(int, const char *, int, ...);

int open_as(const char *name, const char *path, int flags, mode_t mode)
{
    if (creates(flags) && takes_missing_inode(AT_FDCWD, path, (flags & O_TMPFILE) == O_TMPFILE))
        return refused_creation();
    return system_function<OpenFunction>(name)(path, flags, mode);
}

int openat_as(const char *name, int dirfd, const char *path, int flags, mode_t mode)
{
    if (creates(flags) && takes_missing_inode(dirfd, path, (flags & O_TMPFILE) == O_TMPFILE))
        return refused_creation();
    return system_function<OpenAtFunction>(name)(dirfd, path, flags, mode);
}

// sendfile and sendfile64, by the system's function `name`: what the full disk takes of
// `count` bytes, or its error when it takes none.
template <class Offset> ssize_t send_file_as(const char *name, int out_fd, int in_fd, Offset *offset, size_t count)
{
    const size_t take = count == 0 ? 0 : taken(out_fd, count);
    if (count != 0 && take == 0) {
        errno = full_disk.error.load();
        return -1;
    }
    return system_function<ssize_t (*)(int, int, Offset *, size_t)>(name)(out_fd, in_fd, offset, take);
}

} // namespace

// These take the place of the C library's functions for the whole test program: the
// program's own code and the libraries it uses call these, which hand every call on to the
// system's unless it writes to a file of the full disk's folder or makes a file or folder
// in the folder without inodes.

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    const size_t take = size == 0 ? 0 : taken(fd, size);
    if (size != 0 && take == 0) {
        errno = full_disk.error.load();
        return -1;
    }
    static const auto next = system_function<ssize_t (*)(int, const void *, size_t)>("write");
    return next(fd, data, take);
}

extern "C" ssize_t writev(int fd, const struct iovec *parts, int count)
{
    size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += parts[i].iov_len;
    const size_t take = size == 0 ? 0 : taken(fd, size);
    if (size != 0 && take == 0) {
        errno = full_disk.error.load();
        return -1;
    }
    static const auto next = system_function<ssize_t (*)(int, const struct iovec *, int)>("writev");
    if (take == size)
        return next(fd, parts, count);
    // The parts that fit, the last one cut short.
    std::vector<struct iovec> fitting;
    size_t used = 0;
    for (int i = 0; i < count && used < take; ++i) {
        struct iovec part = parts[i];
        part.iov_len = std::min(part.iov_len, take - used);
        used += part.iov_len;
        fitting.push_back(part);
    }
    return next(fd, fitting.data(), int(fitting.size()));
}

extern "C" ssize_t sendfile(int out_fd, int in_fd, off_t *offset, size_t count) noexcept
{
    return send_file_as("sendfile", out_fd, in_fd, offset, count);
}

extern "C" ssize_t sendfile64(int out_fd, int in_fd, off64_t *offset, size_t count) noexcept
{
    return send_file_as("sendfile64", out_fd, in_fd, offset, count);
}

// The mode is read only where the flags say that one was passed.
#define TAKE_MODE(flags)                                                                                              \
    mode_t mode = 0;                                                                                                  \
    if (creates(flags)) {                                                                                             \
        va_list arguments;                                                                                            \
        va_start(arguments, flags);                                                                                   \
        mode = mode_t(va_arg(arguments, int));                                                                        \
        va_end(arguments);                                                                                            \
    }

extern "C" int open(const char *path, int flags, ...)
{
    TAKE_MODE(flags)
    return open_as("open", path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...)
{
    TAKE_MODE(flags)
    return open_as("open64", path, flags, mode);
}

extern "C" int openat(int dirfd, const char *path, int flags, ...)
{
    TAKE_MODE(flags)
    return openat_as("openat", dirfd, path, flags, mode);
}

extern "C" int openat64(int dirfd, const char *path, int flags, ...)
{
    TAKE_MODE(flags)
    return openat_as("openat64", dirfd, path, flags, mode);
}

extern "C" int mkdir(const char *path, mode_t mode) noexcept
{
    if (takes_missing_inode(AT_FDCWD, path, false))
        return refused_creation();
    static const auto next = system_function<int (*)(const char *, mode_t)>("mkdir");
    return next(path, mode);
}

extern "C" int mkdirat(int dirfd, const char *path, mode_t mode) noexcept
{
    if (takes_missing_inode(dirfd, path, false))
        return refused_creation();
    static const auto next = system_function<int (*)(int, const char *, mode_t)>("mkdirat");
    return next(dirfd, path, mode);
}

namespace files_test {

FullDisk::FullDisk(const QString &folder, int error, qint64 room_left)
{
    room = room_left;
    full_disk.start(folder, error);
}

FullDisk::~FullDisk()
{
    full_disk.on = false;
}

NoInodes::NoInodes(const QString &folder, int error)
{
    no_inodes.start(folder, error);
}

NoInodes::~NoInodes()
{
    no_inodes.on = false;
}

} // namespace files_test
