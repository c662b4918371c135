/*
 * Requests the named group box for the coordinates options, without rows.
 */
#include "classes/BotModulesClasses/InitModuleWindow.h"

#include <QVBoxLayout>

void InitModuleWindow::init_coordinates_options()
{
    add_options_group_box(QStringLiteral("coordinates_options_group_box"));
}
