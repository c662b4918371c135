#include "format/ModelFileCodec.h"

#include "format/Base64.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelFileDecoder.h"
#include "format/ModelFileIO.h"

namespace Format::ModelFileCodec {

using nlohmann::ordered_json;

Result<QByteArray> encode(const ordered_json &record, const ModelKey &key)
{
    return guarded([&]() -> Result<QByteArray> { return ModelFileIO::encode(record, key); });
}

Result<ordered_json> decode(const QByteArray &file, const ModelKey &key)
{
    return decode(QByteArray(file), key);
}

Result<ordered_json> decode(QByteArray &&file, const ModelKey &key)
{
    return guarded([&]() -> Result<ordered_json> {
        // The token's bytes are decrypted where they stand.
        if (std::optional<Result<ModelFileDecoder::Token>> token =
                ModelFileDecoder::decode_token(file, key, Gzip::max_inflated_size)) {
            file = QByteArray();
            if (!*token)
                return Failure{token->error()};
            Result<QByteArray> plaintext =
                Fernet::decrypt_raw(key, std::move(token->value().raw), token->value().mac);
            if (!plaintext)
                return Failure{plaintext.error()};
            return JsonText::parse_object(plaintext.value());
        }
        // Each layer's buffer is released as soon as the next one is decoded.
        Result<QByteArray> content = Gzip::decompress(file);
        file = QByteArray();
        if (!content)
            return Failure{content.error()};
        Result<QByteArray> token =
            Base64::decode_strict(content.value(), Base64::Alphabet::Standard);
        content.value() = QByteArray();
        if (!token)
            return Failure{QStringLiteral("content is not Base64 text")};
        Result<QByteArray> plaintext = Fernet::decrypt(key, token.value());
        token.value() = QByteArray();
        if (!plaintext)
            return Failure{plaintext.error()};
        return JsonText::parse_object(plaintext.value());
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
