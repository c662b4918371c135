#pragma once

#include "format/JsonText.h"
#include "format/ModelKey.h"
#include "format/Result.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

// Model files (.zpk), from the outside in: one gzip member whose content is the standard
// Base64 text of a Fernet token, under the model-file key, of the JSON text of the root
// module record. The file has no header or version of its own; it is recognised only by
// decoding it. Every failure comes back as a short reason; nothing throws.
namespace Format::ModelFileCodec {

// The bytes of a model file holding `record`, which must be a JSON object.
Result<QByteArray> encode(const nlohmann::ordered_json &record, const ModelKey &key);

// The record of a model file's bytes. Each layer is checked: a complete gzip stream with
// nothing after it and content within Gzip::max_inflated_size, strict Base64, a token
// that passes its checks under `key`, UTF-8 JSON with an object at the root, within
// `limits` as it is read. The failure's kind says which: Unrecognised for what is no model
// file at all (no gzip member, or one that holds no token), SignatureMismatch for a token
// of another key (or changed bytes), Damaged for a model file broken inside, Refused for
// one beyond `limits`' count.
Result<nlohmann::ordered_json> decode(const QByteArray &file, const ModelKey &key,
                                      const JsonText::Limits &limits = {});
// The same, releasing the file's bytes as soon as they are inflated.
Result<nlohmann::ordered_json> decode(QByteArray &&file, const ModelKey &key, const JsonText::Limits &limits = {});

// decode() of the file at `path`. Anything but a regular file (a device, a named pipe, a
// folder) is refused without waiting or reading, and a file larger than the content limit
// is refused unread.
Result<nlohmann::ordered_json> read_file(const QString &path, const ModelKey &key);

// Writes encode() of `record` to `path` atomically: the file is replaced only once the
// whole new content has been written, so a failed write leaves the old file whole.
Result<QString> write_file(const QString &path, const nlohmann::ordered_json &record,
                           const ModelKey &key);

} // namespace Format::ModelFileCodec
