#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "classes/BotModulesClasses/Node.h"
#include "classes/NodeModuleMapping.h"

void ModuleWindow::move_children_by_offset(int x_offset, int y_offset,
                                           const std::function<bool(ModuleWindow *)> &child_cond_callback)
{
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    Node *node = get_node();
    if (node == nullptr)
        return;
    // A moved window may renumber the tree and so reorder the list: walk a copy.
    const std::vector<Node *> children = node->children;
    for (Node *child : children) {
        ModuleWindow *child_window = registry.get_module_window(child);
        CGraphicsProxyWidget *child_proxy = registry.get_proxy_widget(child);
        if (child_window == nullptr || child_proxy == nullptr)
            continue;
        if (child_cond_callback && !child_cond_callback(child_window))
            continue;
        const QPointF at = child_proxy->pos();
        child_proxy->setPos(at.x() + x_offset, at.y() + y_offset);
        child_window->move_children_by_offset(x_offset, y_offset);
    }
}

bool ModuleWindow::is_child_directly_under(const ModuleWindow *child) const
{
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    const CGraphicsProxyWidget *own_proxy = registry.get_proxy_widget(get_node());
    const CGraphicsProxyWidget *child_proxy = registry.get_proxy_widget(child->get_node());
    if (own_proxy == nullptr || child_proxy == nullptr)
        return false;
    const double own_x = own_proxy->pos().x();
    const double child_x = child_proxy->pos().x();
    return child_x >= own_x - min_width && child_x <= own_x + min_width;
}
