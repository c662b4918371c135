#include "gui/canvas/CanvasPopup.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Above every window of the canvas, a dragged one included.
constexpr qreal popup_z = 1e6;

// The view a popup on `scene` is laid out in: the one Qt maps the popup's screen
// coordinates through.
QGraphicsView *first_view(const QGraphicsScene *scene)
{
    return scene == nullptr || scene->views().isEmpty() ? nullptr : scene->views().constFirst();
}

} // namespace

CanvasPopup::CanvasPopup(QGraphicsObject *window_item, QGraphicsWidget *popup_item)
    : QObject(window_item), window_item(window_item), popup_item(popup_item)
{
}

void CanvasPopup::watch(QGraphicsObject *window_item, QGraphicsItem *item)
{
    // The item is still being made: only what the graphics widget base sets first is read.
    if (window_item == nullptr || item == nullptr || !item->isWidget())
        return;
    auto *popup_item = static_cast<QGraphicsWidget *>(item);
    if (popup_item->windowType() != Qt::Popup)
        return;
    auto *popup = new CanvasPopup(window_item, popup_item);
    connect(popup_item, &QGraphicsObject::visibleChanged, popup, &CanvasPopup::settle);
    connect(popup_item, &QGraphicsWidget::geometryChanged, popup, &CanvasPopup::settle);
    connect(popup_item, &QObject::destroyed, popup, &QObject::deleteLater);
}

void CanvasPopup::close_popups(QGraphicsObject *window_item)
{
    for (CanvasPopup *popup : window_item->findChildren<CanvasPopup *>(Qt::FindDirectChildrenOnly)) {
        auto *holder = qobject_cast<QGraphicsProxyWidget *>(popup->popup_item.data());
        if (holder != nullptr && holder->widget() != nullptr)
            holder->widget()->hide();
        popup->put_back();
    }
}

void CanvasPopup::settle()
{
    // Nothing while the item is made or goes (it is no proxy then), nor while this settles
    // it already.
    auto *holder = qobject_cast<QGraphicsProxyWidget *>(popup_item.data());
    if (holder == nullptr || holder->widget() == nullptr || window_item.isNull() || settling)
        return;
    settling = true;
    if (holder->isVisible() && first_view(holder->scene()) != nullptr) {
        lift();
        keep_in_view();
    } else {
        put_back();
    }
    settling = false;
}

void CanvasPopup::lift()
{
    if (lifted)
        return;
    lifted = true;
    // Where Qt placed it under its window, in the scene. Set on an item without parent, the
    // position moves the popup's widget to the same scene point: Qt places such an item
    // where its widget stands, so later changes of the widget's size keep it in place.
    const QPointF at = popup_item->scenePos();
    popup_item->setParentItem(nullptr);
    popup_item->setZValue(popup_z);
    popup_item->setPos(at);
}

void CanvasPopup::put_back()
{
    auto *holder = qobject_cast<QGraphicsProxyWidget *>(popup_item.data());
    if (!lifted || holder == nullptr || window_item.isNull())
        return;
    lifted = false;
    const QPointF at = holder->scenePos();
    holder->setZValue(0);
    holder->setParentItem(window_item);
    // Under its window, Qt reads the widget's position on the screen, as the widget's own
    // code sets it: it is given back where the popup showed.
    const QGraphicsView *view = first_view(holder->scene());
    if (holder->widget() != nullptr && view != nullptr)
        holder->widget()->move(view->viewport()->mapToGlobal(view->mapFromScene(at)));
}

void CanvasPopup::keep_in_view()
{
    const QGraphicsView *view = first_view(popup_item->scene());
    if (!view->viewport()->isVisible())
        return;
    const QRectF seen = view->mapToScene(view->viewport()->rect()).boundingRect();
    // Moved in, and no taller or wider than the view unless its widget holds a larger
    // minimum (a combo box's list then scrolls); a popup larger than the view shows its
    // top-left part.
    QRectF area = popup_item->geometry();
    area.setSize(area.size()
                     .boundedTo(QSizeF(std::floor(seen.width()), std::floor(seen.height())))
                     .expandedTo(popup_item->minimumSize()));
    area.moveLeft(std::max(seen.left(), std::min(area.left(), seen.right() - area.width())));
    area.moveTop(std::max(seen.top(), std::min(area.top(), seen.bottom() - area.height())));
    if (area != popup_item->geometry())
        popup_item->setGeometry(area);
}
