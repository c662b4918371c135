#include "format/JsonText.h"

#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Format::JsonText {

namespace {

using nlohmann::ordered_json;

// Printable ASCII without quote or backslash: written as it stands.
bool needs_no_escape(const std::string &text)
{
    const auto escaped = [](unsigned char c) -> unsigned char {
        return static_cast<unsigned char>(static_cast<unsigned char>(c - 0x20) >= 0x5f) |
               static_cast<unsigned char>(c == '"') | static_cast<unsigned char>(c == '\\');
    };
    // Judged a block at a time without a branch inside it, which the compiler turns into
    // vector instructions: a picture's text is checked at memory speed.
    constexpr std::size_t block = 64;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t whole = text.size() - text.size() % block;
    for (std::size_t at = 0; at < whole; at += block) {
        unsigned char any = 0;
        for (std::size_t i = 0; i < block; ++i)
            any |= escaped(bytes[at + i]);
        if (any != 0)
            return false;
    }
    return std::none_of(bytes + whole, bytes + text.size(), escaped);
}

// Text handed on in pieces of about `piece_size` bytes as it is written, so that a large
// text is never held whole.
class Pieces
{
public:
    static constexpr std::size_t piece_size = 64 * 1024;

    explicit Pieces(const Writer &writer) : writer_(writer) { buffer_.reserve(piece_size); }

    Pieces &operator+=(char c)
    {
        buffer_.push_back(c);
        if (buffer_.size() >= piece_size)
            flush();
        return *this;
    }
    Pieces &operator+=(const char *text) { return append(text, std::char_traits<char>::length(text)); }
    Pieces &operator+=(const std::string &text) { return append(text.data(), text.size()); }

    // Hands on what is buffered; false once the writer has refused a piece.
    bool flush()
    {
        if (!buffer_.empty() && !stopped_)
            stopped_ = !writer_(buffer_.data(), buffer_.size());
        buffer_.clear();
        return !stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    Pieces &append(const char *text, std::size_t size)
    {
        // A long text (a picture) goes on in place once the buffer is handed on.
        if (buffer_.size() + size > piece_size) {
            flush();
            if (size >= piece_size) {
                if (!stopped_)
                    stopped_ = !writer_(text, size);
                return *this;
            }
        }
        buffer_.append(text, size);
        return *this;
    }

    const Writer &writer_;
    std::string buffer_;
    bool stopped_ = false;
};

bool stopped(const std::string &) { return false; }
bool stopped(const Pieces &out) { return out.stopped(); }

// Scalars are written by the library: ASCII-only escapes, and a ".0" on doubles that
// would otherwise read back as integers.
template <typename Out>
void write_scalar(const ordered_json &value, Out &out)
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

// A container being written: the member or element to write next.
struct Open {
    const ordered_json *container;
    std::size_t next;
    // An object's members in the order they are written, when sorted by key.
    std::vector<const ordered_json::object_t::value_type *> sorted;
};

// Writes `root` with a stack of its own, so that the depth of a value costs heap, not
// thread stack; with `sorted`, the members of every object in key order (byte order of
// the UTF-8 keys, which is code point order). False when `root` is nested deeper than
// max_depth. Stops early, true, once `out` refuses more text.
template <typename Out>
bool write(const ordered_json &root, Out &out, bool sorted)
{
    std::vector<Open> open;
    const ordered_json *value = &root;
    for (;;) {
        if (stopped(out))
            return true;
        if (value) {
            const bool container = value->is_object() || value->is_array();
            if (container && open.size() >= std::size_t(max_depth))
                return false;
            if (value->is_object())
                out += '{';
            else if (value->is_array())
                out += '[';
            else
                write_scalar(*value, out);
            if (container) {
                Open entry{value, 0, {}};
                if (sorted && value->is_object()) {
                    const auto &members = value->get_ref<const ordered_json::object_t &>();
                    entry.sorted.reserve(members.size());
                    for (const auto &member : members)
                        entry.sorted.push_back(&member);
                    std::sort(entry.sorted.begin(), entry.sorted.end(),
                              [](const auto *left, const auto *right) { return left->first < right->first; });
                }
                open.push_back(std::move(entry));
            }
            value = nullptr;
        }
        if (open.empty())
            return true;
        Open &top = open.back();
        if (top.next == top.container->size()) {
            out += top.container->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (top.next > 0)
            out += ", ";
        if (top.container->is_object()) {
            const auto &members = top.container->get_ref<const ordered_json::object_t &>();
            const auto *member = top.sorted.empty() ? &*(members.begin() + std::ptrdiff_t(top.next))
                                                    : top.sorted[top.next];
            write_scalar(ordered_json(member->first), out);
            out += ": ";
            value = &member->second;
        } else {
            value = &(*top.container)[top.next];
        }
        ++top.next;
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

// SAX events of the library's reader turned into a value, within limits. Members are
// appended in order; a repeated key is found through an index once an object is large
// enough for a linear search to matter.
class Builder
{
public:
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    explicit Builder(const Limits &limits) : limits_(limits) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(ordered_json::number_integer_t value) { return add(value); }
    bool number_unsigned(ordered_json::number_unsigned_t value) { return add(value); }
    bool number_float(ordered_json::number_float_t value, const string_t &) { return add(value); }
    bool string(string_t &value) { return add(std::move(value)); }
    bool binary(binary_t &value) { return add(ordered_json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(ordered_json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ordered_json::array()); }
    bool end_array() { return close(); }

    bool key(string_t &name)
    {
        member_counted_ = limits_.counted_key != nullptr && name == limits_.counted_key;
        Level &top = levels_.back();
        // The members as the vector they are: the map's own operator[] takes a key.
        Members &members = top.container->get_ref<ordered_json::object_t &>();
        if (top.index.empty() && members.size() >= indexed_from) {
            for (std::size_t i = 0; i < members.size(); ++i)
                top.index.emplace(members[i].first, i);
        }
        std::optional<std::size_t> found;
        if (!top.index.empty()) {
            if (const auto it = top.index.find(name); it != top.index.end())
                found = it->second;
        } else {
            for (std::size_t i = 0; i < members.size() && !found; ++i)
                if (members[i].first == name)
                    found = i;
        }
        if (found) {
            member_ = &members[*found].second;
            return true;
        }
        if (members.size() >= limits_.members)
            return refuse(QStringLiteral("an object holds more than %1 keys").arg(limits_.members));
        if (!top.index.empty())
            top.index.emplace(name, members.size());
        members.emplace_back(std::move(name), nullptr);
        member_ = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const ordered_json::exception &)
    {
        return refuse(QStringLiteral("content is not JSON"));
    }

    ordered_json &result() { return root_; }
    const QString &refusal() const { return refusal_; }
    // Whether the refusal is the count's: the text is well-formed so far, it only holds more
    // than is accepted.
    bool counted_refusal() const { return counted_refused_; }

private:
    using Members = ordered_json::object_t::Container;
    static constexpr std::size_t indexed_from = 16;

    struct Level {
        ordered_json *container;
        std::unordered_map<std::string, std::size_t> index;
        // An array whose elements are counted.
        bool counted = false;
    };

    // Where the next value goes: the root, a new element, or the member named last.
    ordered_json *slot()
    {
        if (levels_.empty())
            return &root_;
        ordered_json &top = *levels_.back().container;
        if (top.is_array()) {
            top.get_ref<ordered_json::array_t &>().emplace_back();
            return &top.back();
        }
        return member_;
    }

    // Counts a value about to be placed, when it goes into a counted array.
    bool count_element()
    {
        if (levels_.empty() || !levels_.back().counted)
            return true;
        if (++counted_ > limits_.counted_max) {
            counted_refused_ = refusal_.isEmpty();
            return refuse(QString::fromUtf8(limits_.counted_refusal));
        }
        return true;
    }

    bool add(ordered_json value)
    {
        if (!count_element())
            return false;
        *slot() = std::move(value);
        return true;
    }

    bool open(ordered_json container)
    {
        if (levels_.size() >= std::size_t(limits_.depth))
            return refuse(QStringLiteral("content is nested deeper than %1 levels")
                              .arg(limits_.depth));
        if (!count_element())
            return false;
        const bool counted = container.is_array() && !levels_.empty() && levels_.back().container->is_object()
                             && member_counted_;
        ordered_json *place = slot();
        *place = std::move(container);
        levels_.push_back({place, {}, counted});
        return true;
    }

    bool close()
    {
        levels_.pop_back();
        return true;
    }

    bool refuse(const QString &reason)
    {
        if (refusal_.isEmpty())
            refusal_ = reason;
        return false;
    }

    Limits limits_;
    ordered_json root_;
    std::vector<Level> levels_;
    ordered_json *member_ = nullptr;
    // Whether the member named last is the counted key.
    bool member_counted_ = false;
    std::size_t counted_ = 0;
    bool counted_refused_ = false;
    QString refusal_;
};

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
            if (!write(value, out, sorted))
                return Failure{QStringLiteral("the record is nested deeper than %1 levels")
                                   .arg(max_depth)};
        } catch (const ordered_json::type_error &) {
            return Failure{QStringLiteral("the record holds text that is not UTF-8")};
        }
        return out;
    });
}

static Result<bool> dump_pieces(const ordered_json &value, bool sorted, const Writer &writer)
{
    return guarded([&]() -> Result<bool> {
        Pieces out(writer);
        try {
            if (!write(value, out, sorted))
                return Failure{QStringLiteral("the record is nested deeper than %1 levels")
                                   .arg(max_depth)};
        } catch (const ordered_json::type_error &) {
            return Failure{QStringLiteral("the record holds text that is not UTF-8")};
        }
        return out.flush();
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

Result<bool> dump_to(const ordered_json &value, const Writer &writer)
{
    return dump_pieces(value, false, writer);
}

Result<bool> dump_sorted_to(const ordered_json &value, const Writer &writer)
{
    return dump_pieces(value, true, writer);
}

Result<ordered_json> parse(const QByteArray &text, const Limits &limits)
{
    return guarded([&]() -> Result<ordered_json> {
        if (!is_utf8(text))
            return Failure{QStringLiteral("content is not UTF-8 text")};
        // The library's reader takes a NUL byte for the end of the text; JSON has no place
        // for one, so whatever follows it must not be silently dropped.
        if (text.contains('\0'))
            return Failure{QStringLiteral("content is not JSON: it holds a NUL byte")};
        Builder builder(limits);
        const bool read = ordered_json::sax_parse(text.constData(), text.constData() + text.size(),
                                                  &builder);
        if (!read) {
            if (!builder.refusal().isEmpty())
                return Failure{builder.refusal(),
                               builder.counted_refusal() ? Failure::Kind::Refused : Failure::Kind::Other};
            return Failure{QStringLiteral("content is not JSON")};
        }
        return std::move(builder.result());
    });
}

Result<ordered_json> parse_object(const QByteArray &text, const Limits &limits)
{
    return guarded([&]() -> Result<ordered_json> {
        Result<ordered_json> value = parse(text, limits);
        if (!value)
            return value;
        if (!value.value().is_object())
            return Failure{QStringLiteral("content is not a JSON object")};
        return value;
    });
}

} // namespace Format::JsonText
