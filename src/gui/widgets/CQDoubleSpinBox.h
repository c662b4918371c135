#pragma once

#include <QDoubleSpinBox>

// A decimal spin box for module options.
// It never reacts to the mouse wheel: the event goes on to the enclosing widgets, so that
// on the canvas the wheel scrolls the view and never changes the value.
class CQDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
