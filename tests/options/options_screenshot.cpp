// Shows a model with a module of each of the types whose rows are built so far, the Image
// and Keyboard modules with their Options open and the Sleep module with its More Actions
// open, under a real X server, and keeps a picture of it in the build folder (options.png)
// for a person to look at.
#include "TreeHelpers.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/shell/MainWindow.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <TestSupport.h>
#include <gtest/gtest.h>

TEST(OptionsScreenshot, OneModuleOfEachType)
{
    BotModules *tab = BotModules::instance();
    const std::unique_ptr<MainWindow> window_holder = test_support::show_models_tab(QSize(1900, 1060));
    ASSERT_NE(window_holder, nullptr);
    MainWindow &window = *window_holder;

    NodeModuleMapping &registry = NodeModuleMapping::instance();
    // The tab already has its root, so the root's window and proxy are looked up by node here, and
    // the three together are what attach_child takes as a parent.
    const tree_helpers::Placed root{tab->root_node, registry.get_module_window(tab->root_node),
                                    registry.get_proxy_widget(tab->root_node)};
    ASSERT_NE(root.window, nullptr);
    // The variables go on the root before a module exists, so that the variable selectors set
    // further down have names to offer.
    for (const char *name : {"attempts", "pages"})
        root.window->record().variables.set(name, 0.0);

    const char *types[] = {"Image", "Repeat", "Variables Actions", "Sleep", "GOTO", "Break Repeat", "Keyboard"};
    std::vector<tree_helpers::Placed> modules;
    double x = 10;
    // A step of 260 leaves 10 between windows 250 wide: the seven start at 10, 270 and so on up to
    // 1570, and the last ends at 1820, within the 1900 of the main window.
    for (const char *type : types) {
        tree_helpers::Placed module = tree_helpers::attach_child(root, x, root.proxy->y() + 330);
        module.window->init_type_widgets();
        module.window->update_type();
        module.window->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf(QString::fromUtf8(type)));
        modules.push_back(module);
        x += 260;
    }
    // Ids are brought up to date first, because the GOTO is given the Sleep module's id below and
    // would point elsewhere with a stale one.
    tab->root_node->update_ids();
    auto click = [](const tree_helpers::Placed &module, const char *button) {
        module.window->named_widget_as<QAbstractButton>(QString::fromUtf8(button))->click();
    };
    // The indexes follow the order of the types array: 0 is Image, 3 is Sleep, 6 is Keyboard. A
    // change to that array has to be repeated here and in the checks.
    click(modules[0], "show_options_button");
    click(modules[3], "more_actions_button");
    click(modules[6], "show_options_button");
    modules[1].window->named_widget_as<QComboBox>("repeat_var_combo")->setCurrentIndex(0);
    modules[2].window->named_widget_as<QComboBox>("variable_combo")->setCurrentIndex(2);
    modules[2].window->named_widget_as<QComboBox>("variable_action_combo")->setCurrentIndex(3);
    modules[4].window->named_widget_as<QSpinBox>("goto_spinbox")->setValue(modules[3].node->id);
    // Runs the event loop for a while, so that posted layout and paint work is done before
    // positions are checked and the picture is taken.
    QTest::qWait(300);

    EXPECT_TRUE(modules[0].window->options_are_expanded);
    EXPECT_TRUE(modules[6].window->options_are_expanded);
    EXPECT_TRUE(modules[3].window->actions_are_expanded);
    EXPECT_EQ(modules[4].window->goto_target_module(), modules[3].window);
    for (const tree_helpers::Placed &module : modules) {
        // The view maps a scene rectangle to a polygon in viewport pixels; its bounding rectangle
        // can then be compared with the viewport's own.
        const QRect on_view = tab->canvas->mapFromScene(module.proxy->sceneBoundingRect()).boundingRect();
        EXPECT_TRUE(tab->canvas->viewport()->rect().contains(on_view)) << "every module is in view";
    }

    const QString out = test_support::bin_dir() + "/../options.png";
    EXPECT_TRUE(window.grab().save(out));
}
