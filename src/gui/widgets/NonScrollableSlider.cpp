/*
 * Leaves wheel events unaccepted, so that Qt offers them to the parent widget.
 */
#include "gui/widgets/NonScrollableSlider.h"

#include <QWheelEvent>

NonScrollableSlider::NonScrollableSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
}

void NonScrollableSlider::wheelEvent(QWheelEvent *event) { event->ignore(); }
