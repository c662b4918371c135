#pragma once

#include "TreeHelpers.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/canvas/DockLine.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "model/StaticWidgetsConf.h"

#include <QAbstractButton>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace options_fixture {

using tree_helpers::Placed;

inline int type_index(const char *type)
{
    return StaticWidgetsConf::TYPES_NAMES.indexOf(QString::fromUtf8(type));
}

// Shown once the window is: not hidden itself nor by any container up to the window.
inline bool shows(ModuleWindow *window, const char *name)
{
    QWidget *widget = window->named_widget(QString::fromUtf8(name));
    return widget != nullptr && widget->isVisibleTo(window);
}

// A canvas with a root window; children are made the way Add Sub Module makes them: built,
// then their panels and type applied at once.
struct OptionsCanvas : ::testing::Test
{
    BotModules *tab = tree_helpers::fresh_tab();
    QGraphicsScene &scene = *tab->scene;
    Placed root = tree_helpers::root_of(tab);

    Placed by_hand(const Placed &parent, double x, double y)
    {
        Placed made = tree_helpers::attach_child(parent, x, y);
        made.window->init_type_widgets();
        made.window->update_type();
        return made;
    }
    Placed by_hand(const Placed &parent, double x) { return by_hand(parent, x, parent.proxy->y() + 200); }

    // What the user does: a choice in the type selector.
    static void choose(const Placed &placed, const char *type)
    {
        placed.window->type_combo->setCurrentIndex(type_index(type));
    }

    // A type taken as a load applies it: the selector quiet, the type applied without
    // building the panels. The rows of a type are built the first time it is taken.
    static void take_type(const Placed &placed, const char *type)
    {
        {
            const QSignalBlocker quiet(placed.window->type_combo);
            placed.window->type_combo->setCurrentIndex(type_index(type));
        }
        placed.window->update_type();
    }

    // A press of the named button; one of an Options or More Actions box is built (hidden)
    // as the box's first showing builds it.
    static void click(const Placed &placed, const char *button)
    {
        if (placed.window->named_widget(QString::fromUtf8(button)) == nullptr) {
            placed.window->init_current_options_box();
            placed.window->init_action_buttons_box();
        }
        auto *pressed = placed.window->named_widget_as<QAbstractButton>(QString::fromUtf8(button));
        ASSERT_NE(pressed, nullptr) << button;
        pressed->click();
    }

    // A window as a model load leaves it: type applied with the selector quiet, the
    // always-built rows of the type filled, the rest of the record pending.
    static void hold_pending_record(const Placed &placed, const nlohmann::ordered_json &record)
    {
        ModuleWindow *window = placed.window;
        const nlohmann::ordered_json &values = record.at("module_window");
        {
            const QSignalBlocker quiet(window->type_combo);
            window->type_combo->setCurrentIndex(values.at("type_combo").get<int>());
        }
        window->update_type();
        window->record().pending = record;
        window->current_type_have_been_init = false;
        const QStringList *always = StaticWidgetsConf::find_list(StaticWidgetsConf::MANDATORY_WIDGET_NAMES,
                                                                 window->type_combo->currentText());
        for (const QString &name : always != nullptr ? *always : QStringList())
            window->set_widget_val(name, values);
        window->record().mandatory_loaded = true;
    }
};

} // namespace options_fixture
