#pragma once

#include <QSpinBox>

// An integer spin box for module options.
// It never reacts to the mouse wheel: the event goes on to the enclosing widgets, so that
// on the canvas the wheel scrolls the view and never changes the value.
class CQSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
