#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/TitleBar.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QGraphicsProxyWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

void InitModuleWindow::init_type_layout(QVBoxLayout *layout)
{
    if (type_combo != nullptr)
        return;
    // Made in the widget the layout lays out, so that each is styled there once.
    QWidget *holder = layout->parentWidget();
    type_label = new QLabel(QStringLiteral("Type:"), holder);
    type_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    const QStringList items = is_dragndrop_sub_module() ? type_names.mid(0, 2) : type_names;
    type_combo = new CQComboBox(holder);
    type_combo->addItems(items);
    connect(type_combo, &QComboBox::currentIndexChanged, this, [this](int type_index) {
        guarded_call("update_type_manually", [this, type_index] { update_type_manually(type_index); });
    });
    add_named_widget(QStringLiteral("type_combo"), type_combo);

    auto *row = new QHBoxLayout();
    row->addWidget(type_label);
    row->addWidget(type_combo);
    layout->addLayout(row);

    load_image_button = new QPushButton(QStringLiteral("Load Image"), holder);
    load_image_button->setObjectName(QStringLiteral("LoadImageButton"));
    load_image_button->hide();
    connect(load_image_button, &QPushButton::clicked, this,
            [this] { guarded_call("loadImage", [this] { self()->loadImage(); }); });
    layout->addWidget(load_image_button, 0, Qt::AlignTop);
    add_named_widget(QStringLiteral("load_image_button"), load_image_button);

    image_container = new QLabel(holder);
    image_container->setObjectName(QStringLiteral("ImageContainer"));
    image_container->setMinimumSize(min_width - 60, 100);
    image_container->setMaximumSize(min_width - 60, 100);
    image_container->hide();
    image_container->setAlignment(Qt::AlignCenter);
    layout->addWidget(image_container, 0, Qt::AlignTop | Qt::AlignHCenter);
    add_named_widget(QStringLiteral("image_container"), image_container);

    manage_dragndrop_sub_module();
}

namespace {

// The rows of a type, in the order they stand in the window.
struct TypeRows
{
    model::ModuleType type;
    // The first widget of the rows in the contents layout.
    const char *first;
    void (InitModuleWindow::*build)(QVBoxLayout *);
};

constexpr TypeRows type_rows[] = {
    {model::ModuleType::Goto, "goto_container", &InitModuleWindow::init_goto},
    {model::ModuleType::Sleep, "sleep_container", &InitModuleWindow::init_sleep},
    {model::ModuleType::Coordinates, "XCoord_container", &InitModuleWindow::init_x_y_coordinates},
    {model::ModuleType::VariablesActions, "variable_mandatory_container", &InitModuleWindow::init_variable_combo},
    {model::ModuleType::Repeat, "repetition_container", &InitModuleWindow::init_repeat},
};

} // namespace

std::vector<std::pair<QString, nlohmann::ordered_json>> InitModuleWindow::init_type_rows()
{
    if (contents_layout == nullptr || add_child_button == nullptr)
        return {};
    const model::ModuleType type = module_type();
    const auto *rows = std::find_if(std::begin(type_rows), std::end(type_rows),
                                    [type](const TypeRows &each) { return each.type == type; });
    if (rows == std::end(type_rows) || named_widget(QLatin1String(rows->first)) != nullptr)
        return {};

    // Before the rows of a later type that are built already, else before "Add Sub Module".
    int at = contents_layout->indexOf(add_child_button);
    for (const auto *later = rows + 1; later != std::end(type_rows); ++later) {
        if (QWidget *built = named_widget(QLatin1String(later->first))) {
            at = contents_layout->indexOf(built);
            break;
        }
    }

    // The widgets start from the values a new window starts from; the record's values are
    // handed back to be shown in them.
    std::vector<std::pair<QString, nlohmann::ordered_json>> values;
    if (const QStringList *names =
            StaticWidgetsConf::find_list(mandatory_widget_names, StaticWidgetsConf::type_name(type))) {
        for (const QString &name : *names) {
            values.emplace_back(name, record().value(name));
            (void)record().set_value(name, StaticWidgetsConf::option_widget(name).default_value);
        }
    }
    QVBoxLayout staging;
    (this->*rows->build)(&staging);
    while (QLayoutItem *item = staging.takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            contents_layout->insertWidget(at++, row, 0, item->alignment());
        }
        delete item;
    }
    return values;
}

void InitModuleWindow::show_mandatory_widgets()
{
    if (type_combo == nullptr)
        return;
    const std::vector<std::pair<QString, nlohmann::ordered_json>> built_values = init_type_rows();
    const QString &current = StaticWidgetsConf::type_name(module_type());
    for (const auto &[type, names] : visibility_widgets.mandatory) {
        if (type == current)
            continue;
        for (const QString &name : names) {
            if (QWidget *row = named_widget(name))
                row->hide();
        }
    }
    if (const QStringList *names = StaticWidgetsConf::find_list(visibility_widgets.mandatory, current)) {
        for (const QString &name : *names) {
            if (QWidget *row = named_widget(name))
                row->show();
        }
    }
    // Rows built just now show the record's values, their signals running as for a load
    // (a GOTO's record already knows which module it follows).
    for (const auto &[name, value] : built_values) {
        const QSignalBlocker quiet(name == QLatin1String("goto_spinbox") ? named_widget(name) : nullptr);
        (void)record().set_value(name, value);
        show_option_value(name);
    }
}

void InitModuleWindow::update_type_manually(int type_index)
{
    update_type(type_index, true);
}

void InitModuleWindow::hide_n_show_button_widgets(bool show)
{
    if (type_combo == nullptr)
        return;
    const QString &current = StaticWidgetsConf::type_name(module_type());
    for (const auto &[button, types] : visibility_widgets.buttons) {
        if (QWidget *built = named_widget(button))
            built->hide();
    }
    if (!show)
        return;
    bool any_applies = false;
    for (const auto &[button, types] : visibility_widgets.buttons) {
        if (!types.contains(current))
            continue;
        any_applies = true;
        if (QWidget *built = named_widget(button))
            built->show();
    }
    for (const char *panel_part : {"action_buttons_group_box", "more_actions_button"}) {
        if (QWidget *built = named_widget(QLatin1String(panel_part)))
            built->setVisible(any_applies);
    }
    // A panel hidden for want of buttons counts as closed, so that the next click opens it.
    if (!any_applies)
        actions_are_expanded = false;
}

namespace {

// The Drag From and Drop To sub-modules of a window in Drag'n'Drop mode: its first two
// children when both are sub-modules; none otherwise.
std::vector<QPointer<ModuleWindow>> dragndrop_sub_modules(Node *node)
{
    if (node == nullptr || node->children.size() < 2)
        return {};
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    ModuleWindow *first = registry.get_module_window(node->children[0]);
    ModuleWindow *second = registry.get_module_window(node->children[1]);
    if (first == nullptr || second == nullptr || !first->is_dragndrop_sub_module() || !second->is_dragndrop_sub_module())
        return {};
    return {first, second};
}

} // namespace

void InitModuleWindow::update_type(std::optional<int> index, bool manual)
{
    if (type_combo == nullptr)
        return;
    using model::ModuleType;
    const int type_index = (!index || *index == 0) ? type_combo->currentIndex() : *index;
    // The type read now decides the title even when the Drag'n'Drop question below puts the
    // selector back to the previous type.
    const ModuleType type = model::module_type_from_index(type_combo->currentIndex()).value_or(ModuleType::Image);
    record().type = type;

    show_mandatory_widgets();
    // Building the panels settles a pending record by the type now applied; Drag'n'Drop may
    // still be declined, and then the previous type takes the record as it was loaded.
    const bool panels_after_question = manual && type == ModuleType::DragnDrop && !record().options_built;
    if (manual && !panels_after_question)
        init_options();
    if (options_are_expanded && record().options_built)
        toggle_options_and_adjust_children_pos();
    hide_n_show_button_widgets(false);
    // A type without More Actions buttons hides the button when the panel is opened; every
    // type change offers it again.
    if (QWidget *more_actions = named_widget(QStringLiteral("more_actions_button")))
        more_actions->show();

    if (type == ModuleType::DragnDrop) {
        on_dragndrop();
        // Declining the question applied the previous type again, with its own title and
        // panels.
        if (module_type() == ModuleType::DragnDrop) {
            if (panels_after_question) {
                init_options();
                if (options_are_expanded)
                    toggle_options_and_adjust_children_pos();
            }
            show_title();
        }
    } else if (type == ModuleType::VariablesActions) {
        refresh_variable_combo(named_widget_as<QComboBox>(QStringLiteral("variable_combo")));
        show_title();
    } else if (type == ModuleType::Repeat) {
        show_title();
        refresh_variable_combo(named_widget_as<QComboBox>(QStringLiteral("repeat_var_combo")));
    } else if (is_dragndrop_sub_module()) {
        title_bar->editable = false;
    } else {
        show_title();
    }

    if (type != ModuleType::DragnDrop) {
        // Leaving Drag'n'Drop mode: its two sub-modules go, any other children stay.
        for (const QPointer<ModuleWindow> &sub_module : dragndrop_sub_modules(get_node())) {
            if (!sub_module.isNull())
                sub_module->delete_module(true);
        }
        previous_selected_type_index = type_index;
    }

    if (is_dragndrop_sub_module())
        manage_dragndrop_sub_module();
    adjustWindowSize();
    set_original_height();
}

void InitModuleWindow::show_record()
{
    if (type_combo == nullptr)
        return;
    const model::ModuleRecord &shown = record();
    const int type_index = model::module_type_index(shown.type);
    if (type_combo->currentIndex() != type_index) {
        const QSignalBlocker quiet(type_combo);
        type_combo->setCurrentIndex(type_index);
    }
    previous_selected_type_index = type_combo->currentIndex();
    show_mandatory_widgets();
    hide_n_show_button_widgets(false);
    if (QWidget *more_actions = named_widget(QStringLiteral("more_actions_button")))
        more_actions->show();
    // The variable lists first, so that a stored index finds its item; refilled quietly,
    // as the index shown next is the record's.
    for (const char *selector_name : {"variable_combo", "repeat_var_combo"}) {
        auto *selector = named_widget_as<QComboBox>(QLatin1String(selector_name));
        if (selector == nullptr) {
            keep_unbuilt_variable_index(QLatin1String(selector_name));
            continue;
        }
        const QSignalBlocker quiet(selector);
        refresh_variable_combo(selector);
    }
    for (const StaticWidgetsConf::OptionWidget &entry : StaticWidgetsConf::option_widgets()) {
        if (entry.name == QLatin1String("type_combo"))
            continue;
        // The record already knows which module a GOTO follows.
        QWidget *quiet_target = entry.name == QLatin1String("goto_spinbox") ? named_widget(entry.name) : nullptr;
        const QSignalBlocker quiet(quiet_target);
        show_option_value(entry.name);
    }
    show_title();
    if (is_dragndrop_sub_module())
        manage_dragndrop_sub_module();
    self()->show_picture();
    if (QGraphicsProxyWidget *proxy = graphicsProxyWidget()) {
        const QPointF wanted(shown.position.x, shown.position.y);
        if (proxy->pos() != wanted)
            proxy->setPos(wanted);
    }
    update_goto_target_id();
    adjustWindowSize();
    set_original_height();
    self()->update_node_lines();
}
