#pragma once

#include <QGraphicsProxyWidget>

// The scene item that shows one module window on the canvas. While a mouse button pressed
// on it is held it cannot move to a negative x or y; on release an item sitting at a
// negative coordinate is put back on the axis. Positions set by code while no button is
// held are taken as given. Every move is written to the module's record.
class CGraphicsProxyWidget : public QGraphicsProxyWidget
{
    Q_OBJECT
public:
    explicit CGraphicsProxyWidget(QGraphicsItem *parent = nullptr, Qt::WindowFlags wFlags = {});

    // True from a mouse press delivered to this item until the next release delivered to it.
    bool dragging = false;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
};
