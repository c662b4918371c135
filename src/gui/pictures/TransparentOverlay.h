#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class QHideEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

// A frameless, always-on-top window that paints its whole rectangle in one translucent
// colour. Without a rectangle it covers the primary screen. It has no parent and closing
// it only hides it. Escape closes it; a mouse press goes to the handler its owner installs.
// Where the display cannot blend a translucent window with what lies beneath it, the
// owner hands it a picture of what lies beneath, which it paints under the colour. A
// hidden cover lets go of the picture and of its window's backing store.
class TransparentOverlay : public QWidget {
    Q_OBJECT

public:
    using PressHandler = std::function<void(QMouseEvent *)>;

    explicit TransparentOverlay(std::optional<QRect> offset_and_size = std::nullopt,
                                QColor color = QColor(0, 0, 0, 128));

    void set_press_handler(PressHandler handler);
    // A picture stretched over the whole cover under the colour; a null image paints the
    // colour alone, translucent.
    void set_background(QImage picture);

    QColor color;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    PressHandler press_handler;
    QImage background;
};
