#include "FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// The folder whose files refuse every write, with a trailing slash; empty when none does.
// Set before a refusing write can happen and cleared after the last, so a plain array
// suffices for the readers on other threads.
char refused_folder[PATH_MAX];
std::atomic<bool> refusing{false};
std::atomic<int> refusal{0};

using WriteFunction = ssize_t (*)(int, const void *, size_t);

WriteFunction system_write()
{
    static const auto next = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    return next;
}

bool in_refused_folder(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    if (size <= 0)
        return false;
    target[size] = '\0';
    return std::strncmp(target, refused_folder, std::strlen(refused_folder)) == 0;
}

} // namespace

// Takes the place of the C library's write() for the whole test program: the program's own
// code and the libraries it uses call this one, which hands every write on to the system's
// unless it goes to a file of the refused folder.
extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    if (refusing.load() && in_refused_folder(fd)) {
        errno = refusal.load();
        return -1;
    }
    return system_write()(fd, data, size);
}

namespace files_test {

FullDisk::FullDisk(const QString &folder, int error)
{
    const QByteArray path = QFile::encodeName(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/'));
    if (path.size() < 2 || path.size() >= qsizetype(sizeof refused_folder))
        std::abort();
    std::memcpy(refused_folder, path.constData(), size_t(path.size()) + 1);
    refusal = error;
    refusing = true;
}

FullDisk::~FullDisk()
{
    refusing = false;
}

} // namespace files_test
