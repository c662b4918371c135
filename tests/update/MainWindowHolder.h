#pragma once

#include "gui/canvas/BotModules.h"
#include "gui/shell/MainWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTabWidget>
#include <memory>

// Closes a main window a test opened. The Models page belongs to the process, not to the
// window: it is taken out first, so that the next window of the test gets it whole.
inline void close_main_window(std::unique_ptr<MainWindow> &window)
{
    if (!window)
        return;
    window->tab_widget->removeTab(window->tab_widget->indexOf(BotModules::instance()));
    BotModules::instance()->setParent(nullptr);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
