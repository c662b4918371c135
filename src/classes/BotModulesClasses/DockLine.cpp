#include "classes/BotModulesClasses/DockLine.h"

#include "Common.h"
#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"

#include <QPainterPath>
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
