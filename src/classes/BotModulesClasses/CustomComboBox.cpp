#include "classes/BotModulesClasses/CustomComboBox.h"

#include <QAbstractItemView>
#include <QWheelEvent>

CustomComboBox::CustomComboBox(QWidget *parent) : QComboBox(parent) {}

void CustomComboBox::showPopup()
{
    QAbstractItemView *list = view();
    list->setMinimumWidth(list->sizeHintForColumn(0));
    // The window that holds the list is the popup itself.
    list->window()->setFixedHeight(200);
    QComboBox::showPopup();
}

void CustomComboBox::wheelEvent(QWheelEvent *event) { event->ignore(); }
