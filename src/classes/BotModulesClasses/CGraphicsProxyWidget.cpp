/*
 * Clamps a module window's canvas item while it is dragged and mirrors its position into the
 * window's record. Press and release only switch the dragging flag; itemChange does the work,
 * clamping a proposed position before the move and recording the final one after it.
 */
#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"

#include "classes/BotModulesClasses/InitModuleWindow.h"

CGraphicsProxyWidget::CGraphicsProxyWidget(QGraphicsItem *parent, Qt::WindowFlags wFlags)
    : QGraphicsProxyWidget(parent, wFlags)
{
    dragging = false;
}

void CGraphicsProxyWidget::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    dragging = true;
    QGraphicsProxyWidget::mousePressEvent(event);
}

void CGraphicsProxyWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // Cleared before the setPos calls, so itemChange no longer clamps them but still records them.
    dragging = false;
    if (x() < 0)
        setPos(0, y());
    if (y() < 0)
        setPos(x(), 0);
    QGraphicsProxyWidget::mouseReleaseEvent(event);
}

QVariant CGraphicsProxyWidget::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionHasChanged) {
        // The module's record holds where its window stands.
        if (auto *window = qobject_cast<InitModuleWindow *>(widget())) {
            // Rounded to whole pixels: 10.6 is stored as 11.
            const QPoint now = pos().toPoint();
            window->record().position = {now.x(), now.y()};
        }
    }
    if (!dragging || change != ItemPositionChange)
        return QGraphicsProxyWidget::itemChange(change, value);
    // Let the base record that the proxy moves its widget, then refuse negative coordinates.
    QPointF pos = QGraphicsProxyWidget::itemChange(change, value).toPointF();
    // A drag to (-12, 40) ends at (0, 40).
    if (pos.x() < 0)
        pos.setX(0);
    if (pos.y() < 0)
        pos.setY(0);
    return pos;
}
