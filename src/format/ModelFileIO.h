#pragma once

#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelKey.h"
#include "format/Result.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

// Model files as the save and the load handle them off the GUI thread: the layers of
// ModelFileCodec built with little memory and on every core, the atomic write, and a
// reader that takes only regular files.
namespace Format::ModelFileIO {

// Receives a save's progress in percent.
using Progress = std::function<void(int)>;

// The bytes of a model file holding `record`, which must be a JSON object, made by the
// pipeline of ModelFileEncoder: no layer but the file is held whole. Reports 80 once the
// token is made and 85 once its Base64 text is; encoding and compression run on every
// core but one.
Result<QByteArray> encode(const nlohmann::ordered_json &record, const ModelKey &key,
                          const Progress &progress = {});

// Writes the model file holding `record` to `path` atomically, the file's bytes written
// as they are made: until the whole file is written and committed the old file stays as
// it was, and a failure leaves no trace. `record` is released (left null) as soon as its
// JSON text exists, once `before_release` (when given) has returned: another thread may
// read the record until then. Progress as encode() reports it. A record whose file would
// hold more content than `max_content_size` (what a load takes) is refused. Once the
// whole file is written, `before_commit` (when given) has the last word: its failure is
// the write's, and the old file stays.
Result<QString> write_record(const QString &path, nlohmann::ordered_json &record, const ModelKey &key,
                             const Progress &progress = {}, const std::function<void()> &before_release = {},
                             qsizetype max_content_size = Gzip::max_inflated_size,
                             const std::function<Result<bool>()> &before_commit = {});

// Replaces the file at `path` with `bytes` atomically: until the new content is wholly
// written and committed the old file stays as it was, and a failure leaves no trace.
Result<QString> write_atomically(const QString &path, const QByteArray &bytes);

// The content of the regular file at `path` (a link to one is followed). A folder, a
// device, a pipe or a socket is refused without being read or waited on, as is a file
// larger than `max_size` or one that grows past it while being read.
Result<QByteArray> read_regular_file(const QString &path, qsizetype max_size);

// The record of the model file at `path`: read_regular_file() within the content limit,
// then ModelFileCodec::decode() with `limits`.
Result<nlohmann::ordered_json> read(const QString &path, const ModelKey &key, const JsonText::Limits &limits = {});

} // namespace Format::ModelFileIO
