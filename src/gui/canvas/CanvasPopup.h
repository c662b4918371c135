#pragma once

#include <QObject>
#include <QPointer>

class QAbstractItemView;
class QComboBox;
class QGraphicsItem;
class QGraphicsObject;
class QGraphicsView;
class QGraphicsWidget;
class QWheelEvent;

// A popup of a module window on the canvas: a combo box's list, a field's context menu.
// Qt shows such a popup in an item of its own that it puts under the window's item: the
// popup would stand below every window that entered the canvas after its own, and it is
// laid out as if it had the whole screen, past the edges of the view. While a popup is
// open, its item stands above every window of the canvas, inside the part of the canvas
// the view shows; closed, it goes back under its window, and the windows stack as before.
//
// A combo box's list stands directly below its box, or above it where there is no room
// below, wherever the box stands (near an edge of the view, partly outside it, in a
// scrolled view); where neither side holds the whole list, it is cut to the larger side and
// scrolls, its current item always in sight. A list opened for a box wholly out of sight
// (with F4 or Alt+Down on the box that has the keyboard focus) first has the view bring the
// box in, so that the list stands beside a box the user sees. A menu is moved in, and is as
// tall as the view at most unless its widget needs more.
//
// The canvas never moves under an open popup, as nothing moves under a popup window of its
// own: the keys the popup leaves unused end at it; the wheel turns the popup alone (over a
// list it scrolls the list where the list can scroll, elsewhere on the view, its scroll bars
// included, it does nothing); a press on one of the view's scroll bars closes the popup, as
// a press anywhere else outside it does.
class CanvasPopup : public QObject
{
    Q_OBJECT
public:
    // Called for every item put under a window's item: a popup's item is looked after from
    // then on, by one CanvasPopup however often it goes back under its window.
    static void watch(QGraphicsObject *window_item, QGraphicsItem *item);
    // Closes the popups of `window_item` as it leaves its scene: back under it, they leave
    // with it.
    static void close_popups(QGraphicsObject *window_item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CanvasPopup(QGraphicsObject *window_item, QGraphicsWidget *popup_item);
    // Lifts the popup's item while its popup shows, takes it back once it is hidden.
    void settle();
    void lift();
    void put_back();
    // The combo box whose list the popup is; none for a menu.
    QComboBox *list_box() const;
    // Puts the lifted list beside its box, inside what the view shows of the canvas.
    void place_beside(QComboBox *box);
    // Scrolls the open list to its current item.
    void show_current() const;
    // Keeps the lifted popup inside what the view shows of the canvas.
    void keep_in_view();
    // Watches the view, its viewport and its scroll bars while the popup is lifted, or stops.
    void watch_view(bool watching);
    // Hands a wheel turned over the view's viewport to the popup when it is under the pointer.
    void turn_wheel(const QWheelEvent *event) const;
    // Closes the popup.
    void close() const;
    QPointer<QGraphicsObject> window_item;
    QPointer<QGraphicsWidget> popup_item;
    // The view that the popup stands in while it is lifted: its keys end at the popup, its
    // wheel turns only the popup.
    QPointer<QGraphicsView> popup_view;
    // The item view of a list whose current item is kept in sight.
    QPointer<QAbstractItemView> list;
    bool lifted = false;
    bool settling = false;
};
