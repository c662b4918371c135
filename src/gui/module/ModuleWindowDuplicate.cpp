#include "gui/module/ModuleWindow.h"
#include "gui/canvas/ModelFileMessages.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/widgets/SystemMessage.h"
#include "model/Node.h"

#include <QPointer>
#include <algorithm>
#include <iostream>
#include <vector>

namespace {

// Children in the order of their x on the canvas (equal x keep their order): the order a
// copy's children take whatever order its record listed them in.
std::vector<Node *> children_by_x(const Node &node)
{
    std::vector<Node *> ordered = node.children;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Node *a, const Node *b) { return a->record.position.x < b->record.position.x; });
    return ordered;
}

// The steps from `top` down to `wanted` (a node of its subtree), as positions in
// children_by_x; none when `wanted` is not below `top`.
std::optional<std::vector<std::size_t>> path_below(const Node &top, const Node &wanted)
{
    std::vector<std::size_t> steps;
    for (const Node *at = &wanted; at != &top; at = at->parent) {
        if (at->parent == nullptr)
            return std::nullopt;
        const std::vector<Node *> siblings = children_by_x(*at->parent);
        steps.push_back(static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), at) - siblings.begin()));
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// The node the same steps reach below `top`; none when the shape differs.
Node *follow(Node &top, const std::vector<std::size_t> &steps)
{
    Node *at = &top;
    for (std::size_t step : steps) {
        const std::vector<Node *> children = children_by_x(*at);
        if (step >= children.size())
            return nullptr;
        at = children[step];
    }
    return at;
}

// A copy that could not be made: what failed is its pictures (a full disk above all), told
// as "Load Image" tells it.
void tell_duplicate_failed(const Format::Failure &failure)
{
    std::cerr << "Duplicate: " << failure.reason.toStdString() << std::endl;
    SystemMessage().show_msg(ModelFileMessages::picture_failed(failure));
}

} // namespace

Node *ModuleWindow::duplicate_module(Node *parent_node, bool duplicate_rec, bool keep_coords, int little_offset)
{
    if (busyDuplicating || user_edits_blocked())
        return nullptr;
    busyDuplicating = true;
    // Whatever way the copy ends, this window can duplicate again afterwards.
    struct Reset
    {
        QPointer<ModuleWindow> window;
        ~Reset()
        {
            if (window)
                window->busyDuplicating = false;
        }
    } reset{this};

    NodeModuleMapping &registry = NodeModuleMapping::instance();
    Node *node = get_node();
    if (node == nullptr)
        return nullptr;
    if (node->is_root()) {
        refresh_all_ids_from_root();
        return nullptr;
    }
    Node *target = parent_node != nullptr ? parent_node : node->parent;
    ModuleWindow *target_window = registry.get_module_window(target);
    if (target_window == nullptr)
        return nullptr;
    if (!room_below(*target, 1 + (duplicate_rec ? node->height() : 0)))
        return nullptr;

    Format::Result<nlohmann::ordered_json> exported = export_node(duplicate_rec, true);
    if (!exported) {
        tell_duplicate_failed(exported.failure());
        return nullptr;
    }
    Node *copy_node = target_window->add_child();
    ModuleWindow *copy = registry.get_module_window(copy_node);
    if (copy == nullptr)
        return nullptr;
    Format::Result<bool> loaded = copy->load_node(exported.value(), duplicate_rec, keep_coords, true, true);
    if (!loaded) {
        // A half-made copy is worth nothing: it goes again, and its pictures with it.
        copy->delete_module(true);
        tell_duplicate_failed(loaded.failure());
        return nullptr;
    }

    if (keep_coords && little_offset != 0 && node->parent != nullptr)
        copy->move_by_offset(min_width + 10 * static_cast<int>(node->parent->children.size()), 0);
    if (copy->module_type() == model::ModuleType::Goto)
        copy_node->record.goto_target = node->record.goto_target;
    refresh_all_ids_from_root();
    // The copy stands; only then the word that its pictures cannot be told from the user's
    // files by another copy of the program.
    const std::vector<Node *> made = copy_node->subtree();
    const auto has_picture = [](const Node *made_node) { return made_node->record.image_path.has_value(); };
    if (std::any_of(made.begin(), made.end(), has_picture))
        copy->tell_if_pictures_unprotected();
    return copy_node;
}

Node *ModuleWindow::change_parent(Node *target_node, bool keep_coords)
{
    if (user_edits_blocked() || target_node == nullptr)
        return nullptr;
    NodeModuleMapping &registry = NodeModuleMapping::instance();
    Node *node = get_node();
    ModuleWindow *target_window = registry.get_module_window(target_node);
    if (node == nullptr || node->is_root() || target_window == nullptr || target_window->is_dragndrop_sub_module() ||
        target_node == node)
        return nullptr;

    const std::vector<Node *> below = node->subtree();
    const bool target_below = std::find(below.begin(), below.end(), target_node) != below.end();
    if (!target_below) {
        Node *copy = duplicate_module(target_node, true, keep_coords, 0);
        // Without a copy the module stays where it is.
        if (copy != nullptr)
            delete_module();
        return copy;
    }

    // The target is re-created on the way: follow it by its place in the moved subtree.
    Node *parent = node->parent;
    Node *target_copy = nullptr;
    const std::vector<Node *> children = node->children;
    for (Node *child : children) {
        ModuleWindow *child_window = registry.get_module_window(child);
        if (child_window == nullptr)
            continue;
        child_window->move_by_offset(0, canvas_pos().y() - child_window->canvas_pos().y());
        const std::optional<std::vector<std::size_t>> steps =
            child == target_node ? std::vector<std::size_t>{} : path_below(*child, *target_node);
        Node *moved = child_window->change_parent(parent, true);
        if (moved != nullptr && steps)
            target_copy = follow(*moved, *steps);
    }
    if (target_copy == nullptr)
        return nullptr;
    return change_parent(target_copy, false);
}
