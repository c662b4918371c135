#pragma once

#include "TreeHelpers.h"

#include "classes/BotModules.h"
#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "classes/BotModulesClasses/Node.h"
#include "classes/BotModulesClasses/StaticWidgetsConf.h"
#include "classes/FindImage.h"
#include "platform/FakeBackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <functional>
#include <QGraphicsScene>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace module_options {

using tree_helpers::Placed;

// Hands each modal widget that opens while it lives to `handle` (polling, so that it also
// sees a box that opens after another one). Owned by the test: nothing outlives it.
struct ModalWatch
{
    explicit ModalWatch(std::function<void(QWidget *)> handle)
    {
        QObject::connect(&timer, &QTimer::timeout, [handle] {
            if (QWidget *modal = QApplication::activeModalWidget())
                handle(modal);
        });
        timer.start(5);
    }
    QTimer timer;
};

// The Models tab with a new model made by hand (its root's panels built), over a recording
// backend: the screen search captures the picture the test gives it.
struct ModuleOptions : ::testing::Test
{
    std::shared_ptr<platform::FakeBackend> backend = std::make_shared<platform::FakeBackend>();
    BotModules *tab = nullptr;
    Placed root{};
    std::shared_ptr<FindImage> finder;

    void SetUp() override
    {
        platform::set_shared_backend(backend);
        tab = tree_helpers::fresh_tab();
        root = tree_helpers::root_of(tab);
        finder = root.window->img_finder;
        ASSERT_NE(finder, nullptr);
    }
    void TearDown() override { platform::set_shared_backend(nullptr); }

    // A child made with Add Sub Module, then moved to (x, y).
    static Placed by_hand(const Placed &parent, double x, double y)
    {
        Placed made = tree_helpers::placed(parent.window->add_child(QString(), true, false, 5, 0, true));
        made.proxy->setPos(x, y);
        return made;
    }

    static void choose(const Placed &placed, const char *type)
    {
        placed.window->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf(QString::fromUtf8(type)));
    }

    static void click(const Placed &placed, const char *button)
    {
        auto *pressed = placed.window->named_widget_as<QAbstractButton>(QString::fromUtf8(button));
        ASSERT_NE(pressed, nullptr) << button;
        pressed->click();
    }

    template <class T> static T *widget(const Placed &placed, const char *name)
    {
        T *found = placed.window->named_widget_as<T>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Shown once the window is: not hidden itself nor by a container up to the window.
    static bool shows(const Placed &placed, const char *name)
    {
        QWidget *found = placed.window->named_widget(QString::fromUtf8(name));
        return found != nullptr && found->isVisibleTo(placed.window);
    }
};

} // namespace module_options
