/*
 * Holds the fixed data behind the module window: type names, combo box items, visibility tables
 * and one row of kind, default, range and owning type per option widget. The tables refer to each
 * other by plain strings, so a type or widget name has to be spelled the same wherever it appears.
 * Look-ups are linear scans that yield a pointer or reference into a table, with null or an
 * exception for a missing name. The lists are namespace-scope objects built in the order written
 * here, while the widget table is built on the first call of option_widgets() and copies several
 * of them, so that call has to come after they are initialised.
 */
#include "model/StaticWidgetsConf.h"

#include <stdexcept>

namespace StaticWidgetsConf {

// Compares keys exactly, including case, and stops at the first match, so a second entry with the
// same key would never be found. The result points into `table` itself: it stays valid only while
// that table lives and is not changed, which is why a temporary table must not be passed.
const QStringList *find_list(const NamedLists &table, const QString &key)
{
    for (const auto &entry : table) {
        if (entry.first == key)
            return &entry.second;
    }
    // A missing key is a normal answer, so callers test for null before use. Looking up "Image" in
    // MANDATORY_WIDGET_NAMES ends here, for example, because that table has no Image row.
    return nullptr;
}

// Positions count from 0: Image is 0, GOTO is 7 and Variables Actions is 8. These strings are also
// the keys of the per-type tables and the `type` of the option widget rows, so renaming one here
// alone would make those look-ups miss without any compile error.
const QStringList TYPES_NAMES{
    QStringLiteral("Image"),  QStringLiteral("Coordinates"),  QStringLiteral("Drag'n'Drop"),
    QStringLiteral("Repeat"), QStringLiteral("Break Repeat"), QStringLiteral("Keyboard"),
    QStringLiteral("Sleep"),  QStringLiteral("GOTO"),         QStringLiteral("Variables Actions"),
};

const QString &type_name(model::ModuleType type)
{
    // QStringList::at() needs an index from 0 to 8 and does not throw for others, so a new module
    // type needs its name in TYPES_NAMES at the matching position. The reference returned is to
    // the list's own item.
    return TYPES_NAMES.at(model::module_type_index(type));
}

// Each widget named here also has a row in option_widgets() with panel Always and the same type,
// and the two have to stay in step. Image, Drag'n'Drop, Break Repeat and Keyboard have no entry,
// so find_list() gives null for them. The type combo is left out because its row belongs to every
// record, not to one type.
const NamedLists MANDATORY_WIDGET_NAMES{
    {QStringLiteral("Coordinates"), {QStringLiteral("XCoord_spinbox"), QStringLiteral("YCoord_spinbox")}},
    {QStringLiteral("Repeat"),
     {QStringLiteral("repeat_spinbox"), QStringLiteral("repeat_var_combo"), QStringLiteral("infinite_checkbox")}},
    {QStringLiteral("Sleep"), {QStringLiteral("sleep_spinbox")}},
    {QStringLiteral("GOTO"), {QStringLiteral("goto_spinbox")}},
    {QStringLiteral("Variables Actions"),
     {QStringLiteral("variable_combo"), QStringLiteral("variable_action_combo"), QStringLiteral("cond_var_combo"),
      QStringLiteral("cond_var_input")}},
};

// The index carries the meaning: 1 and 2 are the If pair, 3 and 4 the While pair, 5 and 6 the Wait
// until pair, with the positive form first in each. A new condition therefore belongs at the end;
// inserting one after index 2 would turn a saved 3 into a different condition.
const QStringList CONDITION_OPTIONS{
    QString(),
    QStringLiteral("If exists"),
    QStringLiteral("If not exists"),
    QStringLiteral("While exists"),
    QStringLiteral("While not exists"),
    QStringLiteral("Wait until exists"),
    QStringLiteral("Wait until not exists"),
};

// The four blocks fill the members of VisibilityTables by position. They all have the same type,
// so swapping two blocks would still compile. The buttons block is keyed the other way round from
// the rest, by button with types as values, so looking up a type there finds nothing. Drag'n'Drop
// is in the last two button rows but not in duplicate_button, and Break Repeat and GOTO are in
// none. For a Coordinates sub-module, taking its hidden list from its mandatory list leaves the
// two coordinate containers and coords_button.
const VisibilityTables VISIBILITY_WIDGET{
    // options
    {
        {QStringLiteral("Image"), {QStringLiteral("image_options_group_box")}},
        {QStringLiteral("Coordinates"), {QStringLiteral("coordinates_options_group_box")}},
        {QStringLiteral("Keyboard"), {QStringLiteral("keyboard_options_group_box")}},
    },
    // buttons
    {
        {QStringLiteral("duplicate_button"),
         {QStringLiteral("Image"), QStringLiteral("Coordinates"), QStringLiteral("Repeat"), QStringLiteral("Keyboard"),
          QStringLiteral("Sleep"), QStringLiteral("Variables Actions")}},
        {QStringLiteral("duplicate_rec_button"),
         {QStringLiteral("Image"), QStringLiteral("Coordinates"), QStringLiteral("Repeat"), QStringLiteral("Keyboard"),
          QStringLiteral("Sleep"), QStringLiteral("Drag'n'Drop"), QStringLiteral("Variables Actions")}},
        {QStringLiteral("change_position_button"),
         {QStringLiteral("Image"), QStringLiteral("Coordinates"), QStringLiteral("Repeat"), QStringLiteral("Keyboard"),
          QStringLiteral("Sleep"), QStringLiteral("Drag'n'Drop"), QStringLiteral("Variables Actions")}},
    },
    // mandatory
    {
        {QStringLiteral("Image"),
         {QStringLiteral("image_container"), QStringLiteral("load_image_button"), QStringLiteral("add_child_button"),
          QStringLiteral("show_options_button")}},
        {QStringLiteral("Coordinates"),
         {QStringLiteral("XCoord_container"), QStringLiteral("YCoord_container"), QStringLiteral("coords_button"),
          QStringLiteral("add_child_button"), QStringLiteral("show_options_button")}},
        {QStringLiteral("Repeat"),
         {QStringLiteral("repetition_container"), QStringLiteral("repetition_var_container"),
          QStringLiteral("infinite_container"), QStringLiteral("add_child_button")}},
        {QStringLiteral("Keyboard"), {QStringLiteral("add_child_button"), QStringLiteral("show_options_button")}},
        {QStringLiteral("Sleep"), {QStringLiteral("sleep_container"), QStringLiteral("add_child_button")}},
        {QStringLiteral("GOTO"), {QStringLiteral("goto_container")}},
        {QStringLiteral("Variables Actions"),
         {QStringLiteral("variable_mandatory_container"), QStringLiteral("add_child_button")}},
    },
    // hidden_for_dragndrop_submodule
    {
        {QStringLiteral("Image"),
         {QStringLiteral("condition_container"), QStringLiteral("trigger_container"),
          QStringLiteral("doubleclick_container"), QStringLiteral("click_type_container"),
          QStringLiteral("trigger_foreach_container"), QStringLiteral("add_child_button"),
          QStringLiteral("max_time_to_wait")}},
        {QStringLiteral("Coordinates"),
         {QStringLiteral("coords_trigger_container"), QStringLiteral("coords_doubleclick_container"),
          QStringLiteral("coords_click_type_container"), QStringLiteral("add_child_button"),
          QStringLiteral("show_options_button"), QStringLiteral("mouse_wheel_container")}},
    },
};

// Holds 53 items, indexes 0 to 52, with "alt" at 1 and "up" at 52. The same list fills
// hotkey_selector1 and hotkey_selector2 and ends the list of hotkey_selector3, so adding an item
// in the middle shifts the saved indexes of all three selectors.
const QStringList HOTKEY_OPTIONS{
    QString(),
    QStringLiteral("alt"),
    QStringLiteral("alt_gr"),
    QStringLiteral("alt_l"),
    QStringLiteral("alt_r"),
    QStringLiteral("backspace"),
    QStringLiteral("caps_lock"),
    QStringLiteral("cmd"),
    QStringLiteral("cmd_l"),
    QStringLiteral("cmd_r"),
    QStringLiteral("ctrl"),
    QStringLiteral("ctrl_l"),
    QStringLiteral("ctrl_r"),
    QStringLiteral("delete"),
    QStringLiteral("down"),
    QStringLiteral("end"),
    QStringLiteral("enter"),
    QStringLiteral("esc"),
    QStringLiteral("f1"),
    QStringLiteral("f2"),
    QStringLiteral("f3"),
    QStringLiteral("f4"),
    QStringLiteral("f5"),
    QStringLiteral("f6"),
    QStringLiteral("f7"),
    QStringLiteral("f8"),
    QStringLiteral("f9"),
    QStringLiteral("f10"),
    QStringLiteral("f11"),
    QStringLiteral("f12"),
    QStringLiteral("home"),
    QStringLiteral("insert"),
    QStringLiteral("left"),
    QStringLiteral("media_next"),
    QStringLiteral("media_play_pause"),
    QStringLiteral("media_previous"),
    QStringLiteral("media_volume_down"),
    QStringLiteral("media_volume_mute"),
    QStringLiteral("media_volume_up"),
    QStringLiteral("menu"),
    QStringLiteral("num_lock"),
    QStringLiteral("page_down"),
    QStringLiteral("page_up"),
    QStringLiteral("pause"),
    QStringLiteral("print_screen"),
    QStringLiteral("right"),
    QStringLiteral("scroll_lock"),
    QStringLiteral("shift"),
    QStringLiteral("shift_l"),
    QStringLiteral("shift_r"),
    QStringLiteral("space"),
    QStringLiteral("tab"),
    QStringLiteral("up"),
};

namespace {

// Lower-case letters, digits, then printable ASCII punctuation in code order without the
// backslash.
QStringList build_keypress_options()
{
    QStringList keys;
    for (char c = 'a'; c <= 'z'; ++c)
        keys.append(QString(QChar(c)));
    for (char c = '0'; c <= '9'; ++c)
        keys.append(QString(QChar(c)));
    // The range 0x21 to 0x7e starts after the space and ends before DEL. The loop stops when c
    // reaches 0x7f, which a signed char can still hold; a bound of 0x7f would overflow it.
    for (char c = 0x21; c <= 0x7e; ++c) {
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Letters and digits were added above, so taking them again would create duplicates.
        // Capitals are left out altogether. Of the 94 characters in the range, 62 are letters or
        // digits and one is the backslash, which leaves 31.
        if (!letter_or_digit && c != '\\')
            keys.append(QString(QChar(c)));
    }
    return keys;
}

} // namespace

// Comes to 67 items: 26 letters, 10 digits and 31 punctuation characters. "a" is at 0, "0" at 26
// and "!" at 36.
const QStringList KEYPRESS_OPTIONS = build_keypress_options();

// Each part starts where the one before it ends, so the length of KEYPRESS_OPTIONS decides the
// index of every named key. The result has 1 + 67 + 53 = 121 items: "a" is at 1, "0" at 27 and
// "alt" at 69.
QStringList make_merged_keypress_hotkey()
{
    QStringList merged{QString()};
    merged += KEYPRESS_OPTIONS;
    // HOTKEY_OPTIONS brings its own empty first item, so index 68 is empty as well as index 0.
    // Dropping it would move every named key down by one and change what saved indexes select.
    merged += HOTKEY_OPTIONS;
    return merged;
}

// The table is a function-local static, built once on the first call and never changed, so
// references and pointers to its rows stay valid until the program's statics are destroyed.
const std::vector<OptionWidget> &option_widgets()
{
    using K = WidgetKind;
    const WidgetPanel always = WidgetPanel::Always;
    const WidgetPanel options = WidgetPanel::Options;
    // Shared by the Image and the Coordinates selector, so an index means the same click in both:
    // 0 is left, 1 is right.
    const QStringList click_types{QStringLiteral("left click"), QStringLiteral("right click")};
    // Fields follow the order of OptionWidget: name, kind, panel, default, items, type, minimum,
    // maximum, step. Rows that stop early take 0, 99 and 1 for the last three. The literal of the
    // default also fixes its JSON type: 0 is an integer, 0.0 a floating-point number, false a
    // boolean and "" a string, so keep the form that suits the widget. Combos filled at run time
    // start at -1, having no item to select yet. The two precision defaults have to agree: 94
    // hundredths is 0.94.
    static const std::vector<OptionWidget> table{
        {QStringLiteral("type_combo"), K::ComboBox, always, 0, TYPES_NAMES, {}},
        // GOTO: the id of the module to go to.
        {QStringLiteral("goto_spinbox"), K::SpinBox, always, 0, {}, QStringLiteral("GOTO"), 0, 99999, 1},
        // Sleep: seconds to wait.
        {QStringLiteral("sleep_spinbox"), K::DoubleSpinBox, always, 1.0, {}, QStringLiteral("Sleep"), 0, 99999, 0.25},
        // Coordinates: the point in device pixels of the main screen.
        {QStringLiteral("XCoord_spinbox"), K::SpinBox, always, 0, {}, QStringLiteral("Coordinates"), 0, 10000, 1},
        {QStringLiteral("YCoord_spinbox"), K::SpinBox, always, 0, {}, QStringLiteral("Coordinates"), 0, 10000, 1},
        // Variables Actions: the variable (filled from the model's variables), the action and
        // the comparison of a condition.
        {QStringLiteral("variable_combo"), K::ComboBox, always, -1, {}, QStringLiteral("Variables Actions")},
        {QStringLiteral("variable_action_combo"), K::ComboBox, always, 0,
         {QString(), QStringLiteral("Increment"), QStringLiteral("Decrement"), QStringLiteral("Condition")},
         QStringLiteral("Variables Actions")},
        {QStringLiteral("cond_var_combo"), K::ComboBox, always, 0,
         {QString(), QStringLiteral("<"), QStringLiteral("\u2264"), QStringLiteral("="), QStringLiteral("\u2265"),
          QStringLiteral(">")},
         QStringLiteral("Variables Actions")},
        {QStringLiteral("cond_var_input"), K::DoubleSpinBox, always, 0.0, {}, QStringLiteral("Variables Actions"), -9999,
         9999, 1},
        // Repeat: the count (the spin box's own maximum of 99), the loop variable and Infinite.
        {QStringLiteral("repeat_spinbox"), K::SpinBox, always, 1, {}, QStringLiteral("Repeat"), 0, 99, 1},
        {QStringLiteral("repeat_var_combo"), K::ComboBox, always, -1, {}, QStringLiteral("Repeat")},
        {QStringLiteral("infinite_checkbox"), K::CheckBox, always, false, {}, QStringLiteral("Repeat")},

        // Image options, in the order a record applies them: the precision spin box after the
        // slider, so that it decides the final precision.
        {QStringLiteral("doubleclick_checkbox"), K::CheckBox, options, false, {}, QStringLiteral("Image")},
        {QStringLiteral("left_right_selector"), K::ComboBox, options, 0, click_types, QStringLiteral("Image")},
        {QStringLiteral("condition_combo"), K::ComboBox, options, 0, CONDITION_OPTIONS, QStringLiteral("Image")},
        // Seconds that the two "Wait until" conditions wait at most.
        {QStringLiteral("max_time_to_wait"), K::SpinBox, options, 5, {}, QStringLiteral("Image"), 1, 99999, 1},
        {QStringLiteral("trigger_checkbox"), K::CheckBox, options, true, {}, QStringLiteral("Image")},
        {QStringLiteral("trigger_foreach"), K::CheckBox, options, false, {}, QStringLiteral("Image")},
        // The precision in hundredths and as a number; kept equal by the window.
        {QStringLiteral("precision_slider"), K::Slider, options, 94, {}, QStringLiteral("Image"), 0, 100, 1},
        {QStringLiteral("precision_spinbox"), K::DoubleSpinBox, options, 0.94, {}, QStringLiteral("Image"), 0, 1.0, 0.01},
        // Device pixels added to a match before clicking it.
        {QStringLiteral("x_offset_spinbox"), K::SpinBox, options, 0, {}, QStringLiteral("Image"), -9999, 9999, 1},
        {QStringLiteral("y_offset_spinbox"), K::SpinBox, options, 0, {}, QStringLiteral("Image"), -9999, 9999, 1},

        // Coordinates options: the click at the point, then the wheel.
        {QStringLiteral("coords_trigger_checkbox"), K::CheckBox, options, true, {}, QStringLiteral("Coordinates")},
        {QStringLiteral("coords_doubleclick_checkbox"), K::CheckBox, options, false, {}, QStringLiteral("Coordinates")},
        {QStringLiteral("coords_left_right_selector"), K::ComboBox, options, 0, click_types,
         QStringLiteral("Coordinates")},
        {QStringLiteral("scroll_direction"), K::ComboBox, options, 0, {QStringLiteral("up"), QStringLiteral("down")},
         QStringLiteral("Coordinates")},
        {QStringLiteral("nb_scroll_spinbox"), K::SpinBox, options, 0, {}, QStringLiteral("Coordinates"), 0, 99999, 1},

        // Keyboard options: keys held, key pressed, text typed, and whether to hold and release.
        {QStringLiteral("hotkey_selector1"), K::KeyComboBox, options, 0, HOTKEY_OPTIONS, QStringLiteral("Keyboard")},
        {QStringLiteral("hotkey_selector2"), K::KeyComboBox, options, 0, HOTKEY_OPTIONS, QStringLiteral("Keyboard")},
        {QStringLiteral("hotkey_selector3"), K::KeyComboBox, options, 0, make_merged_keypress_hotkey(),
         QStringLiteral("Keyboard")},
        {QStringLiteral("presskey_field"), K::LineEdit, options, "", {}, QStringLiteral("Keyboard")},
        {QStringLiteral("kb_dont_hold_checkbox"), K::CheckBox, options, false, {}, QStringLiteral("Keyboard")},
        {QStringLiteral("kb_release_checkbox"), K::CheckBox, options, true, {}, QStringLiteral("Keyboard")},
    };
    return table;
}

// Names have to be unique across the table, since the first match wins. Use this form when a name
// may belong to something other than an option widget; option_widget() is for names that must
// exist.
const OptionWidget *find_option_widget(const QString &name)
{
    for (const OptionWidget &entry : option_widgets()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

const OptionWidget &option_widget(const QString &name)
{
    const OptionWidget *entry = find_option_widget(name);
    // Null is turned into an exception here, before the dereference below, and the message carries
    // the name so that a misspelt one can be found.
    if (entry == nullptr)
        throw std::out_of_range("no option widget named " + name.toStdString());
    return *entry;
}

} // namespace StaticWidgetsConf
