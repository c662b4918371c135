/*
 * Links modules into the tree that a run walks, and looks up modules by id and variables by
 * position.
 */
#include "run/RunTree.h"

#include <vector>

namespace run {

RunModule &RunModule::add_child(std::unique_ptr<RunModule> child)
{
    child->parent = this;
    children.push_back(std::move(child));
    return *children.back();
}

RunModule *RunTree::find(long long id) const
{
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<RunModule *> pending;
    if (root)
        pending.push_back(root.get());
    while (!pending.empty()) {
        RunModule *module = pending.back();
        pending.pop_back();
        if (module->id == id)
            return module;
        // Pushed in reverse so that the leftmost child is popped first: with children A and B, A's
        // whole subtree is searched before B.
        for (auto child = module->children.rbegin(); child != module->children.rend(); ++child)
            pending.push_back(child->get());
    }
    return nullptr;
}

std::optional<std::string> RunTree::variable_at(long long index) const
{
    if (index < 1 || !variables.is_object())
        return std::nullopt;
    // The keys are counted one by one in their stored order, starting at 1.
    long long position = 1;
    for (const auto &item : variables.items()) {
        if (position == index)
            return item.key();
        ++position;
    }
    return std::nullopt;
}

} // namespace run
