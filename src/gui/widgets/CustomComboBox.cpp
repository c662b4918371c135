#include "gui/widgets/CustomComboBox.h"

#include <QAbstractItemView>

CustomComboBox::CustomComboBox(QWidget *parent) : CQComboBox(parent) {}

void CustomComboBox::showPopup()
{
    QAbstractItemView *list = view();
    list->setMinimumWidth(list->sizeHintForColumn(0));
    // The window that holds the list is the popup itself.
    list->window()->setFixedHeight(200);
    QComboBox::showPopup();
}
