#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

void InitModuleWindow::init_image()
{
    QVBoxLayout *rows = add_options_group_box(QStringLiteral("image_options_group_box"));
    rows->setSpacing(2);
    rows->setContentsMargins(0, 5, 0, 5);
    init_condition_layout(rows);
    init_max_time_layout(rows);
    init_trigger_layout(rows);
    init_precision_layout(rows);
    init_show_screenshot_button(rows);
}

void InitModuleWindow::init_condition_layout(QVBoxLayout *layout)
{
    // The one row with its label above its control.
    auto *container = new QWidget();
    container->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout(container);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(QStringLiteral("Condition to exec. sub module(s):")));
    auto *condition = qobject_cast<QComboBox *>(make_option_widget(QStringLiteral("condition_combo")));
    column->addWidget(condition);
    connect(condition, &QComboBox::currentIndexChanged, this,
            [this](int index) { guarded_call("on_cond_change", [this, index] { on_cond_change(index); }); });
    layout->addWidget(container);
    add_named_widget(QStringLiteral("condition_container"), container);
}

void InitModuleWindow::init_max_time_layout(QVBoxLayout *layout)
{
    auto *row = new QWidget();
    row->setContentsMargins(0, 0, 0, 0);
    max_wait_layout = new QHBoxLayout(row);
    max_wait_layout->addWidget(new QLabel(QStringLiteral("Max time to wait:")));
    max_wait_layout->addWidget(make_option_widget(QStringLiteral("max_time_to_wait")));
    layout->addWidget(row);
    add_named_widget(QStringLiteral("max_wait_widget"), row);
    update_cond_combo();
}

void InitModuleWindow::update_cond_combo()
{
    // The maximum-wait row follows the condition the record holds.
    auto *condition = named_widget_as<QComboBox>(QStringLiteral("condition_combo"));
    on_cond_change(condition->currentIndex());
}

void InitModuleWindow::on_cond_change(int index)
{
    auto *condition = named_widget_as<QComboBox>(QStringLiteral("condition_combo"));
    QWidget *max_wait_row = named_widget(QStringLiteral("max_wait_widget"));
    if (condition == nullptr || max_wait_row == nullptr)
        return;
    // Only the two waiting conditions read the longest wait.
    const QString text = condition->itemText(index);
    max_wait_row->hide();
    for (const char *waiting : {"Wait until exists", "Wait until not exists"}) {
        if (text.compare(QLatin1String(waiting), Qt::CaseInsensitive) == 0)
            max_wait_row->show();
    }
    adjustWindowSize();
}

void InitModuleWindow::init_trigger_layout(QVBoxLayout *layout)
{
    add_click_rows(layout, QString());
    add_option_row(layout, QStringLiteral("trigger_foreach_container"), QStringLiteral("trigger_foreach_label"),
                   QStringLiteral("Loop for each image found:"), {QStringLiteral("trigger_foreach")});

    // The click offsets: a label before each of the two spin boxes.
    auto *offsets = new QWidget();
    offsets->setContentsMargins(10, 0, 0, 0);
    offsets->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(offsets);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("x offset")));
    row->addWidget(make_option_widget(QStringLiteral("x_offset_spinbox")));
    row->addWidget(new QLabel(QStringLiteral("y offset")));
    row->addWidget(make_option_widget(QStringLiteral("y_offset_spinbox")));
    layout->addWidget(offsets);
    add_named_widget(QStringLiteral("xy_offset_container"), offsets);
}

void InitModuleWindow::add_click_rows(QVBoxLayout *layout, const QString &prefix)
{
    add_option_row(layout, prefix + QStringLiteral("trigger_container"), prefix + QStringLiteral("trigger_label"),
                   QStringLiteral("Trigger Click:"), {prefix + QStringLiteral("trigger_checkbox")});
    add_option_row(layout, prefix + QStringLiteral("doubleclick_container"),
                   prefix + QStringLiteral("doubleclick_label"), QStringLiteral("Double Click:"),
                   {prefix + QStringLiteral("doubleclick_checkbox")});
    add_option_row(layout, prefix + QStringLiteral("click_type_container"), QString(),
                   QStringLiteral("Type of Click:"), {prefix + QStringLiteral("left_right_selector")});
}

void InitModuleWindow::init_precision_layout(QVBoxLayout *layout)
{
    precision_layout = new QHBoxLayout();
    precision_layout->addWidget(new QLabel(QStringLiteral("Precision:")));
    // Both start from the record's precision, before either follows the other.
    auto *slider = qobject_cast<QSlider *>(make_option_widget(QStringLiteral("precision_slider")));
    auto *spin = qobject_cast<QDoubleSpinBox *>(make_option_widget(QStringLiteral("precision_spinbox")));
    precision_layout->addWidget(slider);
    precision_layout->addWidget(spin);
    connect(slider, &QSlider::valueChanged, this, [this](int value) {
        guarded_call("update_precision_from_slider", [this, value] { update_precision_from_slider(value); });
    });
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        guarded_call("update_precision_from_spinbox", [this, value] { update_precision_from_spinbox(value); });
    });
    layout->addLayout(precision_layout);
}

void InitModuleWindow::update_precision_from_slider(int value)
{
    auto *spin = named_widget_as<QDoubleSpinBox>(QStringLiteral("precision_spinbox"));
    if (spin == nullptr)
        return;
    // When the slider only follows what the user types, the box holds this very value
    // already: setting it again would rewrite the text under the cursor of a user still
    // typing ("0" would turn into "0.00" before the "." and the "99" come). A value the
    // arrows reached by adding steps may lie a rounding error off the hundredth: that one
    // is set, so that the box holds the hundredth exactly, as the record does.
    const double hundredth = value / 100.0;
    if (spin->value() != hundredth)
        spin->setValue(hundredth);
}

void InitModuleWindow::update_precision_from_spinbox(double value)
{
    // Rounded, not truncated: 0.57 is 56.99999... hundredths in binary.
    if (auto *slider = named_widget_as<QSlider>(QStringLiteral("precision_slider")))
        slider->setValue(qRound(value * 100));
}

void InitModuleWindow::init_show_screenshot_button(QVBoxLayout *layout)
{
    auto *button = new QPushButton(QStringLiteral("Show detected image"));
    connect(button, &QPushButton::clicked, this,
            [this] { guarded_call("show_screenshot", [this] { self()->show_screenshot(); }); });
    layout->addWidget(button);
    add_named_widget(QStringLiteral("show_screenshot_button"), button);
}
