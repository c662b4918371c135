/*
 * Adds the two duplicate buttons and the change-parent button to a caller's layout through
 * add_named_button, which also registers each one so named_widget can find it later.
 */
#include "classes/BotModulesClasses/InitModuleWindow.h"

#include <QVBoxLayout>

void InitModuleWindow::init_duplicate_buttons(QVBoxLayout *layout)
{
    add_named_button(layout, QStringLiteral("duplicate_button"), QStringLiteral("Duplicate"));
    layout->addSpacing(5);
    add_named_button(layout, QStringLiteral("duplicate_rec_button"), QStringLiteral("Duplicate Recursively"));
}

void InitModuleWindow::init_change_position_button(QVBoxLayout *layout)
{
    add_named_button(layout, QStringLiteral("change_position_button"), QStringLiteral("Change Parent"));
}
