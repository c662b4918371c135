#include "format/Fernet.h"

#include "format/Base64.h"

#include <QDateTime>
#include <algorithm>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace Format::Fernet {

namespace {

constexpr unsigned char version = 0x80;
constexpr qsizetype version_size = 1;
constexpr qsizetype time_size = 8;
constexpr qsizetype iv_size = 16;
constexpr qsizetype block_size = 16;
constexpr qsizetype mac_size = 32;
constexpr qsizetype header_size = version_size + time_size + iv_size;
// Padding always adds at least one byte, so the ciphertext holds at least one block.
constexpr qsizetype min_token_size = header_size + block_size + mac_size;
// EVP counts in int; longer data is handed over in parts.
constexpr qsizetype max_part = qsizetype(1) << 30;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes_of(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes_of(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// HMAC-SHA256 under the signing half of `key` of `size` bytes at `data`.
bool sign(const ModelKey &key, const unsigned char *data, qsizetype size,
          unsigned char (&mac)[mac_size])
{
    unsigned int mac_length = 0;
    return HMAC(EVP_sha256(), key.signing_key(), ModelKey::half_size, data, size_t(size), mac,
                &mac_length)
        && mac_length == mac_size;
}

// Runs `input` through an initialised cipher context into `output`, which has room for
// the input plus one block. Returns the number of bytes written, or -1.
qsizetype run_cipher(EVP_CIPHER_CTX *context, bool encrypting, const unsigned char *input,
                     qsizetype size, unsigned char *output)
{
    qsizetype written = 0;
    for (qsizetype pos = 0; pos < size; pos += max_part) {
        const int part = int(std::min(max_part, size - pos));
        int length = 0;
        const int ok = encrypting
            ? EVP_EncryptUpdate(context, output + written, &length, input + pos, part)
            : EVP_DecryptUpdate(context, output + written, &length, input + pos, part);
        if (!ok)
            return -1;
        written += length;
    }
    int length = 0;
    const int ok = encrypting ? EVP_EncryptFinal_ex(context, output + written, &length)
                              : EVP_DecryptFinal_ex(context, output + written, &length);
    if (!ok)
        return -1;
    return written + length;
}

// The token text of a token's bytes.
Result<QByteArray> as_text(const Result<QByteArray> &raw)
{
    if (!raw)
        return Failure{raw.error()};
    return guarded([&]() -> Result<QByteArray> {
        return Base64::encode(raw.value(), Base64::Alphabet::UrlSafe);
    });
}

} // namespace

Result<QByteArray> encrypt(const ModelKey &key, const QByteArray &plaintext)
{
    return as_text(encrypt_raw(key, plaintext));
}

Result<QByteArray> encrypt(const ModelKey &key, const QByteArray &plaintext, quint64 time,
                           const Iv &iv)
{
    return as_text(encrypt_raw(key, plaintext, time, iv));
}

Result<QByteArray> encrypt_raw(const ModelKey &key, const QByteArray &plaintext)
{
    Iv iv{};
    if (RAND_bytes(iv.data(), int(iv.size())) != 1)
        return Failure{QStringLiteral("no random bytes for the encryption")};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return encrypt_raw(key, plaintext, quint64(std::max<qint64>(now, 0)), iv);
}

Result<QByteArray> encrypt_raw(const ModelKey &key, const QByteArray &plaintext, quint64 time,
                               const Iv &iv)
{
    return guarded([&]() -> Result<QByteArray> {
        const qsizetype padded = (plaintext.size() / block_size + 1) * block_size;
        QByteArray token(header_size + padded + block_size + mac_size, Qt::Uninitialized);
        unsigned char *out = bytes_of(token);
        out[0] = version;
        for (int i = 0; i < time_size; ++i)
            out[version_size + i] = static_cast<unsigned char>(time >> (8 * (time_size - 1 - i)));
        std::copy(iv.begin(), iv.end(), out + version_size + time_size);

        CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        if (!context
            || !EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                                   key.encryption_key(), iv.data()))
            return Failure{QStringLiteral("cannot start the encryption")};
        const qsizetype ciphertext_size = run_cipher(context.get(), true, bytes_of(plaintext),
                                                     plaintext.size(), out + header_size);
        if (ciphertext_size != padded)
            return Failure{QStringLiteral("encryption failed")};

        const qsizetype signed_size = header_size + ciphertext_size;
        unsigned char mac[mac_size];
        if (!sign(key, out, signed_size, mac))
            return Failure{QStringLiteral("signing failed")};
        std::copy(mac, mac + mac_size, out + signed_size);
        token.resize(signed_size + mac_size);
        return token;
    });
}

Result<QByteArray> decrypt(const ModelKey &key, const QByteArray &token)
{
    return guarded([&]() -> Result<QByteArray> {
        Result<QByteArray> decoded = Base64::decode_strict(token, Base64::Alphabet::UrlSafe);
        if (!decoded)
            return Failure{QStringLiteral("token is not URL-safe Base64")};
        const QByteArray raw = std::move(decoded).value();
        const qsizetype ciphertext_size = raw.size() - header_size - mac_size;
        if (raw.size() < min_token_size || ciphertext_size % block_size != 0)
            return Failure{QStringLiteral("token has a wrong length")};
        const unsigned char *in = bytes_of(raw);
        if (in[0] != version)
            return Failure{QStringLiteral("token has an unknown version")};

        unsigned char mac[mac_size];
        const qsizetype signed_size = header_size + ciphertext_size;
        if (!sign(key, in, signed_size, mac))
            return Failure{QStringLiteral("signing failed")};
        if (CRYPTO_memcmp(mac, in + signed_size, mac_size) != 0)
            return Failure{QStringLiteral("token signature does not match: another key or a "
                                          "damaged file")};

        CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        if (!context
            || !EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                                   key.encryption_key(), in + version_size + time_size))
            return Failure{QStringLiteral("cannot start the decryption")};
        QByteArray plaintext(ciphertext_size + block_size, Qt::Uninitialized);
        const qsizetype plaintext_size = run_cipher(context.get(), false, in + header_size,
                                                    ciphertext_size, bytes_of(plaintext));
        if (plaintext_size < 0)
            return Failure{QStringLiteral("token padding is invalid")};
        plaintext.resize(plaintext_size);
        return plaintext;
    });
}

} // namespace Format::Fernet
