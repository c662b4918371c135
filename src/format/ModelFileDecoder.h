#pragma once

#include "format/Fernet.h"
#include "format/ModelKey.h"
#include "format/Result.h"

#include <QByteArray>
#include <functional>
#include <optional>

// The outer layers of a model file undone as one pipeline: while the gzip member is
// inflated, another thread decodes both Base64 layers of what is already inflated, straight
// to the token's bytes, and signs them as they come. What it refuses it refuses as the
// layers one by one would: a file that is not plain gzip inflating exactly to its recorded
// length is left to them (their reasons name the fault).
namespace Format::ModelFileDecoder {

struct Token {
    QByteArray raw;  // the token's bytes
    Fernet::Mac mac; // the signature over all of them but the last 32
};

// Nothing when the layers one by one must decide; else the token, or why the content is
// not the Base64 text of a token's Base64 text. The inflated content is given back to the
// system as it is decoded, so that it never lives whole beside the token.
std::optional<Result<Token>> decode_token(const QByteArray &file, const ModelKey &key,
                                          qsizetype max_size);

// The two points where the sides of the pipeline meet, for tests that hold one side there
// while the other goes on: the decoding thread has taken inflated content in hand and is
// about to read it; the inflate has returned, the decoding thread not yet told.
enum class Meeting { DecoderTookContent, InflateReturned };
// Called at each Meeting when set; tests set it, nothing else does.
inline std::function<void(Meeting)> meeting_for_tests;

} // namespace Format::ModelFileDecoder
