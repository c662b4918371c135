/*
 * Makes the image options group box and sets tight spacing in its row layout.
 */
#include "classes/BotModulesClasses/InitModuleWindow.h"

#include <QVBoxLayout>

void InitModuleWindow::init_image()
{
    QVBoxLayout *rows = add_options_group_box(QStringLiteral("image_options_group_box"));
    rows->setSpacing(2);
    rows->setContentsMargins(0, 5, 0, 5);
}
