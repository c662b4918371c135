#pragma once

#include "format/Result.h"

#include <QByteArray>
#include <functional>
#include <optional>

// The gzip container (RFC 1952) of model files: exactly one member, nothing around it.
namespace Format::Gzip {

// The most a model file may inflate to. The content is the Base64 text of a token of the
// model's JSON, about 16/9 of the JSON text, so this leaves room for models carrying a few
// hundred megabytes of pictures while a small hostile file cannot make the reader take all
// memory.
constexpr qsizetype max_inflated_size = qsizetype(512) * 1024 * 1024;

// One gzip member of `data`, deflated at level 9.
Result<QByteArray> compress(const QByteArray &data);

// The content of a gzip stream that holds exactly one complete member: an empty, cut,
// corrupted (header, deflate data, CRC or length) stream fails, as does anything after
// the member or content larger than `max_size`.
Result<QByteArray> decompress(const QByteArray &data, qsizetype max_size = max_inflated_size);

// Receives the content inflated so far: its first `produced` bytes at `content`.
using Progress = std::function<void(const char *content, qsizetype produced)>;

// The content of a gzip stream that decompress() takes, inflated by ISA-L (two to three
// times as fast as zlib) into one buffer of the length the trailer records. Taken only for
// a plain header (no name, comment, extra field or header check), a recorded length within
// `max_size` and at most about four times the data's size, and a stream that inflates
// exactly to it, its CRC matching and nothing after it;
// anything else gives nothing, and decompress() then decides with its own reason.
std::optional<QByteArray> decompress_recorded(const QByteArray &data, qsizetype max_size);

// The same into `out`, telling `progress` what is inflated as it comes: true when the
// stream is taken. `out` is the caller's on every way out, a failed inflate or an exception
// included, and does not move once the first content is told: whoever reads the content
// while it is inflated goes on reading `out`, which lives until the caller lets it go.
bool decompress_recorded(const QByteArray &data, qsizetype max_size, QByteArray &out, const Progress &progress);

// The content length a gzip stream records in its trailer (modulo 4 GiB) when a buffer of
// that length may be reserved before inflating: within `max_size` and at most about four
// times the data's size. -1 for any other length, and when the data is too short to hold
// a member.
qsizetype recorded_size(const QByteArray &data, qsizetype max_size);

} // namespace Format::Gzip
