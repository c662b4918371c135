/*
 * Supplies the format tests with fixed keys and with tokens and files put together by hand. The
 * same byte sequence feeds both the key text and the handmade token, so such a token belongs to
 * the key that test_key() returns. The token is built with direct OpenSSL calls, which keeps it
 * independent of the code it is used to check.
 */
#include "FormatTestSupport.h"

#include "format/Base64.h"
#include "format/Gzip.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace format_test {

std::array<unsigned char, 32> key_bytes()
{
    std::array<unsigned char, 32> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

QByteArray key_text()
{
    const auto bytes = key_bytes();
    // 32 bytes are ten groups of three with two left over, which gives 43 characters and one '='.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))
        .toBase64(QByteArray::Base64UrlEncoding);
}

Format::ModelKey test_key()
{
    auto key = Format::ModelKey::from_text(key_text());
    EXPECT_TRUE(key.ok()) << key.error().toStdString();
    return key.value();
}

Format::ModelKey other_key()
{
    auto key = Format::ModelKey::from_text("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
    EXPECT_TRUE(key.ok()) << key.error().toStdString();
    return key.value();
}

QByteArray token_bytes(const QByteArray &token_text)
{
    // Without an abort flag Qt skips characters outside the alphabet, so a malformed text yields
    // bytes, not an error.
    return QByteArray::fromBase64(token_text, QByteArray::Base64UrlEncoding);
}

QByteArray token_text(const QByteArray &raw)
{
    return raw.toBase64(QByteArray::Base64UrlEncoding);
}

QByteArray handmade_token(const QByteArray &data, bool pad)
{
    const auto key = key_bytes();
    QByteArray raw;
    raw.append(char(0x80));
    raw.append(QByteArray::fromHex("0000000060000000"));
    // A fixed IV makes the token repeatable: equal data gives equal text on every call.
    const QByteArray iv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");
    raw.append(iv);

    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data() + 16,
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_CIPHER_CTX_set_padding(context, pad ? 1 : 0);
    // Padding adds 1 to 16 bytes, so one spare block is enough: 5 bytes become 16, and 16 become
    // 32.
    QByteArray ciphertext(data.size() + 16, '\0');
    int length = 0;
    int final_length = 0;
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(ciphertext.data()), &length,
                      reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char *>(ciphertext.data()) + length,
                        &final_length);
    EVP_CIPHER_CTX_free(context);
    ciphertext.resize(length + final_length);
    raw.append(ciphertext);

    unsigned char mac[32];
    unsigned int mac_length = 0;
    // The MAC covers all that was appended so far, so it has to be computed before it is appended
    // itself. Five padded bytes of data end up as 25 + 16 + 32 = 73 raw bytes.
    HMAC(EVP_sha256(), key.data(), 16, reinterpret_cast<const unsigned char *>(raw.constData()),
         size_t(raw.size()), mac, &mac_length);
    raw.append(reinterpret_cast<const char *>(mac), int(mac_length));
    return token_text(raw);
}

QByteArray file_of_token(const QByteArray &token_text)
{
    auto file = Format::Gzip::compress(
        Format::Base64::encode(token_text, Format::Base64::Alphabet::Standard));
    EXPECT_TRUE(file.ok());
    return file.value();
}

} // namespace format_test
