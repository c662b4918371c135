/*
 * Compares the static widget tables with copies typed out here. A copy built from the tables would
 * follow their changes, so the literals are what makes a change fail. Plain lists are compared
 * whole, in order; keyed tables are also probed through find_list, which gives null for a missing
 * key. The last test instead walks option_widgets() and checks rules its entries must keep.
 */
#include "model/StaticWidgetsConf.h"

#include <gtest/gtest.h>

using namespace StaticWidgetsConf;

namespace {

// The item order of these lists is stored in model files: these are written out by hand
// so that a change to the tables cannot go unnoticed.

TEST(StaticTables, TypesNames)
{
    // Position matters here: "Image" is 0, "GOTO" is 7 and "Variables Actions" is 8. Inserting a
    // name anywhere but the end shifts the later ones, so a number stored earlier would select
    // another type.
    const QStringList expected{"Image",        "Coordinates", "Drag'n'Drop", "Repeat", "Break Repeat",
                               "Keyboard",     "Sleep",       "GOTO",        "Variables Actions"};
    EXPECT_EQ(TYPES_NAMES, expected);
}

TEST(StaticTables, ConditionOptions)
{
    const QStringList expected{"",
                               "If exists",
                               "If not exists",
                               "While exists",
                               "While not exists",
                               "Wait until exists",
                               "Wait until not exists"};
    EXPECT_EQ(CONDITION_OPTIONS, expected);
}

TEST(StaticTables, HotkeyOptions)
{
    // A blank entry comes first, followed by 52 key names in alphabetical order, except that f1 to
    // f12 run by number. A new key put in its alphabetical place would shift the indexes after it.
    const QStringList expected{"",
                               "alt",
                               "alt_gr",
                               "alt_l",
                               "alt_r",
                               "backspace",
                               "caps_lock",
                               "cmd",
                               "cmd_l",
                               "cmd_r",
                               "ctrl",
                               "ctrl_l",
                               "ctrl_r",
                               "delete",
                               "down",
                               "end",
                               "enter",
                               "esc",
                               "f1",
                               "f2",
                               "f3",
                               "f4",
                               "f5",
                               "f6",
                               "f7",
                               "f8",
                               "f9",
                               "f10",
                               "f11",
                               "f12",
                               "home",
                               "insert",
                               "left",
                               "media_next",
                               "media_play_pause",
                               "media_previous",
                               "media_volume_down",
                               "media_volume_mute",
                               "media_volume_up",
                               "menu",
                               "num_lock",
                               "page_down",
                               "page_up",
                               "pause",
                               "print_screen",
                               "right",
                               "scroll_lock",
                               "shift",
                               "shift_l",
                               "shift_r",
                               "space",
                               "tab",
                               "up"};
    EXPECT_EQ(HOTKEY_OPTIONS.size(), 53);
    EXPECT_EQ(HOTKEY_OPTIONS, expected);
}

// Shared by the two tests below, this holds 26 letters, 10 digits and 31 symbols, 67 in total,
// with no blank entry at the front as HOTKEY_OPTIONS has.
const QStringList expected_keypress{
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*",
    "+", ",", "-", ".", "/", ":", ";", "<", "=", ">", "?", "@", "[", "]", "^", "_", "`", "{", "|", "}", "~"};

TEST(StaticTables, KeypressOptions)
{
    EXPECT_EQ(KEYPRESS_OPTIONS.size(), 67);
    EXPECT_EQ(KEYPRESS_OPTIONS, expected_keypress);
}

TEST(StaticTables, MergedKeypressHotkey)
{
    const QStringList merged = make_merged_keypress_hotkey();
    // The size is 1 + 67 + 1 + 52 = 121. It is asserted, since the probes below index up to 120
    // and a shorter list would be read past its end.
    ASSERT_EQ(merged.size(), 121);
    // The probes sit at the seams. Keypress entry i lands at i + 1, so "9" goes from 35 to 36 and
    // "~" from 66 to 67; hotkey entry i lands at i + 68, so "alt" goes from 1 to 69 and "up" from
    // 52 to 120.
    const std::pair<int, const char *> probes[] = {{0, ""},   {1, "a"},    {36, "9"},  {37, "!"},
                                                   {67, "~"}, {68, ""},    {69, "alt"}, {120, "up"}};
    for (const auto &[index, text] : probes)
        EXPECT_EQ(merged[index], QString::fromLatin1(text)) << index;
    QStringList expected{""};
    expected += expected_keypress;
    expected += QStringList{""};
    // mid(1) drops the hotkeys' own blank, because the separator before them already supplies one;
    // without it two blanks would stand side by side.
    expected += HOTKEY_OPTIONS.mid(1);
    EXPECT_EQ(merged, expected);
}

TEST(StaticTables, MandatoryWidgetNames)
{
    const NamedLists expected{
        {"Coordinates", {"XCoord_spinbox", "YCoord_spinbox"}},
        {"Repeat", {"repeat_spinbox", "repeat_var_combo", "infinite_checkbox"}},
        {"Sleep", {"sleep_spinbox"}},
        {"GOTO", {"goto_spinbox"}},
        {"Variables Actions", {"variable_combo", "variable_action_combo", "cond_var_combo", "cond_var_input"}},
    };
    EXPECT_EQ(MANDATORY_WIDGET_NAMES, expected);
    for (const char *type : {"Image", "Drag'n'Drop", "Break Repeat", "Keyboard"})
        EXPECT_EQ(find_list(MANDATORY_WIDGET_NAMES, type), nullptr) << type;
}

TEST(StaticTables, VisibilityWidget)
{
    const NamedLists options{
        {"Image", {"image_options_group_box"}},
        {"Coordinates", {"coordinates_options_group_box"}},
        {"Keyboard", {"keyboard_options_group_box"}},
    };
    // This table is keyed the other way round, from a button to the types it lists.
    // duplicate_button leaves out "Drag'n'Drop", which the other two include; "GOTO" and "Break
    // Repeat" are in none of them.
    const NamedLists buttons{
        {"duplicate_button", {"Image", "Coordinates", "Repeat", "Keyboard", "Sleep", "Variables Actions"}},
        {"duplicate_rec_button",
         {"Image", "Coordinates", "Repeat", "Keyboard", "Sleep", "Drag'n'Drop", "Variables Actions"}},
        {"change_position_button",
         {"Image", "Coordinates", "Repeat", "Keyboard", "Sleep", "Drag'n'Drop", "Variables Actions"}},
    };
    const NamedLists mandatory{
        {"Image", {"image_container", "load_image_button", "add_child_button", "show_options_button"}},
        {"Coordinates",
         {"XCoord_container", "YCoord_container", "coords_button", "add_child_button", "show_options_button"}},
        {"Repeat", {"repetition_container", "repetition_var_container", "infinite_container", "add_child_button"}},
        {"Keyboard", {"add_child_button", "show_options_button"}},
        {"Sleep", {"sleep_container", "add_child_button"}},
        {"GOTO", {"goto_container"}},
        {"Variables Actions", {"variable_mandatory_container", "add_child_button"}},
    };
    // add_child_button is in both lists here and also among the mandatory widgets of the same two
    // types, so a name can be in both tables for one type.
    const NamedLists hidden{
        {"Image",
         {"condition_container", "trigger_container", "doubleclick_container", "click_type_container",
          "trigger_foreach_container", "add_child_button", "max_time_to_wait"}},
        {"Coordinates",
         {"coords_trigger_container", "coords_doubleclick_container", "coords_click_type_container",
          "add_child_button", "show_options_button", "mouse_wheel_container"}},
    };
    EXPECT_EQ(VISIBILITY_WIDGET.options, options);
    EXPECT_EQ(VISIBILITY_WIDGET.buttons, buttons);
    EXPECT_EQ(VISIBILITY_WIDGET.mandatory, mandatory);
    EXPECT_EQ(VISIBILITY_WIDGET.hidden_for_dragndrop_submodule, hidden);
    EXPECT_EQ(find_list(VISIBILITY_WIDGET.mandatory, "Drag'n'Drop"), nullptr);
    EXPECT_EQ(find_list(VISIBILITY_WIDGET.mandatory, "Break Repeat"), nullptr);
}

TEST(StaticTables, OptionWidgetsAreUniqueAndCombosSaveInRange)
{
    QStringList seen;
    for (const OptionWidget &entry : option_widgets()) {
        EXPECT_FALSE(seen.contains(entry.name)) << entry.name.toStdString();
        seen.append(entry.name);
        // Comparing addresses shows that the lookup returns the table's own element; a copy, or
        // another entry of the same name, would fail.
        EXPECT_EQ(find_option_widget(entry.name), &entry);
        if (entry.kind == WidgetKind::ComboBox && !entry.items.isEmpty()) {
            // The type is asserted before get<int>() reads it. The default is an index into items,
            // so a combo box with nine items allows at most 8.
            ASSERT_TRUE(entry.default_value.is_number_integer()) << entry.name.toStdString();
            EXPECT_LT(entry.default_value.get<int>(), entry.items.size()) << entry.name.toStdString();
        }
    }
    EXPECT_EQ(find_option_widget("no_such_widget"), nullptr);
    ASSERT_NE(find_option_widget("type_combo"), nullptr);
    EXPECT_EQ(find_option_widget("type_combo")->items, TYPES_NAMES);
}

} // namespace
