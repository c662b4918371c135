#include "format/ParallelGzip.h"

#include "format/ParallelBlocks.h"

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace Format::ParallelGzip {

namespace {

constexpr qsizetype dictionary_size = 32 * 1024;
// Raw deflate: the gzip header and trailer are written here, once for all blocks.
constexpr int raw_window_bits = -15;

// A fixed gzip header: deflate, no name, no time, "maximum compression", Unix.
constexpr unsigned char gzip_header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3};

struct Block {
    QByteArray deflated;
    uLong crc = 0;
    qsizetype length = 0;
    bool failed = false;
};

// Deflates data[begin, end). A block that is not the last ends with a sync flush, which
// closes it on a byte boundary without marking the stream's end, so the next block's
// output can follow it directly.
void deflate_block(const QByteArray &data, qsizetype begin, qsizetype end, bool last, Block &block)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, raw_window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        block.failed = true;
        return;
    }
    const auto *bytes = reinterpret_cast<const Bytef *>(data.constData());
    const qsizetype primed_from = std::max<qsizetype>(0, begin - dictionary_size);
    if (begin > primed_from
        && deflateSetDictionary(&stream, bytes + primed_from, uInt(begin - primed_from)) != Z_OK) {
        deflateEnd(&stream);
        block.failed = true;
        return;
    }
    block.length = end - begin;
    block.crc = crc32_z(crc32_z(0, nullptr, 0), bytes + begin, size_t(block.length));

    stream.next_in = const_cast<Bytef *>(bytes + begin);
    stream.avail_in = uInt(block.length);
    // Room for incompressible data and the flush marker; grown if ever short.
    block.deflated.resize(qsizetype(deflateBound(&stream, uLong(block.length))) + 64);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const qsizetype produced = qsizetype(stream.total_out);
        if (produced == block.deflated.size())
            block.deflated.resize(block.deflated.size() * 2);
        stream.next_out = reinterpret_cast<Bytef *>(block.deflated.data()) + produced;
        stream.avail_out = uInt(block.deflated.size() - produced);
        const int code = deflate(&stream, flush);
        const bool done = last ? code == Z_STREAM_END
                               : (code == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);
        if (done)
            break;
        if (code != Z_OK && code != Z_BUF_ERROR) {
            block.failed = true;
            break;
        }
    }
    block.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
}

void append_le32(QByteArray &out, uLong value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

} // namespace

Result<QByteArray> compress(QByteArray data, int threads)
{
    return guarded([&]() -> Result<QByteArray> {
        const qsizetype count = std::max<qsizetype>(1, (data.size() + block_size - 1) / block_size);
        std::vector<Block> blocks(size_t(count), Block{});
        parallel_blocks(count, threads, [&](qsizetype i) {
            const qsizetype begin = i * block_size;
            const qsizetype end = std::min(data.size(), begin + block_size);
            deflate_block(data, begin, end, i == count - 1, blocks[size_t(i)]);
        });
        const qsizetype total_length = data.size();
        data = QByteArray();

        qsizetype deflated_size = 0;
        for (const Block &block : blocks) {
            if (block.failed)
                return Failure{QStringLiteral("gzip compression failed")};
            deflated_size += block.deflated.size();
        }
        QByteArray out;
        out.reserve(qsizetype(sizeof gzip_header) + deflated_size + 8);
        out.append(reinterpret_cast<const char *>(gzip_header), qsizetype(sizeof gzip_header));
        uLong crc = crc32_z(0, nullptr, 0);
        for (Block &block : blocks) {
            out.append(block.deflated);
            block.deflated = QByteArray();
            crc = crc32_combine(crc, block.crc, z_off_t(block.length));
        }
        append_le32(out, crc);
        append_le32(out, uLong(quint64(total_length) & 0xffffffffu));
        return out;
    });
}

} // namespace Format::ParallelGzip
