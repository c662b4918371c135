#pragma once

#include "format/Result.h"
#include "model/Node.h"
#include "model/RecordExport.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

namespace model {

// The digest that tells whether a model changed: SHA-256 of the record's JSON text with the
// keys of every object sorted, ", " and ": " as separators, no line breaks, every
// character outside ASCII as a \u escape (a surrogate pair beyond U+FFFF), as 64
// lower-case hexadecimal digits. Fails only for text that is not UTF-8.
Format::Result<QString> hash_of_record(const nlohmann::ordered_json &record);

// The record that export_node writes without pictures, made from the record it wrote
// with them (`record`, only read) and what that export reported replacing (taken over):
// its digest is the model's, taken without exporting again, so off the GUI thread from the
// record a save writes. Picture texts are never copied.
nlohmann::ordered_json record_without_pictures(const nlohmann::ordered_json &record,
                                               std::vector<ReplacedPicture> replaced);

// The digest of the model that `root` heads: its record tree exported with children,
// without pictures and without progress.
Format::Result<QString> get_hash_of_model(const Node &root);

} // namespace model
