/*
 * Keeps two maps in step, node to window and proxy, and window back to node, so that look-ups work
 * from either side. Both removals clear the pair from both maps, and associate relies on them
 * before it writes.
 */
#include "gui/canvas/NodeModuleMapping.h"

NodeModuleMapping &NodeModuleMapping::instance()
{
    static NodeModuleMapping registry;
    return registry;
}

void NodeModuleMapping::associate(const Node *node, ModuleWindow *module_window,
                                  CGraphicsProxyWidget *proxy_widget)
{
    if (node == nullptr)
        return;
    // With A on W1 and B on W2, binding A to W2 drops both old pairs; otherwise W1 would still
    // lead to A, and B to W2.
    remove_from_node(node);
    remove_from_module(module_window);
    mapping[node] = ModuleBinding{module_window, proxy_widget};
    if (module_window != nullptr)
        reverse_mapping[module_window] = const_cast<Node *>(node);
}

ModuleWindow *NodeModuleMapping::get_module_window(const Node *node) const
{
    auto it = mapping.find(node);
    return it == mapping.end() ? nullptr : it->second.module_window;
}

CGraphicsProxyWidget *NodeModuleMapping::get_proxy_widget(const Node *node) const
{
    auto it = mapping.find(node);
    return it == mapping.end() ? nullptr : it->second.proxy_widget;
}

Node *NodeModuleMapping::get_node_from_module(const ModuleWindow *module_window) const
{
    auto it = reverse_mapping.find(module_window);
    return it == reverse_mapping.end() ? nullptr : it->second;
}

void NodeModuleMapping::remove_from_module(const ModuleWindow *module_window)
{
    auto it = reverse_mapping.find(module_window);
    if (it == reverse_mapping.end())
        return;
    mapping.erase(it->second);
    reverse_mapping.erase(it);
}

void NodeModuleMapping::remove_from_node(const Node *node)
{
    auto it = mapping.find(node);
    if (it == mapping.end())
        return;
    // Goes first: erasing the node's entry ends the iterator that names the window.
    reverse_mapping.erase(it->second.module_window);
    mapping.erase(it);
}
