#pragma once

#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/ModelKey.h"
#include "format/Result.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// A model file made as a pipeline: the record's JSON text is encrypted piece by piece as
// it is written, and the token's bytes go on in runs that are Base64-encoded twice and
// deflated on every core while the text is still being made. The bytes are those of the
// layers made one after the other (the Fernet token of the JSON text, its Base64 text,
// the standard Base64 of that, one gzip member at level 9 in ParallelGzip's blocks); no
// layer is ever held whole.
namespace Format::ModelFileEncoder {

// Receives the file's bytes in order; returns false to stop the encoding (a failed write).
using Sink = std::function<bool(QByteArrayView bytes)>;

struct Options {
    // Threads that encode and deflate (0: one per core but one); the text is made and
    // encrypted on the calling thread besides.
    int threads = 0;
    // The token's time and IV; none: now and a fresh random IV. Fixed only to check
    // known output.
    std::optional<quint64> time;
    std::optional<Fernet::Iv> iv;
    // Receives 80 once the token is made and 85 once its Base64 text is.
    std::function<void(int)> progress;
    // Called on the calling thread once the record's text is wholly made, so that the
    // record can be released then.
    std::function<void()> text_done;
    // The most content (the Base64 text inside the gzip member) the file may hold. A
    // record whose file would hold more is refused as soon as its text shows it, so that
    // no file is made that a load refuses.
    qsizetype max_content_size = Gzip::max_inflated_size;
};

// The length of the content (the gzip member's Base64 text) of a file whose Fernet token
// has `token_size` bytes.
qsizetype content_size(qsizetype token_size);

// The least content of a file whose record holds, each as a string of its own, the Base64
// texts of files of `file_sizes` bytes: the record's JSON text holds at least those texts,
// its token at least that text, so a file's content is never smaller. Too large to count
// gives the largest qsizetype.
qsizetype least_content_size(const std::vector<qint64> &file_sizes);

// Why a record is not saved when its file would hold more content than
// `max_content_size`, the most a load takes.
Failure too_large(qsizetype max_content_size);

// Hands the bytes of the model file holding `record` (a JSON object) to `sink`. Memory
// stays bounded by a few blocks per thread besides the record. A failure (a sink that
// stops, text that is not UTF-8, memory) ends the encoding early; the sink may then have
// received part of the file.
Result<bool> encode(const nlohmann::ordered_json &record, const ModelKey &key, const Sink &sink,
                    const Options &options = {});

} // namespace Format::ModelFileEncoder
