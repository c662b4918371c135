/*
 * Checks the gzip writer that compresses blocks on several threads. Whatever the size or thread
 * count, the result must be a single gzip member that both zlib and the project's own reader
 * restore in full. The data is either text that repeats over a long distance or noise that hardly
 * compresses. The last test compares thread counts with each other and the size with that of one
 * ordinary stream.
 */
#include "format/Gzip.h"
#include "format/ParallelGzip.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <zlib.h>

using Format::ParallelGzip::block_size;

namespace {

// Text that repeats with a period longer than a block's reach, so that matches must look
// back across block edges.
QByteArray repeating_text(qsizetype size)
{
    QByteArray period;
    // The growing number makes the pieces differ, so a long match exists only one whole period
    // back. That is a little over 20 000 bytes, which is still inside deflate's window of 32 768.
    for (int i = 0; period.size() < 20000; ++i)
        period += "eyJpZCI6IDAsICJ3aW5kb3dfdGl0bGUiOiAiTW9kdWxlIn0=" + QByteArray::number(i * 7919);
    QByteArray text;
    while (text.size() < size)
        text += period;
    text.truncate(size);
    return text;
}

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded with the size, so every run tests the same bytes and a failure can be repeated.
    QRandomGenerator generator(size);
    for (char &byte : bytes)
        byte = char(generator.generate() & 0xff);
    return bytes;
}

// zlib's one-shot reader: the whole file must be one gzip member and nothing more.
QByteArray inflate_whole(const QByteArray &file, qsizetype expected_size)
{
    // One byte more than expected, so that output that is too long shows up as a wrong size
    // instead of just filling the buffer.
    QByteArray out(expected_size + 1, '\0');
    z_stream stream{};
    // 15 is the largest window and adding 16 makes zlib accept only the gzip format, with its
    // header and checksum.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(file.constData()));
    stream.avail_in = uInt(file.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // Z_FINISH asks for everything in one call. Z_STREAM_END then means that the member is
    // complete and its checksum and length are right.
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the member";
    out.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return out;
}

struct Case {
    const char *name;
    QByteArray data;
};

} // namespace

TEST(FormatParallelGzip, EverySizeIsOneMemberThatReadsBackWhole)
{
    // The sizes lie around the block edge, where a last block could be lost or an empty one added.
    // Noise covers blocks that compression cannot shrink.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("x")},
        {"one short of a block", repeating_text(block_size - 1)},
        {"exactly one block", repeating_text(block_size)},
        {"one past a block", repeating_text(block_size + 1)},
        {"several blocks and a tail", repeating_text(5 * block_size + 17)},
        {"noise over several blocks", noise(3 * block_size + 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int threads : {1, 3, 0}) {
            SCOPED_TRACE(threads);
            const auto file = Format::ParallelGzip::compress(c.data, threads);
            ASSERT_TRUE(file.ok()) << file.error().toStdString();
            // The header of 10 bytes and the trailer of 8 are there even when the content is
            // empty.
            ASSERT_GE(file.value().size(), 18);
            // 0x1f 0x8b marks a gzip file, and the third byte, 8, is the deflate method.
            EXPECT_EQ(quint8(file.value()[0]), 0x1f);
            EXPECT_EQ(quint8(file.value()[1]), 0x8b);
            EXPECT_EQ(quint8(file.value()[2]), 8);
            EXPECT_EQ(quint8(file.value()[8]), 2); // maximum compression
            EXPECT_EQ(inflate_whole(file.value(), c.data.size()), c.data);
            const auto back = Format::Gzip::decompress(file.value());
            ASSERT_TRUE(back.ok()) << back.error().toStdString();
            EXPECT_EQ(back.value(), c.data);
        }
    }
}

TEST(FormatParallelGzip, SameBytesOnAnyThreadCountAndNoWorseThanOneStream)
{
    // Nine full blocks and a short tenth, so eight threads cannot take one block each and some
    // have to come back for more.
    const QByteArray data = repeating_text(9 * block_size + 1234);
    const auto one = Format::ParallelGzip::compress(data, 1);
    const auto many = Format::ParallelGzip::compress(data, 8);
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(many.ok());
    EXPECT_EQ(one.value(), many.value());

    // Priming each block with the text before it keeps the long-range matches: the
    // member is about as small as a single level-9 stream.
    const auto single = Format::Gzip::compress(data);
    ASSERT_TRUE(single.ok());
    // Allows 2 percent and 64 bytes for the joins between blocks. For a single stream of 100 000
    // bytes the limit would be 102 064.
    EXPECT_LT(double(many.value().size()), double(single.value().size()) * 1.02 + 64);
    // Without matches reaching back over block edges, each block would have to store the period
    // anew.
    EXPECT_LT(many.value().size(), data.size() / 20);
}
