#pragma once

#include "format/Result.h"

#include <QByteArray>

// Base64 in the two alphabets of model files: the standard one ("+", "/") of the outer
// layer and the URL-safe one ("-", "_") of tokens and keys, both with "=" padding.
namespace Format::Base64 {

enum class Alphabet { Standard, UrlSafe };

// Padded encoding without line breaks.
QByteArray encode(const QByteArray &bytes, Alphabet alphabet);

// Accepts only the canonical padded encoding in the given alphabet: no other character
// (no blank or line break), a length that is a multiple of four, "=" only as the padding
// of the last group, and unused bits of the last character zero. An empty text decodes
// to no bytes.
Result<QByteArray> decode_strict(const QByteArray &text, Alphabet alphabet);

// Decodes `groups` whole groups of four characters at `text`, none of them padding, into
// three bytes each at `out`: a piece of a longer text decoded where it stands. False when a
// character is not in the alphabet ("=" included).
bool decode_groups(const char *text, qsizetype groups, char *out, Alphabet alphabet);

} // namespace Format::Base64
