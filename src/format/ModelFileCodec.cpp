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

namespace {

// Whether `file` begins as a gzip member does (RFC 1952's two identification bytes). A
// file that does not is no model file; one that does but fails to inflate is a damaged one.
bool starts_as_gzip(const QByteArray &file)
{
    return file.size() >= 2 && quint8(file[0]) == 0x1f && quint8(file[1]) == 0x8b;
}

} // namespace

Result<ordered_json> decode(const QByteArray &file, const ModelKey &key, const JsonText::Limits &limits)
{
    return decode(QByteArray(file), key, limits);
}

Result<ordered_json> decode(QByteArray &&file, const ModelKey &key, const JsonText::Limits &limits)
{
    using Kind = Failure::Kind;
    return guarded([&]() -> Result<ordered_json> {
        // Signed with this key yet no JSON record: broken where it was made, unless it only
        // holds more than a load takes.
        const auto parse = [&limits](const QByteArray &plaintext) -> Result<ordered_json> {
            Result<ordered_json> record = JsonText::parse_object(plaintext, limits);
            if (!record)
                return Failure{record.error(), record.failure().kind == Kind::Refused ? Kind::Refused : Kind::Damaged};
            return record;
        };
        // The token's bytes are decrypted where they stand.
        if (std::optional<Result<ModelFileDecoder::Token>> token =
                ModelFileDecoder::decode_token(file, key, Gzip::max_inflated_size)) {
            file = QByteArray();
            if (!*token)
                return token->failure();
            Result<QByteArray> plaintext =
                Fernet::decrypt_raw(key, std::move(token->value().raw), token->value().mac);
            if (!plaintext)
                return plaintext.failure();
            return parse(plaintext.value());
        }
        // Each layer's buffer is released as soon as the next one is decoded.
        const bool gzip_marked = starts_as_gzip(file);
        Result<QByteArray> content = Gzip::decompress(file);
        file = QByteArray();
        if (!content)
            return Failure{content.error(), gzip_marked ? Kind::Damaged : Kind::Unrecognised};
        // The gzip check sum has vouched for the content: content that is not a token in
        // Base64 was never a model file.
        Result<QByteArray> token =
            Base64::decode_strict(content.value(), Base64::Alphabet::Standard);
        content.value() = QByteArray();
        if (!token)
            return Failure{QStringLiteral("content is not Base64 text"), Kind::Unrecognised};
        Result<QByteArray> plaintext = Fernet::decrypt(key, token.value());
        token.value() = QByteArray();
        if (!plaintext)
            return plaintext.failure();
        return parse(plaintext.value());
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
