#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/GuardedCall.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "model/Node.h"
#include "classes/NodeModuleMapping.h"

#include <QEvent>
#include <QMouseEvent>
#include <memory>
#include <vector>

namespace {

// Moves a window to a canvas position. The proxy carries the window along, and its move
// reaches the window's event filter before this returns.
void place(ModuleWindow *window, QPoint target)
{
    if (QGraphicsProxyWidget *proxy = window->graphicsProxyWidget())
        proxy->setPos(target);
    else
        window->move(target);
}

} // namespace

QPoint ModuleWindow::canvas_pos() const
{
    if (const QGraphicsProxyWidget *proxy = graphicsProxyWidget())
        return proxy->pos().toPoint();
    return pos();
}

void ModuleWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || user_edits_blocked())
        return;
    dragging = true;
    last_global_pos = event->globalPosition().toPoint();
}

void ModuleWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    const QPoint global = event->globalPosition().toPoint();
    guarded_call("drag", [&] {
        move_by_offset(global.x() - last_global_pos.x(), global.y() - last_global_pos.y());
        update_node_lines();
    });
    last_global_pos = global;
}

void ModuleWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

bool ModuleWindow::eventFilter(QObject *obj, QEvent *event)
{
    if (event->type() == QEvent::GraphicsSceneMove)
        guarded_call("manage_module_position", [this] { manage_module_position(); });
    if (event->type() == QEvent::GraphicsSceneMouseRelease) {
        guarded_call("mouse release", [this] {
            manage_module_position();
            // Ids follow the canvas order after every drag.
            if (!user_edits_blocked())
                refresh_all_ids_from_root();
        });
    }
    return InitModuleWindow::eventFilter(obj, event);
}

void ModuleWindow::manage_module_position()
{
    const QPoint position = canvas_pos();
    const int dx = position.x() < 0 ? -position.x() : 0;
    const int dy = position.y() < 0 ? -position.y() : 0;
    // Starting from a negative coordinate, this moves the window alone, never its subtree.
    if (dx != 0 || dy != 0)
        move_by_offset(dx, dy);
    update_node_lines();
}

void ModuleWindow::move_by_offset(int dx, int dy)
{
    const QPoint before = canvas_pos();
    place(this, before + QPoint(dx, dy));

    if (std::optional<nlohmann::ordered_json> &pending = record().pending; pending && pending->is_object()) {
        // The position the window ended at, which a clamp inside the move may have changed.
        const QPoint after = canvas_pos();
        nlohmann::ordered_json &module_window = (*pending)["module_window"];
        if (module_window.is_object()) {
            module_window["posx"] = after.x();
            module_window["posy"] = after.y();
        }
    }

    // A window that stood at a negative coordinate is being clamped: its subtree stays.
    if (before.x() >= 0 && before.y() >= 0) {
        if (Node *node = get_node()) {
            const std::vector<Node *> children = node->children;
            for (Node *child : children) {
                if (ModuleWindow *child_window = NodeModuleMapping::instance().get_module_window(child))
                    child_window->move_by_offset(dx, dy);
            }
        }
    }
    update();
}

void ModuleWindow::move_children_by_offset(int x_offset, int y_offset,
                                           const std::function<bool(ModuleWindow *)> &child_cond_callback)
{
    Node *node = get_node();
    if (node == nullptr)
        return;
    const std::vector<Node *> children = node->children;
    for (Node *child : children) {
        ModuleWindow *child_window = NodeModuleMapping::instance().get_module_window(child);
        if (child_window == nullptr)
            continue;
        if (child_cond_callback && !child_cond_callback(child_window))
            continue;
        place(child_window, child_window->canvas_pos() + QPoint(x_offset, y_offset));
        child_window->move_children_by_offset(x_offset, y_offset);
    }
}

bool ModuleWindow::is_child_directly_under(const ModuleWindow *child) const
{
    const int own_x = canvas_pos().x();
    const int child_x = child->canvas_pos().x();
    return child_x >= own_x - min_width && child_x <= own_x + min_width;
}
