#include "gui/canvas/CanvasPopup.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Above every window of the canvas, a dragged one included.
constexpr qreal popup_z = 1e6;

// The fewest rows of a list that stands beside its box: with less room on either side, the
// list covers the box instead.
constexpr int least_rows = 4;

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
    // The item comes under its window again each time its popup closes: it keeps the one
    // CanvasPopup it has (two would each lift and place it, and leave it cut to a sliver).
    for (const CanvasPopup *watching : window_item->findChildren<CanvasPopup *>(Qt::FindDirectChildrenOnly)) {
        if (watching->popup_item == popup_item)
            return;
    }
    auto *popup = new CanvasPopup(window_item, popup_item);
    connect(popup_item, &QGraphicsObject::visibleChanged, popup, &CanvasPopup::settle);
    connect(popup_item, &QGraphicsWidget::geometryChanged, popup, &CanvasPopup::settle);
    connect(popup_item, &QObject::destroyed, popup, &QObject::deleteLater);
}

void CanvasPopup::close_popups(QGraphicsObject *window_item)
{
    for (CanvasPopup *popup : window_item->findChildren<CanvasPopup *>(Qt::FindDirectChildrenOnly)) {
        popup->close();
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
        if (QComboBox *box = list_box())
            place_beside(box);
        else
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
    popup_view = first_view(popup_item->scene());
    watch_view(true);
}

void CanvasPopup::put_back()
{
    watch_view(false);
    popup_view = nullptr;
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

QComboBox *CanvasPopup::list_box() const
{
    const auto *holder = qobject_cast<QGraphicsProxyWidget *>(popup_item.data());
    const QWidget *popup = holder != nullptr ? holder->widget() : nullptr;
    // A combo box's list is a popup window made with the box as its parent.
    return popup != nullptr ? qobject_cast<QComboBox *>(popup->parentWidget()) : nullptr;
}

void CanvasPopup::place_beside(QComboBox *box)
{
    // Qt places the list as on a screen of its own: its current item over the box, past the
    // edges of the view. Moved into the view from there, it would stand away from its box
    // with another item under the pointer. It is placed from where the box stands on the
    // canvas; only the size Qt gave it is kept.
    QGraphicsView *view = first_view(popup_item->scene());
    const QGraphicsProxyWidget *box_window = box->window()->graphicsProxyWidget();
    if (!view->viewport()->isVisible() || box_window == nullptr || box_window->scene() != popup_item->scene()) {
        keep_in_view();
        return;
    }
    QRectF seen = view->mapToScene(view->viewport()->rect()).boundingRect();
    const QRectF at =
        box_window->mapRectToScene(QRectF(QPointF(box->mapTo(box->window(), QPoint(0, 0))), QSizeF(box->size())));
    if (!seen.intersects(at)) {
        // Opened with a key for a box scrolled out of sight: the view brings the box in
        // first. A list at the edge of the view, away from a box the user cannot see, would
        // not say what it chooses for.
        view->ensureVisible(at);
        seen = view->mapToScene(view->viewport()->rect()).boundingRect();
    }
    const QSizeF asked = popup_item->size();
    const qreal width = std::min(asked.width(), std::floor(seen.width()));
    const qreal whole = std::min(asked.height(), std::floor(seen.height()));
    const qreal below = std::floor(seen.bottom() - at.bottom());
    const qreal above = std::floor(at.top() - seen.top());
    const qreal least = std::min<qreal>(whole, least_rows * std::max(1, box->view()->sizeHintForRow(0)));
    QRectF area(0, 0, width, whole);
    if (whole <= below) {
        area.moveTop(at.bottom());
    } else if (whole <= above) {
        area.moveBottom(at.top());
    } else if (std::max(below, above) >= least) {
        // Cut to the larger side; the list scrolls.
        area.setHeight(std::max(below, above));
        if (below >= above)
            area.moveTop(at.bottom());
        else
            area.moveBottom(at.top());
    } else {
        area.moveTop(std::clamp(at.bottom(), seen.top(), seen.bottom() - whole));
    }
    area.moveLeft(std::max(seen.left(), std::min(at.left(), seen.right() - width)));

    // A list may be cut below the least height its box gave it: it scrolls.
    auto *holder = static_cast<QGraphicsProxyWidget *>(popup_item.data());
    if (area.height() < popup_item->minimumHeight())
        popup_item->setMinimumHeight(area.height());
    if (area.height() < holder->widget()->minimumHeight())
        holder->widget()->setMinimumHeight(static_cast<int>(area.height()));
    if (area != popup_item->geometry())
        popup_item->setGeometry(area);
    // Its current item in sight in what is left of it, also when the list grows or loses
    // its scroll arrows (each takes a few rows of it as it comes).
    if (list != box->view()) {
        list = box->view();
        connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CanvasPopup::show_current,
                Qt::QueuedConnection);
    }
    show_current();
}

void CanvasPopup::show_current() const
{
    if (lifted && !list.isNull() && list->isVisible() && list->currentIndex().isValid())
        list->scrollTo(list->currentIndex());
}

void CanvasPopup::watch_view(bool watching)
{
    if (popup_view.isNull())
        return;
    for (QObject *part : {static_cast<QObject *>(popup_view.data()), static_cast<QObject *>(popup_view->viewport()),
                          static_cast<QObject *>(popup_view->horizontalScrollBar()),
                          static_cast<QObject *>(popup_view->verticalScrollBar())}) {
        if (watching)
            part->installEventFilter(this);
        else
            part->removeEventFilter(this);
    }
}

void CanvasPopup::close() const
{
    auto *holder = qobject_cast<QGraphicsProxyWidget *>(popup_item.data());
    if (holder != nullptr && holder->widget() != nullptr)
        holder->widget()->hide();
}

void CanvasPopup::turn_wheel(const QWheelEvent *event) const
{
    QGraphicsScene *scene = popup_view->scene();
    const QPointF at = popup_view->mapToScene(event->position().toPoint());
    if (scene == nullptr || !popup_view->isInteractive() || !popup_item->contains(popup_item->mapFromScene(at)))
        return;
    // As the view hands a wheel to the scene, but to the popup's item alone: a wheel the
    // popup leaves unused (a list at its end, or one that does not scroll) goes no further,
    // neither to the windows under the popup nor to the view.
    QGraphicsSceneWheelEvent turned(QEvent::GraphicsSceneWheel);
    turned.setWidget(popup_view->viewport());
    turned.setScenePos(at);
    turned.setPos(popup_item->mapFromScene(at));
    turned.setScreenPos(event->globalPosition().toPoint());
    turned.setButtons(event->buttons());
    turned.setModifiers(event->modifiers());
    const bool across = std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y());
    turned.setDelta(across ? event->angleDelta().x() : event->angleDelta().y());
    turned.setOrientation(across ? Qt::Horizontal : Qt::Vertical);
    turned.setPixelDelta(event->pixelDelta());
    turned.setPhase(event->phase());
    turned.setInverted(event->isInverted());
    turned.setTimestamp(event->timestamp());
    turned.setAccepted(false);
    scene->sendEvent(popup_item, &turned);
}

bool CanvasPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (!lifted || popup_view.isNull() || popup_item.isNull() || !popup_item->isVisible())
        return QObject::eventFilter(watched, event);
    const bool on_scroll_bar =
        watched == popup_view->horizontalScrollBar() || watched == popup_view->verticalScrollBar();
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (watched != popup_view || popup_view->scene() == nullptr || !popup_view->isInteractive())
            break;
        // What the view does with a key, short of scrolling the canvas when the popup leaves
        // the key unused (Down on a list's last item).
        QCoreApplication::sendEvent(popup_view->scene(), event);
        event->accept();
        return true;
    case QEvent::Wheel:
        if (watched == popup_view->viewport())
            turn_wheel(static_cast<QWheelEvent *>(event));
        event->accept();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!on_scroll_bar)
            break;
        close();
        event->accept();
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
