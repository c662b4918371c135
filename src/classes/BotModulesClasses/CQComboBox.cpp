/*
 * Declines wheel events, so Qt offers them to the parent widget.
 */
#include "classes/BotModulesClasses/CQComboBox.h"

#include <QWheelEvent>

void CQComboBox::wheelEvent(QWheelEvent *event) { event->ignore(); }
