#include "classes/BotModules.h"
#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/DockLine.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "model/Node.h"
#include "classes/BotModulesClasses/TitleBar.h"
#include "classes/BotModulesClasses/ClickableLabel.h"
#include "classes/NodeModuleMapping.h"
#include "model/RecordImport.h"

#include <QGraphicsScene>
#include <algorithm>

bool ModuleWindow::user_edits_blocked() const
{
    return bot_modules != nullptr && bot_modules->is_busy();
}

bool ModuleWindow::tree_edits_blocked() const
{
    return bot_modules != nullptr && bot_modules->is_running();
}

ModuleWindow *ModuleWindow::place_module(BotModules *bot_modules, std::shared_ptr<FindImage> img_finder, Node &node,
                                        bool manual)
{
    auto *window = new ModuleWindow(bot_modules, std::move(img_finder), node.record.is_dragndrop_sub_module);
    auto *proxy = new CGraphicsProxyWidget();
    proxy->setWidget(window);
    NodeModuleMapping::instance().associate(&node, window, proxy);
    window->init();
    if (manual) {
        window->init_type_widgets();
        window->update_type();
    }
    proxy->setPos(node.record.position.x, node.record.position.y);
    proxy->installEventFilter(window);
    if (bot_modules != nullptr && bot_modules->scene != nullptr)
        bot_modules->scene->addItem(proxy);
    window->show_title();
    if (window->is_dragndrop_sub_module())
        window->manage_dragndrop_sub_module();
    return window;
}

Node *ModuleWindow::add_child(const QString &title, bool editable, bool is_dragndrop_submodule, int x_offset,
                              int child_offset, bool manual)
{
    if (tree_edits_blocked())
        return nullptr;
    NodeModuleMapping &registry = NodeModuleMapping::instance();
    Node *node = get_node();
    if (node == nullptr)
        return nullptr;
    if (ModuleWindow *root_window = registry.get_module_window(node->get_root()))
        root_window->nb_windows += 1;

    // The provisional id only serves the placement; the renumbering below replaces it.
    Node &child_node =
        model::make_child_node(*node, {editable, is_dragndrop_submodule, x_offset, child_offset, title.toStdString()});
    ModuleWindow *child = place_module(bot_modules, img_finder, child_node, manual);
    child->title_bar->editable = editable && child->record().title_editable();

    QGraphicsScene *canvas_scene = bot_modules != nullptr ? bot_modules->scene : nullptr;
    auto *connector = new DockLine(registry.get_proxy_widget(node), registry.get_proxy_widget(&child_node));
    if (canvas_scene != nullptr)
        canvas_scene->addItem(connector);
    child_lines.push_back(connector);
    child->line = connector;

    update_lines();
    refresh_all_ids_from_root();
    return &child_node;
}

void ModuleWindow::delete_module(bool force)
{
    // Unforced deletions come from the user ("✕", re-parenting).
    if (tree_edits_blocked() || (!force && user_edits_blocked()))
        return;
    NodeModuleMapping &registry = NodeModuleMapping::instance();
    Node *node = get_node();
    Node *parent = node != nullptr ? node->parent : nullptr;
    ModuleWindow *parent_window = registry.get_module_window(parent);
    ModuleWindow *root_window = node != nullptr ? registry.get_module_window(node->get_root()) : nullptr;

    if (!force && (node == nullptr || node->is_root() || is_dragndrop_sub_module()))
        return;

    if (root_window != nullptr)
        root_window->nb_windows -= 1;
    CGraphicsProxyWidget *proxy = registry.get_proxy_widget(node);

    if (node != nullptr) {
        const std::vector<Node *> children = node->children;
        for (Node *child : children) {
            CGraphicsProxyWidget *child_proxy = registry.get_proxy_widget(child);
            if (child_proxy == nullptr)
                continue;
            if (auto *child_window = qobject_cast<ModuleWindow *>(child_proxy->widget()))
                child_window->delete_module(true);
        }
        // A child that had no window cannot have removed itself.
        for (Node *left_over : node->children) {
            left_over->parent = nullptr;
            delete left_over;
        }
        node->children.clear();
    }

    registry.remove_from_module(this);

    QGraphicsScene *canvas_scene = bot_modules != nullptr ? bot_modules->scene : nullptr;
    auto on_canvas = [canvas_scene](const QGraphicsItem *item) {
        return canvas_scene != nullptr && item->scene() == canvas_scene;
    };

    if (line != nullptr && on_canvas(line)) {
        canvas_scene->removeItem(line);
        if (parent_window != nullptr)
            std::erase(parent_window->child_lines, line);
        delete line;
        line = nullptr;
    }
    for (DockLine *child_line : child_lines) {
        if (on_canvas(child_line)) {
            canvas_scene->removeItem(child_line);
            delete child_line;
        }
    }
    child_lines.clear();

    if (parent != nullptr)
        parent->remove_child(node);

    if (proxy != nullptr && on_canvas(proxy))
        canvas_scene->removeItem(proxy);

    close();
    // The node leaves with its window: a title edit finishing while the window closes may
    // still write to it.
    if (node != nullptr)
        connect(this, &QObject::destroyed, [node] { delete node; });
    deleteLater();
    // A proxy off every scene has no owner left; deleting it deletes the window too.
    if (proxy != nullptr && proxy->scene() == nullptr)
        proxy->deleteLater();

    if (parent != nullptr) {
        if (parent_window != nullptr)
            parent_window->update_lines();
        refresh_all_ids_from_root(parent);
    }
}

void ModuleWindow::refresh_all_ids_from_root(Node *node)
{
    // Renumbering reorders the children lists that a run is walking.
    if (tree_edits_blocked())
        return;
    Node *start = node != nullptr ? node : get_node();
    if (start == nullptr)
        return;
    start->get_root()->update_ids();
}
