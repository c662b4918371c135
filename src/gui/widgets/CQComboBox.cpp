#include "gui/widgets/CQComboBox.h"

#include <QAbstractItemView>
#include <QWheelEvent>

void CQComboBox::wheelEvent(QWheelEvent *event) { event->ignore(); }

void CQComboBox::changeEvent(QEvent *event)
{
    // QComboBox answers a style or font change by restyling its popup list, making it first
    // with its frame and scroll bars; a style sheet sends both to every box it polishes.
    // Until the list exists there is nothing in it to restyle: it takes the style and font
    // the box has when it is made. The size the box asks for is measured again at its first
    // showing, which comes after the style sheet has polished it.
    const bool restyles = event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange;
    if (restyles && findChild<QAbstractItemView *>() == nullptr) {
        QWidget::changeEvent(event);
        updateGeometry();
        return;
    }
    QComboBox::changeEvent(event);
}
