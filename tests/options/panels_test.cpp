/*
 * Drives module windows through their buttons and type selector, and checks which panels get
 * built, which are shown, where they stand in the layout and how the children below move with the
 * window's height. Windows start in one of two states: by_hand gives one whose panels count as
 * built, attach_child a bare one into which hold_pending_record can put a saved record that is not
 * yet applied. A click, a choice of type or a direct init call then takes the window further. A
 * null named_widget means a box was not built yet, while shows is also false for a box that is
 * built but hidden.
 */
#include "OptionsFixture.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QVBoxLayout>

using namespace options_fixture;

namespace {

using Panels = OptionsCanvas;

// A place in the window's column of rows, a smaller number being higher up. indexOf gives -1 for a
// widget the layout does not hold, so positions mean something once both boxes exist.
int layout_position(ModuleWindow *window, const char *name)
{
    return window->contents_layout->indexOf(window->named_widget(QString::fromUtf8(name)));
}

TEST_F(Panels, ShowOptionsOpensTheBoxOfTheTypeAndMovesOnlyTheChildrenDirectlyUnder)
{
    Placed module = by_hand(root, 300, 100);
    // The two children probe the edge of "directly under". The module covers x 300 to 550 and a
    // window is 250 wide, so the child at 50 ends exactly at 300 and counts as under it, while the
    // one at 49 ends at 299 and must stay.
    Placed under = by_hand(module, 300 - 250, 400);
    Placed aside = by_hand(module, 300 - 251, 400);
    const int closed = module.window->height();
    ASSERT_TRUE(module.window->record().options_built) << "built with a window made by hand";

    click(module, "show_options_button");
    EXPECT_TRUE(module.window->options_are_expanded);
    EXPECT_TRUE(shows(module.window, "image_options_group_box"));
    EXPECT_FALSE(shows(module.window, "coordinates_options_group_box"));
    EXPECT_FALSE(shows(module.window, "keyboard_options_group_box"));
    // The growth is measured and not written as a number, since it depends on fonts and style; the
    // child has to move by exactly this amount.
    const int grown = module.window->height() - closed;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(under.proxy->y(), 400 + grown);
    EXPECT_EQ(aside.proxy->y(), 400);
    EXPECT_EQ(module.window->width(), 250);

    click(module, "show_options_button");
    EXPECT_FALSE(module.window->options_are_expanded);
    EXPECT_FALSE(shows(module.window, "image_options_group_box"));
    EXPECT_EQ(module.window->height(), closed);
    EXPECT_EQ(under.proxy->y(), 400);
    // The current position of a painter path is its last point, here the end of the connector. It
    // must meet the middle of the child's top edge, 125 being half the width of 250.
    EXPECT_EQ(under.window->line->path().currentPosition(), under.proxy->mapToScene(QPointF(125, 0)))
        << "the connector follows the moved child";
}

TEST_F(Panels, EachTypeOpensItsOwnBox)
{
    Placed module = by_hand(root, 300);
    for (const char *type : {"Coordinates", "Keyboard"}) {
        // On the second pass the Options are still open from Coordinates. One click then opens the
        // Keyboard box, which works because the change of type has closed the Options; otherwise
        // that click would close them.
        choose(module, type);
        click(module, "show_options_button");
        // Goes through the boxes of all the types in the table, so a box left showing from an
        // earlier type is caught too. Boxes that were never built count as not shown.
        for (const auto &[owner, boxes] : StaticWidgetsConf::VISIBILITY_WIDGET.options)
            EXPECT_EQ(shows(module.window, boxes.first().toUtf8().constData()), owner == QString::fromUtf8(type))
                << type << " " << boxes.first().toStdString();
        // The box of a type is built once the window has that type.
        const QString own_box =
            StaticWidgetsConf::find_list(StaticWidgetsConf::VISIBILITY_WIDGET.options, QString::fromUtf8(type))->first();
        ASSERT_NE(module.window->named_widget_as<QGroupBox>(own_box), nullptr) << type;
        EXPECT_EQ(module.window->named_widget_as<QGroupBox>(own_box)->title(), QStringLiteral("Options"));
    }
}

// A window is as tall as its rows ask, frame included: no field of an open panel is cut.
TEST_F(Panels, EveryWidgetOfAnOpenWindowGetsTheHeightItNeeds)
{
    Placed module = by_hand(root, 300);
    for (const char *type : {"Image", "Coordinates", "Keyboard", "Sleep"}) {
        SCOPED_TRACE(type);
        choose(module, type);
        // Sleep is measured with its More Actions open, the other three types with their Options.
        const char *panel = QString::fromUtf8(type) == "Sleep" ? "more_actions_button" : "show_options_button";
        click(module, panel);
        // Qt resizes lazily through posted LayoutRequest events. They are delivered now and the
        // layout is activated, so that the heights read below are the settled ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        module.window->layout()->activate();
        int checked = 0;
        for (QWidget *widget : module.window->findChildren<QWidget *>()) {
            // Hidden widgets have no settled size, and an invalid hint means the widget asks for
            // no minimum, so neither can be judged.
            if (!widget->isVisibleTo(module.window) || !widget->minimumSizeHint().isValid())
                continue;
            // The editor inside a spin box is sized by its box.
            if (qobject_cast<QAbstractSpinBox *>(widget->parentWidget()) != nullptr)
                continue;
            ++checked;
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
        // Without this the test would also pass if the filters above had skipped every widget.
        EXPECT_GT(checked, 5);
        // The same button closes the panel again, so the next type starts from a closed window.
        click(module, panel);
    }
}

// A window builds the Options box of a type only once it has that type: an Image window
// holds no Coordinates or Keyboard rows. A box built later stands with the others, below the
// More Actions panel as when all were built together, and shows as the first one did.
TEST_F(Panels, OptionsBoxOfATypeIsBuiltWhenTheWindowFirstShowsItWithThatType)
{
    Placed module = by_hand(root, 300);
    // The list holds the boxes and also some rows from inside them, so rows built outside their
    // box would be noticed as well.
    for (const char *name : {"image_options_group_box", "coordinates_options_group_box", "keyboard_options_group_box",
                             "scroll_direction", "hotkey_selector1", "coords_trigger_container"})
        EXPECT_EQ(module.window->named_widget(QString::fromUtf8(name)), nullptr) << name;
    const int closed = module.window->height();
    click(module, "show_options_button");
    EXPECT_TRUE(shows(module.window, "image_options_group_box"));
    click(module, "show_options_button");
    EXPECT_EQ(module.window->height(), closed);

    // Taking the type does not build its box. The init call does, and leaves it hidden until the
    // button is pressed.
    choose(module, "Keyboard");
    EXPECT_EQ(module.window->named_widget("keyboard_options_group_box"), nullptr);
    module.window->init_current_options_box(); // as its first showing does
    ASSERT_NE(module.window->named_widget("keyboard_options_group_box"), nullptr);
    EXPECT_FALSE(shows(module.window, "keyboard_options_group_box"));
    EXPECT_EQ(module.window->named_widget("coordinates_options_group_box"), nullptr);
    // The Keyboard box goes directly after the Image box, though it is made much later.
    EXPECT_EQ(layout_position(module.window, "keyboard_options_group_box"),
              layout_position(module.window, "image_options_group_box") + 1);
    // Made last of the three, the More Actions box must still be inserted above the Options boxes
    // and not appended.
    module.window->init_action_buttons_box(); // as its first opening does
    EXPECT_LT(layout_position(module.window, "action_buttons_group_box"),
              layout_position(module.window, "image_options_group_box"));

    click(module, "show_options_button");
    EXPECT_TRUE(shows(module.window, "keyboard_options_group_box"));
    EXPECT_FALSE(shows(module.window, "image_options_group_box"));
    EXPECT_GT(module.window->height(), closed);
    click(module, "show_options_button");
    EXPECT_FALSE(shows(module.window, "keyboard_options_group_box"));
}

TEST_F(Panels, MoreActionsOpensAndClosesWithTheChildrenBelow)
{
    Placed module = by_hand(root, 300, 100);
    Placed under = by_hand(module, 300, 400);
    const int closed = module.window->height();

    click(module, "more_actions_button");
    auto *box = module.window->named_widget_as<QGroupBox>("action_buttons_group_box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("More Actions"));
    EXPECT_TRUE(shows(module.window, "action_buttons_group_box"));
    // The child moves by the height the window gained: its y of 400 plus the open height less the
    // closed one.
    EXPECT_EQ(under.proxy->y(), 400 + module.window->height() - closed);
    EXPECT_GT(module.window->height(), closed);

    auto *buttons = module.window->actions_group_layout;
    EXPECT_EQ(buttons->spacing(), 2);
    EXPECT_EQ(buttons->contentsMargins(), QMargins(10, 5, 10, 5));
    EXPECT_EQ(buttons->indexOf(module.window->named_widget("duplicate_button")), 0);
    // A spacing is an item of the layout with an index of its own, so the three buttons have the
    // indexes 0, 2 and 4, with the spacings at 1 and 3.
    EXPECT_EQ(buttons->indexOf(module.window->named_widget("duplicate_rec_button")), 2) << "after a spacing";
    EXPECT_EQ(buttons->indexOf(module.window->named_widget("change_position_button")), 4) << "after a spacing";

    click(module, "more_actions_button");
    EXPECT_FALSE(shows(module.window, "action_buttons_group_box"));
    EXPECT_EQ(module.window->height(), closed);
    EXPECT_EQ(under.proxy->y(), 400);
}

TEST_F(Panels, TypeChangeWithMoreActionsOpenHidesItsButtonsButKeepsThePanel)
{
    Placed module = by_hand(root, 300);
    click(module, "more_actions_button");
    // The panel's open state outlives the change of type, but its buttons are hidden. That is why
    // two clicks are needed below, one to close the panel and one to open it with its buttons.
    choose(module, "Sleep");
    EXPECT_TRUE(module.window->actions_are_expanded);
    EXPECT_TRUE(shows(module.window, "action_buttons_group_box"));
    for (const char *button : {"duplicate_button", "duplicate_rec_button", "change_position_button"})
        EXPECT_FALSE(shows(module.window, button)) << button;

    click(module, "more_actions_button"); // closes
    EXPECT_FALSE(shows(module.window, "action_buttons_group_box"));
    click(module, "more_actions_button"); // opens with the buttons of the new type
    for (const char *button : {"duplicate_button", "duplicate_rec_button", "change_position_button"})
        EXPECT_TRUE(shows(module.window, button)) << button;
}

TEST_F(Panels, MoreActionsComeBackAfterATypeWithoutActions)
{
    Placed module = by_hand(root, 300);
    choose(module, "GOTO");
    // A hidden button can still be clicked from code while it is enabled. Such a press must leave
    // actions_are_expanded false, or the first click after the change to Sleep would close the
    // panel instead of opening it.
    click(module, "more_actions_button");
    EXPECT_FALSE(shows(module.window, "more_actions_button"));
    EXPECT_FALSE(shows(module.window, "action_buttons_group_box"));
    EXPECT_FALSE(module.window->actions_are_expanded) << "nothing is open";

    choose(module, "Sleep");
    EXPECT_TRUE(shows(module.window, "more_actions_button"));
    click(module, "more_actions_button"); // the first click opens the panel
    EXPECT_TRUE(shows(module.window, "action_buttons_group_box"));
    EXPECT_TRUE(shows(module.window, "duplicate_button"));
}

// A window made by hand counts both panels as built (More Actions first) but makes their
// boxes when first opened, each in the place it would have had: opened in the other order,
// More Actions still stands above the Options.
TEST_F(Panels, BoxesOfAWindowMadeByHandAreMadeWhenFirstOpenedInTheirPlace)
{
    Placed module = by_hand(root, 300, 100);
    EXPECT_TRUE(module.window->action_buttons_have_been_init);
    EXPECT_TRUE(module.window->record().options_built);
    EXPECT_EQ(module.window->named_widget("action_buttons_group_box"), nullptr);
    EXPECT_EQ(module.window->named_widget("image_options_group_box"), nullptr);
    const int closed = module.window->height();

    // The show and more buttons exist before either box, so the fixture's click does not build the
    // boxes itself; the one that appears comes from the window's own handling of the press.
    click(module, "show_options_button");
    EXPECT_TRUE(shows(module.window, "image_options_group_box"));
    EXPECT_EQ(module.window->named_widget("action_buttons_group_box"), nullptr);
    click(module, "more_actions_button");
    EXPECT_TRUE(shows(module.window, "action_buttons_group_box"));
    EXPECT_LT(layout_position(module.window, "action_buttons_group_box"),
              layout_position(module.window, "image_options_group_box"));
    click(module, "show_options_button");
    click(module, "more_actions_button");
    // With both panels shut again the window is back at its first height, so the boxes made in
    // between take no room while hidden.
    EXPECT_EQ(module.window->height(), closed);
}

TEST_F(Panels, WindowMadeFromARecordBuildsNothingUntilFirstUse)
{
    // attach_child stops short of the init_type_widgets and update_type calls that by_hand adds,
    // which leaves both built flags false.
    Placed loaded = tree_helpers::attach_child(root, 300, 200);
    EXPECT_FALSE(loaded.window->record().options_built);
    EXPECT_FALSE(loaded.window->action_buttons_have_been_init);
    EXPECT_EQ(loaded.window->named_widget("image_options_group_box"), nullptr);
    EXPECT_EQ(loaded.window->named_widget("action_buttons_group_box"), nullptr);
    EXPECT_EQ(loaded.window->named_widget("duplicate_button"), nullptr);
}

// A minimal saved record. The values are taken by copy, and the type's name and index are written
// last, so they win over keys of the same name passed in.
nlohmann::ordered_json record_of(const char *type, nlohmann::ordered_json values = nlohmann::ordered_json::object())
{
    values["module_name"] = type;
    values["type_combo"] = type_index(type);
    // The braces become a JSON object because each element is a pair that begins with a string.
    // The children need an explicit array(), so that they stay a list even when empty.
    return {{"id", 1}, {"window_title", "Saved"}, {"module_window", values}, {"children", nlohmann::ordered_json::array()}};
}

TEST_F(Panels, PendingRecordIsAppliedOnTheFirstShowOptionsWithTheOptionsLeftOpen)
{
    Placed loaded = tree_helpers::attach_child(root, 300, 200);
    Placed under = by_hand(loaded, 300, 500);
    hold_pending_record(loaded, record_of("Image"));
    const int closed = loaded.window->height();

    // This one click applies the record, builds the Options and opens them. The options must end
    // up open, not be toggled shut again by the work done on the way.
    click(loaded, "show_options_button");
    EXPECT_FALSE(loaded.window->record().pending.has_value());
    EXPECT_FALSE(loaded.window->record().pending.has_value());
    EXPECT_TRUE(loaded.window->options_are_expanded);
    EXPECT_TRUE(shows(loaded.window, "image_options_group_box"));
    // More Actions counts as built from here on although its box is made later. That box then goes
    // below the Options, the reverse of the order in a window made by hand.
    EXPECT_TRUE(loaded.window->action_buttons_have_been_init);
    loaded.window->init_action_buttons_box(); // as its first opening does
    EXPECT_FALSE(shows(loaded.window, "action_buttons_group_box"));
    EXPECT_LT(layout_position(loaded.window, "image_options_group_box"),
              layout_position(loaded.window, "action_buttons_group_box"))
        << "Options built first, More Actions after them";
    // The child is expected to move by the difference between the first and the last height; steps
    // in between must not add up to more.
    EXPECT_EQ(under.proxy->y(), 500 + loaded.window->height() - closed) << "moved once by the whole change";
    EXPECT_EQ(loaded.window->height(), tree_helpers::fitted_height(loaded.window));
}

TEST_F(Panels, MoreActionsFirstLeavesTheRecordPendingAndStandsAboveTheOptions)
{
    Placed loaded = tree_helpers::attach_child(root, 300, 200);
    hold_pending_record(loaded, record_of("Image"));
    // More Actions needs nothing from the record, so opening it neither applies the record nor
    // marks the Options as built. The first Options click does both.
    click(loaded, "more_actions_button");
    EXPECT_TRUE(loaded.window->record().pending.has_value());
    EXPECT_TRUE(loaded.window->record().pending.has_value());
    EXPECT_FALSE(loaded.window->record().options_built);

    click(loaded, "show_options_button");
    EXPECT_FALSE(loaded.window->record().pending.has_value());
    EXPECT_LT(layout_position(loaded.window, "action_buttons_group_box"),
              layout_position(loaded.window, "image_options_group_box"));
    EXPECT_TRUE(shows(loaded.window, "image_options_group_box"));
}

TEST_F(Panels, RecordOfAnotherTypeIsDroppedWhenTheUserChangesTheType)
{
    // The always-built rows of the record were filled on load; the user then edits them
    // and changes the type before ever opening the panels.
    Placed loaded = tree_helpers::attach_child(root, 300, 200);
    hold_pending_record(loaded, record_of("Variables Actions", {{"variable_action_combo", 1}, {"cond_var_input", 4.5}}));
    // The pointer is used again after two changes of type, which relies on the rows of a type
    // being kept, not rebuilt, when the window takes another.
    auto *action = loaded.window->named_widget_as<QComboBox>("variable_action_combo");
    EXPECT_EQ(action->currentIndex(), 1) << "filled when the record arrived";

    // Unlike a load, this choice lets the selector emit its signal, so the window treats it as the
    // user's and gives up the record saved for the other type.
    choose(loaded, "Sleep");
    EXPECT_FALSE(loaded.window->record().pending.has_value()) << "a record that no longer applies is dropped";
    EXPECT_TRUE(loaded.window->record().options_built);
    EXPECT_FALSE(loaded.window->options_are_expanded);

    action->setCurrentIndex(2);
    choose(loaded, "Variables Actions");
    click(loaded, "show_options_button");
    // The selector went from the record's 1 to 2 by hand. The 2 has to last through the return to
    // the type and the opening of the Options.
    EXPECT_EQ(action->currentIndex(), 2) << "the user's value stands";
    EXPECT_EQ(loaded.window->option_value("variable_action_combo"), 2);
}

TEST_F(Panels, RecordWithoutATypeIndexIsDroppedToo)
{
    Placed loaded = tree_helpers::attach_child(root, 300, 200);
    hold_pending_record(loaded, record_of("Sleep"));
    // Taken out after the window has its type, so the record alone lacks the index and can't be
    // matched to the window. The first Options click must clear it and not keep it pending.
    loaded.window->record().pending->at("module_window").erase("type_combo");
    click(loaded, "show_options_button");
    EXPECT_FALSE(loaded.window->record().pending.has_value());
    EXPECT_FALSE(loaded.window->record().pending.has_value());
}

TEST_F(Panels, AppliedRecordFillsTheTypesValuesThroughTheirSignals)
{
    // A record whose always-built rows were not filled on arrival: applying it fills them,
    // and the condition row follows the saved action.
    Placed loaded = tree_helpers::attach_child(root, 300, 200);
    hold_pending_record(loaded, record_of("Variables Actions"));
    // With this flag false the record's always-built rows count as not yet filled, so applying the
    // record has to fill them as well.
    loaded.window->record().mandatory_loaded = false;
    // A reference into the pending record, so it must not be used after the record is applied and
    // cleared below.
    auto &saved = loaded.window->record().pending->at("module_window");
    saved["variable_action_combo"] = 3;
    saved["cond_var_combo"] = 2;
    saved["cond_var_input"] = -2.5;
    saved["sleep_spinbox"] = 30.0; // another type's value is not applied

    // The first call applies the pending record and returns true; a repeated call finds the work
    // done and returns false.
    ASSERT_TRUE(loaded.window->init_type_widgets());
    EXPECT_FALSE(loaded.window->init_type_widgets()) << "once per window";
    EXPECT_EQ(loaded.window->option_value("variable_action_combo"), 3);
    EXPECT_EQ(loaded.window->option_value("cond_var_combo"), 2);
    EXPECT_EQ(loaded.window->option_value("cond_var_input"), -2.5);
    // The record says 30, but the window is a Variables Actions one, so the Sleep value stays at
    // its 1.0.
    EXPECT_EQ(loaded.window->option_value("sleep_spinbox"), 1.0);
    EXPECT_TRUE(shows(loaded.window, "condition_var_container"));
}

} // namespace
