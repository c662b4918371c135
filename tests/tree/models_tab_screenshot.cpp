// Shows the main window on the Models tab under a real X server and keeps a picture of it
// in the build folder (models_tab.png) for a person to look at.
#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>
#include <TestSupport.h>
#include <gtest/gtest.h>

TEST(ModelsTabScreenshot, RootWindowIsShownOnTheCanvas)
{
    BotModules *tab = BotModules::instance();
    const std::unique_ptr<MainWindow> window_holder = test_support::show_models_tab(QSize(1200, 760));
    ASSERT_NE(window_holder, nullptr);
    MainWindow &window = *window_holder;

    ModuleWindow *root = NodeModuleMapping::instance().get_module_window(tab->root_node);
    ASSERT_NE(root, nullptr);
    CGraphicsProxyWidget *proxy = NodeModuleMapping::instance().get_proxy_widget(tab->root_node);
    EXPECT_TRUE(proxy->isVisible());
    const QRect on_view = tab->canvas->mapFromScene(proxy->sceneBoundingRect()).boundingRect();
    EXPECT_TRUE(tab->canvas->viewport()->rect().contains(on_view)) << "the whole root window is in view";

    const QString out = test_support::bin_dir() + "/../models_tab.png";
    EXPECT_TRUE(window.grab().save(out));
}
