/*
 * Paints a coloured cover that follows its parent's size, and takes it down together with the
 * dialog it belongs to.
 */
#include "gui/widgets/DialogsTransparentOverlay.h"

#include "gui/widgets/CQDialog.h"

#include <QEvent>
#include <QPainter>

DialogsTransparentOverlay::DialogsTransparentOverlay(QWidget *parent, const QColor &color_,
                                                     int border_radius_)
    : QWidget(parent), color(color_), border_radius(border_radius_)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (parent != nullptr)
        parent->installEventFilter(this);
}

bool DialogsTransparentOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The cover's geometry is in the parent's coordinates, hence rect() and not geometry(). Only a
    // resize sets it; the constructor does not.
    if (event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DialogsTransparentOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    if (border_radius != 0)
        painter.drawRoundedRect(rect(), border_radius, border_radius, Qt::AbsoluteSize);
    else
        painter.drawRect(rect());
}

void close_dialog_and_cover(CQDialog *dialog, QPointer<DialogsTransparentOverlay> &cover)
{
    if (dialog != nullptr) {
        // Must come before close(): CQDialog refuses the request while this flag is false.
        dialog->close_from_cancel = true;
        dialog->close();
    }
    if (cover) {
        cover->close();
        // Deletion waits for the event loop, so a handler of the cover that is still running can
        // finish first.
        cover->deleteLater();
        // Never touch the cover again once it is scheduled for deletion.
        cover = nullptr;
    }
}
