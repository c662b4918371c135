/*
 * Makes and opens Fernet tokens with OpenSSL. On the way out, Encryptor writes the header,
 * encrypts the plaintext part by part and feeds every byte it produces to a Signer, whose result
 * closes the token; encrypt_raw() drives it over a whole buffer and encrypt() adds the Base64
 * text. On the way in, decrypt() undoes the Base64 and decrypt_raw() checks length, version and
 * signature before it decrypts inside the token's buffer. Encryptor and Signer both need start(),
 * then update() in byte order, then one finish().
 */
#include "format/Fernet.h"

#include "format/Base64.h"
#include "format/ParallelBlocks.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace Format::Fernet {

namespace {

constexpr unsigned char version = 0x80;
constexpr qsizetype version_size = 1;
constexpr qsizetype time_size = 8;
constexpr qsizetype iv_size = 16;
constexpr qsizetype block_size = 16;
constexpr qsizetype mac_size = 32;
// 1 + 8 + 16 = 25 bytes, which makes the smallest token 25 + 16 + 32 = 73 bytes, the one of an
// empty plaintext.
constexpr qsizetype header_size = version_size + time_size + iv_size;
// Padding always adds at least one byte, so the ciphertext holds at least one block.
constexpr qsizetype min_token_size = header_size + block_size + mac_size;
// EVP counts in int; longer data is handed over in parts.
constexpr qsizetype max_part = qsizetype(1) << 30;

// Callers size their buffers by the public constants while this code writes by the local ones, so
// the two sets must agree.
static_assert(Encryptor::header_size == header_size && Encryptor::block_size == block_size
              && Encryptor::mac_size == mac_size);

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes_of(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// The non-const data() detaches the array, so writing through this pointer leaves other copies of
// the same QByteArray unchanged.
unsigned char *bytes_of(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// Decrypts the `size` bytes of AES-128-CBC ciphertext at `data` in place, without
// removing the padding; false when the cipher fails. CBC decryption needs only the
// ciphertext block before each block, so large data is decrypted in pieces on every
// core, each piece starting from the last ciphertext block of the one before (copied
// before any piece is decrypted over it).
bool decrypt_in_place(const ModelKey &key, const unsigned char *iv, unsigned char *data,
                      qsizetype size)
{
    constexpr qsizetype piece = 4 * 1024 * 1024;
    // Rounded up: 10 MiB makes three pieces of 4, 4 and 2 MiB. The minimum of one keeps ivs[0]
    // valid.
    const qsizetype pieces = std::max<qsizetype>(1, (size + piece - 1) / piece);
    std::vector<std::array<unsigned char, block_size>> ivs(static_cast<size_t>(pieces));
    std::copy(iv, iv + block_size, ivs[0].begin());
    for (qsizetype i = 1; i < pieces; ++i)
        std::copy(data + i * piece - block_size, data + i * piece, ivs[size_t(i)].begin());
    std::atomic<bool> ok{true};
    parallel_blocks(pieces, 0, [&](qsizetype i) {
        // A context carries the chaining state of its own run, so each piece needs one to itself.
        CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        const qsizetype begin = i * piece;
        const int length = int(std::min(piece, size - begin));
        int written = 0;
        // With padding on, OpenSSL would hold back the last block of each piece and `written`
        // would fall short of `length`. The padding is checked afterwards over the whole by
        // unpadded_size().
        if (!context
            || !EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.encryption_key(),
                                   ivs[size_t(i)].data())
            || !EVP_CIPHER_CTX_set_padding(context.get(), 0)
            || !EVP_DecryptUpdate(context.get(), data + begin, &written, data + begin, length)
            || written != length)
            ok = false;
    });
    return ok;
}

// The size of the plaintext once the PKCS#7 padding at the end of the `size` decrypted
// bytes at `data` is removed, or -1 when the padding is not valid.
qsizetype unpadded_size(const unsigned char *data, qsizetype size)
{
    // Needs at least one full block at `data`: the loop below steps back up to 16 bytes from the
    // end. decrypt_raw() ensures this with its minimum token size.
    const unsigned pad = data[size - 1];
    if (pad == 0 || pad > block_size)
        return -1;
    // Every padding byte holds the padding's length: if the last byte is 4, the last four must all
    // be 4.
    for (qsizetype i = size - qsizetype(pad); i < size; ++i)
        if (data[i] != pad)
            return -1;
    return size - qsizetype(pad);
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
    // A clock set before 1970 gives a negative count, which would turn into a huge unsigned time;
    // it is written as 0 instead.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return encrypt_raw(key, plaintext, quint64(std::max<qint64>(now, 0)), iv);
}

Result<QByteArray> encrypt_raw(const ModelKey &key, const QByteArray &plaintext, quint64 time,
                               const Iv &iv)
{
    return guarded([&]() -> Result<QByteArray> {
        Result<Encryptor> encryptor = Encryptor::start(key, time, iv);
        if (!encryptor)
            return Failure{encryptor.error()};
        // Always rounds up past the plaintext: 0 or 5 bytes take 16, and 16 bytes take 32, since a
        // full last block is followed by a whole block of padding.
        const qsizetype padded = (plaintext.size() / block_size + 1) * block_size;
        // The extra block is the spare room that update() asks for beyond its input; the resize at
        // the end cuts it off.
        QByteArray token(header_size + padded + block_size + mac_size, Qt::Uninitialized);
        unsigned char *out = bytes_of(token);
        const auto &header = encryptor.value().header();
        std::copy(header.begin(), header.end(), out);
        qsizetype written = header_size;
        // An empty plaintext skips the loop, and finish() alone writes its block of padding.
        // Output advances by what update() made, not by the part's size, because an incomplete
        // block stays in the cipher.
        for (qsizetype pos = 0; pos < plaintext.size(); pos += max_part) {
            const qsizetype part = std::min(max_part, plaintext.size() - pos);
            const qsizetype made = encryptor.value().update(bytes_of(plaintext) + pos, part, out + written);
            if (made < 0)
                return Failure{QStringLiteral("encryption failed")};
            written += made;
        }
        const qsizetype last = encryptor.value().finish(out + written);
        // The total must match the size computed beforehand; otherwise the token is refused rather
        // than returned with a wrong length.
        if (last < 0 || written + last != header_size + padded + mac_size)
            return Failure{QStringLiteral("encryption failed")};
        token.resize(written + last);
        return token;
    });
}

struct Encryptor::Contexts {
    CipherContext cipher{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
    // Optional because a Signer comes only from Signer::start(), which can fail;
    // Encryptor::start() fills it before any Encryptor exists.
    std::optional<Signer> signer;
};

Encryptor::Encryptor(std::unique_ptr<Contexts> contexts) : contexts_(std::move(contexts)) {}
// Defaulted here and not in the header because the unique_ptr needs the complete Contexts to
// destroy it.
Encryptor::Encryptor(Encryptor &&other) noexcept = default;
Encryptor &Encryptor::operator=(Encryptor &&other) noexcept = default;
Encryptor::~Encryptor() = default;

Result<Encryptor> Encryptor::start(const ModelKey &key)
{
    Iv iv{};
    if (RAND_bytes(iv.data(), int(iv.size())) != 1)
        return Failure{QStringLiteral("no random bytes for the encryption")};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return start(key, quint64(std::max<qint64>(now, 0)), iv);
}

Result<Encryptor> Encryptor::start(const ModelKey &key, quint64 time, const Iv &iv)
{
    return guarded([&]() -> Result<Encryptor> {
        auto contexts = std::make_unique<Contexts>();
        if (!contexts->cipher
            || !EVP_EncryptInit_ex(contexts->cipher.get(), EVP_aes_128_cbc(), nullptr,
                                   key.encryption_key(), iv.data()))
            return Failure{QStringLiteral("cannot start the encryption")};
        Result<Signer> signer = Signer::start(key);
        if (!signer)
            return Failure{signer.error()};
        contexts->signer.emplace(std::move(signer).value());

        Encryptor encryptor(std::move(contexts));
        auto &header = encryptor.header_;
        header[0] = version;
        // Most significant byte first: i = 0 shifts by 56 into header[1], and i = 7 shifts by 0
        // into header[8].
        for (int i = 0; i < time_size; ++i)
            header[size_t(version_size + i)] = static_cast<unsigned char>(time >> (8 * (time_size - 1 - i)));
        std::copy(iv.begin(), iv.end(), header.begin() + version_size + time_size);
        // The signature covers the header too, so it goes to the signer before any ciphertext
        // does.
        if (!encryptor.contexts_->signer->update(header.data(), qsizetype(header.size())))
            return Failure{QStringLiteral("signing failed")};
        return encryptor;
    });
}

qsizetype Encryptor::update(const unsigned char *data, qsizetype size, unsigned char *out)
{
    int length = 0;
    // The order matters: the size is tested before it is narrowed to int, and the cipher fills
    // `out` before the signer reads it. It is the ciphertext that is signed. From a fresh start,
    // 20 bytes in give 16 out, and the other 4 wait for the next call.
    if (size > max_part || !EVP_EncryptUpdate(contexts_->cipher.get(), out, &length, data, int(size))
        || !contexts_->signer->update(out, length))
        return -1;
    return length;
}

qsizetype Encryptor::finish(unsigned char *out)
{
    int length = 0;
    // The padded last block must reach the signer before the signature is closed. After success
    // the result is 16 + 32 = 48 bytes.
    if (!EVP_EncryptFinal_ex(contexts_->cipher.get(), out, &length) || !contexts_->signer->update(out, length))
        return -1;
    const std::optional<Mac> mac = contexts_->signer->finish();
    if (!mac)
        return -1;
    std::copy(mac->begin(), mac->end(), out + length);
    return length + mac_size;
}

struct Signer::Context {
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac{EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free};
    // Starts null because it can only be made from a fetched `mac`; Signer::start() does that.
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> signing{nullptr, &EVP_MAC_CTX_free};
};

Signer::Signer(std::unique_ptr<Context> context) : context_(std::move(context)) {}
Signer::Signer(Signer &&other) noexcept = default;
Signer &Signer::operator=(Signer &&other) noexcept = default;
Signer::~Signer() = default;

Result<Signer> Signer::start(const ModelKey &key)
{
    return guarded([&]() -> Result<Signer> {
        auto context = std::make_unique<Context>();
        // If the fetch failed, `signing` stays null and the check below reports it together with a
        // failed init.
        if (context->mac)
            context->signing.reset(EVP_MAC_CTX_new(context->mac.get()));
        // A writable array, as the OpenSSL call takes a non-const pointer; the parameter refers to
        // it, so it must live until EVP_MAC_init() has run. The length 0 lets OpenSSL measure the
        // string.
        char digest[] = "SHA256";
        const OSSL_PARAM parameters[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
        if (!context->signing
            || !EVP_MAC_init(context->signing.get(), key.signing_key(), ModelKey::half_size, parameters))
            return Failure{QStringLiteral("cannot start the signing")};
        return Signer(std::move(context));
    });
}

bool Signer::update(const unsigned char *data, qsizetype size)
{
    return EVP_MAC_update(context_->signing.get(), data, size_t(size)) == 1;
}

std::optional<Mac> Signer::finish()
{
    Mac mac{};
    size_t length = 0;
    // A signature of any length but 32 bytes counts as a failure, so a partly filled Mac is never
    // returned.
    if (!EVP_MAC_final(context_->signing.get(), mac.data(), &length, mac.size()) || length != mac.size())
        return std::nullopt;
    return mac;
}

Result<QByteArray> decrypt(const ModelKey &key, const QByteArray &token)
{
    return guarded([&]() -> Result<QByteArray> {
        Result<QByteArray> decoded = Base64::decode_strict(token, Base64::Alphabet::UrlSafe);
        if (!decoded)
            return Failure{QStringLiteral("token is not URL-safe Base64"), Failure::Kind::Unrecognised};
        return decrypt_raw(key, std::move(decoded).value());
    });
}

Result<QByteArray> decrypt_raw(const ModelKey &key, QByteArray raw, const std::optional<Mac> &signed_mac)
{
    return guarded([&]() -> Result<QByteArray> {
        const qsizetype ciphertext_size = raw.size() - header_size - mac_size;
        // The size test comes first, as a short token makes ciphertext_size negative. A token of
        // 105 bytes has 105 - 25 - 32 = 48 bytes of ciphertext, three blocks.
        if (raw.size() < min_token_size || ciphertext_size % block_size != 0)
            return Failure{QStringLiteral("token has a wrong length"), Failure::Kind::Unrecognised};
        unsigned char *in = bytes_of(raw);
        if (in[0] != version)
            return Failure{QStringLiteral("token has an unknown version"), Failure::Kind::Unrecognised};

        // Nothing is decrypted before the signature over the whole token has matched.
        const qsizetype signed_size = header_size + ciphertext_size;
        // A signature computed by the caller spares a second pass over the data, but it is still
        // compared with the one in the token.
        std::optional<Mac> mac = signed_mac;
        // If starting or updating the signer fails, `mac` stays empty, so every signing failure
        // ends in the one error below.
        if (!mac) {
            Result<Signer> signer = Signer::start(key);
            if (signer && signer.value().update(in, signed_size))
                mac = signer.value().finish();
            if (!mac)
                return Failure{QStringLiteral("signing failed")};
        }
        if (CRYPTO_memcmp(mac->data(), in + signed_size, mac_size) != 0)
            return Failure{QStringLiteral("token signature does not match: another key or a "
                                          "damaged file"),
                           Failure::Kind::SignatureMismatch};

        // The plaintext takes the place of the ciphertext in the token's own buffer.
        unsigned char iv[iv_size];
        std::copy(in + version_size + time_size, in + header_size, iv);
        if (!decrypt_in_place(key, iv, in + header_size, ciphertext_size))
            return Failure{QStringLiteral("cannot start the decryption")};
        // Reached only after the signature has matched, so a wrong key is reported above as a
        // mismatch and not here as bad padding.
        const qsizetype plaintext_size = unpadded_size(in + header_size, ciphertext_size);
        if (plaintext_size < 0)
            return Failure{QStringLiteral("token padding is invalid"), Failure::Kind::Damaged};
        // The header goes first so that the plaintext starts at 0; the truncation then drops
        // padding and signature together. With 48 bytes of ciphertext and 4 of padding, 105 bytes
        // shrink to 80 and then to 44.
        raw.remove(0, header_size);
        raw.truncate(plaintext_size);
        return raw;
    });
}

} // namespace Format::Fernet
