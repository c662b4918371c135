#include "format/Gzip.h"

#include <algorithm>
#include <isa-l/igzip_lib.h>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#include <zlib.h>

namespace Format::Gzip {

namespace {

// zlib counts in 32-bit units; larger buffers are handed over in parts.
constexpr qsizetype max_part = qsizetype(1) << 30;
constexpr size_t out_chunk = 256 * 1024;
// Window bits for a gzip wrapper (and only gzip, when reading).
constexpr int gzip_window_bits = 15 + 16;

// A zlib stream with its output buffer, released however the caller leaves.
struct Pipe {
    z_stream stream{};
    std::vector<Bytef> buffer = std::vector<Bytef>(out_chunk);
    qsizetype consumed = 0;
    int (*end)(z_streamp) = nullptr;

    Pipe() = default;
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    ~Pipe()
    {
        if (end)
            end(&stream);
    }

    // Hands zlib the next part of `data` when its input is used up.
    void feed(const QByteArray &data)
    {
        if (stream.avail_in == 0 && consumed < data.size()) {
            const qsizetype part = std::min(max_part, data.size() - consumed);
            stream.next_in =
                reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + consumed));
            stream.avail_in = static_cast<uInt>(part);
            consumed += part;
        }
    }

    // feed(), and the whole buffer for output.
    void prepare(const QByteArray &data)
    {
        feed(data);
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
    }

    qsizetype produced() const { return qsizetype(buffer.size() - stream.avail_out); }
    const char *output() const { return reinterpret_cast<const char *>(buffer.data()); }
};

// The first piece of inflated content; later ones double up to 64 times that.
constexpr qsizetype first_piece = 64 * 1024;

// `pieces` as one array of `total` bytes, each piece freed once it is copied.
QByteArray join(std::vector<QByteArray> &pieces, qsizetype total)
{
    if (pieces.size() == 1)
        return std::move(pieces.front());
    QByteArray out(total, Qt::Uninitialized);
    qsizetype at = 0;
    for (QByteArray &piece : pieces) {
        std::copy(piece.cbegin(), piece.cend(), out.begin() + at);
        at += piece.size();
        piece = QByteArray();
    }
    return out;
}

QString zlib_message(const z_stream &stream, int code)
{
    if (stream.msg)
        return QString::fromLatin1(stream.msg);
    return QString::fromLatin1(zError(code));
}

} // namespace

Result<QByteArray> compress(const QByteArray &data)
{
    return guarded([&]() -> Result<QByteArray> {
        Pipe pipe;
        if (deflateInit2(&pipe.stream, 9, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY)
            != Z_OK)
            return Failure{QStringLiteral("cannot start gzip compression")};
        pipe.end = deflateEnd;

        QByteArray out;
        for (;;) {
            pipe.prepare(data);
            const int flush = (pipe.consumed == data.size()) ? Z_FINISH : Z_NO_FLUSH;
            const int code = deflate(&pipe.stream, flush);
            if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
                return Failure{QStringLiteral("gzip compression failed: %1")
                                   .arg(zlib_message(pipe.stream, code))};
            out.append(pipe.output(), pipe.produced());
            if (code == Z_STREAM_END)
                return out;
        }
    });
}

std::optional<QByteArray> decompress_recorded(const QByteArray &data, qsizetype max_size)
{
    QByteArray out;
    if (!decompress_recorded(data, max_size, out, {}))
        return std::nullopt;
    return out;
}

bool decompress_recorded(const QByteArray &data, qsizetype max_size, QByteArray &out, const Progress &progress)
{
    constexpr qsizetype header_size = 10;
    constexpr qsizetype trailer_size = 8;
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    if (data.size() < header_size + trailer_size
        || data.size() > qsizetype(std::numeric_limits<uint32_t>::max()) || in[0] != 0x1f
        || in[1] != 0x8b || in[2] != 8 || in[3] != 0)
        return false;
    // The buffer is sized by the trailer before anything is inflated; a length that cannot
    // be trusted for that is left to zlib, which allocates as the content comes.
    const qsizetype recorded = recorded_size(data, max_size);
    if (recorded <= 0)
        return false;

    out = QByteArray(recorded, Qt::Uninitialized);
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP;
    state->next_in = const_cast<uint8_t *>(in);
    state->avail_in = uint32_t(data.size());
    state->next_out = reinterpret_cast<uint8_t *>(out.data());
    // With someone to tell, the content comes in steps.
    const qsizetype step = progress ? qsizetype(4) * 1024 * 1024 : recorded;
    while (state->block_state != ISAL_BLOCK_FINISH) {
        const qsizetype written = qsizetype(state->total_out);
        const uint32_t input_left = state->avail_in;
        state->avail_out = uint32_t(std::min(step, recorded - written));
        if (isal_inflate(state.get()) != ISAL_DECOMP_OK)
            return false;
        if (progress && qsizetype(state->total_out) != written)
            progress(out.constData(), qsizetype(state->total_out));
        // Neither input taken nor content made: the stream is cut short, or holds more
        // than the trailer records.
        if (state->block_state != ISAL_BLOCK_FINISH && qsizetype(state->total_out) == written
            && state->avail_in == input_left)
            return false;
    }
    return state->avail_in == 0 && qsizetype(state->total_out) == recorded;
}

qsizetype recorded_size(const QByteArray &data, qsizetype max_size)
{
    if (data.size() < 18)
        return -1;
    const auto *trailer = reinterpret_cast<const unsigned char *>(data.constData()) + data.size() - 4;
    const qsizetype recorded = qsizetype(trailer[0]) | qsizetype(trailer[1]) << 8 | qsizetype(trailer[2]) << 16
        | qsizetype(trailer[3]) << 24;
    // A model file's content (Base64 of ciphertext) deflates to about three quarters: a
    // length far beyond what the data can hold is no size to reserve.
    if (recorded > max_size || recorded > 4 * data.size() + 64 * 1024)
        return -1;
    return recorded;
}

Result<QByteArray> decompress(const QByteArray &data, qsizetype max_size)
{
    return guarded([&]() -> Result<QByteArray> {
        if (data.isEmpty())
            return Failure{QStringLiteral("empty file")};
        if (std::optional<QByteArray> fast = decompress_recorded(data, max_size))
            return std::move(*fast);
        Pipe pipe;
        if (inflateInit2(&pipe.stream, gzip_window_bits) != Z_OK)
            return Failure{QStringLiteral("cannot start gzip decompression")};
        pipe.end = inflateEnd;

        // The content is inflated into pieces that are never moved, growing from a small
        // first one, and joined once at the end while they are freed one by one: memory
        // peaks near the content's size plus one piece, never twice the content.
        std::vector<QByteArray> pieces;
        qsizetype total = 0;
        for (;;) {
            pipe.feed(data);
            if (pieces.empty() || pipe.stream.avail_out == 0) {
                if (total >= max_size)
                    // Full up to the limit while the stream goes on: check for one byte more.
                    pieces.emplace_back(1, Qt::Uninitialized);
                else
                    pieces.emplace_back(std::min(first_piece << std::min<size_t>(pieces.size(), 6),
                                                 max_size - total),
                                        Qt::Uninitialized);
                pipe.stream.next_out = reinterpret_cast<Bytef *>(pieces.back().data());
                pipe.stream.avail_out = static_cast<uInt>(pieces.back().size());
            }
            const uInt room = pipe.stream.avail_out;
            const int code = inflate(&pipe.stream, Z_NO_FLUSH);
            total += qsizetype(room - pipe.stream.avail_out);
            if (total > max_size)
                return Failure{QStringLiteral("content larger than %1 MiB")
                                   .arg(max_size / (1024 * 1024))};

            if (code == Z_STREAM_END) {
                if (pipe.stream.avail_in != 0 || pipe.consumed != data.size())
                    return Failure{QStringLiteral("data after the end of the gzip stream")};
                pieces.back().truncate(pieces.back().size() - qsizetype(pipe.stream.avail_out));
                return join(pieces, total);
            }
            if (code == Z_BUF_ERROR && pipe.stream.avail_out != 0)
                // No progress was possible with room to write: the input ended inside the
                // member.
                return Failure{QStringLiteral("gzip stream is cut short")};
            if (code != Z_OK && code != Z_BUF_ERROR)
                return Failure{QStringLiteral("not a valid gzip stream: %1")
                                   .arg(zlib_message(pipe.stream, code))};
        }
    });
}

} // namespace Format::Gzip
