#pragma once

#include "format/Result.h"

#include <QByteArray>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// The JSON text of records (module records, variables, run data): key order kept.
namespace Format::JsonText {

// The most containers (objects and arrays) one inside another that a record may have: a
// module tree adds two per level (its record and its children list), so this leaves room
// for trees a thousand modules deep while keeping every walk over a record, the library's
// own included, far from the end of a thread's stack.
constexpr int max_depth = 2048;

// Bounds on JSON text read from outside. Text beyond them is refused as it is read,
// before values are built past the bound.
struct Limits {
    // Containers one inside another; a root object is at depth 1.
    int depth = max_depth;
    // Distinct keys in one object. The reader finds a repeated key in constant time, so
    // this bounds memory per object, not time.
    std::size_t members = std::size_t(1) << 24;
    // The elements of every array that is the value of a member named `counted_key`, all
    // such arrays together: the text is refused with `counted_refusal` (UTF-8, a failure
    // of the kind Refused) as soon as it holds more than `counted_max` of them. No key
    // counts nothing.
    const char *counted_key = nullptr;
    std::size_t counted_max = 0;
    const char *counted_refusal = "";
};

// One line, ", " between items and ": " after keys, members in their order, every
// character outside ASCII as a \u escape of its UTF-16 code unit(s), "/" left as it is,
// doubles always with a fraction or an exponent (1.0 stays 1.0). Fails on text that is
// not UTF-8 and on a value nested deeper than max_depth. Uses no recursion.
Result<std::string> dump(const nlohmann::ordered_json &value);

// The same text with the members of every object sorted by key (byte order of the UTF-8
// keys, which is code point order), as digests of records are taken.
Result<std::string> dump_sorted(const nlohmann::ordered_json &value);

// Receives a text in pieces, in order; returns false to stop it there.
using Writer = std::function<bool(const char *data, std::size_t size)>;

// The text of dump() handed to `writer` in pieces of about 64 KiB (a long string goes
// as one piece of its own), never held whole. True once the whole text is written, false
// once the writer stopped it; the same failures as dump().
Result<bool> dump_to(const nlohmann::ordered_json &value, const Writer &writer);
// The text of dump_sorted(), handed on as dump_to() does.
Result<bool> dump_sorted_to(const nlohmann::ordered_json &value, const Writer &writer);

// A JSON value from UTF-8 text: text that is not UTF-8, not JSON (a NUL byte anywhere
// included), or beyond `limits` fails. A key given twice keeps its first place and its
// last value.
Result<nlohmann::ordered_json> parse(const QByteArray &text, const Limits &limits = {});

// parse() for a text whose root must be an object.
Result<nlohmann::ordered_json> parse_object(const QByteArray &text, const Limits &limits = {});

} // namespace Format::JsonText
