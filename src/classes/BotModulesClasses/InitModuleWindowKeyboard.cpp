/*
 * Requests the named group box for the keyboard options, without rows.
 */
#include "classes/BotModulesClasses/InitModuleWindow.h"

#include <QVBoxLayout>

void InitModuleWindow::init_keyboard()
{
    add_options_group_box(QStringLiteral("keyboard_options_group_box"));
}
