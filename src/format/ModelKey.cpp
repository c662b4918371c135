/*
 * Builds a 32-byte key from its Base64 text, given directly or read from a setting that goes
 * through the same checks, and overwrites the local text and byte buffers after use.
 */
#include "format/ModelKey.h"

#include "Common.h"
#include "format/Base64.h"

#include <algorithm>
#include <openssl/crypto.h>

namespace Format {

namespace {

// Base64 writes each started group of 3 bytes as 4 characters: 32 bytes make 11 groups, so 44
// characters, the last one padding.
constexpr qsizetype text_size = 44;

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

void wipe(QString &text)
{
    if (!text.isEmpty())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
}

Failure malformed()
{
    return Failure{QStringLiteral("the model-file key %1 is not 44 characters of URL-safe "
                                  "Base64 (32 bytes)")
                       .arg(QLatin1String(ModelKey::setting_name))};
}

} // namespace

ModelKey::~ModelKey()
{
    // Unlike a memset of memory that is about to go away, OPENSSL_cleanse is not dropped by the
    // optimiser.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

Result<ModelKey> ModelKey::from_text(const QByteArray &text)
{
    return guarded([&]() -> Result<ModelKey> {
        if (text.size() != text_size)
            return malformed();
        Result<QByteArray> decoded = Base64::decode_strict(text, Base64::Alphabet::UrlSafe);
        if (!decoded)
            return malformed();
        QByteArray bytes = std::move(decoded).value();
        // 44 characters can also stand for 33 bytes (no padding) or 31 (two padding signs), while
        // the copy below reads exactly 32.
        if (bytes.size() != size) {
            wipe(bytes);
            return malformed();
        }
        ModelKey key;
        std::copy_n(reinterpret_cast<const unsigned char *>(bytes.constData()), size,
                    key.bytes_.begin());
        wipe(bytes);
        return key;
    });
}

Result<ModelKey> ModelKey::from_setting()
{
    QString text = Common::setting(setting_name);
    if (text.isEmpty())
        return Failure{QStringLiteral("the model-file key %1 is not set")
                           .arg(QLatin1String(setting_name))};
    QByteArray latin1 = text.toLatin1();
    wipe(text);
    Result<ModelKey> key = from_text(latin1);
    wipe(latin1);
    return key;
}

} // namespace Format
