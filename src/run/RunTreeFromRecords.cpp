/*
 * Copies the tree that a node belongs to into a RunTree: it climbs to the root, copies that, then
 * walks down and hangs each copy under the copy of its parent.
 */
#include "run/RunTreeFromRecords.h"

#include "model/StaticWidgetsConf.h"

#include <vector>

namespace run {

namespace {

std::unique_ptr<RunModule> copy_of(const Node &node)
{
    auto module = std::make_unique<RunModule>();
    const model::ModuleRecord &record = node.record;
    module->id = node.id;
    module->title = QString::fromStdString(record.shown_title());
    module->type = record.type;
    for (const StaticWidgetsConf::OptionWidget &entry : StaticWidgetsConf::option_widgets()) {
        // The type is the record's own field, not an option value.
        const std::string key = entry.name.toStdString();
        // values() only decides whether the option is copied; the value itself comes from
        // effective_value.
        if (record.values().contains(key))
            module->values[key] = record.effective_value(entry.name);
    }
    module->image_path = QString::fromStdString(record.image_path.value_or(std::string()));
    return module;
}

} // namespace

RunTree run_tree_from_records(const Node &node)
{
    RunTree tree;
    const Node *root = node.get_root();
    tree.root = copy_of(*root);
    tree.variables = root->record.variables.to_json();
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<std::pair<const Node *, RunModule *>> pending{{root, tree.root.get()}};
    // Nodes are taken last in, first out, yet siblings keep their order because one pass adds all
    // children of a node. The stored pointers stay valid while the children vectors grow, as each
    // module has its own allocation.
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const Node *child : from->children)
            pending.emplace_back(child, &to->add_child(copy_of(*child)));
    }
    return tree;
}

} // namespace run
