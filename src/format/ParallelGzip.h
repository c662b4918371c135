#pragma once

#include "format/Result.h"

#include <QByteArray>

// Level-9 gzip spread over several threads. The content is cut into blocks that are
// deflated independently, each primed with the 32 KiB before it so that matches reaching
// back across a block edge are still found; the blocks are joined into one gzip member
// that any gzip reader takes as a single stream.
namespace Format::ParallelGzip {

// Uncompressed bytes per block.
constexpr qsizetype block_size = 256 * 1024;

// One gzip member of `data`, deflated at level 9 on up to `threads` threads (0: one per
// core but one). `data` is taken over and released once every block is deflated, before the
// member is joined, so the input and the whole output are never held twice.
Result<QByteArray> compress(QByteArray data, int threads = 0);

} // namespace Format::ParallelGzip
