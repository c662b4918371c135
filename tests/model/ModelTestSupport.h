#pragma once

#include "model/Node.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace model_test {

// The one-line text of a record, keys in their order.
std::string text_of(const nlohmann::ordered_json &record);
// The text of a record written out as JSON in a test (its key order kept).
std::string text_of(const char *json);

// A child added the way the canvas adds one, at (x, y).
Node &child_at(Node &parent, int x, int y);

// Sets option values of a record; each must be accepted.
void set_values(model::ModuleRecord &record, const nlohmann::ordered_json &values);

// Writes `bytes` to `path`.
void write_file(const QString &path, const QByteArray &bytes);
QByteArray read_file(const QString &path);
// The names of the entries of a folder (no dot entries), sorted.
QStringList entries_of(const QString &folder);

// A tiny valid PNG file's bytes.
QByteArray png_bytes();

} // namespace model_test
