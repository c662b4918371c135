#include "format/ModelFileCodec.h"

#include "format/Base64.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Format::ModelFileCodec {

using nlohmann::ordered_json;

Result<QByteArray> encode(const ordered_json &record, const ModelKey &key)
{
    return guarded([&]() -> Result<QByteArray> {
        if (!record.is_object())
            return Failure{QStringLiteral("the record is not a JSON object")};
        Result<std::string> text = JsonText::dump(record);
        if (!text)
            return Failure{text.error()};
        Result<QByteArray> token = Fernet::encrypt(
            key, QByteArray::fromRawData(text.value().data(), qsizetype(text.value().size())));
        if (!token)
            return Failure{token.error()};
        text.value().clear();
        text.value().shrink_to_fit();
        const QByteArray content = Base64::encode(token.value(), Base64::Alphabet::Standard);
        token.value().clear();
        return Gzip::compress(content);
    });
}

Result<ordered_json> decode(const QByteArray &file, const ModelKey &key)
{
    return guarded([&]() -> Result<ordered_json> {
        // Each layer's buffer is released as soon as the next one is decoded.
        Result<QByteArray> content = Gzip::decompress(file);
        if (!content)
            return Failure{content.error()};
        Result<QByteArray> token =
            Base64::decode_strict(content.value(), Base64::Alphabet::Standard);
        if (!token)
            return Failure{QStringLiteral("content is not Base64 text")};
        content.value().clear();
        Result<QByteArray> plaintext = Fernet::decrypt(key, token.value());
        if (!plaintext)
            return Failure{plaintext.error()};
        token.value().clear();
        return JsonText::parse_object(plaintext.value());
    });
}

Result<ordered_json> read_file(const QString &path, const ModelKey &key)
{
    return guarded([&]() -> Result<ordered_json> {
        // Opened without waiting (a named pipe would block in a plain open) and checked
        // before anything is read: a device or pipe has no size to check and may never end.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return Failure{QStringLiteral("cannot open %1: %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return Failure{QStringLiteral("cannot open %1: %2").arg(path, file.errorString())};
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return Failure{QStringLiteral("%1 is not a regular file").arg(path)};
        // Deflate never grows data by more than a little, so a file larger than the
        // content limit cannot hold an acceptable model. What is read stops one byte past
        // the size seen, so a file that grows meanwhile cannot push it past the limit.
        if (st.st_size > Gzip::max_inflated_size)
            return Failure{QStringLiteral("%1 is too large for a model file").arg(path)};
        const QByteArray bytes = file.read(qint64(st.st_size) + 1);
        if (file.error() != QFileDevice::NoError)
            return Failure{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
        if (bytes.size() > Gzip::max_inflated_size)
            return Failure{QStringLiteral("%1 is too large for a model file").arg(path)};
        return decode(bytes, key);
    });
}

Result<QString> write_file(const QString &path, const ordered_json &record, const ModelKey &key)
{
    return guarded([&]() -> Result<QString> {
        Result<QByteArray> bytes = encode(record, key);
        if (!bytes)
            return Failure{bytes.error()};
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return Failure{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
        if (file.write(bytes.value()) != bytes.value().size() || !file.commit())
            return Failure{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
        return path;
    });
}

} // namespace Format::ModelFileCodec
