/*
 * Builds the sleep and GOTO rows and keeps a GOTO's number tied to its target. The record stores
 * the target as a node uid, which still finds the node after ids change. An edit in the field
 * retargets the node, while update_goto_target_id goes the other way and shows the recorded id in
 * the field.
 */
#include "Common.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/CQSpinBox.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <iostream>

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
    auto *target_field = named_widget_as<QSpinBox>(QStringLiteral("goto_spinbox"));
    // Connected after the row is built, so the starting value set by make_option_widget does not
    // count as a retarget.
    connect(target_field, &QSpinBox::valueChanged, this, [this](int value) {
        guarded_call("update_goto_target_module", [this, value] { update_goto_target_module(value); });
    });
}

void InitModuleWindow::update_goto_target_module(int value)
{
    if (Node *node = get_node())
        model::retarget_goto(*node, value);
}

ModuleWindow *InitModuleWindow::goto_target_module() const
{
    Node *node = get_node();
    // Zero stands for no target. A missing node also gives zero, which keeps the next line from
    // using a null node.
    const std::uint64_t target = node != nullptr ? node->record.goto_target : 0;
    Node *found = target != 0 ? node->get_node_from_uid(target) : nullptr;
    // The result is null as well when the target node exists but has no window.
    return found != nullptr ? NodeModuleMapping::instance().get_module_window(found) : nullptr;
}

void InitModuleWindow::update_goto_target_id()
{
    auto *target_field = named_widget_as<QSpinBox>(QStringLiteral("goto_spinbox"));
    // The field may not be built yet, or the window may have changed to another type; in both
    // cases there is nothing to update.
    if (target_field == nullptr || record().type != model::ModuleType::Goto)
        return;
    if (goto_target_module() == nullptr) {
        if (Common::debug_enabled())
            std::cout << "Failed to update update_goto_target_id" << std::endl;
        return;
    }
    // The field shows the new id without the window retargeting itself.
    const QSignalBlocker quiet(target_field);
    target_field->setValue(record().value(QStringLiteral("goto_spinbox")).get<int>());
}
