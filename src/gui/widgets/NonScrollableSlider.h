#pragma once

#include <QSlider>

// A slider for module options. It never reacts to the mouse wheel: the event goes on to
// the enclosing widgets, so that on the canvas the wheel scrolls the view and never moves
// the handle.
class NonScrollableSlider : public QSlider
{
    Q_OBJECT
public:
    explicit NonScrollableSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
