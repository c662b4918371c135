#include "format/ModelFileIO.h"

#include "format/Base64.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelFileCodec.h"
#include "format/ParallelGzip.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Format::ModelFileIO {

using nlohmann::ordered_json;

namespace {

void report(const Progress &progress, int value)
{
    if (progress)
        progress(value);
}

QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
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

// The layers of a model file; `release` is called once the record's JSON text exists.
Result<QByteArray> encode_layers(const ordered_json &record, const std::function<void()> &release,
                                 const ModelKey &key, const Progress &progress)
{
    return guarded([&]() -> Result<QByteArray> {
        if (!record.is_object())
            return Failure{QStringLiteral("the record is not a JSON object")};
        Result<std::string> text = JsonText::dump(record);
        if (!text)
            return Failure{text.error()};
        if (release)
            release();

        Result<QByteArray> raw_token = Fernet::encrypt_raw(
            key, QByteArray::fromRawData(text.value().data(), qsizetype(text.value().size())));
        if (!raw_token)
            return Failure{raw_token.error()};
        std::string().swap(text.value());
        QByteArray token = Base64::encode(raw_token.value(), Base64::Alphabet::UrlSafe);
        raw_token.value() = QByteArray();
        report(progress, 80);

        QByteArray content = Base64::encode(token, Base64::Alphabet::Standard);
        token = QByteArray();
        report(progress, 85);

        return ParallelGzip::compress(std::move(content));
    });
}

} // namespace

Result<QByteArray> encode(const ordered_json &record, const ModelKey &key, const Progress &progress)
{
    return encode_layers(record, {}, key, progress);
}

Result<QByteArray> encode_consuming(ordered_json &&record, const ModelKey &key, const Progress &progress)
{
    ordered_json taken = std::move(record);
    return encode_layers(taken, [&taken] {
        taken = ordered_json();
        // The record's texts (a picture each) are small enough to live in the heap, whose
        // freed pages the allocator keeps: give them back before the next layers grow.
        malloc_trim(0);
    }, key, progress);
}

Result<QString> write_atomically(const QString &path, const QByteArray &bytes)
{
    return guarded([&]() -> Result<QString> {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return Failure{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
        if (file.write(bytes) != bytes.size() || !file.commit())
            return Failure{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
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
            return Failure{QStringLiteral("cannot open %1: %2").arg(path, system_error(errno))};
        struct stat status{};
        if (::fstat(file.fd, &status) != 0)
            return Failure{QStringLiteral("cannot read %1: %2").arg(path, system_error(errno))};
        if (S_ISDIR(status.st_mode))
            return Failure{QStringLiteral("%1 is a folder, not a regular file").arg(path)};
        if (!S_ISREG(status.st_mode))
            return Failure{QStringLiteral("%1 is not a regular file").arg(path)};
        if (status.st_size > max_size)
            return Failure{QStringLiteral("%1 is too large for a model file").arg(path)};

        // One byte more than the file's size is asked for, so that the end is seen at once
        // and a file that grew since it was measured is noticed.
        QByteArray bytes(std::min(max_size, qsizetype(status.st_size)) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                if (filled > max_size)
                    return Failure{QStringLiteral("%1 is too large for a model file").arg(path)};
                bytes.resize(std::min(max_size + 1, bytes.size() + 1024 * 1024));
            }
            const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Failure{QStringLiteral("cannot read %1: %2").arg(path, system_error(errno))};
            if (got == 0)
                break;
            filled += got;
        }
        if (filled > max_size)
            return Failure{QStringLiteral("%1 is too large for a model file").arg(path)};
        bytes.resize(filled);
        return bytes;
    });
}

Result<ordered_json> read(const QString &path, const ModelKey &key)
{
    // Deflate never grows data by more than a little, so a file larger than the content
    // limit cannot hold an acceptable model.
    Result<QByteArray> bytes = read_regular_file(path, Gzip::max_inflated_size);
    if (!bytes)
        return Failure{bytes.error()};
    return ModelFileCodec::decode(bytes.value(), key);
}

} // namespace Format::ModelFileIO
