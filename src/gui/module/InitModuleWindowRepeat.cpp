/*
 * Builds the rows that set how a module repeats: a count, a variable to loop over, and an infinite
 * check box. Choosing a variable or infinite repetition hides the count, and the window is resized
 * after each switch.
 */
#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

void InitModuleWindow::init_repeat(QVBoxLayout *layout)
{
    add_option_row(layout, QStringLiteral("repetition_container"), QStringLiteral("repetitions_label"),
                   QStringLiteral("Repetitions"), {QStringLiteral("repeat_spinbox")});
    add_option_row(layout, QStringLiteral("repetition_var_container"), QStringLiteral("repeat_var_label"),
                   QStringLiteral("Loop over var."), {QStringLiteral("repeat_var_combo")});
    auto *loop_variable = named_widget_as<QComboBox>(QStringLiteral("repeat_var_combo"));
    // Filled before the connection below, so that filling the list does not run
    // on_repeat_var_changed.
    refresh_variable_combo(loop_variable);
    // make_option_widget connected its write-back earlier, and Qt calls slots in connection order,
    // so the record is written before this handler runs.
    connect(loop_variable, &QComboBox::currentIndexChanged, this, [this](int index) {
        guarded_call("on_repeat_var_changed", [this, index] { on_repeat_var_changed(index); });
    });
    init_infinite_checkbox_layout(layout);
}

void InitModuleWindow::init_infinite_checkbox_layout(QVBoxLayout *layout)
{
    add_option_row(layout, QStringLiteral("infinite_container"), QStringLiteral("infinite_label"),
                   QStringLiteral("Infinite:"), {QStringLiteral("infinite_checkbox")});
    connect(named_widget_as<QCheckBox>(QStringLiteral("infinite_checkbox")), &QCheckBox::stateChanged, this,
            [this] { guarded_call("infinite_checkbox_changed", [this] { infinite_checkbox_changed(); }); });
}

void InitModuleWindow::infinite_checkbox_changed()
{
    const bool infinite = named_widget_as<QCheckBox>(QStringLiteral("infinite_checkbox"))->isChecked();
    // Hides the parts of the count row, not its container, which on_repeat_var_changed controls.
    // The two conditions therefore stay independent: with infinite checked, going from variable 2
    // back to 0 shows the container again, but the count inside stays hidden.
    for (const char *name : {"repetitions_label", "repeat_spinbox"}) {
        if (QWidget *count_part = named_widget(QLatin1String(name)))
            count_part->setVisible(!infinite);
    }
    adjustWindowSize();
}

void InitModuleWindow::on_repeat_var_changed(int index)
{
    if (QWidget *count_row = named_widget(QStringLiteral("repetition_container")))
        count_row->setVisible(index <= 0);
    adjustWindowSize();
}
