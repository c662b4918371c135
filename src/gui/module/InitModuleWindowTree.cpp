/*
 * Puts the "Add Sub Module" and "Run" buttons into a module window and decides whether a child may
 * be added and whether a model has something to run. Clicks reach the window's methods through
 * guarded_call. Adding gives up when the host is busy, when the window has no node or when the
 * depth limit is reached, checked in that order. The run check walks the records of the node's
 * subtree and returns a verdict together with the text for the user.
 */
#include "Common.h"
#include "gui/module/ModuleHost.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"
#include "gui/widgets/SystemMessage.h"
#include "model/Node.h"
#include "model/RecordImport.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <iostream>

void InitModuleWindow::init_add_child_button(QVBoxLayout *layout)
{
    add_child_button = new QPushButton(QStringLiteral("Add Sub Module"), layout->parentWidget());
    add_child_button->setObjectName(QStringLiteral("AddChildButton"));
    connect(add_child_button, &QPushButton::clicked, this,
            [this] { guarded_call("add_child_manually", [this] { add_child_manually(); }); });
    layout->addWidget(add_child_button, 0, Qt::AlignTop);
    add_named_widget(QStringLiteral("add_child_button"), add_child_button);
}

void InitModuleWindow::add_child_manually()
{
    // Nothing changes the model while a run, a load or a save is under way.
    if (bot_modules != nullptr && bot_modules->is_busy())
        return;
    const Node *node = get_node();
    if (node == nullptr || !room_below(*node, 1))
        return;
    self()->add_child(QString(), true, false, 5, 0, true);
}

// Shows the refusal message itself, so a caller only has to stop on false. The limit is inclusive:
// a parent one level above max_record_depth still takes one more level, a parent at the limit
// takes none.
bool InitModuleWindow::room_below(const Node &parent, int levels)
{
    if (parent.depth() + levels <= model::max_record_depth)
        return true;
    SystemMessage().show_msg(
        QStringLiteral("A model holds modules at most %1 levels below its first module: there is no room for "
                       "more modules below this one.")
            .arg(model::max_record_depth));
    return false;
}

void InitModuleWindow::init_run_button(QVBoxLayout *layout)
{
    run_button = new QPushButton(QStringLiteral("Run"), layout->parentWidget());
    connect(run_button, &QPushButton::clicked, this,
            [this] { guarded_call("fire_run_thread", [this] { self()->fire_run_thread(); }); });
    layout->addWidget(run_button);
    add_named_widget(QStringLiteral("run_button"), run_button);
}

bool InitModuleWindow::have_mandatory_module() const
{
    // The module types that act on the screen or the keyboard: a model needs one to run.
    using model::ModuleType;
    auto acts = [](const model::ModuleRecord &record) {
        return record.type == ModuleType::Image || record.type == ModuleType::Coordinates ||
               record.type == ModuleType::Keyboard;
    };
    Node *node = get_node();
    // Without a node there is no subtree to walk, so the window's own record decides alone.
    if (node == nullptr)
        return acts(record());
    for (const Node *each : node->subtree()) {
        if (acts(each->record))
            return true;
    }
    return false;
}

RunValidity InitModuleWindow::run() const
{
    // A window without a node is checked like a root: only a node below the root skips the check.
    const Node *node = get_node();
    // Only a run of the whole model is checked; a module's own Run button always runs.
    if (node != nullptr && !node->is_root())
        return {true, QString()};
    if (have_mandatory_module())
        return {true, QString()};
    if (Common::debug_enabled())
        std::cout << "Mandatory widgets not initialized" << std::endl;
    return {false, QStringLiteral("You have to add at least one coordinates, image or keyboard module in order to "
                                  "run your model")};
}
