#pragma once

#include "format/ModelKey.h"
#include "format/Result.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>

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

// The plaintext of a token. Length, version and signature are checked, the signature in
// constant time, before anything is decrypted; the token's age is not checked.
Result<QByteArray> decrypt(const ModelKey &key, const QByteArray &token);

} // namespace Format::Fernet
