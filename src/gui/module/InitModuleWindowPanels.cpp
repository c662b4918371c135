#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"
#include "gui/module/WindowImportHooks.h"
#include "model/Node.h"
#include "model/RecordImport.h"

#include <QGroupBox>
#include <algorithm>
#include <vector>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Only a window with a parent that is not a Drag From / Drop To sub-module has a More
// Actions panel.
bool may_have_more_actions(const InitModuleWindow &window)
{
    const Node *node = window.get_node();
    return node != nullptr && !node->is_root() && !window.is_dragndrop_sub_module();
}

} // namespace

void InitModuleWindow::init_more_actions_button(QVBoxLayout *layout)
{
    if (!may_have_more_actions(*this))
        return;
    QPushButton *button = add_named_button(layout, QStringLiteral("more_actions_button"), QStringLiteral("More Actions..."));
    connect(button, &QPushButton::clicked, this, [this] {
        guarded_call("toggle_action_and_adjust_children_pos", [this] { toggle_action_and_adjust_children_pos(); });
    });
}

void InitModuleWindow::init_show_options_button(QVBoxLayout *layout)
{
    QPushButton *button = add_named_button(layout, QStringLiteral("show_options_button"), QStringLiteral("Show Options..."));
    connect(button, &QPushButton::clicked, this, [this] {
        guarded_call("toggle_options_and_adjust_children_pos", [this] { toggle_options_and_adjust_children_pos(); });
    });
}

void InitModuleWindow::init_action_buttons()
{
    if (action_buttons_have_been_init || !may_have_more_actions(*this))
        return;
    action_buttons_have_been_init = true;
}

void InitModuleWindow::init_action_buttons_box()
{
    if (!action_buttons_have_been_init || named_widget(QStringLiteral("action_buttons_group_box")) != nullptr)
        return;
    auto *box = new QGroupBox(QStringLiteral("More Actions"));
    // The box holds its layout before the buttons come, so that they never stand alone.
    actions_group_layout = new QVBoxLayout(box);
    actions_group_layout->setSpacing(2);
    actions_group_layout->setContentsMargins(10, 5, 10, 5);
    init_duplicate_buttons(actions_group_layout);
    actions_group_layout->addSpacing(5);
    init_change_position_button(actions_group_layout);
    // Above the Options boxes when the panel counted as built before them.
    int above_boxes = -1;
    if (const std::vector<int> places = options_box_places(); !options_boxes_above_actions && !places.empty())
        above_boxes = *std::min_element(places.begin(), places.end());
    box->hide();
    if (above_boxes >= 0)
        contents_layout->insertWidget(above_boxes, box);
    else
        contents_layout->addWidget(box);
    add_named_widget(QStringLiteral("action_buttons_group_box"), box);
}

void InitModuleWindow::toggle_actions()
{
    actions_are_expanded = !actions_are_expanded;
    init_action_buttons();
    init_action_buttons_box();
    QWidget *box = named_widget(QStringLiteral("action_buttons_group_box"));
    if (box != nullptr)
        box->setVisible(actions_are_expanded);
    if (actions_are_expanded)
        hide_n_show_button_widgets();
    if (box != nullptr)
        box->adjustSize();
}

void InitModuleWindow::toggle_action_and_adjust_children_pos()
{
    const int before = height();
    toggle_actions();
    adjustWindowSize();
    ModuleWindow *window = self();
    window->move_children_by_offset(0, height() - before,
                                    [window](ModuleWindow *child) { return window->is_child_directly_under(child); });
    window->update_node_lines();
}

void InitModuleWindow::toggle_options()
{
    options_are_expanded = !options_are_expanded;
    const bool expanded = options_are_expanded;
    // The first build opens the panel and may apply a pending record, which itself closes
    // and opens the panel.
    init_options();
    hide_all_options();
    if (options_are_expanded)
        show_options();
    options_are_expanded = expanded;
    adjustWindowSize();
}

void InitModuleWindow::toggle_options_and_adjust_children_pos()
{
    const int before = height();
    toggle_options();
    ModuleWindow *window = self();
    window->move_children_by_offset(0, height() - before,
                                    [window](ModuleWindow *child) { return window->is_child_directly_under(child); });
    adjustWindowSize();
    window->update_node_lines();
}

std::vector<int> InitModuleWindow::options_box_places() const
{
    std::vector<int> places;
    for (const auto &[type, boxes] : visibility_widgets.options) {
        for (const QString &built : boxes) {
            if (QWidget *box = named_widget(built))
                places.push_back(contents_layout->indexOf(box));
        }
    }
    return places;
}

QVBoxLayout *InitModuleWindow::add_options_group_box(const QString &name)
{
    auto *box = new QGroupBox(QStringLiteral("Options"));
    auto *box_layout = new QVBoxLayout(box);
    // The Options boxes stand together: after those built before, else where the panel
    // was opened first (above a More Actions box built after that), else at the end.
    int after_boxes = -1;
    if (const std::vector<int> places = options_box_places(); !places.empty())
        after_boxes = *std::max_element(places.begin(), places.end()) + 1;
    QWidget *actions_box = named_widget(QStringLiteral("action_buttons_group_box"));
    if (after_boxes < 0 && options_boxes_above_actions && actions_box != nullptr)
        after_boxes = contents_layout->indexOf(actions_box);
    if (after_boxes >= 0)
        contents_layout->insertWidget(after_boxes, box);
    else
        contents_layout->addWidget(box);
    box->hide();
    add_named_widget(name, box);
    return box_layout;
}

void InitModuleWindow::init_current_options_box()
{
    if (!record().options_built || type_combo == nullptr)
        return;
    // The box of a type is built the first time the window has that type.
    const model::ModuleType type = module_type();
    if (type == model::ModuleType::Image && named_widget(QStringLiteral("image_options_group_box")) == nullptr)
        init_image();
    else if (type == model::ModuleType::Coordinates &&
             named_widget(QStringLiteral("coordinates_options_group_box")) == nullptr)
        init_coordinates_options();
    else if (type == model::ModuleType::Keyboard &&
             named_widget(QStringLiteral("keyboard_options_group_box")) == nullptr)
        init_keyboard();
}

void InitModuleWindow::init_options()
{
    if (record().options_built)
        return;
    record().options_built = true;
    // The box itself is built when first shown; it takes the place it has now.
    options_boxes_above_actions =
        !action_buttons_have_been_init &&
        StaticWidgetsConf::find_list(visibility_widgets.options, StaticWidgetsConf::type_name(module_type())) != nullptr;
    options_are_expanded = true;
    if (record().pending)
        init_type_widgets();
}

void InitModuleWindow::show_options()
{
    if (type_combo == nullptr)
        return;
    init_current_options_box();
    const QString &type = StaticWidgetsConf::type_name(module_type());
    if (const QStringList *boxes = StaticWidgetsConf::find_list(visibility_widgets.options, type)) {
        for (const QString &name : *boxes) {
            if (QWidget *box = named_widget(name))
                box->show();
        }
    }
    // A Drag From / Drop To sub-module keeps its rows that a sub-module does not use hidden.
    if (!is_dragndrop_sub_module())
        return;
    if (const QStringList *hidden = StaticWidgetsConf::find_list(visibility_widgets.hidden_for_dragndrop_submodule, type)) {
        for (const QString &name : *hidden) {
            if (QWidget *built = named_widget(name))
                built->setVisible(false);
        }
    }
}

void InitModuleWindow::hide_all_options()
{
    for (const auto &[type, boxes] : visibility_widgets.options) {
        for (const QString &name : boxes) {
            if (QWidget *box = named_widget(name))
                box->hide();
        }
    }
}

bool InitModuleWindow::init_type_widgets()
{
    if (current_type_have_been_init)
        return false;
    init_action_buttons();
    init_options();
    current_type_have_been_init = true;
    Node *node = get_node();
    if (node == nullptr || !node->record.pending)
        return true;

    // A pending record is settled now, once: applied when the window still has the record's
    // type (the panels then show its values and the saved title), dropped when the user
    // chose another type, so that running and saving never read values that the panels
    // no longer show.
    WindowImportHooks hooks;
    Format::Result<bool> applied = model::apply_pending(*node, hooks);
    if (!applied)
        throw std::runtime_error(applied.error().toStdString());
    if (applied.value() && !options_are_expanded)
        toggle_options();
    return true;
}
