#pragma once

#include "model/ModuleType.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

// The constant tables that drive the module window. Widgets are named by their member
// names on the module window; the same names key the saved record and the run data.
// The item order of every list that fills a combo box is part of the model file (combo
// boxes are saved by index): never reorder them.
namespace StaticWidgetsConf {

// A table from a key (a type name or a widget name) to a list of names, in table order.
using NamedLists = std::vector<std::pair<QString, QStringList>>;

// The list stored under `key`, or none when the table has no such entry.
const QStringList *find_list(const NamedLists &table, const QString &key);

// The nine module types; the index is what the type combo saves.
extern const QStringList TYPES_NAMES;
// The name of a type as TYPES_NAMES lists it (the key of the per-type tables).
const QString &type_name(model::ModuleType type);

// Per type: the always-built widgets whose values every saved record of that type carries.
extern const NamedLists MANDATORY_WIDGET_NAMES;

// The conditions of an Image module; index 0 is no condition.
extern const QStringList CONDITION_OPTIONS;

struct VisibilityTables
{
    // type -> the Options group boxes of that type
    NamedLists options;
    // More Actions button -> the types that show it
    NamedLists buttons;
    // type -> the always-built rows and buttons visible for that type
    NamedLists mandatory;
    // type -> the widgets a Drag From / Drop To sub-module of that type hides
    NamedLists hidden_for_dragndrop_submodule;
};
extern const VisibilityTables VISIBILITY_WIDGET;

// The empty item, then the names of the keys pressed by name.
extern const QStringList HOTKEY_OPTIONS;
// The single characters a Keyboard module types as characters.
extern const QStringList KEYPRESS_OPTIONS;

// The empty item, every KEYPRESS_OPTIONS item, then every HOTKEY_OPTIONS item: the items of
// the pressed-key selector. Each window builds its own copy.
QStringList make_merged_keypress_hotkey();

// What kind of input an option widget is; decides how its value is read, written and saved.
// ComboBox and KeyComboBox are both saved by index; a KeyComboBox opens a tall, wide list.
enum class WidgetKind { ComboBox, KeyComboBox, SpinBox, DoubleSpinBox, CheckBox, Slider, LineEdit };

// Where an option widget lives: in the rows built with every window, or in the Options
// panel that is built on first use.
enum class WidgetPanel { Always, Options };

// One option widget of the module window, keyed by its member name.
struct OptionWidget
{
    QString name;
    WidgetKind kind;
    WidgetPanel panel;
    // The value the widget holds when built (and the value exported while it is not built):
    // an index for combo boxes (-1: no current item), a number, a boolean or a text.
    nlohmann::ordered_json default_value;
    // The fixed items of a combo box; empty for other kinds and for combos filled at run time.
    QStringList items;
    // The module type whose record carries the value; empty when every record does.
    QString type;
    // Range and arrow step of spin boxes and sliders.
    double minimum = 0;
    double maximum = 99;
    double single_step = 1;
};

// Every option widget, in the order their values appear in a saved record and are applied
// from one.
const std::vector<OptionWidget> &option_widgets();
// The entry of the named widget, or none.
const OptionWidget *find_option_widget(const QString &name);
// The entry of the named widget; a name not in the table throws std::out_of_range.
const OptionWidget &option_widget(const QString &name);

} // namespace StaticWidgetsConf
