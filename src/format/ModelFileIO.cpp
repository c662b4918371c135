#include "format/ModelFileIO.h"

#include "format/Base64.h"
#include "format/FileWrites.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelFileCodec.h"
#include "format/ModelFileEncoder.h"
#include "format/ParallelGzip.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Format::ModelFileIO {

using nlohmann::ordered_json;

namespace {

// Bytes of a model file written between two requests that the system start writing them
// to the disk.
constexpr qint64 writeback_step = 4 * 1024 * 1024;

QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Why the model file at `path` was not written: the system refused a write with `error`.
Failure refused(const QString &path, int error)
{
    return FileWrites::write_failure(QStringLiteral("cannot write %1").arg(path), QFileInfo(path).absolutePath(), error);
}

// Opens `file`, the model file at `path`, for writing: none, or why it cannot be. A disk
// without room for a new file is told as one that refuses a write.
std::optional<Failure> opened(QSaveFile &file, const QString &path)
{
    // The file object keeps the system's error where the file cannot be made, but says it
    // only in words: the code is read at once after the call, which leaves it.
    errno = 0;
    if (file.open(QIODevice::WriteOnly))
        return std::nullopt;
    const int error = errno;
    return FileWrites::create_failure(QStringLiteral("cannot write %1").arg(path), QFileInfo(path).absolutePath(), error,
                                      file.errorString());
}

// Makes sure the whole content written through `file`'s descriptor is on the disk: 0, or
// the system's error code where the disk refused it (some file systems tell a full disk
// only here). A file system that cannot be asked is no error.
int synced(const QSaveFile &file)
{
    if (::fsync(int(file.handle())) == 0)
        return 0;
    const int error = errno;
    return error == ENOSPC || error == EDQUOT || error == EIO ? error : 0;
}

// Closes a descriptor however the reader leaves.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

Result<QByteArray> encode(const ordered_json &record, const ModelKey &key, const Progress &progress)
{
    QByteArray out;
    ModelFileEncoder::Options options;
    options.progress = progress;
    const Result<bool> encoded = ModelFileEncoder::encode(
        record, key,
        [&out](QByteArrayView bytes) {
            out.append(bytes);
            return true;
        },
        options);
    if (!encoded)
        return Failure{encoded.error()};
    return out;
}

Result<QString> write_atomically(const QString &path, const QByteArray &bytes)
{
    return guarded([&]() -> Result<QString> {
        QSaveFile file(path);
        if (const std::optional<Failure> refused = opened(file, path))
            return *refused;
        // Written through the system's own calls, past the file object's buffer, whose
        // failures the commit may not see and whose reasons it does not keep. The unfinished
        // file goes with the object.
        int error = FileWrites::write_all(int(file.handle()), bytes.constData(), bytes.size());
        if (error == 0)
            error = synced(file);
        if (error != 0)
            return refused(path, error);
        if (!file.commit())
            return Failure{QStringLiteral("cannot write %1: %2").arg(path, file.errorString()), Failure::Kind::Unwritable};
        return path;
    });
}

Result<QString> write_record(const QString &path, ordered_json &record, const ModelKey &key,
                             const Progress &progress, const std::function<void()> &before_release,
                             qsizetype max_content_size, const std::function<Result<bool>()> &before_commit)
{
    return guarded([&]() -> Result<QString> {
        QSaveFile file(path);
        if (const std::optional<Failure> refused = opened(file, path))
            return *refused;
        ModelFileEncoder::Options options;
        options.progress = progress;
        options.max_content_size = max_content_size;
        options.text_done = [&] {
            if (before_release)
                before_release();
            record = ordered_json();
            // The record's texts (a picture each) are small enough to live in the heap,
            // whose freed pages the allocator keeps: give them back to the system.
            malloc_trim(0);
        };
        // What is written is handed to the disk as it comes, so that the commit, which waits
        // until the whole file is on the disk, finds little left to write. It is written
        // through the system's own calls, past the file object's buffer, whose failures the
        // commit may not see and whose reasons it does not keep.
        qint64 written = 0;
        qint64 handed_to_disk = 0;
        int write_error = 0;
        const auto sink = [&](QByteArrayView bytes) {
            write_error = FileWrites::write_all(int(file.handle()), bytes.data(), bytes.size());
            if (write_error != 0)
                return false;
            written += bytes.size();
            if (written - handed_to_disk >= writeback_step) {
                ::sync_file_range(int(file.handle()), handed_to_disk, written - handed_to_disk, SYNC_FILE_RANGE_WRITE);
                handed_to_disk = written;
            }
            return true;
        };
        // On every way out before the commit, the unfinished file goes with the object.
        const Result<bool> encoded = ModelFileEncoder::encode(record, key, sink, options);
        if (write_error != 0)
            return refused(path, write_error);
        if (!encoded)
            return Failure{encoded.error()};
        if (before_commit) {
            const Result<bool> accepted = before_commit();
            if (!accepted)
                return Failure{accepted.error()};
        }
        if (const int error = synced(file); error != 0)
            return refused(path, error);
        if (!file.commit())
            return Failure{QStringLiteral("cannot write %1: %2").arg(path, file.errorString()), Failure::Kind::Unwritable};
        return path;
    });
}

Result<QByteArray> read_regular_file(const QString &path, qsizetype max_size)
{
    return guarded([&]() -> Result<QByteArray> {
        // Non-blocking, so that opening a pipe does not wait for a writer; a regular file
        // reads the same either way.
        Descriptor file{::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
        if (file.fd < 0)
            return Failure{QStringLiteral("cannot open %1: %2").arg(path, system_error(errno)), Failure::Kind::Unreadable};
        struct stat status{};
        if (::fstat(file.fd, &status) != 0)
            return Failure{QStringLiteral("cannot read %1: %2").arg(path, system_error(errno)), Failure::Kind::Unreadable};
        if (S_ISDIR(status.st_mode))
            return Failure{QStringLiteral("%1 is a folder, not a regular file").arg(path), Failure::Kind::Unrecognised};
        if (!S_ISREG(status.st_mode))
            return Failure{QStringLiteral("%1 is not a regular file").arg(path), Failure::Kind::Unrecognised};
        if (status.st_size > max_size)
            return Failure{QStringLiteral("%1 is too large for a model file").arg(path), Failure::Kind::Unrecognised};

        // One byte more than the file's size is asked for, so that the end is seen at once
        // and a file that grew since it was measured is noticed.
        QByteArray bytes(std::min(max_size, qsizetype(status.st_size)) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                if (filled > max_size)
                    return Failure{QStringLiteral("%1 is too large for a model file").arg(path), Failure::Kind::Unrecognised};
                bytes.resize(std::min(max_size + 1, bytes.size() + 1024 * 1024));
            }
            const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Failure{QStringLiteral("cannot read %1: %2").arg(path, system_error(errno)), Failure::Kind::Unreadable};
            if (got == 0)
                break;
            filled += got;
        }
        if (filled > max_size)
            return Failure{QStringLiteral("%1 is too large for a model file").arg(path), Failure::Kind::Unrecognised};
        bytes.resize(filled);
        return bytes;
    });
}

Result<ordered_json> read(const QString &path, const ModelKey &key, const JsonText::Limits &limits)
{
    // Deflate never grows data by more than a little, so a file larger than the content
    // limit cannot hold an acceptable model.
    Result<QByteArray> bytes = read_regular_file(path, Gzip::max_inflated_size);
    if (!bytes)
        return bytes.failure();
    return ModelFileCodec::decode(std::move(bytes).value(), key, limits);
}

} // namespace Format::ModelFileIO
