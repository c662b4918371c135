#include "classes/BotModulesClasses/DockLine.h"

#include "Common.h"
#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>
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
    const QRectF wanted = option != nullptr ? option->exposedRect : boundingRect();
    painter->setPen(straight);
    painter->setBrush(Qt::NoBrush);
    std::vector<QLineF> pieces;
    if (flattened_from != path()) {
        flattened_from = path();
        flattened = flattened_from.toSubpathPolygons();
    }
    for (const QPolygonF &polygon : flattened) {
        for (qsizetype i = 0; i + 1 < polygon.size(); ++i) {
            const QLineF piece(polygon[i], polygon[i + 1]);
            // Widened by the pen: a level or upright piece has an empty rectangle otherwise.
            if (QRectF(piece.p1(), piece.p2()).normalized().adjusted(-margin, -margin, margin, margin).intersects(wanted))
                pieces.push_back(piece);
        }
    }
    if (!pieces.empty())
        painter->drawLines(pieces.data(), static_cast<int>(pieces.size()));
}
