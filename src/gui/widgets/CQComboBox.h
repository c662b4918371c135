#pragma once

#include <QComboBox>

// A combo box for the choices of module options.
// It never reacts to the mouse wheel: the event goes on to the enclosing widgets, so that
// on the canvas the wheel scrolls the view and never changes the value.
// Its popup list is made when it is first needed (opened, or asked for with view()), not
// when a style sheet restyles the box: a module window holds many boxes that are never
// opened.
class CQComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
};
