#pragma once

#include <QComboBox>

// A combo box for long lists (the key selectors). Its popup is as wide as the widest item
// and always 200 pixels tall; it never reacts to the mouse wheel, so that on the canvas the
// wheel scrolls the view and never changes the choice.
class CustomComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CustomComboBox(QWidget *parent = nullptr);

    void showPopup() override;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
