/*
 * Builds the duplicate and change-parent buttons and carries out their clicks. Each click passes
 * through guarded_call to a handler here, which leaves the change itself to the object behind
 * self(). The two duplicate handlers differ only in the second flag, while changing the parent
 * first asks for an ID in a modal dialog and then resolves it to a node.
 */
#include "gui/module/ModuleHost.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"

#include <QInputDialog>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

void InitModuleWindow::init_duplicate_buttons(QVBoxLayout *layout)
{
    QPushButton *duplicate = add_named_button(layout, QStringLiteral("duplicate_button"), QStringLiteral("Duplicate"));
    connect(duplicate, &QPushButton::clicked, this, [this] { guarded_call("dup_non_rec", [this] { dup_non_rec(); }); });
    layout->addSpacing(5);
    QPushButton *recursive = add_named_button(layout, QStringLiteral("duplicate_rec_button"),
                                              QStringLiteral("Duplicate Recursively"));
    connect(recursive, &QPushButton::clicked, this, [this] { guarded_call("dup_rec", [this] { dup_rec(); }); });
}

void InitModuleWindow::init_change_position_button(QVBoxLayout *layout)
{
    QPushButton *move = add_named_button(layout, QStringLiteral("change_position_button"),
                                         QStringLiteral("Change Parent"));
    connect(move, &QPushButton::clicked, this,
            [this] { guarded_call("ask_change_parent", [this] { ask_change_parent(); }); });
}

void InitModuleWindow::dup_non_rec()
{
    self()->duplicate_module(nullptr, false, true);
}

void InitModuleWindow::dup_rec()
{
    self()->duplicate_module(nullptr, true, true);
}

void InitModuleWindow::ask_change_parent()
{
    if (get_node() == nullptr || (bot_modules != nullptr && bot_modules->is_busy()))
        return;
    QPointer<InitModuleWindow> alive(this);
    // exec() runs its own event loop, in which the parent widget can be destroyed and take this
    // child dialog with it. The dialog therefore lives on the heap, and the QPointer turns null in
    // that case.
    QPointer<QInputDialog> prompt = new QInputDialog(parentWidget());
    prompt->setWindowTitle(QStringLiteral("Parent ID"));
    prompt->setLabelText(QStringLiteral("Enter the new Parent ID:"));
    const int answer = prompt->exec();
    if (prompt.isNull())
        return;
    const QString text = prompt->textValue();
    prompt->deleteLater();
    // The model may have changed while the question was open: only a window still on the
    // canvas goes on.
    if (alive.isNull() || answer != QDialog::Accepted)
        return;
    change_parent_to(text);
}

void InitModuleWindow::change_parent_to(const QString &parent_id)
{
    Node *node = get_node();
    if (node == nullptr)
        return;
    // The lookup starts at the root rather than at this node, so the new parent need not be below
    // it. No match, or the node itself, changes nothing.
    Node *target = node->get_root()->get_node_from_id(parent_id);
    if (target == nullptr || target->id == node->id)
        return;
    self()->change_parent(target, true);
}
