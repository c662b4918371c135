// The Image Options box: its rows as built, the longest wait shown only for the waiting
// conditions, and the precision slider and spin box following each other.

#include "ModuleOptionsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

using namespace module_options;

namespace {

using ImageOptions = ModuleOptions;

TEST_F(ImageOptions, FreshPanelHoldsItsInitialValues)
{
    const Placed &image = root;
    auto *condition = widget<QComboBox>(image, "condition_combo");
    ASSERT_NE(condition, nullptr);
    QStringList conditions;
    for (int i = 0; i < condition->count(); ++i)
        conditions << condition->itemText(i);
    EXPECT_EQ(conditions, (QStringList{"", "If exists", "If not exists", "While exists", "While not exists",
                                       "Wait until exists", "Wait until not exists"}));
    EXPECT_EQ(condition->currentIndex(), 0);
    EXPECT_FALSE(shows(image.window, "max_wait_widget"));

    auto *max_time = widget<QSpinBox>(image, "max_time_to_wait");
    EXPECT_EQ(max_time->value(), 5);
    EXPECT_EQ(max_time->minimum(), 1);
    EXPECT_EQ(max_time->maximum(), 99999);

    EXPECT_TRUE(widget<QCheckBox>(image, "trigger_checkbox")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>(image, "doubleclick_checkbox")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>(image, "trigger_foreach")->isChecked());
    auto *click_type = widget<QComboBox>(image, "left_right_selector");
    EXPECT_EQ(click_type->count(), 2);
    EXPECT_EQ(click_type->itemText(0), "left click");
    EXPECT_EQ(click_type->itemText(1), "right click");
    EXPECT_EQ(click_type->currentIndex(), 0);

    for (const char *offset : {"x_offset_spinbox", "y_offset_spinbox"}) {
        auto *spin = widget<QSpinBox>(image, offset);
        EXPECT_EQ(spin->value(), 0) << offset;
        EXPECT_EQ(spin->minimum(), -9999) << offset;
        EXPECT_EQ(spin->maximum(), 9999) << offset;
    }

    auto *slider = widget<QSlider>(image, "precision_slider");
    auto *spin = widget<QDoubleSpinBox>(image, "precision_spinbox");
    EXPECT_EQ(slider->value(), 94);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_DOUBLE_EQ(spin->value(), 0.94);
    EXPECT_DOUBLE_EQ(spin->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(spin->maximum(), 1.0);
    EXPECT_DOUBLE_EQ(spin->singleStep(), 0.01);
    EXPECT_EQ(spin->decimals(), 2);
    EXPECT_DOUBLE_EQ(image.window->record().precision(), 0.94);

    EXPECT_EQ(widget<QAbstractButton>(image, "show_screenshot_button")->text(), "Show detected image");
    EXPECT_EQ(widget<QLabel>(image, "trigger_foreach_label")->text(), "Loop for each image found:");

    // Opened, the box shows every row but the longest wait.
    click(image, "show_options_button");
    EXPECT_TRUE(shows(image.window, "image_options_group_box"));
    for (const char *row : {"condition_container", "trigger_container", "doubleclick_container",
                            "click_type_container", "trigger_foreach_container", "xy_offset_container",
                            "precision_slider", "show_screenshot_button"})
        EXPECT_TRUE(shows(image.window, row)) << row;
    EXPECT_FALSE(shows(image.window, "max_wait_widget"));
}

TEST_F(ImageOptions, LongestWaitIsShownOnlyForTheTwoWaitingConditions)
{
    const Placed &image = root;
    // A child directly under the window stays where it is when the row comes and goes.
    const Placed child = by_hand(root, 0, 400);
    click(image, "show_options_button");
    auto *condition = widget<QComboBox>(image, "condition_combo");
    const int closed_height = image.window->height();
    const QPointF child_at = child.proxy->pos();

    for (int index : {5, 1, 6, 2, 3, 5, 4, 0, 6, 0}) {
        SCOPED_TRACE(index);
        condition->setCurrentIndex(index);
        const bool waits = index == 5 || index == 6;
        EXPECT_EQ(shows(image.window, "max_wait_widget"), waits);
        EXPECT_TRUE(shows(image.window, "max_time_to_wait") == waits);
        if (waits)
            EXPECT_GT(image.window->height(), closed_height);
        else
            EXPECT_EQ(image.window->height(), closed_height);
        EXPECT_EQ(child.proxy->pos(), child_at);
    }
}

TEST_F(ImageOptions, SliderAndSpinBoxAgreeForEveryHundredth)
{
    auto *slider = widget<QSlider>(root, "precision_slider");
    auto *spin = widget<QDoubleSpinBox>(root, "precision_spinbox");
    ModuleWindow *window = root.window;

    // Slider positions, both ways up and down the range.
    for (int k = 0; k <= 100; ++k) {
        slider->setValue(k);
        ASSERT_EQ(spin->value(), k / 100.0) << k;
        ASSERT_EQ(window->record().precision(), k / 100.0) << k;
        ASSERT_EQ(slider->value(), k);
    }
    // Spin box values typed in: the slider lands on exactly 100 times the value.
    for (int k = 100; k >= 0; --k) {
        spin->setValue(k / 100.0);
        ASSERT_EQ(slider->value(), k) << k;
        ASSERT_EQ(spin->value(), k / 100.0) << k;
        ASSERT_EQ(window->record().precision(), k / 100.0) << k;
    }
    // Stepped with the arrows from 0 to 1: 0.57 and friends must not fall a hundredth short.
    ASSERT_EQ(slider->value(), 0);
    for (int k = 1; k <= 100; ++k) {
        spin->stepUp();
        ASSERT_EQ(slider->value(), k) << k;
        ASSERT_DOUBLE_EQ(window->record().precision(), spin->value());
    }
    EXPECT_EQ(spin->value(), 1.0);
    spin->stepUp();
    EXPECT_EQ(spin->value(), 1.0);
    EXPECT_EQ(slider->value(), 100);
}

TEST_F(ImageOptions, RecordValuesAreAppliedInTableOrderAndHeldInRange)
{
    ModuleWindow *window = root.window;
    // The spin box comes after the slider and decides the precision; out-of-range values
    // are held by the controls.
    const nlohmann::ordered_json values = {
        {"condition_combo", 5},     {"max_time_to_wait", 0},       {"trigger_checkbox", false},
        {"doubleclick_checkbox", true}, {"trigger_foreach", true}, {"left_right_selector", 1},
        {"precision_slider", 50},   {"precision_spinbox", 0.94},   {"x_offset_spinbox", 12000},
        {"y_offset_spinbox", -7},
    };
    for (const StaticWidgetsConf::OptionWidget &entry : StaticWidgetsConf::option_widgets()) {
        if (entry.type == QLatin1String("Image"))
            window->set_widget_val(entry.name, values);
    }
    EXPECT_EQ(widget<QSlider>(root, "precision_slider")->value(), 94);
    EXPECT_DOUBLE_EQ(widget<QDoubleSpinBox>(root, "precision_spinbox")->value(), 0.94);
    EXPECT_DOUBLE_EQ(window->record().precision(), 0.94);
    EXPECT_EQ(widget<QSpinBox>(root, "max_time_to_wait")->value(), 1);
    EXPECT_EQ(widget<QSpinBox>(root, "x_offset_spinbox")->value(), 9999);
    EXPECT_EQ(widget<QSpinBox>(root, "y_offset_spinbox")->value(), -7);
    EXPECT_TRUE(widget<QCheckBox>(root, "doubleclick_checkbox")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>(root, "trigger_checkbox")->isChecked());
    EXPECT_EQ(widget<QComboBox>(root, "left_right_selector")->currentIndex(), 1);

    // The waiting condition from the record shows the longest wait once the box is open.
    click(root, "show_options_button");
    EXPECT_TRUE(shows(root.window, "max_wait_widget"));

    // Read back as the record and the run take them.
    EXPECT_EQ(window->option_value("condition_combo"), 5);
    EXPECT_EQ(window->option_value("precision_slider"), 94);
    EXPECT_EQ(window->option_value("trigger_foreach"), true);
}

TEST_F(ImageOptions, OtherTypesHoldThePanelHiddenWithItsValues)
{
    const Placed sleep = by_hand(root, 300, 200);
    choose(sleep, "Sleep");
    // The Image box is built when the window first shows it as an Image; its values wait
    // in the record.
    sleep.window->set_option_value("precision_slider", 57);
    click(sleep, "show_options_button");
    EXPECT_FALSE(shows(sleep.window, "image_options_group_box"));
    click(sleep, "show_options_button");

    choose(sleep, "Image");
    click(sleep, "show_options_button");
    EXPECT_TRUE(shows(sleep.window, "image_options_group_box"));
    EXPECT_DOUBLE_EQ(widget<QDoubleSpinBox>(sleep, "precision_spinbox")->value(), 0.57);
}

} // namespace
