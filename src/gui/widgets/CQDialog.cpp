/*
 * Shows a message in a dialog that stays open until code sets close_from_cancel and then calls
 * close().
 */
#include "gui/widgets/CQDialog.h"

#include "gui/widgets/GuardedCall.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

CQDialog::CQDialog(QWidget *parent, const QString &msg_) : QDialog(parent)
{
    msg = msg_;
    close_from_cancel = false;
    label = new QLabel(msg, this);
    // Messages carry module titles and texts from outside: show them as they are.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

void CQDialog::set_message(const QString &new_msg) { label->setText(new_msg); }

void CQDialog::reject() {}

void CQDialog::closeEvent(QCloseEvent *event)
{
    // QDialog's own handler is not called: it closes through reject(), which does nothing here, so
    // the flag alone decides.
    if (close_from_cancel)
        event->accept();
    else
        event->ignore();
    if (close_callback)
        guarded_call("dialog close callback", close_callback);
}
