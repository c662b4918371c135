#pragma once

#include "format/Result.h"

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <string>

// The JSON text of records (module records, variables, run data): key order kept.
namespace Format::JsonText {

// One line, ", " between items and ": " after keys, members in their order, every
// character outside ASCII as a \u escape of its UTF-16 code unit(s), "/" left as it is,
// doubles always with a fraction or an exponent (1.0 stays 1.0). Fails on text that is
// not UTF-8.
Result<std::string> dump(const nlohmann::ordered_json &value);

// The same text with the members of every object sorted by key (byte order of the UTF-8
// keys, which is code point order), as digests of records are taken.
Result<std::string> dump_sorted(const nlohmann::ordered_json &value);

// A JSON object from UTF-8 text: text that is not UTF-8, not JSON, or whose root is not
// an object fails.
Result<nlohmann::ordered_json> parse_object(const QByteArray &text);

} // namespace Format::JsonText
