/*
 * Checks Fernet encryption and decryption against a published vector, tokens taken apart byte by
 * byte, and damaged ones. Tests that need a repeatable token pass the time and IV themselves; the
 * others let encrypt choose both and then look inside the result. The layout relied on throughout
 * is one version byte, eight bytes of time, sixteen of IV, ciphertext in blocks of sixteen and a
 * 32-byte HMAC. The last test feeds the incremental encryptor in pieces and expects what
 * encrypt_raw gives in one call.
 */
#include "FormatTestSupport.h"
#include "format/Fernet.h"

#include <QDateTime>
#include <algorithm>
#include <gtest/gtest.h>

using namespace format_test;
using Format::ModelKey;
namespace Fernet = Format::Fernet;

namespace {

// The published Fernet test vector.
const QByteArray vector_key = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
const quint64 vector_time = 499162800; // 1985-10-31T00:00:00Z
const QByteArray vector_token =
    "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64j"
    "VmpU4IwqDA==";

// The bytes 0, 1, 2 up to 15 are the IV inside the published token, so a fixed key, text and time
// leave one possible result.
Fernet::Iv counting_iv()
{
    Fernet::Iv iv{};
    for (size_t i = 0; i < iv.size(); ++i)
        iv[i] = static_cast<unsigned char>(i);
    return iv;
}

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. A bad key is reported, but value() is still called on it.
ModelKey key_of(const QByteArray &text)
{
    auto key = ModelKey::from_text(text);
    EXPECT_TRUE(key.ok());
    return key.value();
}

} // namespace

TEST(FormatFernet, PublishedVectorBothWays)
{
    const ModelKey key = key_of(vector_key);
    const auto token = Fernet::encrypt(key, "hello", vector_time, counting_iv());
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    EXPECT_EQ(token.value(), vector_token);

    const auto plaintext = Fernet::decrypt(key, vector_token);
    ASSERT_TRUE(plaintext.ok()) << plaintext.error().toStdString();
    EXPECT_EQ(plaintext.value(), "hello");

    // The token's bytes, made apart from their text, are the same token.
    const auto raw = Fernet::encrypt_raw(key, "hello", vector_time, counting_iv());
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw.value().toBase64(QByteArray::Base64UrlEncoding), vector_token);
}

TEST(FormatFernet, FreshTokensCarryTheTimeAndDifferentIvs)
{
    const ModelKey key = test_key();
    // Clock readings on both sides of the calls bound the stored time, so a second that ticks over
    // in between does no harm.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const auto first = Fernet::encrypt(key, "the same text");
    const auto second = Fernet::encrypt(key, "the same text");
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.value(), second.value());

    const QByteArray raw = token_bytes(first.value());
    EXPECT_EQ(quint8(raw[0]), 0x80);
    quint64 time = 0;
    // The time is stored highest byte first, so shifting by eight before taking in the next byte
    // rebuilds it: 0x01 then 0x02 gives 0x0102.
    for (int i = 1; i <= 8; ++i)
        time = (time << 8) | quint8(raw[i]);
    EXPECT_GE(qint64(time), before);
    EXPECT_LE(qint64(time), after);
    // Bytes 9 to 24 are the IV. The whole tokens could also differ through a changed second, so
    // the IVs are compared on their own.
    EXPECT_NE(raw.mid(9, 16), token_bytes(second.value()).mid(9, 16));

    for (const auto &token : {first, second}) {
        const auto plaintext = Fernet::decrypt(key, token.value());
        ASSERT_TRUE(plaintext.ok()) << plaintext.error().toStdString();
        EXPECT_EQ(plaintext.value(), "the same text");
    }
}

TEST(FormatFernet, PlaintextsOfEveryPaddingLengthRoundTrip)
{
    const ModelKey key = test_key();
    QByteArray text;
    for (int length = 0; length <= 33; ++length) {
        const auto token = Fernet::encrypt(key, text);
        ASSERT_TRUE(token.ok());
        // 57 is 1 + 8 + 16 + 32 for version, time, IV and HMAC. Padding adds 1 to 16 bytes, so a
        // text that fills its blocks gains a whole one: length 15 gives 73, 16 gives 89.
        EXPECT_EQ(token_bytes(token.value()).size(), 57 + (length / 16 + 1) * 16);
        const auto back = Fernet::decrypt(key, token.value());
        ASSERT_TRUE(back.ok()) << length << ": " << back.error().toStdString();
        EXPECT_EQ(back.value(), text);
        // Grown after the checks, so that text holds exactly length bytes in the next round and
        // the first round covers the empty text.
        text.append(char('a' + length % 26));
    }
}

TEST(FormatFernet, HandmadeTokenIsReadAndItsTimeIsNotChecked)
{
    // Signed at 1981 with an IV of our choosing, padding added by OpenSSL itself.
    const auto plaintext = Fernet::decrypt(test_key(), handmade_token("{\"a\": 1}", true));
    ASSERT_TRUE(plaintext.ok()) << plaintext.error().toStdString();
    EXPECT_EQ(plaintext.value(), "{\"a\": 1}");
}

TEST(FormatFernet, DamagedTokensFail)
{
    const ModelKey key = test_key();
    // Forty bytes pad to 48, so n is 25 + 48 + 32 = 105, with the ciphertext in bytes 25 to 72.
    const auto made = Fernet::encrypt(key, QByteArray(40, 'x'));
    ASSERT_TRUE(made.ok());
    const QByteArray raw = token_bytes(made.value());
    const qsizetype n = raw.size();
    auto flipped = [&](qsizetype at) {
        QByteArray bytes = raw;
        bytes[at] = char(bytes[at] ^ 0x40);
        return token_text(bytes);
    };
    struct Case {
        const char *name;
        QByteArray token;
        const char *reason;
    };
    // The reasons also fix the order of checks: a changed version is reported as such although the
    // HMAC covers that byte. Dropping one character of the text leaves 139, no multiple of four.
    // In the last case the final byte 'p' is 112, beyond the 16 that padding can state.
    const Case cases[] = {
        {"version", flipped(0), "version"},
        {"timestamp", flipped(3), "signature"},
        {"IV", flipped(12), "signature"},
        {"ciphertext", flipped(30), "signature"},
        {"last ciphertext block", flipped(n - 33), "signature"},
        {"HMAC", flipped(n - 1), "signature"},
        {"cut by one byte", token_text(raw.left(n - 1)), "length"},
        {"cut to the header", token_text(raw.left(25)), "length"},
        {"no ciphertext", token_text(raw.left(25) + raw.right(32)), "length"},
        {"empty", QByteArray(), "length"},
        {"standard alphabet", QByteArray(vector_token).replace('_', '/'), "Base64"},
        {"missing padding", made.value().left(made.value().size() - 1), "Base64"},
        {"bad padding under a valid HMAC", handmade_token(QByteArray(32, 'p'), false), "padding"},
    };
    for (const Case &c : cases) {
        const auto result = Fernet::decrypt(key, c.token);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_TRUE(result.error().contains(c.reason)) << c.name << ": "
                                                       << result.error().toStdString();
    }
}

TEST(FormatFernet, AnotherKeyFailsTheSignatureAndSwappedHalvesAreNotTheSame)
{
    const auto token = Fernet::encrypt(test_key(), "secret");
    ASSERT_TRUE(token.ok());
    const auto foreign = Fernet::decrypt(other_key(), token.value());
    ASSERT_FALSE(foreign.ok());
    EXPECT_TRUE(foreign.error().contains("signature"));

    // The key with its halves swapped must not read the token either.
    const auto bytes = key_bytes();
    // A Fernet key is 16 bytes for signing followed by 16 for encryption, so this key has a valid
    // form but its parts have changed places.
    QByteArray swapped(reinterpret_cast<const char *>(bytes.data()) + 16, 16);
    swapped.append(reinterpret_cast<const char *>(bytes.data()), 16);
    const ModelKey swapped_key = key_of(swapped.toBase64(QByteArray::Base64UrlEncoding));
    EXPECT_FALSE(Fernet::decrypt(swapped_key, token.value()).ok());
}

TEST(FormatFernet, APieceByPieceTokenIsTheWholeOne)
{
    const ModelKey key = test_key();
    const Fernet::Iv iv = counting_iv();
    // Pieces that split blocks anywhere, empty ones among them; plaintexts ending on and
    // beside a block edge.
    for (const qsizetype size : {qsizetype(0), qsizetype(15), qsizetype(16), qsizetype(17), qsizetype(1000)}) {
        QByteArray plaintext(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            plaintext[i] = char(i * 31 + 7);
        const auto whole = Fernet::encrypt_raw(key, plaintext, vector_time, iv);
        ASSERT_TRUE(whole.ok());
        for (const qsizetype piece : {qsizetype(1), qsizetype(5), qsizetype(16), qsizetype(333)}) {
            auto encryptor = Fernet::Encryptor::start(key, vector_time, iv);
            ASSERT_TRUE(encryptor.ok());
            const auto &header = encryptor.value().header();
            QByteArray token(reinterpret_cast<const char *>(header.data()), qsizetype(header.size()));
            // Leaves room beyond the piece for split blocks, and for the padded block and HMAC
            // that finish writes. The buffer is reused, so its bytes go into token before the next
            // call.
            QByteArray out(piece + 2 * Fernet::Encryptor::block_size + Fernet::Encryptor::mac_size, '\0');
            auto *room = reinterpret_cast<unsigned char *>(out.data());
            // Letting pos reach size adds an empty update when the piece divides the size: 16
            // bytes in pieces of 16 give lengths 16 and 0.
            for (qsizetype pos = 0; pos <= size; pos += piece) {
                const qsizetype length = std::min(piece, size - pos);
                const qsizetype made = encryptor.value().update(
                    reinterpret_cast<const unsigned char *>(plaintext.constData()) + pos, length, room);
                // Zero is accepted, since a small piece may complete no block.
                ASSERT_GE(made, 0);
                token.append(out.constData(), made);
            }
            const qsizetype last = encryptor.value().finish(room);
            ASSERT_GT(last, 0);
            token.append(out.constData(), last);
            EXPECT_EQ(token, whole.value()) << size << " bytes in pieces of " << piece;
        }
        EXPECT_EQ(Fernet::decrypt(key, whole.value().toBase64(QByteArray::Base64UrlEncoding)).value(), plaintext);
    }
}
