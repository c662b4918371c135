#pragma once

// What the screen helper programs print: one line per event on stdout, flushed at once.
#include <QByteArray>
#include <QPointF>
#include <Qt>

#include <cstdio>

namespace helper_report {

inline void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline QByteArray button_name(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return "left";
    case Qt::RightButton:
        return "right";
    case Qt::MiddleButton:
        return "middle";
    default:
        return "other";
    }
}

// "X Y" of a global position, rounded to whole pixels.
inline QByteArray at(const QPointF &global)
{
    const QPoint p = global.toPoint();
    return QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y());
}

} // namespace helper_report
