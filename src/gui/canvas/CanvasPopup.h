#pragma once

#include <QObject>
#include <QPointer>

class QGraphicsItem;
class QGraphicsObject;
class QGraphicsWidget;

// A popup of a module window on the canvas: a combo box's list, a field's context menu.
// Qt shows such a popup in an item of its own that it puts under the window's item: the
// popup would stand below every window that entered the canvas after its own, and it is
// laid out as if it had the whole screen, past the edges of the view. While a popup is
// open, its item stands above every window of the canvas, inside the part of the canvas
// the view shows (moved, and as tall as the view at most, where it would reach past an
// edge); closed, it goes back under its window, and the windows stack as before.
class CanvasPopup : public QObject
{
    Q_OBJECT
public:
    // Called for every item put under a window's item: a popup's item is looked after from
    // then on.
    static void watch(QGraphicsObject *window_item, QGraphicsItem *item);
    // Closes the popups of `window_item` as it leaves its scene: back under it, they leave
    // with it.
    static void close_popups(QGraphicsObject *window_item);

private:
    CanvasPopup(QGraphicsObject *window_item, QGraphicsWidget *popup_item);
    // Lifts the popup's item while its popup shows, takes it back once it is hidden.
    void settle();
    void lift();
    void put_back();
    // Keeps the lifted popup inside what the view shows of the canvas.
    void keep_in_view();
    QPointer<QGraphicsObject> window_item;
    QPointer<QGraphicsWidget> popup_item;
    bool lifted = false;
    bool settling = false;
};
