#pragma once

#include <QGraphicsProxyWidget>

// The scene item that shows one module window on the canvas. While a mouse button pressed
// on it is held it cannot move to a negative x or y; on release an item sitting at a
// negative coordinate is put back on the axis. Positions set by code while no button is
// held are taken as given. Every move is written to the module's record.
//
// Windows pile up on the canvas (siblings stand a few units apart): a proxy paints only the
// part of its window that no opaque window above it covers, so that a pile costs what shows
// of it.
class CGraphicsProxyWidget : public QGraphicsProxyWidget
{
    Q_OBJECT
public:
    explicit CGraphicsProxyWidget(QGraphicsItem *parent = nullptr, Qt::WindowFlags wFlags = {});
    ~CGraphicsProxyWidget() override;

    // True from a mouse press delivered to this item until the next release delivered to it.
    bool dragging = false;

    // Marks a window that paints every pixel of its rectangle, whatever its style sheet
    // does with its background: the canvas does not paint what such a window covers.
    static void mark_opaque(QWidget *window);
    // The whole rectangle when the window paints every pixel of it (marked, auto-filled or
    // opaquely painted); empty otherwise.
    QPainterPath opaqueArea() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    // Takes the proxy out of the stacking list of the scene it was listed in.
    void leave_stacking();
    QGraphicsScene *stacking_scene = nullptr;
};
