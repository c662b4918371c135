/*
 * Leaves wheel events unaccepted, so scrolling never steps the number.
 */
#include "classes/BotModulesClasses/CQDoubleSpinBox.h"

#include <QWheelEvent>

void CQDoubleSpinBox::wheelEvent(QWheelEvent *event) { event->ignore(); }
