#include "format/Gzip.h"

#include <algorithm>
#include <limits>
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

    // Hands zlib the next part of `data` when its input is used up, and the whole buffer
    // for output.
    void prepare(const QByteArray &data)
    {
        if (stream.avail_in == 0 && consumed < data.size()) {
            const qsizetype part = std::min(max_part, data.size() - consumed);
            stream.next_in =
                reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + consumed));
            stream.avail_in = static_cast<uInt>(part);
            consumed += part;
        }
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
    }

    qsizetype produced() const { return qsizetype(buffer.size() - stream.avail_out); }
    const char *output() const { return reinterpret_cast<const char *>(buffer.data()); }
};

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

Result<QByteArray> decompress(const QByteArray &data, qsizetype max_size)
{
    return guarded([&]() -> Result<QByteArray> {
        if (data.isEmpty())
            return Failure{QStringLiteral("empty file")};
        Pipe pipe;
        if (inflateInit2(&pipe.stream, gzip_window_bits) != Z_OK)
            return Failure{QStringLiteral("cannot start gzip decompression")};
        pipe.end = inflateEnd;

        QByteArray out;
        for (;;) {
            pipe.prepare(data);
            const int code = inflate(&pipe.stream, Z_NO_FLUSH);
            if (pipe.produced() > max_size - out.size())
                return Failure{QStringLiteral("content larger than %1 MiB")
                                   .arg(max_size / (1024 * 1024))};
            out.append(pipe.output(), pipe.produced());

            if (code == Z_STREAM_END) {
                if (pipe.stream.avail_in != 0 || pipe.consumed != data.size())
                    return Failure{QStringLiteral("data after the end of the gzip stream")};
                return out;
            }
            if (code == Z_BUF_ERROR)
                // No progress was possible: the input ended inside the member.
                return Failure{QStringLiteral("gzip stream is cut short")};
            if (code != Z_OK)
                return Failure{QStringLiteral("not a valid gzip stream: %1")
                                   .arg(zlib_message(pipe.stream, code))};
        }
    });
}

} // namespace Format::Gzip
