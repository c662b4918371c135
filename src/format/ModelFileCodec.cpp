#include "format/ModelFileCodec.h"

#include "format/Base64.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelFileIO.h"

namespace Format::ModelFileCodec {

using nlohmann::ordered_json;

Result<QByteArray> encode(const ordered_json &record, const ModelKey &key)
{
    return guarded([&]() -> Result<QByteArray> { return ModelFileIO::encode(record, key); });
}

Result<ordered_json> decode(const QByteArray &file, const ModelKey &key, const JsonText::Limits &limits)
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
        return JsonText::parse_object(plaintext.value(), limits);
    });
}

Result<ordered_json> read_file(const QString &path, const ModelKey &key)
{
    return ModelFileIO::read(path, key);
}

Result<QString> write_file(const QString &path, const ordered_json &record, const ModelKey &key)
{
    Result<QByteArray> bytes = encode(record, key);
    if (!bytes)
        return Failure{bytes.error()};
    return ModelFileIO::write_atomically(path, bytes.value());
}

} // namespace Format::ModelFileCodec
