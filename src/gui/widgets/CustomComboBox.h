#pragma once

#include "gui/widgets/CQComboBox.h"

// A combo box for long lists (the key selectors). Its popup is as wide as the widest item
// and always 200 pixels tall; like every CQComboBox it never reacts to the mouse wheel and
// makes its popup only when it is first needed.
class CustomComboBox : public CQComboBox
{
    Q_OBJECT
public:
    explicit CustomComboBox(QWidget *parent = nullptr);

    void showPopup() override;
};
