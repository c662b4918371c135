/*
 * Blocks in the box's own event loop until it is answered; plain text keeps any markup in the
 * message literal.
 */
#include "gui/widgets/SystemMessage.h"

#include <QMessageBox>

bool SystemMessage::show_msg(const QString &msg, bool yes_or_no_mode) const
{
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(msg);
    if (yes_or_no_mode) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return false;
}
