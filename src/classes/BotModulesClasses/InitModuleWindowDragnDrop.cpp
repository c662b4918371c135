#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/InitModuleWindow.h"

void InitModuleWindow::on_dragndrop(bool manual)
{
    // Emptying the children and making the Drag From and Drop To sub-modules is not built:
    // the type only shows its (empty) set of rows.
    (void)manual;
}

void InitModuleWindow::manage_dragndrop_sub_module()
{
    if (!is_dragndrop_sub_module || type_combo == nullptr)
        return;
    show_mandatory_widgets();
    const QString type = type_combo->currentText();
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
