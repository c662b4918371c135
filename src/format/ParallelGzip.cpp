/*
 * Compresses a buffer into one gzip member by deflating its blocks in parallel and joining the
 * results in order. Each block takes its dictionary from the input, not from another block's
 * output, so workers need no order among themselves and write only to their own slots. Once they
 * have finished, the calling thread checks for failures, appends the pieces and folds their
 * checksums and lengths into the trailer.
 */
#include "format/ParallelGzip.h"

#include "format/ParallelBlocks.h"

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace Format::ParallelGzip {

namespace {

// Raw deflate: the gzip header and trailer are written here, once for all blocks.
constexpr int raw_window_bits = -15;
// zlib's largest hash table: on the text of model files (Base64 of encrypted bytes, where
// matches are short and rare) its shorter hash chains make level 9 about a tenth faster,
// and the output no larger.
constexpr int memory_level = 9;

constexpr unsigned char gzip_header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3};

void append_le32(QByteArray &out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

} // namespace

// zlib's internal state points back to its z_stream, so the struct stays at one heap address;
// `ready` keeps deflateEnd from a stream that was never set up.
struct Deflater::Stream {
    z_stream zlib{};
    bool ready = false;
    ~Stream()
    {
        if (ready)
            deflateEnd(&zlib);
    }
};

Deflater::Deflater() : stream_(std::make_unique<Stream>())
{
    stream_->ready =
        deflateInit2(&stream_->zlib, 9, Z_DEFLATED, raw_window_bits, memory_level, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() = default;

bool Deflater::deflate(QByteArrayView content, QByteArrayView dictionary, bool last, Block &block)
{
    z_stream &stream = stream_->zlib;
    // The reset drops the previous block's window and sets total_out back to 0, which the loop
    // below uses as its write position.
    if (!stream_->ready || deflateReset(&stream) != Z_OK)
        return false;
    dictionary = dictionary.last(std::min(dictionary.size(), dictionary_size));
    if (!dictionary.isEmpty()
        && deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(dictionary.data()), uInt(dictionary.size()))
               != Z_OK)
        return false;
    const auto *bytes = reinterpret_cast<const Bytef *>(content.data());
    block.length = content.size();
    // The checksum covers the content alone; the dictionary was already counted with the block
    // before.
    block.crc = quint32(crc32_z(crc32_z(0, nullptr, 0), bytes, size_t(block.length)));

    stream.next_in = const_cast<Bytef *>(bytes);
    stream.avail_in = uInt(block.length);
    // Room for incompressible data and the flush marker; grown if ever short.
    block.deflated.resize(qsizetype(deflateBound(&stream, uLong(block.length))) + 64);
    // Z_FINISH marks the end of the deflate stream, so only the last block may use it; a reader
    // would stop there.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const qsizetype produced = qsizetype(stream.total_out);
        if (produced == block.deflated.size())
            block.deflated.resize(block.deflated.size() * 2);
        stream.next_out = reinterpret_cast<Bytef *>(block.deflated.data()) + produced;
        stream.avail_out = uInt(block.deflated.size() - produced);
        const int code = ::deflate(&stream, flush);
        // With a sync flush, a completely filled output may mean that flush bytes are still
        // pending, so room must be left over.
        const bool done = last ? code == Z_STREAM_END
                               : (code == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);
        if (done)
            break;
        // Z_BUF_ERROR only means no progress was possible; the next round doubles a full buffer
        // and sets next_out anew, as resizing may move it.
        if (code != Z_OK && code != Z_BUF_ERROR)
            return false;
    }
    block.deflated.resize(qsizetype(stream.total_out));
    return true;
}

QByteArrayView Member::header()
{
    return {reinterpret_cast<const char *>(gzip_header), qsizetype(sizeof gzip_header)};
}

void Member::add(const Block &block)
{
    // Combining depends on order: the CRC so far comes first, then the block's CRC with its
    // length.
    crc_ = quint32(crc32_combine(crc_, block.crc, z_off_t(block.length)));
    length_ += quint64(block.length);
}

QByteArray Member::trailer() const
{
    QByteArray out;
    append_le32(out, crc_);
    // gzip stores the length modulo 2^32: content of 4 GiB and 5 bytes is recorded as 5.
    append_le32(out, quint32(length_ & 0xffffffffu));
    return out;
}

Result<QByteArray> compress(QByteArray data, int threads)
{
    return guarded([&]() -> Result<QByteArray> {
        // Rounds up, so 600 KiB makes 3 blocks; empty data still gets one, which writes the
        // stream's end.
        const qsizetype count = std::max<qsizetype>(1, (data.size() + block_size - 1) / block_size);
        std::vector<Block> blocks(size_t(count), Block{});
        // Not vector<bool>, whose packed bits would make threads write to the same byte.
        std::vector<char> failed(size_t(count), 0);
        const QByteArrayView all(data);
        parallel_blocks(count, threads, [&](qsizetype i) {
            Deflater deflater;
            const qsizetype begin = i * block_size;
            const qsizetype end = std::min(data.size(), begin + block_size);
            // Block 0 gets an empty dictionary; block 1 begins at 262144 and is primed from
            // 229376.
            const qsizetype primed_from = std::max<qsizetype>(0, begin - dictionary_size);
            failed[size_t(i)] = !deflater.deflate(all.sliced(begin, end - begin),
                                                  all.sliced(primed_from, begin - primed_from), i == count - 1,
                                                  blocks[size_t(i)]);
        });
        // The workers read `data` through the view `all`, which must not be used from here on.
        data = QByteArray();

        qsizetype deflated_size = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (failed[size_t(i)])
                return Failure{QStringLiteral("gzip compression failed")};
            deflated_size += blocks[size_t(i)].deflated.size();
        }
        Member member;
        QByteArray out;
        out.reserve(Member::header().size() + deflated_size + 8);
        out.append(Member::header());
        for (Block &block : blocks) {
            out.append(block.deflated);
            block.deflated = QByteArray();
            member.add(block);
        }
        out.append(member.trailer());
        return out;
    });
}

} // namespace Format::ParallelGzip
