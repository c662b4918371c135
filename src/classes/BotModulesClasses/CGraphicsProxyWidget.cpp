#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"

#include "classes/BotModulesClasses/InitModuleWindow.h"

#include <QGraphicsScene>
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
};

std::unordered_map<const QGraphicsScene *, SceneProxies> &proxies_by_scene()
{
    static std::unordered_map<const QGraphicsScene *, SceneProxies> proxies;
    return proxies;
}

// The pixels lying wholly inside `area`.
QRect inner_rect(const QRectF &area)
{
    const int left = static_cast<int>(std::ceil(area.left()));
    const int top = static_cast<int>(std::ceil(area.top()));
    const int right = static_cast<int>(std::floor(area.right()));
    const int bottom = static_cast<int>(std::floor(area.bottom()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace

CGraphicsProxyWidget::CGraphicsProxyWidget(QGraphicsItem *parent, Qt::WindowFlags wFlags)
    : QGraphicsProxyWidget(parent, wFlags)
{
    dragging = false;
}

CGraphicsProxyWidget::~CGraphicsProxyWidget()
{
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
    if (change == ItemSceneHasChanged) {
        leave_stacking();
        if (QGraphicsScene *entered = scene()) {
            SceneProxies &listed = proxies_by_scene()[entered];
            listed.in_order.push_back(this);
            listed.raised += zValue() != 0 ? 1 : 0;
            stacking_scene = entered;
        }
    }
    if (change == ItemZValueChange && stacking_scene != nullptr) {
        const bool was_raised = zValue() != 0;
        const bool raised = value.toReal() != 0;
        if (was_raised != raised)
            proxies_by_scene()[stacking_scene].raised += raised ? 1 : -1;
    }
    if (!dragging || change != ItemPositionChange)
        return QGraphicsProxyWidget::itemChange(change, value);
    // Let the base record that the proxy moves its widget, then refuse negative coordinates.
    QPointF pos = QGraphicsProxyWidget::itemChange(change, value).toPointF();
    if (pos.x() < 0)
        pos.setX(0);
    if (pos.y() < 0)
        pos.setY(0);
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

void CGraphicsProxyWidget::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const auto listed = proxies_by_scene().find(scene());
    if (option == nullptr || parentItem() != nullptr || listed == proxies_by_scene().end()) {
        QGraphicsProxyWidget::paint(painter, option, widget);
        return;
    }
    // What is to be painted, less what the opaque windows above this one cover: those of a
    // higher stacking value, and those of the same one that entered the scene later.
    const QRectF exposed = option->exposedRect & boundingRect();
    QRegion visible(exposed.toAlignedRect());
    const std::vector<CGraphicsProxyWidget *> &proxies = listed->second.in_order;
    const auto own = std::find(proxies.begin(), proxies.end(), this);
    const qreal own_z = zValue();
    const QPointF own_at = scenePos();
    auto cut = [&](const CGraphicsProxyWidget *window) {
        if (window->parentItem() != nullptr || !window->isVisible())
            return;
        const QRect cover = inner_rect(QRectF(window->pos() - own_at, window->size()));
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
    if (visible.isEmpty())
        return;
    QStyleOptionGraphicsItem shown(*option);
    shown.exposedRect = QRectF(visible.boundingRect());
    painter->save();
    painter->setClipRegion(visible, Qt::IntersectClip);
    QGraphicsProxyWidget::paint(painter, &shown, widget);
    painter->restore();
}
