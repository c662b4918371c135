#include "gui/pictures/TransparentOverlay.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

TransparentOverlay::TransparentOverlay(std::optional<QRect> offset_and_size, QColor color)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), color(color)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Hiding the cover must never end the program, even when no other window is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    QRect area = offset_and_size.value_or(QRect());
    if (!offset_and_size) {
        // The primary monitor, wherever it lies on the desktop: its corner is the origin of
        // the points that input is posted in, so a press on the cover reads in them.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->geometry();
    }
    setGeometry(area);
}

void TransparentOverlay::set_press_handler(PressHandler handler) { press_handler = std::move(handler); }

void TransparentOverlay::set_background(QImage picture)
{
    background = std::move(picture);
    update();
}

void TransparentOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (background.isNull()) {
        painter.fillRect(rect(), color);
        return;
    }
    // The picture is in device pixels: at the screen's scale it maps one to one.
    painter.drawImage(QRectF(rect()), background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(rect(), color);
}

void TransparentOverlay::hideEvent(QHideEvent *event)
{
    // A picture of the whole screen is megabytes, and so is the window's own copy of what
    // it paints, and the owner keeps the hidden cover. A next showing takes a fresh picture,
    // and the toolkit sizes the copy to the window again before it paints. The copy shrinks
    // once the event that hid the window is over.
    background = QImage();
    QTimer::singleShot(0, this, [this] {
        if (isHidden() && backingStore() != nullptr)
            backingStore()->resize(QSize(1, 1));
    });
    QWidget::hideEvent(event);
}

void TransparentOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    event->ignore();
}

void TransparentOverlay::mousePressEvent(QMouseEvent *event)
{
    if (press_handler)
        press_handler(event);
    event->accept();
}
