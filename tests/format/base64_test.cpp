/*
 * Pins down the Base64 encoder and its strict decoder as a pair: what one writes the other must
 * read back, and any other spelling of the same bytes must be refused. Short inputs come first and
 * cover the tails, the two alphabets and the malformed texts. Inputs of a million bytes and more
 * then repeat the checks at sizes where the work is cut into slices. The tests share no state and
 * can run in any order.
 */
#include "format/Base64.h"

#include <gtest/gtest.h>

using Format::Base64::Alphabet;
using Format::Base64::decode_strict;
using Format::Base64::encode;

TEST(FormatBase64, RoundTripsEveryTailLengthInBothAlphabets)
{
    // 0xfb 0xff bring out the two alphabets' last characters.
    const QByteArray data = QByteArray::fromHex("fbff00fbfffe");
    // Lengths 0 to 6 meet each tail of 0, 1 and 2 bytes at least twice, and include the empty
    // input, which must succeed too.
    for (qsizetype length = 0; length <= data.size(); ++length) {
        const QByteArray bytes = data.left(length);
        for (Alphabet alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
            const QByteArray text = encode(bytes, alphabet);
            EXPECT_EQ(text.size() % 4, 0);
            const auto decoded = decode_strict(text, alphabet);
            ASSERT_TRUE(decoded.ok()) << text.constData();
            EXPECT_EQ(decoded.value(), bytes);
        }
    }
    // The bits of fb ff split into 62, 63 and 60. Only 62 and 63 differ between the alphabets, so
    // '8' stays the same in both texts.
    EXPECT_EQ(encode(QByteArray::fromHex("fbff"), Alphabet::Standard), "+/8=");
    EXPECT_EQ(encode(QByteArray::fromHex("fbff"), Alphabet::UrlSafe), "-_8=");
}

TEST(FormatBase64, StrictDecodingRejectsWhatLenientDecodersTake)
{
    struct Case {
        const char *name;
        QByteArray text;
        Alphabet alphabet;
    };
    // The cases with unused bits are one step away from valid texts. "QQ==" is the byte 'A'; 'R'
    // is 17 where 'Q' is 16, which sets one of the four bits that belong to no byte. Likewise
    // "QUI=" is "AB", and 'J' sets one of two spare bits.
    const Case cases[] = {
        {"missing padding", "QUI", Alphabet::Standard},
        {"missing double padding", "QQ", Alphabet::Standard},
        {"padding of a full group", "QUJD====", Alphabet::Standard},
        {"extra padding", "QUI==", Alphabet::Standard},
        {"padding in the middle", "QQ==QUJD", Alphabet::Standard},
        {"unused bits set", "QR==", Alphabet::Standard},
        {"unused bits set after two bytes", "QUJ=", Alphabet::Standard},
        {"line break", "QUJD\nQUJD", Alphabet::Standard},
        {"trailing line break", "QUJD\n", Alphabet::Standard},
        {"blank", "QUJD QUJD", Alphabet::Standard},
        {"foreign character", "QU*D", Alphabet::Standard},
        {"URL-safe character in standard text", "-_8=", Alphabet::Standard},
        {"standard character in URL-safe text", "+/8=", Alphabet::UrlSafe},
        {"single character", "Q", Alphabet::Standard},
        {"padding alone", "====", Alphabet::Standard},
    };
    for (const Case &c : cases) {
        const auto decoded = decode_strict(c.text, c.alphabet);
        EXPECT_FALSE(decoded.ok()) << c.name;
        // A refusal must carry a message. The first operand keeps error() from being called on a
        // success.
        EXPECT_TRUE(decoded.ok() || !decoded.error().isEmpty()) << c.name;
    }
}

TEST(FormatBase64, QtStrictModeAloneWouldTakeAMissingPadding)
{
    // The reason the canonical check exists; should Qt become stricter this still holds
    // for decode_strict.
    const auto lenient = QByteArray::fromBase64Encoding(
        "QUI", QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (lenient) {
        EXPECT_EQ(lenient.decoded, "AB");
    }
    EXPECT_FALSE(decode_strict("QUI", Alphabet::Standard).ok());
}

TEST(FormatBase64, LargeTextIsCheckedAcrossSlices)
{
    // One byte more than a multiple of three, so the 1333340 characters of text end in double
    // padding.
    QByteArray data(1000003, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    QByteArray text = encode(data, Alphabet::Standard);
    const auto decoded = decode_strict(text, Alphabet::Standard);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), data);

    // A damaged character deep inside is still refused.
    text[700001] = '-';
    EXPECT_FALSE(decode_strict(text, Alphabet::Standard).ok());
}

TEST(FormatBase64, LargeDataEncodesAsOneTextInBothAlphabets)
{
    // Sizes around the slices that large data is cut into, with every tail length.
    for (qsizetype size : {qsizetype(3 * 1024 * 1024), qsizetype(3 * 1024 * 1024 + 1),
                           qsizetype(7 * 1024 * 1024 + 2), qsizetype(10 * 1024 * 1024)}) {
        QByteArray data(size, Qt::Uninitialized);
        // Without the i / 7 term the bytes would repeat every 256, and slices joined in the wrong
        // order could look right. With it they repeat every 896, so neighbouring blocks of a
        // power-of-two size differ.
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char((i * 131 + i / 7) & 0xff);
        for (Alphabet alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
            SCOPED_TRACE(size);
            const QByteArray text = encode(data, alphabet);
            // Qt's one-pass result is the reference: a slice that did not end on a multiple of
            // three bytes would leave padding inside the text.
            EXPECT_EQ(text, data.toBase64(alphabet == Alphabet::UrlSafe ? QByteArray::Base64UrlEncoding
                                                                        : QByteArray::Base64Encoding));
            const auto back = decode_strict(text, alphabet);
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(back.value(), data);
        }
    }
}

TEST(FormatBase64, LargeTextIsRefusedWhereverItStrays)
{
    // Large texts are decoded in slices on several threads: a fault in any slice, at a
    // slice's edge or in the last group alone refuses the whole text. Three million and one
    // bytes end in a group with double padding.
    QByteArray data(3000001, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 29 + i / 11) & 0xff);
    for (Alphabet alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
        const QByteArray text = encode(data, alphabet);
        ASSERT_TRUE(text.endsWith("=="));
        // Each alphabet is damaged with a character that is valid only in the other one.
        const char foreign = alphabet == Alphabet::Standard ? '-' : '+';
        struct Case {
            const char *name;
            qsizetype at;
            char put;
        };
        const qsizetype n = text.size();
        // Here n is 4000004, so the last group starts at 4000000 and holds two characters and
        // "==". 'B' has the value 1: at n - 3 it sets one of four spare bits, and at n - 2 it
        // turns the ending into single padding with one of two spare bits set.
        const Case cases[] = {
            {"first character", 0, foreign},
            {"first character of the second slice", 1024 * 1024, foreign},
            {"last character of a slice", 1024 * 1024 - 1, '='},
            {"middle of the last slice", n - 100001, foreign},
            {"last full group", n - 5, '\n'},
            {"first character of the last group", n - 4, '='},
            {"unused bits of the last character", n - 3, 'B'},
            {"single padding with unused bits set", n - 2, 'B'},
        };
        for (const Case &c : cases) {
            // A fresh copy gives each case a single fault and leaves the good text whole for the
            // final decode, which shows that the refusals came from the damage.
            QByteArray damaged = text;
            damaged[c.at] = c.put;
            EXPECT_FALSE(decode_strict(damaged, alphabet).ok()) << c.name;
        }
        EXPECT_FALSE(decode_strict(text.left(n - 1), alphabet).ok()) << "missing padding";
        const auto decoded = decode_strict(text, alphabet);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value(), data);
    }
}
