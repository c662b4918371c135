#pragma once

#include <unordered_map>

class CGraphicsProxyWidget;
class ModuleWindow;
class Node;

// What the registry keeps for one node: its module window and the proxy that shows the
// window on the canvas scene.
struct ModuleBinding
{
    ModuleWindow *module_window = nullptr;
    CGraphicsProxyWidget *proxy_widget = nullptr;
};

// The process-wide registry between tree nodes, module windows and their canvas proxies.
// It refers to them without owning them; keys compare by identity. A look-up of anything
// that is not registered (or of none) yields none.
class NodeModuleMapping
{
public:
    static NodeModuleMapping &instance();

    // Binds the node to the window and proxy, and the window back to the node. An earlier
    // binding of the node, or of the window, is replaced so both maps stay in step.
    void associate(const Node *node, ModuleWindow *module_window, CGraphicsProxyWidget *proxy_widget);

    ModuleWindow *get_module_window(const Node *node) const;
    CGraphicsProxyWidget *get_proxy_widget(const Node *node) const;
    Node *get_node_from_module(const ModuleWindow *module_window) const;

    void remove_from_module(const ModuleWindow *module_window);
    void remove_from_node(const Node *node);

    // Number of registered nodes.
    std::size_t size() const { return mapping.size(); }

private:
    NodeModuleMapping() = default;

    std::unordered_map<const Node *, ModuleBinding> mapping;
    std::unordered_map<const ModuleWindow *, Node *> reverse_mapping;
};
