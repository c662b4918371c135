/*
 * Builds a small modal-style form in one column and hands its two field contents back through
 * get_values(), which reads the live widgets whichever button closed the dialog.
 */
#include "gui/module/ModifyVariableDialog.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ModifyVariableDialog::ModifyVariableDialog(const QString &name, double default_value, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Edit Variable"));
    auto *column = new QVBoxLayout(this);

    name_label = new QLabel(QStringLiteral("Name:"), this);
    name_input = new QLineEdit(name, this);
    default_label = new QLabel(QStringLiteral("Default value:"), this);
    default_input = new QDoubleSpinBox(this);
    // The range has to be set before the value: a spin box clamps to its current range, by default
    // 0 to 99.99, so 150 would become 99.99.
    default_input->setRange(-9999999, 9999999);
    default_input->setDecimals(2);
    default_input->setValue(default_value);
    ok_button = new QPushButton(QStringLiteral("OK"), this);
    cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

    // List order is the order from top to bottom; the casts give the braced list one element type,
    // which the loop needs.
    for (QWidget *part : {static_cast<QWidget *>(name_label), static_cast<QWidget *>(name_input),
                          static_cast<QWidget *>(default_label), static_cast<QWidget *>(default_input),
                          static_cast<QWidget *>(ok_button), static_cast<QWidget *>(cancel_button)})
        column->addWidget(part);
}

std::pair<QString, double> ModifyVariableDialog::get_values() const
{
    return {name_input->text(), default_input->value()};
}
