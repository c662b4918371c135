/*
 * Builds option widgets from their configuration entries and keeps each one in step with the
 * record, which holds the values. A change made in a widget is written to the record by its
 * signal. A change made by code or by a load goes the other way: record first, then the widget,
 * then whatever the widget accepted is read back into the record. Since the record holds a value
 * before its widget exists, rows can be built late and still start from the right value.
 */
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/CQDoubleSpinBox.h"
#include "gui/widgets/CQSpinBox.h"
#include "gui/widgets/CustomComboBox.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/widgets/NonScrollableSlider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

using StaticWidgetsConf::OptionWidget;
using StaticWidgetsConf::WidgetKind;


// The order inside each case matters: limits or items first, then the recorded value, then the
// signal connection, so that filling the widget does not write back early. The widget is returned
// without a parent; the caller's layout takes it over.
QWidget *InitModuleWindow::make_option_widget(const QString &name)
{
    const OptionWidget &entry = StaticWidgetsConf::option_widget(name);
    const nlohmann::ordered_json initial = record().value(name);
    // Every change the widget takes (after its own clamping) goes to the record.
    auto write_back = [this, name](const nlohmann::ordered_json &value) { (void)record().set_value(name, value); };
    QWidget *made = nullptr;
    switch (entry.kind) {
    case WidgetKind::ComboBox:
    case WidgetKind::KeyComboBox: {
        QComboBox *combo = entry.kind == WidgetKind::ComboBox ? static_cast<QComboBox *>(new CQComboBox())
                                                               : static_cast<QComboBox *>(new CustomComboBox());
        // Items have to be present before the index is set. With three items, a recorded 5 leaves
        // the combo box without a selection, and the -1 it then reports is what the final
        // write-back passes on.
        combo->addItems(entry.items);
        combo->setCurrentIndex(initial.get<int>());
        connect(combo, &QComboBox::currentIndexChanged, this, [write_back](int index) { write_back(index); });
        made = combo;
        break;
    }
    case WidgetKind::SpinBox: {
        auto *spin = new CQSpinBox();
        // Limits come before the value because setValue clamps to the range in force. Under Qt's
        // default range of 0 to 99, a recorded 500 would be cut to 99 even if the entry allows
        // 1000.
        spin->setMinimum(static_cast<int>(entry.minimum));
        spin->setMaximum(static_cast<int>(entry.maximum));
        spin->setSingleStep(static_cast<int>(entry.single_step));
        spin->setValue(initial.get<int>());
        connect(spin, &QSpinBox::valueChanged, this, [write_back](int value) { write_back(value); });
        made = spin;
        break;
    }
    case WidgetKind::DoubleSpinBox: {
        auto *spin = new CQDoubleSpinBox();
        spin->setMinimum(entry.minimum);
        spin->setMaximum(entry.maximum);
        spin->setSingleStep(entry.single_step);
        // A double spin box also rounds to its number of decimals, so the value read back can
        // differ slightly from the recorded one.
        spin->setValue(initial.get<double>());
        connect(spin, &QDoubleSpinBox::valueChanged, this, [write_back](double value) { write_back(value); });
        made = spin;
        break;
    }
    case WidgetKind::Slider: {
        auto *slider = new NonScrollableSlider(Qt::Horizontal);
        slider->setMinimum(static_cast<int>(entry.minimum));
        slider->setMaximum(static_cast<int>(entry.maximum));
        slider->setSingleStep(static_cast<int>(entry.single_step));
        slider->setValue(initial.get<int>());
        connect(slider, &QSlider::valueChanged, this, [write_back](int value) { write_back(value); });
        made = slider;
        break;
    }
    case WidgetKind::CheckBox: {
        auto *check = new QCheckBox();
        check->setChecked(initial.get<bool>());
        // The signal carries a Qt check state, where checked is 2. isChecked() is read instead so
        // that the record receives a boolean.
        connect(check, &QCheckBox::stateChanged, this,
                [write_back, check] { write_back(check->isChecked()); });
        made = check;
        break;
    }
    case WidgetKind::LineEdit: {
        auto *field = new QLineEdit(QString::fromStdString(initial.get<std::string>()));
        connect(field, &QLineEdit::textChanged, this,
                [write_back](const QString &text) { write_back(text.toStdString()); });
        made = field;
        break;
    }
    }
    // From here on named_widget finds the widget, so value_waits no longer reports this option as
    // waiting.
    add_named_widget(name, made);
    // A value the widget could not take (an index past a list filled later) is what the
    // widget shows now.
    write_back(widget_value(entry, made));
    return made;
}

// Builds one row, a label followed by a widget for each value name, and returns its parts so that
// the caller can adjust them. An empty label_name leaves the label unregistered, so it cannot be
// looked up later.
InitModuleWindow::OptionRow InitModuleWindow::add_option_row(QVBoxLayout *layout, const QString &container_name,
                                                             const QString &label_name, const QString &label_text,
                                                             const QStringList &value_names)
{
    auto *container = new QWidget();
    container->setContentsMargins(10, 0, 0, 0);
    auto *label = new QLabel(label_text);
    // The label keeps the width of its text; spare width in the row goes to the value widgets.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *row_layout = new QHBoxLayout(container);
    // With the layout's own margins cleared, the container's left margin is the whole indent, and
    // a caller can change it in one place.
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
    auto *button = new QPushButton(text, layout->parentWidget());
    // Shown once it has a parent: a widget without one that is shown becomes a window of
    // its own for the moment, which costs a native window.
    layout->addWidget(button, 0, Qt::AlignTop);
    button->setVisible(true);
    add_named_widget(name, button);
    return button;
}

// Tells whether an option still belongs to a panel that has not been built. An existing widget
// settles it at once.
bool InitModuleWindow::value_waits(const OptionWidget &entry) const
{
    // Rows and boxes are built when first shown; their values live in the record meanwhile.
    if (named_widget(entry.name) != nullptr)
        return false;
    // Once options_built is set, an option without a widget no longer waits, even if the box of
    // its type is not built yet. Its value then goes to the record, and make_option_widget picks
    // it up later.
    return entry.panel == StaticWidgetsConf::WidgetPanel::Options ? !record().options_built : type_combo == nullptr;
}

nlohmann::ordered_json InitModuleWindow::option_value(const QString &name) const
{
    return record().value(name);
}

// Setter for code, stricter than set_widget_val: a value of the wrong kind is dropped without
// conversion, and nothing is reported to the caller.
void InitModuleWindow::set_option_value(const QString &name, const nlohmann::ordered_json &value)
{
    // Code sets only what a widget shows, and only with a value of the widget's own kind:
    // an index for a combo box, a boolean for a check box, a number, a text.
    const OptionWidget &entry = StaticWidgetsConf::option_widget(name);
    if (value_waits(entry))
        return;
    // Combo boxes take JSON integers only: 2 passes, while 2.0 and "2" are dropped. Kinds other
    // than combo and check boxes are left to the record's own set_value.
    const bool right_kind = (entry.kind != WidgetKind::ComboBox && entry.kind != WidgetKind::KeyComboBox) ||
                            value.is_number_integer();
    if (!right_kind || (entry.kind == WidgetKind::CheckBox && !value.is_boolean()))
        return;
    // When the record refuses the value, the widget is left as it was, so the two stay equal.
    if (!record().set_value(name, value))
        return;
    show_option_value(name);
}

// Pushes the recorded value into the widget, and does nothing while the widget is not built. It
// does not block signals, so a real change also runs the write-back connected in
// make_option_widget.
void InitModuleWindow::show_option_value(const QString &name)
{
    const OptionWidget &entry = StaticWidgetsConf::option_widget(name);
    QWidget *built = named_widget(name);
    if (built == nullptr)
        return;
    // Held as a copy, because setting the widget can write to this same record entry through its
    // signal.
    const nlohmann::ordered_json value = record().value(name);
    switch (entry.kind) {
    case WidgetKind::ComboBox:
    case WidgetKind::KeyComboBox:
        qobject_cast<QComboBox *>(built)->setCurrentIndex(value.get<int>());
        break;
    case WidgetKind::SpinBox:
        qobject_cast<QSpinBox *>(built)->setValue(value.get<int>());
        break;
    case WidgetKind::DoubleSpinBox:
        qobject_cast<QDoubleSpinBox *>(built)->setValue(value.get<double>());
        break;
    case WidgetKind::Slider:
        qobject_cast<QSlider *>(built)->setValue(value.get<int>());
        break;
    case WidgetKind::CheckBox:
        qobject_cast<QCheckBox *>(built)->setChecked(value.get<bool>());
        break;
    case WidgetKind::LineEdit:
        qobject_cast<QLineEdit *>(built)->setText(QString::fromStdString(value.get<std::string>()));
        break;
    }
    // What the widget could not take (an index past its list) is what it shows.
    (void)record().set_value(name, widget_value(entry, built));
}

// Reads a widget back in the JSON type used for its kind: an index, a number, a boolean or a text.
// The cast follows entry.kind, so built must be the widget made for that entry.
nlohmann::ordered_json InitModuleWindow::widget_value(const OptionWidget &entry, const QWidget *built)
{
    switch (entry.kind) {
    case WidgetKind::ComboBox:
    case WidgetKind::KeyComboBox:
        return qobject_cast<const QComboBox *>(built)->currentIndex();
    case WidgetKind::SpinBox:
        return qobject_cast<const QSpinBox *>(built)->value();
    case WidgetKind::DoubleSpinBox:
        return qobject_cast<const QDoubleSpinBox *>(built)->value();
    case WidgetKind::Slider:
        return qobject_cast<const QSlider *>(built)->value();
    case WidgetKind::CheckBox:
        return qobject_cast<const QCheckBox *>(built)->isChecked();
    case WidgetKind::LineEdit:
        return qobject_cast<const QLineEdit *>(built)->text().toStdString();
    }
    return entry.default_value;
}

// Setter for loads. A key missing from the data leaves the present value alone, so partial data
// changes just the options it names.
void InitModuleWindow::set_widget_val(const QString &name, const nlohmann::ordered_json &module_window)
{
    const std::string key = name.toStdString();
    if (!module_window.is_object() || !module_window.contains(key))
        return;
    // Once the mandatory values are loaded, they are not overwritten here. The lists of all types
    // are searched, so a name that is mandatory for one type is skipped whatever type the window
    // has now.
    if (record().mandatory_loaded) {
        for (const auto &[type, names] : mandatory_widget_names) {
            if (names.contains(name))
                return;
        }
    }
    // A load converts a value as the widget takes it (a number for a check box, a decimal
    // index, ...).
    if (value_waits(StaticWidgetsConf::option_widget(name)) || !record().set_value(name, module_window.at(key)))
        return;
    show_option_value(name);
}
