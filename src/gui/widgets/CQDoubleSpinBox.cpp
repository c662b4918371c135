/*
 * Leaves wheel events unaccepted, so Qt offers them to the parent.
 */
#include "gui/widgets/CQDoubleSpinBox.h"

#include <QWheelEvent>

void CQDoubleSpinBox::wheelEvent(QWheelEvent *event) { event->ignore(); }
