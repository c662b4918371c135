/*
 * Leaves wheel events unaccepted, so Qt offers them to the parent.
 */
#include "gui/widgets/CQSpinBox.h"

#include <QWheelEvent>

void CQSpinBox::wheelEvent(QWheelEvent *event) { event->ignore(); }
