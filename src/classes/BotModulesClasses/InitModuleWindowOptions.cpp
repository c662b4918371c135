/*
 * Creates, reads and writes the option widgets of a module window, driven by the table in
 * StaticWidgetsConf. The table entry of a name gives the kind, limits and default;
 * make_option_widget builds from it and registers the widget under that name. From then on
 * option_value and set_option_value find the widget by the same name and switch on the same kind.
 * A widget not built yet reads as its table default and ignores writes, so a saved value has to be
 * applied after its row is built.
 */
#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/CQDoubleSpinBox.h"
#include "classes/BotModulesClasses/CQSpinBox.h"
#include "classes/BotModulesClasses/CustomComboBox.h"
#include "classes/BotModulesClasses/InitModuleWindow.h"
#include "classes/BotModulesClasses/NonScrollableSlider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using StaticWidgetsConf::OptionWidget;
using StaticWidgetsConf::WidgetKind;

namespace {

// Turns an unknown name into an exception, so callers can use the reference without a null check.
// A name must be in the table before any function here can use it.
const OptionWidget &entry_of(const QString &name)
{
    const OptionWidget *entry = StaticWidgetsConf::find_option_widget(name);
    if (entry == nullptr)
        throw std::logic_error("no option widget named " + name.toStdString());
    return *entry;
}

} // namespace

// The widget is made without a parent; the layout it is added to gives it one. A new WidgetKind
// needs a case here, in option_value and in set_option_value, and without one here the result
// stays null.
QWidget *InitModuleWindow::make_option_widget(const QString &name)
{
    const OptionWidget &entry = entry_of(name);
    const nlohmann::ordered_json &initial = entry.default_value;
    QWidget *made = nullptr;
    switch (entry.kind) {
    case WidgetKind::ComboBox:
    case WidgetKind::KeyComboBox: {
        QComboBox *combo = entry.kind == WidgetKind::ComboBox ? static_cast<QComboBox *>(new CQComboBox())
                                                               : static_cast<QComboBox *>(new CustomComboBox());
        // Items go in before the index, because an index the list does not hold yet selects
        // nothing. In the other order a default of 2 would be lost and the first item shown.
        combo->addItems(entry.items);
        combo->setCurrentIndex(initial.get<int>());
        made = combo;
        break;
    }
    case WidgetKind::SpinBox: {
        auto *spin = new CQSpinBox();
        // Limits come before the value, which is clamped to them. A QSpinBox starts with the range
        // 0 to 99, so a default of 500 set first would be cut to 99. The same order matters for
        // the decimal spin box and the slider.
        spin->setMinimum(static_cast<int>(entry.minimum));
        spin->setMaximum(static_cast<int>(entry.maximum));
        spin->setSingleStep(static_cast<int>(entry.single_step));
        spin->setValue(initial.get<int>());
        made = spin;
        break;
    }
    case WidgetKind::DoubleSpinBox: {
        auto *spin = new CQDoubleSpinBox();
        spin->setMinimum(entry.minimum);
        spin->setMaximum(entry.maximum);
        spin->setSingleStep(entry.single_step);
        spin->setValue(initial.get<double>());
        made = spin;
        break;
    }
    case WidgetKind::Slider: {
        auto *slider = new NonScrollableSlider(Qt::Horizontal);
        slider->setMinimum(static_cast<int>(entry.minimum));
        slider->setMaximum(static_cast<int>(entry.maximum));
        slider->setSingleStep(static_cast<int>(entry.single_step));
        slider->setValue(initial.get<int>());
        made = slider;
        break;
    }
    case WidgetKind::CheckBox: {
        auto *check = new QCheckBox();
        check->setChecked(initial.get<bool>());
        made = check;
        break;
    }
    case WidgetKind::LineEdit:
        made = new QLineEdit(QString::fromStdString(initial.get<std::string>()));
        break;
    }
    add_named_widget(name, made);
    return made;
}

// Puts the label and the value widgets, in the order of value_names, into one container. The
// container is registered too, so hiding it by name hides the whole row. With an empty label_name
// the label is shown but cannot be looked up.
InitModuleWindow::OptionRow InitModuleWindow::add_option_row(QVBoxLayout *layout, const QString &container_name,
                                                             const QString &label_name, const QString &label_text,
                                                             const QStringList &value_names)
{
    auto *container = new QWidget();
    container->setContentsMargins(10, 0, 0, 0);
    auto *label = new QLabel(label_text);
    // Fixed width keeps the label as wide as its text and leaves the spare room to the value
    // widgets.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *row_layout = new QHBoxLayout(container);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(label);
    for (const QString &name : value_names)
        row_layout->addWidget(make_option_widget(name));
    layout->addWidget(container);
    add_named_widget(container_name, container);
    if (!label_name.isEmpty())
        add_named_widget(label_name, label);
    return {container, row_layout, label};
}

QPushButton *InitModuleWindow::add_named_button(QVBoxLayout *layout, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setVisible(true);
    layout->addWidget(button, 0, Qt::AlignTop);
    add_named_widget(name, button);
    return button;
}

// Gives the value in the JSON type that set_option_value accepts for the same kind, so a value
// read here can be written back. Combo boxes are read as an index, which is -1 when nothing is
// selected.
nlohmann::ordered_json InitModuleWindow::option_value(const QString &name) const
{
    const OptionWidget &entry = entry_of(name);
    QWidget *built = named_widget(name);
    if (built == nullptr)
        return entry.default_value;
    switch (entry.kind) {
    case WidgetKind::ComboBox:
    case WidgetKind::KeyComboBox:
        return qobject_cast<QComboBox *>(built)->currentIndex();
    case WidgetKind::SpinBox:
        return qobject_cast<QSpinBox *>(built)->value();
    case WidgetKind::DoubleSpinBox:
        return qobject_cast<QDoubleSpinBox *>(built)->value();
    case WidgetKind::Slider:
        return qobject_cast<QSlider *>(built)->value();
    case WidgetKind::CheckBox:
        return qobject_cast<QCheckBox *>(built)->isChecked();
    case WidgetKind::LineEdit:
        return qobject_cast<QLineEdit *>(built)->text().toStdString();
    }
    // Reached only for a kind without a case above.
    return entry.default_value;
}

// An unknown name throws even when no widget is built, because the table is consulted first. A
// value of the wrong JSON type is dropped and the widget keeps what it had.
void InitModuleWindow::set_option_value(const QString &name, const nlohmann::ordered_json &value)
{
    const OptionWidget &entry = entry_of(name);
    QWidget *built = named_widget(name);
    if (built == nullptr)
        return;
    // Whole-number widgets take the whole part of a decimal number.
    auto whole = [&value] {
        // Limited before the cast, since converting a double outside the int range is undefined.
        // 7.9 gives 7, -7.9 gives -7, and 1e12 gives 2147483647, which the widget then cuts to its
        // own maximum.
        const double limited = std::clamp(std::trunc(value.get<double>()), double(std::numeric_limits<int>::min()),
                                          double(std::numeric_limits<int>::max()));
        return static_cast<int>(limited);
    };
    switch (entry.kind) {
    case WidgetKind::ComboBox:
    case WidgetKind::KeyComboBox:
        // An index has to be stored as an integer: 2.0 is a floating-point number to the JSON
        // library and is ignored here, while a spin box would take it as 2.
        if (value.is_number_integer())
            qobject_cast<QComboBox *>(built)->setCurrentIndex(value.get<int>());
        break;
    case WidgetKind::SpinBox:
        if (value.is_number())
            qobject_cast<QSpinBox *>(built)->setValue(whole());
        break;
    case WidgetKind::DoubleSpinBox:
        if (value.is_number())
            qobject_cast<QDoubleSpinBox *>(built)->setValue(value.get<double>());
        break;
    case WidgetKind::Slider:
        if (value.is_number())
            qobject_cast<QSlider *>(built)->setValue(whole());
        break;
    case WidgetKind::CheckBox:
        if (value.is_boolean())
            qobject_cast<QCheckBox *>(built)->setChecked(value.get<bool>());
        break;
    case WidgetKind::LineEdit:
        if (value.is_string())
            qobject_cast<QLineEdit *>(built)->setText(QString::fromStdString(value.get<std::string>()));
        break;
    }
}

// Applies one field of a saved record. A record that is not an object, or lacks the key, leaves
// the widget unchanged.
void InitModuleWindow::set_widget_val(const QString &name, const nlohmann::ordered_json &module_window)
{
    const std::string key = name.toStdString();
    if (!module_window.is_object() || !module_window.contains(key))
        return;
    // After the mandatory widgets are loaded, a name listed under any type is skipped, so a later
    // pass over the record for the option panels cannot overwrite those rows.
    if (mandatory_widgets_have_been_loaded) {
        for (const auto &[type, names] : mandatory_widget_names) {
            if (names.contains(name))
                return;
        }
    }
    set_option_value(name, module_window.at(key));
}
