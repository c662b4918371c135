#include "TreeHelpers.h"

#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/DockLine.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "classes/BotModulesClasses/Node.h"
#include "classes/NodeModuleMapping.h"

#include <QGraphicsScene>

namespace tree_helpers {

Placed place_window(Node *node, QGraphicsScene *scene, double x, double y, BotModules *bot_modules,
                    std::shared_ptr<FindImage> img_finder)
{
    auto *window = new ModuleWindow(bot_modules, std::move(img_finder));
    auto *proxy = new CGraphicsProxyWidget();
    proxy->setWidget(window);
    NodeModuleMapping::instance().associate(node, window, proxy);
    window->init();
    proxy->setPos(x, y);
    proxy->installEventFilter(window);
    scene->addItem(proxy);
    return {node, window, proxy};
}

Placed attach_child(const Placed &parent, QGraphicsScene *scene, double x, double y)
{
    auto *node = new Node(parent.node);
    node->id = static_cast<int>(parent.node->children.size()) + 1;
    parent.node->add_child(node);
    Placed child = place_window(node, scene, x, y, parent.window->bot_modules, parent.window->img_finder);
    auto *line = new DockLine(parent.proxy, child.proxy);
    scene->addItem(line);
    parent.window->child_lines.push_back(line);
    child.window->line = line;
    parent.window->update_lines();
    return child;
}

void unregister_tree(Node *root)
{
    NodeModuleMapping::instance().remove_from_node(root);
    for (Node *child : root->children)
        unregister_tree(child);
}

} // namespace tree_helpers
