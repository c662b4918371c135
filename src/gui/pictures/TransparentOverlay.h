#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

// A frameless, always-on-top window that paints its whole rectangle in one translucent
// colour. Without a rectangle it covers the primary screen. It has no parent and closing
// it only hides it. Escape closes it; a mouse press goes to the handler its owner installs.
class TransparentOverlay : public QWidget {
    Q_OBJECT

public:
    using PressHandler = std::function<void(QMouseEvent *)>;

    explicit TransparentOverlay(std::optional<QRect> offset_and_size = std::nullopt,
                                QColor color = QColor(0, 0, 0, 128));

    void set_press_handler(PressHandler handler);

    QColor color;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    PressHandler press_handler;
};
