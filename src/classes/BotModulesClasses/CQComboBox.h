#pragma once

#include <QComboBox>

// A combo box for the choices of module options.
// It never reacts to the mouse wheel: the event goes on to the enclosing widgets, so that
// on the canvas the wheel scrolls the view and never changes the value.
class CQComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
