#pragma once

#include "format/ModelKey.h"

#include <QByteArray>
#include <array>

namespace format_test {

// A fixed key for tests: the bytes 0, 1, ..., 31.
std::array<unsigned char, 32> key_bytes();
// key_bytes() as the 44 characters of URL-safe Base64 that the setting holds.
QByteArray key_text();
Format::ModelKey test_key();
// A different valid key.
Format::ModelKey other_key();

// The raw bytes of a token text, and back.
QByteArray token_bytes(const QByteArray &token_text);
QByteArray token_text(const QByteArray &raw);

// A token made without our Fernet code: AES-128-CBC of `data` under the second half of
// key_bytes() with `pad` deciding whether PKCS#7 padding is added (without it `data` must
// fill whole blocks), signed with the first half.
QByteArray handmade_token(const QByteArray &data, bool pad);

// The file around a token: gzip of the standard Base64 of its text.
QByteArray file_of_token(const QByteArray &token_text);

} // namespace format_test
