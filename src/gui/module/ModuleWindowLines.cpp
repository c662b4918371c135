/*
 * Refreshes the connector lines of a module window: the one to its parent, those to its children
 * and, through update_node_lines, the lines one level further down.
 */
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/canvas/DockLine.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/canvas/NodeModuleMapping.h"

void ModuleWindow::update_lines()
{
    if (line != nullptr)
        line->update_position();
    for (DockLine *child_line : child_lines)
        child_line->update_position();
}

void ModuleWindow::update_node_lines()
{
    update_lines();
    Node *node = get_node();
    if (node == nullptr)
        return;
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    // Each child refreshes its own child_lines too, which is how lines to grandchildren are
    // reached.
    for (Node *child : node->children) {
        CGraphicsProxyWidget *proxy = registry.get_proxy_widget(child);
        if (proxy == nullptr)
            continue;
        if (auto *child_window = qobject_cast<ModuleWindow *>(proxy->widget()))
            child_window->update_lines();
    }
}
