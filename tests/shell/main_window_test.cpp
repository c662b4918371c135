#include "gui/canvas/BotModules.h"
#include "gui/shell/Home.h"
#include "gui/shell/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

TEST(MainWindow, HasHomeAndModelsTabsOnTheLeft)
{
    MainWindow window(BotModules::instance());
    QTabWidget *tabs = window.tab_widget;
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->objectName(), "TabWidget");
    EXPECT_EQ(window.objectName(), "TabWidget");
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);
    EXPECT_TRUE(tabs->documentMode());
    EXPECT_FALSE(tabs->usesScrollButtons());
    // 1000 x 600 where the screen has room for it; the offscreen screen is 800 x 600, so the
    // window takes no more than that screen (main_window_x11_tests show both on an X server).
    ASSERT_NE(window.screen(), nullptr);
    EXPECT_EQ(window.minimumSize(), QSize(1000, 600).boundedTo(window.screen()->availableGeometry().size()));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Home");
    EXPECT_EQ(tabs->tabText(1), "Models");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(window.is_bot_modules_tab_active());

    tabs->setCurrentIndex(1);
    EXPECT_TRUE(window.is_bot_modules_tab_active());
    EXPECT_EQ(BotModules::instance()->objectName(), "ModelsTab");
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(window.is_bot_modules_tab_active());

    // Closing with nothing unsaved asks nothing.
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_TRUE(close.isAccepted());

    // The Models page belongs to the process, not to this window.
    tabs->removeTab(1);
    BotModules::instance()->setParent(nullptr);
}

TEST(Home, ShowsTheTextsWithoutALogoFile)
{
    // The test's working directory holds no logo.svg: the logo stays a transparent 70 x 70 picture.
    Home home;
    EXPECT_EQ(home.objectName(), "HomeTab");
    QStringList texts;
    QLabel *name = nullptr;
    QLabel *logo = nullptr;
    for (QLabel *label : home.findChildren<QLabel *>()) {
        texts << label->text();
        if (label->objectName() == "appNameLabel")
            name = label;
        if (label->objectName() == "logoLabel")
            logo = label;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "<font color=\"#C00047\">T</font>avrel");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pixmap().size(), QSize(70, 70));
    EXPECT_TRUE(texts.contains("Welcome to Tavrel: Your Automation Powerhouse!"));
    EXPECT_TRUE(texts.contains("Craft bots using diverse modules: keyboard, coordinates, and image recognition."));
    EXPECT_TRUE(texts.contains("Seamless, intuitive, and designed for efficiency."));
    const QStringList disclaimers = texts.filter("Disclaimer: This software is provided \"as is\"");
    EXPECT_EQ(disclaimers.size(), 1);

    auto *frame = home.findChild<QFrame *>("descriptionLabel");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->minimumWidth(), 600);
    EXPECT_EQ(frame->maximumWidth(), 800);
}
