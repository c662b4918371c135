#pragma once

#include <QDialog>
#include <QString>
#include <utility>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Edit Variable": a name field and a default field (-9999999 to 9999999, two decimals)
// filled with a variable's current values, with "OK" (accept) and "Cancel" (reject).
class ModifyVariableDialog : public QDialog
{
    Q_OBJECT
public:
    ModifyVariableDialog(const QString &name, double default_value, QWidget *parent = nullptr);

    // The name as typed (not trimmed) and the default.
    std::pair<QString, double> get_values() const;

    QLabel *name_label = nullptr;
    QLineEdit *name_input = nullptr;
    QLabel *default_label = nullptr;
    QDoubleSpinBox *default_input = nullptr;
    QPushButton *ok_button = nullptr;
    QPushButton *cancel_button = nullptr;
};
