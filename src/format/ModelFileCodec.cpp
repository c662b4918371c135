#include "format/ModelFileCodec.h"

#include "format/Base64.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelFileIO.h"

#include <QFile>

namespace Format::ModelFileCodec {

using nlohmann::ordered_json;

Result<QByteArray> encode(const ordered_json &record, const ModelKey &key)
{
    return guarded([&]() -> Result<QByteArray> { return ModelFileIO::encode(record, key); });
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
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Failure{QStringLiteral("cannot open %1: %2").arg(path, file.errorString())};
        // Deflate never grows data by more than a little, so a file larger than the
        // content limit cannot hold an acceptable model.
        if (file.size() > Gzip::max_inflated_size)
            return Failure{QStringLiteral("%1 is too large for a model file").arg(path)};
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return Failure{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
        return decode(bytes, key);
    });
}

Result<QString> write_file(const QString &path, const ordered_json &record, const ModelKey &key)
{
    Result<QByteArray> bytes = encode(record, key);
    if (!bytes)
        return Failure{bytes.error()};
    return ModelFileIO::write_atomically(path, bytes.value());
}

} // namespace Format::ModelFileCodec
