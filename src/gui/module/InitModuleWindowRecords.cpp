/*
 * Joins module windows to the model's import and export. The hooks let an import create, delete
 * and refresh windows along with nodes, and fall back to the plain node operations where a node
 * has no window. export_node and load_node wrap the model calls for this window's node. Export
 * progress is counted across the whole tree through computed_windows on the root window, while a
 * load ends by renumbering the tree and settling GOTO targets.
 */
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"
#include "gui/module/WindowImportHooks.h"
#include "gui/canvas/SlicedImportHooks.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "model/Node.h"
#include "model/RecordExport.h"

#include <stdexcept>

Node &WindowImportHooks::add_child(Node &parent, const model::NewChild &how)
{
    ModuleWindow *window = NodeModuleMapping::instance().get_module_window(&parent);
    if (window == nullptr)
        return ImportHooks::add_child(parent, how);
    // The window creates the child, so the new node gets a window of its own under the parent's.
    Node *made = window->add_child(QString::fromStdString(how.title), how.editable, how.dragndrop_sub_module,
                                   how.x_offset, how.child_offset, false);
    // The return type is a reference and cannot express "no node", so a refused child ends in an
    // exception.
    if (made == nullptr)
        throw std::runtime_error("no module can be added while the model runs");
    return *made;
}

void WindowImportHooks::delete_child(Node &child)
{
    if (ModuleWindow *window = NodeModuleMapping::instance().get_module_window(&child))
        window->delete_module(true);
    else
        ImportHooks::delete_child(child);
}

// A node without a window has nothing on screen to refresh, so it is passed over.
void WindowImportHooks::record_loaded(Node &node)
{
    if (ModuleWindow *window = NodeModuleMapping::instance().get_module_window(&node))
        window->show_record();
}

Format::Result<nlohmann::ordered_json> InitModuleWindow::export_node(bool include_children, bool export_bin_img,
                                                                     const std::function<void(int)> &progress,
                                                                     std::vector<model::ReplacedPicture> *replaced)
{
    Node *node = get_node();
    if (node == nullptr)
        return Format::Failure{QStringLiteral("the module is not on the canvas")};
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    ModuleWindow *root_window = registry.get_module_window(node->get_root());
    model::ExportProgress counted;
    // Without a root window this export counts as a single window starting from zero. Otherwise it
    // continues the tree's count: with computed_windows at 3 and nb_windows at 8, it starts at 3
    // of 8.
    counted.window_count = root_window != nullptr ? root_window->nb_windows : 1;
    counted.report = progress;
    counted.computed = root_window != nullptr ? root_window->computed_windows : 0;
    Format::Result<nlohmann::ordered_json> exported =
        model::export_node(*node, {include_children, export_bin_img, progress ? &counted : nullptr, replaced});
    // With a progress callback the advanced count is stored for the next export, even when this
    // one failed. Without one, an export of the root sets the count to 1, and an export of another
    // node leaves it alone.
    if (root_window != nullptr) {
        if (progress)
            root_window->computed_windows = counted.computed;
        else if (node->is_root())
            root_window->computed_windows = 1;
    }
    return exported;
}

Format::Result<bool> InitModuleWindow::load_node(const nlohmann::ordered_json &data, bool include_children,
                                                 bool load_coords, bool load_bin_img, bool fast_load,
                                                 int slice_ms, bool checked, bool pictures_placed)
{
    Node *node = get_node();
    if (node == nullptr)
        return Format::Failure{QStringLiteral("the module is not on the canvas")};
    model::ImportOptions options;
    options.include_children = include_children;
    options.load_coords = load_coords;
    options.load_pictures = load_bin_img;
    options.fast_load = fast_load;
    options.pictures_folder = source_images_path;
    options.checked = checked;
    options.pictures_placed = pictures_placed;
    WindowImportHooks hooks;
    // Wraps the plain hooks and is used when slice_ms is zero or more; a negative value selects
    // the plain hooks directly.
    SlicedImportHooks sliced(hooks, slice_ms);
    // The lambda limits the lifetime of whole_tree_first: it is destroyed when the load returns,
    // before the ids are refreshed below.
    Format::Result<bool> loaded = [&] {
        const ModuleWindow::RenumberingHeld whole_tree_first;
        return model::load_node(*node, data, options,
                                slice_ms >= 0 ? static_cast<model::ImportHooks &>(sliced) : hooks);
    }();
    // Clearing the flag makes init_type_widgets do its work again, which is where a record left
    // pending is applied or dropped.
    if (fast_load && loaded)
        current_type_have_been_init = false;
    // Ids follow the loaded positions; every GOTO then follows the module its id names,
    // also one that the file holds after it.
    self()->refresh_all_ids_from_root();
    // Targets are looked up by id, so this comes after the first refresh. The second refresh then
    // runs with the targets resolved.
    model::resolve_goto_targets(*node);
    self()->refresh_all_ids_from_root();
    self()->update_node_lines();
    // The refresh steps above also run when the load returned a failure; the caller learns of it
    // from this result.
    return loaded;
}
