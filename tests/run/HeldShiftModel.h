#pragma once

#include "gui/canvas/BotModules.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/module/ModuleWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "model/ModuleType.h"
#include "model/Node.h"

#include <QCheckBox>

// The model the quit tests run: its root holds shift and does not let it go, an endless
// Repeat below it runs a module of `last_type` again and again. Returns that last module,
// for the caller to fill.
inline ModuleWindow *build_held_shift_model(BotModules *tab, model::ModuleType last_type)
{
    ModuleWindow *root = NodeModuleMapping::instance().get_module_window(tab->root_node);
    root->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Keyboard));
    // The Options box is built when first shown; its values are set through the record.
    root->set_option_value("hotkey_selector1", 47); // shift
    root->set_option_value("kb_release_checkbox", false);
    ModuleWindow *loop = NodeModuleMapping::instance().get_module_window(root->add_child());
    loop->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Repeat));
    loop->named_widget_as<QCheckBox>("infinite_checkbox")->setChecked(true);
    ModuleWindow *last = NodeModuleMapping::instance().get_module_window(loop->add_child());
    last->type_combo->setCurrentIndex(model::module_type_index(last_type));
    return last;
}
