/*
 * Digests a record's JSON with SHA-256 and rebuilds the picture-free form of a record that was
 * already written with pictures. There are two ways to a model's digest: get_hash_of_model exports
 * the node and digests the result, while record_without_pictures derives the same kind of record
 * from an earlier export, for hash_of_record to digest. Errors from the export, the JSON writer
 * and OpenSSL come back as Format::Failure.
 */
#include "model/ModelHash.h"

#include "format/JsonText.h"
#include "model/RecordExport.h"

#include <memory>
#include <openssl/evp.h>

namespace model {

using nlohmann::ordered_json;

namespace {

constexpr const char *picture_keys[] = {"image_filename", "bin_img"};

bool is_picture_key(const std::string &key)
{
    return key == picture_keys[0] || key == picture_keys[1];
}

// A module's window values as the export without pictures writes them: those of `written`
// but the picture keys, which take what `replaced` kept of them. Key order is not kept,
// since the digest sorts keys.
ordered_json window_without_pictures(const ordered_json &written, ReplacedPicture &replaced)
{
    ordered_json window = ordered_json::object();
    for (const auto &[key, value] : written.items())
        if (!is_picture_key(key))
            window[key] = value;
    // When nothing was kept for a picture key, the key stays absent; it is not written as null.
    if (replaced.image_filename)
        window[picture_keys[0]] = std::move(*replaced.image_filename);
    if (replaced.bin_img)
        window[picture_keys[1]] = std::move(*replaced.bin_img);
    return window;
}

} // namespace

Format::Result<QString> hash_of_record(const ordered_json &record)
{
    return Format::guarded([&]() -> Format::Result<QString> {
        // The text is digested as it is written, never held whole.
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr))
            return Format::Failure{QStringLiteral("cannot start the digest")};
        const Format::Result<bool> written =
            Format::JsonText::dump_sorted_to(record, [&context](const char *data, std::size_t size) {
                return EVP_DigestUpdate(context.get(), data, size) == 1;
            });
        if (!written)
            return Format::Failure{written.error()};
        // The buffer has room for the longest digest OpenSSL offers; `length` receives the bytes
        // really written, 32 for SHA-256.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!written.value() || !EVP_DigestFinal_ex(context.get(), digest, &length))
            return Format::Failure{QStringLiteral("the digest failed")};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    });
}

ordered_json record_without_pictures(const ordered_json &record, std::vector<ReplacedPicture> replaced)
{
    // Walks the tree without recursion.
    struct Frame
    {
        const ordered_json *from;
        ordered_json *to;
    };
    ordered_json result;
    std::vector<Frame> stack{{&record, &result}};
    // Numbers the objects in visiting order, a parent before its children. For a root with
    // children A and B, where A has a child A1, the numbers are root 0, A 1, A1 2, B 3. `replaced`
    // must be sorted by these numbers, since `next` only moves forward: an entry that is passed
    // over blocks those after it.
    std::size_t module = 0;
    auto next = replaced.begin();
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        // A child that is not an object is copied as it is and takes no number.
        if (!frame.from->is_object()) {
            *frame.to = *frame.from;
            continue;
        }
        const bool swapped = next != replaced.end() && next->module == module;
        ++module;
        ordered_json &to = *frame.to = ordered_json::object();
        const ordered_json *children = nullptr;
        for (const auto &[key, value] : frame.from->items()) {
            // The array is only noted here and rebuilt after the loop, so "children" ends up as
            // the last key; the sorted digest does not depend on that. A "children" that is no
            // array is copied like any other value.
            if (key == "children" && value.is_array())
                children = &value;
            else if (swapped && key == "module_window" && value.is_object())
                to[key] = window_without_pictures(value, *next);
            else
                to[key] = value;
        }
        if (swapped)
            ++next;
        if (children == nullptr)
            continue;
        ordered_json &copies = to["children"] = ordered_json::array();
        // All slots exist before the address of any is taken: growing the array later could move
        // its elements and leave the frames' `to` pointers dangling.
        for (std::size_t i = 0; i < children->size(); ++i)
            copies.push_back(ordered_json());
        // Pushed in reverse so that the first child is handled first, as the export does.
        for (std::size_t i = children->size(); i-- > 0;)
            stack.push_back({&(*children)[i], &copies[i]});
    }
    return result;
}

Format::Result<QString> get_hash_of_model(const Node &root)
{
    Format::Result<ordered_json> record = export_node(root, {true, false, nullptr});
    if (!record)
        return Format::Failure{record.error()};
    return hash_of_record(record.value());
}

} // namespace model
