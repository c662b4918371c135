#pragma once

#include "format/Result.h"
#include "model/Node.h"

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace model {

// Save progress of an export: `computed` counts the modules exported, in pre-order (the
// root restarts it at 1; the count goes on from its value for a subtree), and `report`
// receives trunc(computed / window_count * 75) after every module. No value is reported
// while window_count is not positive.
struct ExportProgress
{
    int window_count = 1;
    std::function<void(int percent)> report;
    int computed = 0;
};

// What a module's record held for the picture keys (`image_filename`, `bin_img`) before
// the export with pictures wrote the picture over them, so that the record without
// pictures can be told from the one written: none where the key was absent.
struct ReplacedPicture
{
    // The module's place in the record tree, in pre-order (the exported module is 0).
    std::size_t module = 0;
    std::optional<nlohmann::ordered_json> image_filename;
    std::optional<nlohmann::ordered_json> bin_img;
};

struct ExportOptions
{
    // Nest the records of all descendants under `children` (else `children` is []).
    bool include_children = true;
    // Embed each Image module's picture file as `image_filename` and `bin_img` (standard
    // Base64) when its path names an existing regular file. Without it no file is read.
    bool pictures = false;
    // None: no progress is reported (the root still restarts the count).
    ExportProgress *progress = nullptr;
    // With pictures: receives, for every module whose picture was embedded, what its
    // record held before (moved out, not copied).
    std::vector<ReplacedPicture> *replaced = nullptr;
};

// The module record of `node` (and its subtree) as a model file holds it: the key order
// fixed per type, doubles written as doubles, positions as if every panel were closed: each
// window's y less what the open panels of its ancestors have pushed it down (a window
// beside the one that grew was not pushed), counting `node`'s parent and the windows of
// the subtree; more distant ancestors are not counted.
// A module whose pending record still applies writes that record again, refreshed from the
// module (title, type, position, always-built values, sub-module flag, picture path,
// variables), in the key order it was loaded with. The result shares nothing with the
// tree; the same tree always gives the same record. Fails only when a picture file that
// exists cannot be read.
Format::Result<nlohmann::ordered_json> export_node(const Node &node, const ExportOptions &options = {});

// The sizes of the picture files that export_node with pictures embeds for `node` and its
// subtree, one for each Image module whose picture path names an existing regular file,
// taken from the file system without reading a file.
std::vector<qint64> embedded_picture_sizes(Node &node);

// The Base64 text (standard alphabet, padded, no line breaks) of the whole file at `path`.
Format::Result<std::string> image_to_base64(const QString &path);

} // namespace model
