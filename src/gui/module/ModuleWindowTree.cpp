/*
 * Grows and shrinks the tree of modules on the canvas, keeping the Node model, the windows with
 * their proxies, the connector lines and the root window's nb_windows in step. add_child makes a
 * node, lets place_module give it a window and joins parent and child with a line. delete_module
 * takes all of this down again for a whole subtree. Adding a child, or deleting a module that has
 * a parent, ends with a renumbering from the root. Neither happens during a run.
 */
#include "gui/module/ModuleHost.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/canvas/DockLine.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/TitleBar.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "model/RecordImport.h"

#include <QGraphicsScene>
#include <algorithm>

// Asks for any busy state of the host, where tree_edits_blocked asks for a run alone. A window
// without a host is blocked by neither.
bool ModuleWindow::user_edits_blocked() const
{
    return bot_modules != nullptr && bot_modules->is_busy();
}

bool ModuleWindow::tree_edits_blocked() const
{
    return bot_modules != nullptr && bot_modules->is_running();
}

ModuleWindow *ModuleWindow::place_module(ModuleHost *bot_modules, std::shared_ptr<FindImage> img_finder, Node &node,
                                        bool manual)
{
    auto *window = new ModuleWindow(bot_modules, std::move(img_finder), node.record.is_dragndrop_sub_module);
    auto *proxy = new CGraphicsProxyWidget();
    // From here on the window and its proxy share one lifetime: Qt deletes the embedded widget
    // with its proxy.
    proxy->setWidget(window);
    // Registered before init, so that setup code can already find the node and proxy through the
    // mapping.
    NodeModuleMapping::instance().associate(&node, window, proxy);
    window->init();
    if (manual) {
        window->init_type_widgets();
        window->update_type();
    }
    proxy->setPos(node.record.position.x, node.record.position.y);
    proxy->installEventFilter(window);
    // The scene takes ownership of the proxy. Without a scene nothing owns it, a case
    // delete_module handles at its end.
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
    // Counted on the root window, whichever window gets the child; delete_module takes one off
    // again for each window it removes.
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
    // Parent and child store the same pointer, so whoever deletes the line must clear it at both
    // ends.
    child_lines.push_back(connector);
    child->line = connector;

    // Only the new connector has a path to find: nothing else moved or changed size.
    connector->update_position();
    refresh_all_ids_from_root();
    return &child_node;
}

// With force, a load or save does not stop the deletion, and roots and drag-and-drop sub-modules
// can go too. A run stops both kinds.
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

    // The whole subtree goes in one pass, children before their parents, and the model is
    // renumbered once at the end: deleting a subtree one window at a time would renumber
    // the whole model after every window.
    struct Doomed
    {
        Node *node;
        ModuleWindow *window;
        CGraphicsProxyWidget *proxy;
        ModuleWindow *parent_window;
    };
    // Everything is looked up before anything is taken apart, because the loop below cuts the node
    // links and empties the registry entries that these lookups need.
    std::vector<Doomed> doomed;
    if (node != nullptr) {
        for (Node *member : node->subtree()) {
            ModuleWindow *window = member == node ? this : registry.get_module_window(member);
            doomed.push_back({member, window, registry.get_proxy_widget(member),
                              member == node ? parent_window : registry.get_module_window(member->parent)});
        }
    } else {
        // A window without a node still goes, but alone: there is no subtree, proxy or parent to
        // look up.
        doomed.push_back({nullptr, this, nullptr, nullptr});
    }

    QGraphicsScene *canvas_scene = bot_modules != nullptr ? bot_modules->scene : nullptr;
    auto on_canvas = [canvas_scene](const QGraphicsItem *item) {
        return canvas_scene != nullptr && item->scene() == canvas_scene;
    };

    std::vector<Node *> windowless;
    // Backwards, since the list has parents first. For a chain A, B, C the order is C, B, A, so C
    // has already taken its line out of B's child_lines when B's turn comes.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        ModuleWindow *window = it->window;
        if (it->node != nullptr) {
            // The top node keeps its parent link for now; parent->remove_child(node) takes it out
            // after the loop.
            it->node->children.clear();
            if (it->node != node)
                it->node->parent = nullptr;
        }
        if (window == nullptr) {
            // A node without a window has no widgets to take along.
            if (it->node != node)
                windowless.push_back(it->node);
            continue;
        }
        if (root_window != nullptr)
            root_window->nb_windows -= 1;
        registry.remove_from_module(window);

        if (window->line != nullptr && on_canvas(window->line)) {
            canvas_scene->removeItem(window->line);
            // The parent must forget the line before it is deleted. Otherwise the parent's own
            // turn in this loop, or its next update_lines, would use a dangling pointer.
            if (it->parent_window != nullptr)
                std::erase(it->parent_window->child_lines, window->line);
            delete window->line;
            window->line = nullptr;
        }
        for (DockLine *child_line : window->child_lines) {
            if (on_canvas(child_line)) {
                canvas_scene->removeItem(child_line);
                delete child_line;
            }
        }
        window->child_lines.clear();

        if (it->proxy != nullptr && on_canvas(it->proxy))
            canvas_scene->removeItem(it->proxy);
        window->close();
        // The node leaves with its window: a title edit finishing while the window closes
        // may still write to it.
        if (Node *leaving = it->node; leaving != nullptr && leaving != node)
            connect(window, &QObject::destroyed, [leaving] { delete leaving; });
        window->deleteLater();
        // A proxy off every scene has no owner left; deleting it deletes the window too.
        if (it->proxy != nullptr && it->proxy->scene() == nullptr)
            it->proxy->deleteLater();
    }
    for (Node *left_over : windowless)
        delete left_over;

    if (parent != nullptr)
        parent->remove_child(node);
    // deleteLater leaves the window's destruction to the event loop, so the node outlasts this
    // call.
    if (node != nullptr)
        connect(this, &QObject::destroyed, [node] { delete node; });

    if (parent != nullptr) {
        if (parent_window != nullptr)
            parent_window->update_lines();
        // Starts from the parent because this window is no longer in the registry.
        refresh_all_ids_from_root(parent);
    }
}

void ModuleWindow::refresh_all_ids_from_root(Node *node)
{
    // Renumbering reorders the children lists that a run is walking.
    if (tree_edits_blocked() || RenumberingHeld::held > 0)
        return;
    // Any node of the tree will do as a start, as the numbering runs from its root. Null means
    // this window's own node.
    Node *start = node != nullptr ? node : get_node();
    if (start == nullptr)
        return;
    start->get_root()->update_ids();
}
