/*
 * Opens the model options from the root module's window and refreshes the variable combos in a
 * tree of modules. At most one options dialog is held, in model_options_dialog, and an open one is
 * brought to the front instead of being built again.
 */
#include "gui/widgets/CQDialog.h"
#include "gui/module/ModelOptions.h"
#include "gui/module/ModuleWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "model/Node.h"

#include <QComboBox>

void ModuleWindow::display_options()
{
    Node *node = get_node();
    if (node == nullptr || !node->is_root() || user_edits_blocked())
        return;
    if (model_options_dialog && model_options_dialog->is_open()) {
        model_options_dialog->dialog->raise();
        model_options_dialog->dialog->activateWindow();
        return;
    }
    // Reached with a closed dialog or with none; deleting null does nothing.
    delete model_options_dialog.data();
    model_options_dialog = new ModelOptions(bot_modules, QStringLiteral("Model Options"), this);
    model_options_dialog->display_options();
}

// A given node limits the refresh to its subtree, while null covers the whole tree this window
// belongs to. Nodes without a window are skipped.
void ModuleWindow::refresh_option_combo_for_variable_modules(Node *node)
{
    Node *start = node;
    if (start == nullptr) {
        Node *own = get_node();
        start = own != nullptr ? own->get_root() : nullptr;
    }
    if (start == nullptr)
        return;
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    for (Node *each : start->subtree()) {
        ModuleWindow *window = registry.get_module_window(each);
        if (window == nullptr)
            continue;
        switch (window->record().type) {
        case model::ModuleType::VariablesActions:
            window->refresh_variable_combo(window->named_widget_as<QComboBox>(QStringLiteral("variable_combo")));
            break;
        case model::ModuleType::Repeat:
            window->refresh_variable_combo(window->named_widget_as<QComboBox>(QStringLiteral("repeat_var_combo")));
            break;
        default:
            break;
        }
    }
}
