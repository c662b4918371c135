#pragma once

#include "format/ModelKey.h"
#include "format/Result.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <memory>
#include <optional>

// Fernet tokens: version byte 0x80, the time of encryption as a big-endian 64-bit count of
// seconds, a 16-byte IV, the AES-128-CBC ciphertext (PKCS#7 padding) and an HMAC-SHA256
// of everything before it; the whole written as URL-safe Base64 with padding.
namespace Format::Fernet {

using Iv = std::array<unsigned char, 16>;

// A token of `plaintext` made now with a fresh random IV.
Result<QByteArray> encrypt(const ModelKey &key, const QByteArray &plaintext);

// A token made at `time` (seconds since 1970) with the given IV. Tokens must never share
// an IV; this form exists so that known vectors can be checked.
Result<QByteArray> encrypt(const ModelKey &key, const QByteArray &plaintext, quint64 time,
                           const Iv &iv);

// The token's bytes before their Base64 text (Base64::encode with the URL-safe alphabet
// gives the token), so that a caller can release the plaintext before the text is made.
Result<QByteArray> encrypt_raw(const ModelKey &key, const QByteArray &plaintext);
Result<QByteArray> encrypt_raw(const ModelKey &key, const QByteArray &plaintext, quint64 time,
                               const Iv &iv);

using Mac = std::array<unsigned char, 32>;

// The signature of a token's bytes taken piece by piece, as they are decoded: everything
// before the signature the token ends with, under the signing half of the key.
class Signer
{
public:
    static Result<Signer> start(const ModelKey &key);
    Signer(Signer &&other) noexcept;
    Signer &operator=(Signer &&other) noexcept;
    ~Signer();
    // False when the digest fails.
    bool update(const unsigned char *data, qsizetype size);
    std::optional<Mac> finish();

private:
    struct Context;
    explicit Signer(std::unique_ptr<Context> context);
    std::unique_ptr<Context> context_;
};

// A token made piece by piece: its bytes come out in order as the plaintext goes in, so
// that neither needs to be held whole. header(), then what every update() writes, then
// what finish() writes are the token's bytes (before their Base64 text).
class Encryptor
{
public:
    static constexpr qsizetype header_size = 25;
    static constexpr qsizetype block_size = 16;
    static constexpr qsizetype mac_size = 32;

    // A token made now with a fresh random IV.
    static Result<Encryptor> start(const ModelKey &key);
    // A token made at `time` (seconds since 1970) with the given IV.
    static Result<Encryptor> start(const ModelKey &key, quint64 time, const Iv &iv);

    Encryptor(Encryptor &&other) noexcept;
    Encryptor &operator=(Encryptor &&other) noexcept;
    ~Encryptor();

    // Version, time and IV: the token's first bytes.
    const std::array<unsigned char, header_size> &header() const { return header_; }
    // Encrypts the next `size` bytes of plaintext into `out`, which has room for `size`
    // plus one block; returns the number of bytes written (a multiple of the block size),
    // or -1 when the cipher fails or `size` is over 1 GiB.
    qsizetype update(const unsigned char *data, qsizetype size, unsigned char *out);
    // The last block (padding included) and the signature, into `out`, which has room for
    // one block and the signature; returns the number of bytes written, or -1.
    qsizetype finish(unsigned char *out);

private:
    struct Contexts;
    explicit Encryptor(std::unique_ptr<Contexts> contexts);
    std::unique_ptr<Contexts> contexts_;
    std::array<unsigned char, header_size> header_{};
};

// The plaintext of a token. Length, version and signature are checked, the signature in
// constant time, before anything is decrypted; the token's age is not checked.
Result<QByteArray> decrypt(const ModelKey &key, const QByteArray &token);

// decrypt() of a token given as its bytes (its text decoded), which are decrypted where
// they stand. `signed_mac`, when given, is what a Signer gave over all of `raw` but its
// last 32 bytes; otherwise it is computed here.
Result<QByteArray> decrypt_raw(const ModelKey &key, QByteArray raw,
                               const std::optional<Mac> &signed_mac = std::nullopt);

} // namespace Format::Fernet
