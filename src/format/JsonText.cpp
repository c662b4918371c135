#include "format/JsonText.h"

#include <QStringDecoder>
#include <algorithm>
#include <utility>
#include <vector>

namespace Format::JsonText {

namespace {

using nlohmann::ordered_json;

// Printable ASCII without quote or backslash: written as it stands.
bool needs_no_escape(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
}

// Scalars are written by the library: ASCII-only escapes, and a ".0" on doubles that
// would otherwise read back as integers.
void write_scalar(const ordered_json &value, std::string &out)
{
    // Long texts such as pictures are copied whole instead of character by character.
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (needs_no_escape(text)) {
            out += '"';
            out += text;
            out += '"';
            return;
        }
    }
    out += value.dump(-1, ' ', true);
}

void write(const ordered_json &value, std::string &out, bool sorted)
{
    if (value.is_object()) {
        std::vector<std::pair<const std::string *, const ordered_json *>> members;
        members.reserve(value.size());
        for (const auto &[key, member] : value.items())
            members.emplace_back(&key, &member);
        if (sorted)
            std::sort(members.begin(), members.end(),
                      [](const auto &left, const auto &right) { return *left.first < *right.first; });
        out += '{';
        bool first = true;
        for (const auto &[key, member] : members) {
            if (!first)
                out += ", ";
            first = false;
            write_scalar(ordered_json(*key), out);
            out += ": ";
            write(*member, out, sorted);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const ordered_json &element : value) {
            if (!first)
                out += ", ";
            first = false;
            write(element, out, sorted);
        }
        out += ']';
    } else {
        write_scalar(value, out);
    }
}

// An upper bound of the length of the text of `value`, so that the text is made in one
// allocation: a model's text is mostly pictures, and growing it step by step would hold
// it up to twice over. Walks the tree without recursion.
size_t text_size_bound(const ordered_json &value)
{
    size_t bound = 0;
    std::vector<const ordered_json *> pending{&value};
    while (!pending.empty()) {
        const ordered_json *item = pending.back();
        pending.pop_back();
        if (item->is_object()) {
            for (const auto &[key, member] : item->items()) {
                bound += 6 * key.size() + 6;
                pending.push_back(&member);
            }
            bound += 2;
        } else if (item->is_array()) {
            for (const ordered_json &element : *item) {
                bound += 2;
                pending.push_back(&element);
            }
            bound += 2;
        } else if (item->is_string()) {
            // Otherwise a byte is written as at most six characters (a \u escape).
            const std::string &text = item->get_ref<const std::string &>();
            bound += (needs_no_escape(text) ? text.size() : 6 * text.size()) + 2;
        } else {
            bound += 32;
        }
    }
    return bound;
}

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool is_utf8(const QByteArray &text)
{
    // Checked in slices so that a large text is not converted whole. A slice ends before
    // a byte that starts a character, so no valid sequence is cut; a run of continuation
    // bytes too long to back over is invalid in itself.
    constexpr qsizetype slice = 1024 * 1024;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = std::min(pos + slice, text.size());
        for (int back = 0; back < 3 && end < text.size() && end - 1 > pos
                           && is_continuation(text[end]);
             ++back)
            --end;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString part = decoder(QByteArrayView(text).sliced(pos, end - pos));
        if (decoder.hasError())
            return false;
        pos = end;
    }
    return true;
}

} // namespace

static Result<std::string> dump_text(const ordered_json &value, bool sorted)
{
    return guarded([&]() -> Result<std::string> {
        std::string out;
        try {
            out.reserve(text_size_bound(value));
            write(value, out, sorted);
        } catch (const ordered_json::type_error &) {
            return Failure{QStringLiteral("the record holds text that is not UTF-8")};
        }
        return out;
    });
}

Result<std::string> dump(const ordered_json &value)
{
    return dump_text(value, false);
}

Result<std::string> dump_sorted(const ordered_json &value)
{
    return dump_text(value, true);
}

Result<ordered_json> parse_object(const QByteArray &text)
{
    return guarded([&]() -> Result<ordered_json> {
        if (!is_utf8(text))
            return Failure{QStringLiteral("content is not UTF-8 text")};
        ordered_json value = ordered_json::parse(text.constData(), text.constData() + text.size(),
                                                 nullptr, false);
        if (value.is_discarded())
            return Failure{QStringLiteral("content is not JSON")};
        if (!value.is_object())
            return Failure{QStringLiteral("content is not a JSON object")};
        return value;
    });
}

} // namespace Format::JsonText
