/*
 * Checks that compress writes a single gzip member that zlib itself can read, and that decompress
 * gives the content back or refuses with a reason. Damage is made by editing a good stream at
 * known offsets: a ten-byte header in front, and a trailer of four CRC bytes and four length
 * bytes, both lowest byte first. The same edits are then put to decompress_recorded, a fast path
 * that may also decline valid streams, and the last test covers the size limit.
 */
#include "format/Gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

using Format::Gzip::compress;
using Format::Gzip::decompress;

namespace {

QByteArray sample()
{
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += "eyJpZCI6IDAsICJ3aW5kb3dfdGl0bGUiOiAiTW9kdWxlIn0=" + QByteArray::number(i);
    return text;
}

QByteArray compressed(const QByteArray &data)
{
    auto result = compress(data);
    EXPECT_TRUE(result.ok()) << result.error().toStdString();
    return result.value();
}

} // namespace

TEST(FormatGzip, WritesOneLevelNineMemberThatZlibReads)
{
    const QByteArray data = sample();
    const QByteArray file = compressed(data);
    // Header and trailer alone take 10 + 8 bytes, so this also guards the fixed offsets read
    // below.
    ASSERT_GT(file.size(), 18);
    EXPECT_EQ(quint8(file[0]), 0x1f);
    EXPECT_EQ(quint8(file[1]), 0x8b);
    EXPECT_EQ(quint8(file[2]), 8);   // deflate
    EXPECT_EQ(quint8(file[8]), 2);   // extra flags: maximum compression
    EXPECT_LT(file.size(), data.size() / 4);

    // zlib's own one-shot gzip reader takes it as a whole stream.
    QByteArray out(data.size(), '\0');
    z_stream stream{};
    // 15 is the largest window, 32 KiB, and adding 16 makes zlib expect a gzip wrapper and check
    // its trailer.
    ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(file.constData()));
    stream.avail_in = uInt(file.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // Z_FINISH asks for everything in one call, which works because out has exactly the size of
    // the content. With no input left afterwards, nothing follows the member.
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    EXPECT_EQ(out, data);

    const auto back = decompress(file);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value(), data);
}

TEST(FormatGzip, EmptyContentRoundTrips)
{
    const auto back = decompress(compressed(QByteArray()));
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_TRUE(back.value().isEmpty());
}

TEST(FormatGzip, DamagedStreamsFail)
{
    const QByteArray good = compressed(sample());
    const qsizetype n = good.size();
    auto flipped = [&](qsizetype at) {
        QByteArray bytes = good;
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The offsets count back from the end: n - 8 to n - 5 hold the CRC, n - 4 to n - 1 the length.
    // Flipping the lowest bit at n - 4 changes the length by one, at n - 2 by 65536. The gzip
    // format allows members in a row, but decompress takes exactly one. qCompress puts four length
    // bytes before its zlib stream, which mid(4) removes.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"plain text", "just some text, not compressed\n"},
        {"header only", good.left(10)},
        {"cut by one byte", good.left(n - 1)},
        {"cut by half", good.left(n / 2)},
        {"cut before the trailer", good.left(n - 8)},
        {"bad magic", flipped(0)},
        {"bad CRC", flipped(n - 6)},
        {"bad length", flipped(n - 2)},
        {"length off by one", flipped(n - 4)},
        {"CRC off in its first byte", flipped(n - 8)},
        {"damaged deflate data", flipped(n / 2)},
        {"trailing garbage", good + "x"},
        {"trailing zeros", good + QByteArray(4, '\0')},
        {"a second member", good + compressed("more")},
        {"zlib stream instead of gzip", qCompress(sample()).mid(4)},
    };
    for (const Case &c : cases) {
        const auto result = decompress(c.bytes);
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_FALSE(result.error().isEmpty()) << c.name;
    }
}

TEST(FormatGzip, AMemberWithAFileNameReadsAsWithout)
{
    // The header may carry a file name (as gzip writes by default); the content is the same.
    const QByteArray plain = compressed(sample());
    QByteArray named = plain;
    // Byte 3 holds the flags, and 0x08 announces a zero-terminated name right after the ten fixed
    // bytes. The size 10 below counts the name's nine characters and its NUL. The trailer stays
    // valid because its CRC covers the content, not the header.
    named[3] = char(0x08);
    named.insert(10, QByteArray("model.txt\0", 10));
    const auto result = decompress(named);
    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    EXPECT_EQ(result.value(), sample());
}

TEST(FormatGzip, OnlyWholePlainMembersAreInflatedByTheFastPath)
{
    // The fast path takes what our writers make of a model file's content (Base64 text of
    // ciphertext, which deflates to about three quarters), in one go or in steps as told;
    // whatever it declines is left to zlib.
    auto noise_text = [](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        // A fixed seed gives the same bytes on each run. The top byte of the state is used because
        // the low bits of such a generator repeat after a short period.
        quint32 state = 12345;
        for (char &byte : bytes) {
            state = state * 1103515245u + 12345u;
            byte = char(state >> 24);
        }
        return bytes.toBase64();
    };
    const QByteArray repetitive = compressed(sample());
    EXPECT_FALSE(Format::Gzip::decompress_recorded(repetitive, Format::Gzip::max_inflated_size).has_value())
        << "a length far beyond what the data can hold is left to zlib";
    // Base64 turns three bytes into four characters, so the contents are 133,336 and 8,388,616
    // characters long, the second just over 8 MiB.
    for (const QByteArray &content : {noise_text(100 * 1000), noise_text(6 * 1024 * 1024 + 5)}) {
        const QByteArray good = compressed(content);
        const auto whole = Format::Gzip::decompress_recorded(good, Format::Gzip::max_inflated_size);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(*whole, content);
        // The callback gets the total produced so far, not the size of the latest step, so it must
        // grow from call to call and end at the full length.
        qsizetype told = 0;
        QByteArray stepped;
        ASSERT_TRUE(Format::Gzip::decompress_recorded(
            good, Format::Gzip::max_inflated_size, stepped, [&](const char *data, qsizetype produced) {
                EXPECT_GT(produced, told);
                EXPECT_TRUE(QByteArrayView(data, produced) == QByteArrayView(content.constData(), produced));
                // Told where the caller's buffer holds it.
                EXPECT_EQ(data, stepped.constData());
                told = produced;
            }));
        EXPECT_EQ(stepped, content);
        EXPECT_EQ(told, content.size());

        // The first edit leaves a valid member that merely has a file name, so being declined does
        // not mean being damaged. The length edits touch the lowest byte: 133,336 is claimed as
        // 133,335 or 133,337.
        const qsizetype n = good.size();
        QByteArray named = good;
        named[3] = char(0x08);
        named.insert(10, QByteArray("a\0", 2));
        QByteArray bad_crc = good;
        bad_crc[n - 8] = char(bad_crc[n - 8] ^ 0x01);
        QByteArray short_length = good;
        short_length[n - 4] = char(short_length[n - 4] - 1);
        QByteArray long_length = good;
        long_length[n - 4] = char(long_length[n - 4] + 1);
        for (const QByteArray &declined : {named, bad_crc, short_length, long_length, good.left(n - 1),
                                           good + "x", good.left(n / 2)}) {
            EXPECT_FALSE(Format::Gzip::decompress_recorded(declined, Format::Gzip::max_inflated_size).has_value());
            QByteArray out;
            EXPECT_FALSE(Format::Gzip::decompress_recorded(declined, Format::Gzip::max_inflated_size, out,
                                                           [](const char *, qsizetype) {}));
        }
        // A limit one byte below the content's size is enough to decline.
        EXPECT_FALSE(Format::Gzip::decompress_recorded(good, content.size() - 1).has_value());
    }
}

TEST(FormatGzip, ContentOverTheLimitIsRefused)
{
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    const QByteArray bomb = compressed(zeros);
    EXPECT_LT(bomb.size(), 10 * 1024);

    const auto limited = decompress(bomb, 1024 * 1024);
    ASSERT_FALSE(limited.ok());
    EXPECT_TRUE(limited.error().contains("larger")) << limited.error().toStdString();

    // The limit is inclusive: content of exactly that size is still read.
    const auto exact = decompress(bomb, zeros.size());
    ASSERT_TRUE(exact.ok()) << exact.error().toStdString();
    EXPECT_EQ(exact.value().size(), zeros.size());
}
