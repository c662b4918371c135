#pragma once

#include "TreeHelpers.h"

#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "classes/BotModulesClasses/Node.h"
#include "classes/BotModulesClasses/StaticWidgetsConf.h"
#include "classes/FindImage.h"
#include "platform/FakeBackend.h"

#include <QAbstractButton>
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

// A canvas with a root window whose panels are built as for a window the user makes, and
// a screen search over a recording backend.
struct ModuleOptions : ::testing::Test
{
    std::shared_ptr<platform::FakeBackend> backend = std::make_shared<platform::FakeBackend>();
    std::shared_ptr<FindImage> finder = std::make_shared<FindImage>(backend);
    QGraphicsScene scene;
    std::unique_ptr<Node> root_node = std::make_unique<Node>();
    Placed root = tree_helpers::place_window(root_node.get(), &scene, 0, 0, nullptr, finder);

    void SetUp() override
    {
        root.window->init_type_widgets();
        root.window->update_type();
    }
    void TearDown() override { tree_helpers::unregister_tree(root_node.get()); }

    // A child made the way Add Sub Module makes it, at (x, y).
    Placed by_hand(const Placed &parent, double x, double y)
    {
        Placed made = tree_helpers::attach_child(parent, &scene, x, y);
        made.window->init_type_widgets();
        made.window->update_type();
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
