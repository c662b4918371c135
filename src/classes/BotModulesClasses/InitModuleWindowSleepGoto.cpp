/*
 * Builds the Sleep and GOTO rows and keeps the GOTO target as a window, not as a number. A changed
 * id is resolved through the node tree into goto_target_module; update_goto_target_id goes the
 * other way and writes the target's present id into the field. Renumbering can therefore change
 * the number shown without changing the target.
 */
#include "Common.h"
#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/CQSpinBox.h"
#include "classes/BotModulesClasses/GuardedCall.h"
#include "classes/BotModulesClasses/InitModuleWindow.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "classes/BotModulesClasses/Node.h"
#include "classes/NodeModuleMapping.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <exception>
#include <iostream>
#include <stdexcept>

void InitModuleWindow::init_sleep(QVBoxLayout *layout)
{
    init_sleep_module(layout);
}

void InitModuleWindow::init_sleep_module(QVBoxLayout *layout)
{
    OptionRow row = add_option_row(layout, QStringLiteral("sleep_container"), QStringLiteral("sleep_label"),
                                   QStringLiteral("Time (s):"), {QStringLiteral("sleep_spinbox")});
    sleep_layout = row.row_layout;
}

void InitModuleWindow::init_goto(QVBoxLayout *layout)
{
    add_option_row(layout, QStringLiteral("goto_container"), QStringLiteral("goto_label"), QStringLiteral("ID:"),
                   {QStringLiteral("goto_spinbox")});
    // Looked up only after add_option_row, which creates and registers the field. The default is
    // already set when the signal is connected, so building the row does not choose a target.
    auto *target_field = named_widget_as<QSpinBox>(QStringLiteral("goto_spinbox"));
    connect(target_field, &QSpinBox::valueChanged, this, [this](int value) {
        guarded_call("update_goto_target_module", [this, value] { update_goto_target_module(value); });
    });
}

// The search starts from this window's own node. An unregistered window or an id without a node
// clears the target.
void InitModuleWindow::update_goto_target_module(int value)
{
    NodeModuleMapping &registry = NodeModuleMapping::instance();
    Node *node = get_node();
    Node *target = node != nullptr ? node->get_node_from_id(value) : nullptr;
    goto_target_module = target != nullptr ? registry.get_module_window(target) : nullptr;
}

void InitModuleWindow::update_goto_target_id()
{
    try {
        // Compared in lower case, so the spelling of the type name may vary in case.
        if (type_combo == nullptr || type_combo->currentText().toLower() != QLatin1String("goto"))
            return;
        // The target is held weakly: a window already destroyed reads as none, and one that
        // is being deleted has left the registry.
        if (goto_target_module.isNull())
            return;
        Node *target = NodeModuleMapping::instance().get_node_from_module(goto_target_module.data());
        auto *target_field = named_widget_as<QSpinBox>(QStringLiteral("goto_spinbox"));
        if (target == nullptr || target_field == nullptr)
            throw std::runtime_error("the GOTO target is no longer on the canvas");
        // The field must show the new id without the window retargeting itself.
        const QSignalBlocker quiet(target_field);
        // If the target went from id 7 to 5, the field now reads 5 and goto_target_module stays
        // the same window.
        target_field->setValue(target->id);
    } catch (const std::exception &) {
        if (Common::debug_enabled())
            std::cout << "Failed to update update_goto_target_id" << std::endl;
    }
}
