/*
 * Keeps construction apart from building: the constructor only forwards to the base, and widgets
 * appear in init().
 */
#include "gui/module/ModuleWindow.h"

#include <QWheelEvent>

ModuleWindow::ModuleWindow(ModuleHost *bot_modules_, std::shared_ptr<FindImage> img_finder_,
                           bool is_dragndrop_submodule)
    : InitModuleWindow(bot_modules_, std::move(img_finder_), is_dragndrop_submodule)
{
}

void ModuleWindow::init()
{
    init_ui();
}

void ModuleWindow::adjustWindowSize()
{
    InitModuleWindow::adjustWindowSize();
    // Comes after the base has fitted the window, so the lines follow its new size.
    update_node_lines();
}

void ModuleWindow::wheelEvent(QWheelEvent *event)
{
    // The wheel scrolls the canvas behind the window.
    event->ignore();
}
