#pragma once

#include "TestSupport.h"
#include "TreeHelpers.h"
#include "XUser.h"

#include "gui/canvas/BotModules.h"
#include "gui/shell/MainWindow.h"
#include "model/ModuleType.h"

#include <QGuiApplication>
#include <QSize>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// The program's main window on its Models tab, shown on a real X server (the xcb platform),
// with a user who clicks and types through XTest. Whatever run a test leaves going is
// stopped after it, and the windows it deleted are gone before the next test.
struct ModelsTabOnX : ::testing::Test
{
    XUser user;
    BotModules *tab = nullptr;
    std::unique_ptr<MainWindow> main_window;

    // Checks the display and the user's XTest, then shows the main window at 1000 x 700.
    // Call it with ASSERT_NO_FATAL_FAILURE.
    void show_models_tab()
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(user.ok()) << "no X server with XTest";
        tab = BotModules::instance();
        main_window = test_support::show_models_tab(QSize(1000, 700));
        ASSERT_NE(main_window, nullptr);
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(show_models_tab()); }
    // A new model on the tab, its root module of `type`.
    tree_helpers::Placed new_model(model::ModuleType type)
    {
        tab->create_new_canvas(true, true);
        tree_helpers::flush_deletions();
        const tree_helpers::Placed root = tree_helpers::root_of(tab);
        tree_helpers::set_type(root, type);
        return root;
    }
    void TearDown() override
    {
        if (tab != nullptr)
            tab->stop_run_and_wait();
        EXPECT_TRUE(QTest::qWaitFor([this] { return tab == nullptr || !tab->is_busy(); }, 10000));
        tree_helpers::flush_deletions();
    }
};
