#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/canvas/NodeModuleMapping.h"

#include "gui/canvas/DockLine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTransform>
#include <memory>
#include <unordered_set>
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

// While windows move as a subtree, each window's move is noted instead of redrawing its
// lines at once; when the outermost move ends, every line of a moved window is redrawn
// once. A subtree move would otherwise redraw the lines of a window with many children
// once for the window and again for each child.
class LineBatch
{
public:
    LineBatch() { ++depth; }
    ~LineBatch()
    {
        if (--depth == 0)
            redraw();
    }
    LineBatch(const LineBatch &) = delete;
    LineBatch &operator=(const LineBatch &) = delete;

    static bool active() { return depth > 0; }
    static void note(ModuleWindow *window) { moved.emplace_back(window); }

private:
    static void redraw()
    {
        const std::vector<QPointer<ModuleWindow>> windows = std::move(moved);
        moved.clear();
        std::unordered_set<DockLine *> lines;
        for (const QPointer<ModuleWindow> &window : windows) {
            if (window.isNull())
                continue;
            if (window->line != nullptr)
                lines.insert(window->line);
            lines.insert(window->child_lines.begin(), window->child_lines.end());
        }
        for (DockLine *line : lines)
            line->update_position();
    }

    static inline int depth = 0;
    static inline std::vector<QPointer<ModuleWindow>> moved;
};

// The dynamic property a view holds its update mode in while a drag repaints it whole.
constexpr const char *mode_before_drag = "tavrel_update_mode_before_drag";

// While a drag moves most windows of the model, each move changes most of the view:
// collecting and merging the changed rectangles of every moved window and line costs more
// than repainting the view whole. Small subtrees keep the views' own mode.
void repaint_views_whole(const QGraphicsScene *scene, bool whole)
{
    for (QGraphicsView *view : scene->views()) {
        const QVariant before = view->property(mode_before_drag);
        if (whole && !before.isValid()) {
            view->setProperty(mode_before_drag, static_cast<int>(view->viewportUpdateMode()));
            view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        } else if (!whole && before.isValid()) {
            view->setViewportUpdateMode(static_cast<QGraphicsView::ViewportUpdateMode>(before.toInt()));
            view->setProperty(mode_before_drag, QVariant());
        }
    }
}

// Moves `window` with its subtree, which holds every window of `scene`, by (dx, dy). Every
// item of the scene then moves by the same offset: instead of repainting the views, their
// pixels are scrolled along, and only the strips uncovered at their edges are painted. The
// views ignore the scene's changes while the windows move (those made before are shown
// first, as usual); a view whose transformation changed meanwhile, or a move that was not
// the same for every window (one held at the canvas' edge), is repainted whole.
void move_scrolling_views(ModuleWindow *window, QGraphicsScene *scene, int dx, int dy)
{
    // What changed before this move reaches the views as usual.
    QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    struct Held
    {
        QPointer<QGraphicsView> view;
        QGraphicsView::ViewportUpdateMode mode;
        QTransform transform;
    };
    std::vector<Held> views;
    for (QGraphicsView *view : scene->views())
        views.push_back({view, view->viewportUpdateMode(), view->viewportTransform()});
    bool same_for_all = false;
    {
        const auto give_back = qScopeGuard([&views] {
            for (const Held &held : views) {
                if (!held.view.isNull())
                    held.view->setViewportUpdateMode(held.mode);
            }
        });
        for (const Held &held : views)
            held.view->setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
        same_for_all = window->move_by_offset(dx, dy);
        window->update_node_lines();
        // The scene hands its changes to the views once the event loop turns: here, while
        // they ignore them.
        QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    }
    for (const Held &held : views) {
        if (held.view.isNull())
            continue;
        const QTransform now = held.view->viewportTransform();
        if (same_for_all && now == held.transform && now.type() <= QTransform::TxTranslate)
            held.view->viewport()->scroll(dx, dy);
        else
            held.view->viewport()->update();
    }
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
    const QGraphicsProxyWidget *proxy = graphicsProxyWidget();
    if (proxy == nullptr || proxy->scene() == nullptr)
        return;
    CGraphicsProxyWidget::set_drag_in_progress(proxy->scene(), true);
    Node *node = get_node();
    if (node != nullptr && node->is_root()) {
        // Qt scrolls the pixels of an opaque widget only, and repaints others whole. The
        // viewport is filled with its palette's colour under what the style sheet paints
        // (the canvas colour both); the style sheet turns that off when it polishes it.
        for (QGraphicsView *view : proxy->scene()->views())
            view->viewport()->setAutoFillBackground(true);
    }
    if (node != nullptr && 2 * node->subtree().size() > node->get_root()->subtree().size())
        repaint_views_whole(proxy->scene(), true);
}

void ModuleWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    const QPoint global = event->globalPosition().toPoint();
    guarded_call("drag", [&] {
        const int dx = global.x() - last_global_pos.x();
        const int dy = global.y() - last_global_pos.y();
        QGraphicsProxyWidget *proxy = graphicsProxyWidget();
        const Node *node = get_node();
        if (proxy != nullptr && proxy->scene() != nullptr && node != nullptr && node->is_root()) {
            move_scrolling_views(this, proxy->scene(), dx, dy);
            return;
        }
        move_by_offset(dx, dy);
        update_node_lines();
    });
    last_global_pos = global;
}

void ModuleWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = false;
    const QGraphicsProxyWidget *proxy = graphicsProxyWidget();
    if (proxy == nullptr || proxy->scene() == nullptr)
        return;
    CGraphicsProxyWidget::set_drag_in_progress(proxy->scene(), false);
    repaint_views_whole(proxy->scene(), false);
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
    if (LineBatch::active())
        LineBatch::note(this);
    else
        update_node_lines();
}

bool ModuleWindow::move_by_offset(int dx, int dy)
{
    bool same_for_all = true;
    // The subtree is walked without recursion, in pre-order, so that a model of any depth
    // moves; each window decides by its own position before the move whether its children
    // follow.
    const LineBatch batch;
    std::vector<ModuleWindow *> to_move{this};
    while (!to_move.empty()) {
        ModuleWindow *window = to_move.back();
        to_move.pop_back();
        const QPoint before = window->canvas_pos();
        place(window, before + QPoint(dx, dy));
        // The position the window ended at, which a clamp inside the move may have changed.
        const QPoint after = window->canvas_pos();
        same_for_all = same_for_all && after == before + QPoint(dx, dy);

        if (std::optional<nlohmann::ordered_json> &pending = window->record().pending; pending && pending->is_object()) {
            nlohmann::ordered_json &module_window = (*pending)["module_window"];
            if (module_window.is_object()) {
                module_window["posx"] = after.x();
                module_window["posy"] = after.y();
            }
        }

        // A window that stood at a negative coordinate is being clamped: its subtree stays.
        if (before.x() >= 0 && before.y() >= 0) {
            if (Node *node = window->get_node()) {
                const NodeModuleMapping &registry = NodeModuleMapping::instance();
                for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
                    if (ModuleWindow *child_window = registry.get_module_window(*child))
                        to_move.push_back(child_window);
                }
            }
        }
    }
    return same_for_all;
}

void ModuleWindow::move_children_by_offset(int x_offset, int y_offset,
                                           const std::function<bool(ModuleWindow *)> &child_cond_callback)
{
    // Without recursion, in the order of a depth-first walk: a child is tested, moved, then
    // its whole subtree before its next sibling. Only this window's children are tested.
    struct Step
    {
        ModuleWindow *window;
        bool tested;
    };
    const LineBatch batch;
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    auto queue_children = [&registry](ModuleWindow *window, bool tested, std::vector<Step> &steps) {
        Node *node = window->get_node();
        if (node == nullptr)
            return;
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            if (ModuleWindow *child_window = registry.get_module_window(*child))
                steps.push_back({child_window, tested});
        }
    };
    std::vector<Step> steps;
    queue_children(this, true, steps);
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        if (step.tested && child_cond_callback && !child_cond_callback(step.window))
            continue;
        place(step.window, step.window->canvas_pos() + QPoint(x_offset, y_offset));
        queue_children(step.window, false, steps);
    }
}

bool ModuleWindow::is_child_directly_under(const ModuleWindow *child) const
{
    // The rule by which an export writes positions as if the panels were closed.
    return model::panels_move_child(canvas_pos().x(), child->canvas_pos().x());
}
