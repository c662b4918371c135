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
    using Kind = Failure::Kind;
    return guarded([&]() -> Result<ordered_json> {
        // Each layer's buffer is released as soon as the next one is decoded.
        Result<QByteArray> content = Gzip::decompress(file);
        if (!content)
            return Failure{content.error(), starts_as_gzip(file) ? Kind::Damaged : Kind::Unrecognised};
        // The gzip check sum has vouched for the content: content that is not a token in
        // Base64 was never a model file.
        Result<QByteArray> token =
            Base64::decode_strict(content.value(), Base64::Alphabet::Standard);
        if (!token)
            return Failure{QStringLiteral("content is not Base64 text"), Kind::Unrecognised};
        content.value().clear();
        Result<QByteArray> plaintext = Fernet::decrypt(key, token.value());
        if (!plaintext)
            return plaintext.failure();
        token.value().clear();
        // Signed with this key yet no JSON record: broken where it was made, unless it only
        // holds more than a load takes.
        Result<ordered_json> record = JsonText::parse_object(plaintext.value(), limits);
        if (!record)
            return Failure{record.error(), record.failure().kind == Kind::Refused ? Kind::Refused : Kind::Damaged};
        return record;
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
