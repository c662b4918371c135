#pragma once

#include "format/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <memory>

// Level-9 gzip spread over several threads. The content is cut into blocks that are
// deflated independently, each primed with the 32 KiB before it so that matches reaching
// back across a block edge are still found; the blocks are joined into one gzip member
// that any gzip reader takes as a single stream.
namespace Format::ParallelGzip {

// Uncompressed bytes per block.
constexpr qsizetype block_size = 256 * 1024;
// The content before a block that primes it.
constexpr qsizetype dictionary_size = 32 * 1024;

// One block of content, deflated.
struct Block {
    QByteArray deflated;
    // CRC-32 and length of the block's content.
    quint32 crc = 0;
    qsizetype length = 0;
};

// Deflates blocks one after another, reusing one compressor. Not shared between threads.
class Deflater
{
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // The block of `content`, primed with `dictionary` (the up to dictionary_size bytes of
    // content just before it). A block that is not `last` ends on a byte boundary without
    // ending the stream, so the next block's output follows it directly. False when zlib
    // fails.
    bool deflate(QByteArrayView content, QByteArrayView dictionary, bool last, Block &block);

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// The gzip member around deflated blocks, which are added in their order.
class Member
{
public:
    // The fixed header: deflate, no name, no time, "maximum compression", Unix.
    static QByteArrayView header();
    // Counts `block` into the trailer.
    void add(const Block &block);
    // CRC-32 and length of all the content added.
    QByteArray trailer() const;

private:
    quint32 crc_ = 0;
    quint64 length_ = 0;
};

// One gzip member of `data`, deflated at level 9 on up to `threads` threads (0: one per
// core but one). `data` is taken over and released once every block is deflated, before the
// member is joined, so the input and the whole output are never held twice.
Result<QByteArray> compress(QByteArray data, int threads = 0);

} // namespace Format::ParallelGzip
