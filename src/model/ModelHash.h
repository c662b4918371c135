#pragma once

#include "format/Result.h"
#include "model/Node.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace model {

// The digest that tells whether a model changed: SHA-256 of the record's JSON text with the
// keys of every object sorted, ", " and ": " as separators, no line breaks, every
// character outside ASCII as a \u escape (a surrogate pair beyond U+FFFF), as 64
// lower-case hexadecimal digits. Fails only for text that is not UTF-8.
Format::Result<QString> hash_of_record(const nlohmann::ordered_json &record);

// The digest of the model that `root` heads: its record tree exported with children,
// without pictures and without progress.
Format::Result<QString> get_hash_of_model(const Node &root);

} // namespace model
