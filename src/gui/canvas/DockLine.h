#pragma once

#include <QGraphicsPathItem>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QPolygonF>

class CGraphicsProxyWidget;

// The connector curve from a parent module window's bottom centre to a child's top centre.
// It is a separate scene item: it does not follow the windows by itself, its owner calls
// update_position after every move or resize of either window.
class DockLine : public QGraphicsPathItem
{
public:
    DockLine(CGraphicsProxyWidget *source_proxy, CGraphicsProxyWidget *dest_proxy,
             QGraphicsItem *parent = nullptr);

    // Recomputes the path from the current geometry of both windows. When either window or
    // proxy is gone the line keeps the path it had. Never throws.
    void update_position();
    // The path's control points widened by the pen: taken at every move, so it is not the
    // exact outline of the stroke that the base class computes.
    QRectF boundingRect() const override;
    // Draws the curve in short pieces: one long, flat curve costs the raster engine far
    // more than the same curve cut in pieces.
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QPointer<CGraphicsProxyWidget> source_proxy;
    QPointer<CGraphicsProxyWidget> dest_proxy;

private:
    // The path as straight pieces, both taken from the path's start point: a line that only
    // moves keeps its pieces.
    QList<QPolygonF> flattened;
    QPainterPath flattened_from;
};
