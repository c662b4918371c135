#include "gui/canvas/CGraphicsProxyWidget.h"

#include "gui/canvas/CanvasPopup.h"
#include "gui/module/InitModuleWindow.h"
#include "model/RecordImport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyleOptionGraphicsItem>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// The dynamic property that mark_opaque sets.
constexpr const char *opaque_property = "tavrel_paints_every_pixel";

// The proxies of a scene, in the order they entered it: among items of one stacking value
// without parent, a later one is drawn above an earlier one.
struct SceneProxies
{
    std::vector<CGraphicsProxyWidget *> in_order;
    // How many of them have a stacking value other than 0.
    int raised = 0;
    // Whether windows of the scene are being dragged.
    bool drag_in_progress = false;
    // Where windows stood outside the scene's rectangle since it last grew; the growth is
    // queued once for all of them.
    QRectF reach_pending;
    bool reach_queued = false;
};

std::unordered_map<const QGraphicsScene *, SceneProxies> &proxies_by_scene()
{
    static std::unordered_map<const QGraphicsScene *, SceneProxies> proxies;
    return proxies;
}

// The most rows of kept pixels drawn at once.
constexpr int band_rows = 60;

// The pixels lying wholly inside `area`.
QRect inner_rect(const QRectF &area)
{
    const int left = static_cast<int>(std::ceil(area.left()));
    const int top = static_cast<int>(std::ceil(area.top()));
    const int right = static_cast<int>(std::floor(area.right()));
    const int bottom = static_cast<int>(std::floor(area.bottom()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// How far past the area it is to show, in item coordinates, a window is painted: 0 where
// whole item coordinates fall on device pixel edges. At a fractional scale factor an edge
// of the area can fall inside a device pixel that the clip gives to the area whole; a window
// painted only up to that edge covers part of the pixel (the view paints antialiased) and
// lets what lay under it show through the rest, where a full repaint covers it all. Painted
// a device pixel further and clipped, the window fills every pixel of the area.
int pixel_margin(const QPainter *painter)
{
    const QTransform to_device = painter->deviceTransform();
    const auto whole = [](qreal value) { return value == std::round(value); };
    if (to_device.type() <= QTransform::TxScale && whole(to_device.m11()) && whole(to_device.m22()) &&
        whole(to_device.dx()) && whole(to_device.dy()))
        return 0;
    const qreal scale =
        std::min(std::hypot(to_device.m11(), to_device.m12()), std::hypot(to_device.m21(), to_device.m22()));
    return scale > 0 ? static_cast<int>(std::ceil(1 / scale)) : 1;
}

} // namespace

// The proxies that keep pixels of their windows. What they keep in all is capped at twice
// the pixels of the views of their scenes; past that, those painted longest ago drop theirs.
class KeptPaintings
{
public:
    static void add(CGraphicsProxyWidget *proxy)
    {
        holders()[proxy] = ++clock;
        total += proxy->kept.bytes;
        if (total <= cap())
            return;
        std::vector<std::pair<std::uint64_t, CGraphicsProxyWidget *>> by_age;
        by_age.reserve(holders().size());
        for (const auto &[holder, used] : holders())
            by_age.emplace_back(used, holder);
        std::sort(by_age.begin(), by_age.end());
        for (const auto &[used, holder] : by_age) {
            if (total <= cap() || holder == proxy)
                break;
            holder->drop_painting();
        }
    }
    static void touch(CGraphicsProxyWidget *proxy) { holders()[proxy] = ++clock; }
    static void remove(CGraphicsProxyWidget *proxy)
    {
        if (holders().erase(proxy) > 0)
            total -= proxy->kept.bytes;
    }

private:
    static std::unordered_map<CGraphicsProxyWidget *, std::uint64_t> &holders()
    {
        static std::unordered_map<CGraphicsProxyWidget *, std::uint64_t> held;
        return held;
    }
    // Twice the pixels of every view of every scene with kept pixels, at 4 bytes a pixel;
    // at least 8 MiB.
    static std::size_t cap()
    {
        std::size_t pixels = 0;
        for (const auto &[scene, listed] : proxies_by_scene()) {
            for (const QGraphicsView *view : scene->views()) {
                const QSize size = view->viewport()->size();
                pixels += static_cast<std::size_t>(std::max(0, size.width())) *
                          static_cast<std::size_t>(std::max(0, size.height()));
            }
        }
        return std::max<std::size_t>(std::size_t{8} << 20, pixels * 4 * 2);
    }
    static inline std::uint64_t clock = 0;
    static inline std::size_t total = 0;
};

CGraphicsProxyWidget::CGraphicsProxyWidget(QGraphicsItem *parent, Qt::WindowFlags wFlags)
    : QGraphicsProxyWidget(parent, wFlags)
{
    dragging = false;
    // Moves and resizes alike.
    connect(this, &QGraphicsWidget::geometryChanged, this, &CGraphicsProxyWidget::reach_scene_rect);
}

CGraphicsProxyWidget::~CGraphicsProxyWidget()
{
    drop_painting();
    leave_stacking();
}

void CGraphicsProxyWidget::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    dragging = true;
    QGraphicsProxyWidget::mousePressEvent(event);
}

void CGraphicsProxyWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    dragging = false;
    if (x() < 0)
        setPos(0, y());
    if (y() < 0)
        setPos(x(), 0);
    QGraphicsProxyWidget::mouseReleaseEvent(event);
}

QVariant CGraphicsProxyWidget::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionHasChanged) {
        // The module's record holds where its window stands.
        if (auto *window = qobject_cast<InitModuleWindow *>(widget())) {
            const QPoint now = pos().toPoint();
            window->record().position = {now.x(), now.y()};
        }
    }
    // The window's popups: lifted above every window while open, closed when the window
    // leaves the canvas.
    if (change == ItemChildAddedChange)
        CanvasPopup::watch(this, value.value<QGraphicsItem *>());
    if (change == ItemSceneChange && scene() != nullptr)
        CanvasPopup::close_popups(this);
    if (change == ItemSceneHasChanged) {
        drop_painting();
        leave_stacking();
        if (QGraphicsScene *entered = scene()) {
            SceneProxies &listed = proxies_by_scene()[entered];
            listed.in_order.push_back(this);
            listed.raised += zValue() != 0 ? 1 : 0;
            stacking_scene = entered;
            reach_scene_rect();
        }
    }
    if (change == ItemZValueChange && stacking_scene != nullptr) {
        const bool was_raised = zValue() != 0;
        const bool raised = value.toReal() != 0;
        if (was_raised != raised)
            proxies_by_scene()[stacking_scene].raised += raised ? 1 : -1;
    }
    if (change != ItemPositionChange)
        return QGraphicsProxyWidget::itemChange(change, value);
    // Let the base record that the proxy moves its widget, then keep the module where a
    // load takes it, and while dragged off negative coordinates.
    QPointF pos = QGraphicsProxyWidget::itemChange(change, value).toPointF();
    const qreal far = model::max_canvas_coordinate;
    pos.setX(std::clamp(pos.x(), dragging ? 0.0 : -far, far));
    pos.setY(std::clamp(pos.y(), dragging ? 0.0 : -far, far));
    return pos;
}

void CGraphicsProxyWidget::leave_stacking()
{
    if (stacking_scene == nullptr)
        return;
    auto found = proxies_by_scene().find(stacking_scene);
    if (found != proxies_by_scene().end()) {
        std::erase(found->second.in_order, this);
        found->second.raised -= zValue() != 0 ? 1 : 0;
        if (found->second.in_order.empty())
            proxies_by_scene().erase(found);
    }
    stacking_scene = nullptr;
}

void CGraphicsProxyWidget::mark_opaque(QWidget *window)
{
    window->setProperty(opaque_property, true);
}

QPainterPath CGraphicsProxyWidget::opaqueArea() const
{
    QPainterPath area;
    const QWidget *window = widget();
    if (window == nullptr)
        return area;
    if (window->property(opaque_property).toBool() || window->autoFillBackground() ||
        window->testAttribute(Qt::WA_OpaquePaintEvent))
        area.addRect(boundingRect());
    return area;
}

QRegion CGraphicsProxyWidget::uncovered(const QRect &area) const
{
    QRegion visible(area);
    const auto listed = proxies_by_scene().find(scene());
    if (listed == proxies_by_scene().end())
        return visible;
    // Less what the opaque windows above this one cover: those of a higher stacking value,
    // and those of the same one that entered the scene later.
    const std::vector<CGraphicsProxyWidget *> &proxies = listed->second.in_order;
    const auto own = std::find(proxies.begin(), proxies.end(), this);
    const qreal own_z = zValue();
    const QPointF own_at = scenePos();
    auto cut = [&](const CGraphicsProxyWidget *window) {
        // The cheapest tests first: most windows of a pile lie wholly right of this one.
        const QPointF at = window->pos() - own_at;
        if (at.x() > area.right() + 1 || at.y() > area.bottom() + 1)
            return;
        const QRect cover = inner_rect(QRectF(at, window->size()));
        if (!cover.intersects(area) || window->parentItem() != nullptr || !window->isVisible())
            return;
        if (!visible.intersects(cover) || window->opaqueArea().isEmpty())
            return;
        visible -= QRegion(cover);
    };
    // Windows that entered the scene later, then, when stacking values differ, the others.
    for (auto other = own == proxies.end() ? own : own + 1; other != proxies.end() && !visible.isEmpty(); ++other) {
        if (listed->second.raised == 0 || (*other)->zValue() >= own_z)
            cut(*other);
    }
    if (listed->second.raised > 0) {
        for (auto other = proxies.begin(); other != proxies.end() && !visible.isEmpty(); ++other) {
            if ((*other)->zValue() > own_z)
                cut(*other);
        }
    }
    return visible;
}

void CGraphicsProxyWidget::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const auto listed = proxies_by_scene().find(scene());
    if (option == nullptr || parentItem() != nullptr || listed == proxies_by_scene().end()) {
        QGraphicsProxyWidget::paint(painter, option, widget);
        return;
    }
    const QRect exposed = (option->exposedRect & boundingRect()).toAlignedRect();
    if (listed->second.drag_in_progress && this->widget() != nullptr && this->widget()->isVisible()) {
        // Everything of the window that shows in the view is kept, so that the next steps
        // of the drag find it whole. The view's area comes from the painter's world
        // transform (item to view): on a display the view is painted into the backing
        // store of its top-level window, and the device transform adds the view's place in
        // that window, which would leave strips at the view's right and bottom unpainted.
        const QTransform to_view = painter->worldTransform();
        const QPointF shift(to_view.dx(), to_view.dy());
        const QPaintDevice *view = widget != nullptr ? widget : painter->device();
        if (to_view.type() <= QTransform::TxTranslate && shift == shift.toPoint() && view != nullptr) {
            const QRect in_view = QRect(QPoint(0, 0), QSize(view->width(), view->height())).translated(-shift.toPoint());
            const QRegion shown = uncovered(boundingRect().toAlignedRect() & in_view);
            const QRegion visible = shown & exposed;
            if (visible.isEmpty() || paint_kept(painter, shown, visible))
                return;
        }
    }
    const QRegion visible = uncovered(exposed);
    if (visible.isEmpty())
        return;
    QStyleOptionGraphicsItem shown(*option);
    const int margin = pixel_margin(painter);
    shown.exposedRect = QRectF(visible.boundingRect().adjusted(-margin, -margin, margin, margin));
    painter->save();
    painter->setClipRegion(visible, Qt::IntersectClip);
    QGraphicsProxyWidget::paint(painter, &shown, widget);
    painter->restore();
}

bool CGraphicsProxyWidget::paint_kept(QPainter *painter, const QRegion &shown, const QRegion &visible)
{
    QWidget *window = widget();
    if (painter->device()->devicePixelRatio() != 1)
        return false;
    // A change of the window still waiting to be shown drops what was kept of it first.
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    if (kept.pixels.isNull() || !visible.subtracted(kept.region).isEmpty()) {
        drop_painting();
        const QRect box = shown.boundingRect();
        QImage pixels(box.size(), QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        window->render(&pixels, QPoint(0, 0), shown);
        kept.pixels = std::move(pixels);
        kept.region = shown;
        kept.origin = box.topLeft();
        kept.bytes = static_cast<std::size_t>(kept.pixels.sizeInBytes());
        KeptPaintings::add(this);
    }
    KeptPaintings::touch(this);
    drawn_from_kept = true;
    // In bands of a few rows: the raster engine hands taller images to its thread pool,
    // which costs more than it saves on the narrow strips a pile shows.
    painter->save();
    painter->setClipRegion(visible, Qt::IntersectClip);
    const QRect bounds = visible.boundingRect().translated(-kept.origin);
    for (int top = bounds.top(); top <= bounds.bottom(); top += band_rows) {
        const QRect band(bounds.left(), top, bounds.width(), std::min(band_rows, bounds.bottom() + 1 - top));
        painter->drawImage(band.topLeft() + kept.origin, kept.pixels, band);
    }
    painter->restore();
    return true;
}

void CGraphicsProxyWidget::drop_painting()
{
    if (kept.pixels.isNull())
        return;
    KeptPaintings::remove(this);
    kept = KeptPainting{};
}

bool CGraphicsProxyWidget::eventFilter(QObject *object, QEvent *event)
{
    // Anything that repaints the window or changes its size makes the kept pixels stale.
    if (object == widget()) {
        switch (event->type()) {
        case QEvent::UpdateRequest:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::StyleChange:
            drop_painting();
            break;
        default:
            break;
        }
    }
    return QGraphicsProxyWidget::eventFilter(object, event);
}

void CGraphicsProxyWidget::reach_scene_rect()
{
    QGraphicsScene *in = scene();
    if (in == nullptr)
        return;
    const QRectF area = sceneBoundingRect();
    if (in->sceneRect().contains(area))
        return;
    SceneProxies &listed = proxies_by_scene()[in];
    listed.reach_pending |= area;
    if (listed.reach_queued)
        return;
    listed.reach_queued = true;
    // Like the scene's own bookkeeping, once the event loop turns: a drag or a load that
    // moves many windows past the edge grows it once.
    QMetaObject::invokeMethod(
        in,
        [in] {
            const auto listed = proxies_by_scene().find(in);
            if (listed == proxies_by_scene().end() || !listed->second.reach_queued)
                return;
            const QRectF grown = in->sceneRect() | listed->second.reach_pending;
            listed->second.reach_pending = QRectF();
            listed->second.reach_queued = false;
            in->setSceneRect(grown);
        },
        Qt::QueuedConnection);
}

void CGraphicsProxyWidget::restart_scene_rect(QGraphicsScene *scene)
{
    SceneProxies &listed = proxies_by_scene()[scene];
    listed.reach_pending = QRectF();
    listed.reach_queued = false;
    // A rectangle that is set stays as set (an empty one would hand the scene back its own
    // rectangle, which never shrinks): the origin, which windows never pass while dragged.
    scene->setSceneRect(QRectF(0, 0, 1, 1));
}

void CGraphicsProxyWidget::set_drag_in_progress(const QGraphicsScene *scene, bool in_progress)
{
    const auto listed = proxies_by_scene().find(scene);
    if (listed == proxies_by_scene().end())
        return;
    listed->second.drag_in_progress = in_progress;
    if (in_progress)
        return;
    // Kept pixels are drawn into an image of their own and then onto the canvas, which is
    // not exactly how the window paints itself in place (its edges blend with what lies
    // under them). The drag over, what was last drawn from them is painted in place.
    for (CGraphicsProxyWidget *proxy : listed->second.in_order) {
        if (proxy->drawn_from_kept) {
            proxy->drawn_from_kept = false;
            proxy->update();
        }
    }
}
