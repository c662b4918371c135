#pragma once

#include "format/JsonText.h"
#include "format/Result.h"
#include "model/Node.h"

#include <QString>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace model {

// Records nested deeper than this (the root at depth 0) are refused; the editor builds no
// module deeper either.
inline constexpr int max_record_depth = 1000;
// A module record and its children list are two levels of JSON: the text of the deepest
// model is written and read.
static_assert(2 * (max_record_depth + 1) <= Format::JsonText::max_depth);
// The farthest a module may stand from the canvas origin on either axis (posx, posy):
// far beyond any canvas a person builds, and far enough inside the range of int that
// placing children and moving subtrees from there cannot overflow.
inline constexpr int max_canvas_coordinate = 1'000'000'000;
// `coordinate` brought within +-max_canvas_coordinate: the editor places no module where a
// load would refuse it.
constexpr int within_canvas(long long coordinate)
{
    return static_cast<int>(std::clamp<long long>(coordinate, -max_canvas_coordinate, max_canvas_coordinate));
}

struct ImportOptions
{
    // Make and load the child modules.
    bool include_children = true;
    // Move the module to the record's posx/posy.
    bool load_coords = true;
    // Write embedded pictures into `pictures_folder` and take an Image module's picture
    // from the record (embedded, or its image_path when that names another record's
    // picture), each module a copy of its own under a fresh name (RecordPictures).
    bool load_pictures = false;
    // Keep the record pending (ModuleRecord::pending) instead of setting the values of the
    // Options panels; the always-built values are set at once.
    bool fast_load = false;
    QString pictures_folder;
    // The caller has validated this very record with these options (validate_record):
    // load_node does not check it a second time.
    bool checked = false;
    // With load_pictures: validate_record decodes every embedded picture, to refuse one that
    // is not Base64. Off when the caller writes the pictures right after the check
    // (StagedPictures::stage, which refuses such a picture alike): each is decoded once.
    bool decode_pictures = true;
    // With load_pictures: the pictures were written beforehand (StagedPictures), and an
    // Image record's image_path names its module's copy; nothing is written.
    bool pictures_placed = false;
};

// How a new child module is made.
struct NewChild
{
    bool editable = true;
    bool dragndrop_sub_module = false;
    // The child is placed at parent x + (provisional id + child_offset) * x_offset +
    // module_width - 50, parent y + 200, the provisional id being the parent's number of
    // children after the add.
    int x_offset = 5;
    int child_offset = 0;
    // The title of a sub-module ("Drag From", "Drop To"); empty: the default title.
    std::string title;
};

// The model's part of putting a module on the canvas: a node with a default record,
// appended to `parent`, with its provisional id, position, sub-module flag and title.
// Renumbers nothing.
Node &make_child_node(Node &parent, const NewChild &how);

// What an import asks of whoever shows the tree. The defaults work on nodes alone, so a
// record tree can be imported without any window; the module windows put a window on
// every node they make and refresh their views when a record changed.
class ImportHooks
{
public:
    virtual ~ImportHooks() = default;
    // Puts a new child module under `parent` and returns its node (default:
    // make_child_node).
    virtual Node &add_child(Node &parent, const NewChild &how);
    // Removes `child` with its subtree from the tree and frees it (default: delete).
    virtual void delete_child(Node &child);
    // The record of `node` was changed by an import (type, values, picture, position,
    // title, pending record); its children are complete by then.
    virtual void record_loaded(Node &node);
};

// Checks a record from outside before anything is built from it, as load_node would read
// it into `node` with `options`: module_window with a text module_name and a type_combo;
// window_title where the title is editable; children (an array of records) when children
// are read; a Drag'n'Drop's first two children its flagged sub-module records; value kinds
// (a number for a spin box, ...); an integer type_combo within the type list; variables;
// pictures (strict Base64, a safe image_filename); nesting depth. Fails with a short reason.
Format::Result<bool> validate_record(const Node &node, const nlohmann::ordered_json &data, const ImportOptions &options);

// Loads a module record into `node` and, with include_children, builds its subtree from the
// record's children: variables, type (a Drag'n'Drop makes its Drag From / Drop To pair and
// loads the first two child records into it; leaving Drag'n'Drop drops the pair), values,
// picture, position, children, pending record (fast load), title. A GOTO id set by the
// load names a module of the file: once the tree is renumbered, resolve_goto_targets
// links it. The whole record is
// validated first: a refused record changes nothing. A picture that cannot be written or
// copied ends the load where it stands.
Format::Result<bool> load_node(Node &node, const nlohmann::ordered_json &data, const ImportOptions &options,
                               ImportHooks &hooks);
Format::Result<bool> load_node(Node &node, const nlohmann::ordered_json &data, const ImportOptions &options);

// Settles the pending record once the module's Options panels exist
// (record.options_built): when it still applies (same type) it is loaded fully without
// children, pictures or position, the always-built values skipped once a fast load set
// them, and the saved title restored; when the type changed it is dropped. Afterwards no
// record is pending. True when it was applied.
Format::Result<bool> apply_pending(Node &node, ImportHooks &hooks);

// The number of module records in a record tree (the record and all below it).
int count_records(const nlohmann::ordered_json &data);

} // namespace model
