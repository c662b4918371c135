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

// Hands the next part of the input to zlib when its input is used up.
void feed(z_stream &stream, const QByteArray &data, qsizetype &consumed)
{
    if (stream.avail_in != 0 || consumed >= data.size())
        return;
    const qsizetype part = std::min(max_part, data.size() - consumed);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + consumed));
    stream.avail_in = static_cast<uInt>(part);
    consumed += part;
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
        z_stream stream{};
        if (deflateInit2(&stream, 9, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return Failure{QStringLiteral("cannot start gzip compression")};
        struct End {
            z_stream &s;
            ~End() { deflateEnd(&s); }
        } end{stream};

        QByteArray out;
        std::vector<Bytef> buffer(out_chunk);
        qsizetype consumed = 0;
        for (;;) {
            feed(stream, data, consumed);
            const int flush = (consumed == data.size()) ? Z_FINISH : Z_NO_FLUSH;
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            const int code = deflate(&stream, flush);
            if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
                return Failure{QStringLiteral("gzip compression failed: %1")
                                   .arg(zlib_message(stream, code))};
            out.append(reinterpret_cast<const char *>(buffer.data()),
                       qsizetype(buffer.size() - stream.avail_out));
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
        z_stream stream{};
        if (inflateInit2(&stream, gzip_window_bits) != Z_OK)
            return Failure{QStringLiteral("cannot start gzip decompression")};
        struct End {
            z_stream &s;
            ~End() { inflateEnd(&s); }
        } end{stream};

        QByteArray out;
        std::vector<Bytef> buffer(out_chunk);
        qsizetype consumed = 0;
        for (;;) {
            feed(stream, data, consumed);
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            const int code = inflate(&stream, Z_NO_FLUSH);
            const qsizetype produced = qsizetype(buffer.size() - stream.avail_out);
            if (produced > max_size - out.size())
                return Failure{QStringLiteral("content larger than %1 MiB")
                                   .arg(max_size / (1024 * 1024))};
            out.append(reinterpret_cast<const char *>(buffer.data()), produced);

            if (code == Z_STREAM_END) {
                if (stream.avail_in != 0 || consumed != data.size())
                    return Failure{QStringLiteral("data after the end of the gzip stream")};
                return out;
            }
            if (code == Z_BUF_ERROR)
                // No progress was possible: the input ended inside the member.
                return Failure{QStringLiteral("gzip stream is cut short")};
            if (code != Z_OK)
                return Failure{QStringLiteral("not a valid gzip stream: %1")
                                   .arg(zlib_message(stream, code))};
        }
    });
}

} // namespace Format::Gzip
