/*
 * Builds the Options box of the keyboard type: three hotkey rows, then the write, hold and release
 * rows grouped in one inner widget that sits below them.
 */
#include "gui/module/InitModuleWindow.h"

#include <QLabel>
#include <QVBoxLayout>

void InitModuleWindow::init_keyboard()
{
    init_keyboard_layout(add_options_group_box(QStringLiteral("keyboard_options_group_box")));
}

void InitModuleWindow::init_keyboard_layout(QVBoxLayout *layout)
{
    // The labels of these rows keep a label's own size policy.
    auto keyboard_row = [this](QVBoxLayout *rows, const char *container, const char *label, const char *text,
                               const char *input, int indent) {
        OptionRow row = add_option_row(rows, QLatin1String(container), QLatin1String(label), QString::fromUtf8(text),
                                       {QLatin1String(input)});
        // add_option_row has already set a left margin of 10 and a label of fixed width. Both are
        // replaced here, so this has to follow that call.
        row.container->setContentsMargins(indent, 0, 0, 0);
        row.label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    };
    keyboard_row(layout, "hotkey1_container", "hotkey_label1", "Hold Hotkey 1:", "hotkey_selector1", 10);
    keyboard_row(layout, "hotkey2_container", "hotkey_label2", "Hold Hotkey 2:", "hotkey_selector2", 10);
    keyboard_row(layout, "hotkey3_container", "hotkey_label3", "Press Hotkey:", "hotkey_selector3", 10);

    // Created without a parent. Adding it to the box's layout at the end makes the box its owner,
    // together with the three rows inside it.
    auto *write_release = new QWidget();
    auto *column = new QVBoxLayout(write_release);
    keyboard_row(column, "kwrite_container", "presskey_label", "Write:", "presskey_field", 10);
    keyboard_row(column, "kdont_hold_container", "kdont_hold_label", "Don't hold:", "kb_dont_hold_checkbox", 0);
    keyboard_row(column, "krelease_container", "krelease_label", "Release keystrokes after:", "kb_release_checkbox", 0);
    layout->addWidget(write_release);
}
