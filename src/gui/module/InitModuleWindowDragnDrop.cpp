#include "gui/widgets/CQComboBox.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/SystemMessage.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QPointer>
#include <vector>

namespace {

// The previous type applied again at once, through the selector's signal.
void take_previous_type(InitModuleWindow &window)
{
    window.type_combo->setCurrentIndex(window.previous_selected_type_index);
    window.previous_selected_type_index = window.type_combo->currentIndex();
}

} // namespace

void InitModuleWindow::on_dragndrop(bool manual)
{
    // Nothing is lost without children: then nobody is asked.
    const Node *node = get_node();
    if (node != nullptr && !room_below(*node, 1)) {
        take_previous_type(*this);
        return;
    }
    const bool has_children = node != nullptr && !node->children.empty();
    ask_to_clear_children(has_children, manual);
}

void InitModuleWindow::ask_to_clear_children(bool ask, bool manual)
{
    Node *node = get_node();
    if (ask) {
        adjustWindowSize();
        const bool proceed = SystemMessage().show_msg(
            QStringLiteral("To activate the drag'n'drop mode, the children nodes will be emptied.\n"
                           "Are you sure you want to continue?"),
            true);
        if (!proceed) {
            take_previous_type(*this);
            return;
        }
    }

    hide_all_options();
    if (node != nullptr) {
        // Each deletion takes its child out of the node: walk the list as it was.
        const NodeModuleMapping &registry = NodeModuleMapping::instance();
        std::vector<QPointer<ModuleWindow>> children;
        for (Node *child : node->children)
            children.emplace_back(registry.get_module_window(child));
        for (const QPointer<ModuleWindow> &child : children) {
            if (!child.isNull())
                child->delete_module(true);
        }
    }

    // The first lands 50 to the left of this window and the second 200 to its right, both
    // 200 below: the run drags from the left one to the right one.
    self()->add_child(QStringLiteral("Drag From"), false, true, min_width, -2, manual);
    self()->add_child(QStringLiteral("Drop To"), false, true, min_width, -2, manual);
}

void InitModuleWindow::manage_dragndrop_sub_module()
{
    if (!is_dragndrop_sub_module() || type_combo == nullptr)
        return;
    show_mandatory_widgets();
    const QString &type = StaticWidgetsConf::type_name(module_type());
    hide_n_show_button_widgets(true);
    if (const QStringList *hidden = StaticWidgetsConf::find_list(visibility_widgets.hidden_for_dragndrop_submodule, type)) {
        for (const QString &name : *hidden) {
            if (QWidget *built = named_widget(name))
                built->setVisible(false);
        }
    }
    hide_all_options();
    adjustWindowSize();
}
