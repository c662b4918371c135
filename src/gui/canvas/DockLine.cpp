#include "gui/canvas/DockLine.h"

#include "Common.h"
#include "gui/canvas/CGraphicsProxyWidget.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <vector>
#include <QPen>
#include <QWidget>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace {

// The embedded window of a proxy; throws when the proxy or its window is gone.
QWidget *window_of(const CGraphicsProxyWidget *proxy, const char *which)
{
    if (!proxy)
        throw std::runtime_error(std::string(which) + " proxy no longer exists");
    QWidget *window = proxy->widget();
    if (!window)
        throw std::runtime_error(std::string(which) + " proxy holds no window");
    return window;
}

// What of an item is to be painted, in its coordinates: `exposed` cut down to the
// rectangles the painter paints on its device. A view that paints two thin strips at its
// edges hands each item the rectangle around both.
std::vector<QRectF> wanted_areas(const QPainter *painter, const QRectF &exposed)
{
    constexpr int most_rectangles = 8;
    const QPaintEngine *engine = painter->paintEngine();
    bool invertible = false;
    const QTransform from_device = painter->deviceTransform().inverted(&invertible);
    const QRegion painted = engine != nullptr ? engine->systemClip() : QRegion();
    if (!invertible || painted.isEmpty() || painted.rectCount() > most_rectangles || painter->device() == nullptr ||
        painter->device()->devicePixelRatio() != 1)
        return {exposed};
    std::vector<QRectF> areas;
    for (const QRect &rect : painted) {
        const QRectF area = from_device.mapRect(QRectF(rect)) & exposed;
        if (!area.isEmpty())
            areas.push_back(area);
    }
    return areas;
}

} // namespace

DockLine::DockLine(CGraphicsProxyWidget *source, CGraphicsProxyWidget *dest,
                   QGraphicsItem *parent)
    : QGraphicsPathItem(parent), source_proxy(source), dest_proxy(dest)
{
    QPen pen(QColor(QStringLiteral("#F0EDED")), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    setPen(pen);
    setBrush(Qt::NoBrush);
    // Paint is told which part of the line is to be painted.
    setFlag(ItemUsesExtendedStyleOption);
}

void DockLine::update_position()
{
    try {
        const QRect from = window_of(source_proxy, "source")->rect();
        const QRect to = window_of(dest_proxy, "destination")->rect();
        const QPointF s =
            source_proxy->mapToScene(QPointF(from.left() + from.width() / 2.0, from.bottom()));
        const QPointF t =
            dest_proxy->mapToScene(QPointF(to.left() + to.width() / 2.0, to.top()));
        const qreal dx = t.x() - s.x();
        QPainterPath path;
        path.moveTo(s);
        path.cubicTo(QPointF(s.x() + dx / 4, s.y() + 50), QPointF(s.x() + 3 * dx / 4, t.y() - 50),
                     t);
        // A line whose windows did not move keeps its path and costs no repaint.
        if (path != this->path())
            setPath(path);
    } catch (const std::exception &error) {
        if (Common::debug_enabled())
            std::cout << "Error update_position: " << error.what() << std::endl;
    } catch (...) {
        if (Common::debug_enabled())
            std::cout << "Error update_position: unknown error" << std::endl;
    }
}

QRectF DockLine::boundingRect() const
{
    const qreal margin = pen().widthF() / 2 + 1;
    return path().controlPointRect().adjusted(-margin, -margin, margin, margin);
}

void DockLine::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    // As straight pieces with square ends: the raster engine draws each piece on its own
    // fast path, where one long stroked curve costs it far more. The pen is opaque, so the
    // pieces' overlaps at their joints paint the same colour twice. Pieces wholly outside
    // what is to be painted are left out.
    QPen straight = pen();
    straight.setCapStyle(Qt::SquareCap);
    straight.setJoinStyle(Qt::MiterJoin);
    const qreal margin = straight.widthF() + 1;
    painter->setPen(straight);
    painter->setBrush(Qt::NoBrush);
    const QPainterPath &curve = path();
    if (curve.isEmpty())
        return;
    const QPointF start = curve.elementAt(0);
    if (const QPainterPath from_start = curve.translated(-start); flattened_from != from_start) {
        flattened = from_start.toSubpathPolygons();
        flattened_from = from_start;
    }
    std::vector<QRectF> wanted = wanted_areas(painter, option != nullptr ? option->exposedRect : boundingRect());
    for (QRectF &area : wanted)
        area.translate(-start);
    std::vector<QLineF> pieces;
    for (const QPolygonF &polygon : flattened) {
        for (qsizetype i = 0; i + 1 < polygon.size(); ++i) {
            const QLineF piece(polygon[i], polygon[i + 1]);
            // Widened by the pen: a level or upright piece has an empty rectangle otherwise.
            const QRectF around =
                QRectF(piece.p1(), piece.p2()).normalized().adjusted(-margin, -margin, margin, margin);
            if (std::any_of(wanted.begin(), wanted.end(), [&around](const QRectF &area) { return around.intersects(area); }))
                pieces.push_back(piece.translated(start));
        }
    }
    if (!pieces.empty())
        painter->drawLines(pieces.data(), static_cast<int>(pieces.size()));
}
