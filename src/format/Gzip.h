#pragma once

#include "format/Result.h"

#include <QByteArray>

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

} // namespace Format::Gzip
