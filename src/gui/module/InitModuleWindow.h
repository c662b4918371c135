#pragma once

#include "format/Result.h"
#include "model/ModuleRecord.h"
#include "model/RecordExport.h"
#include "model/StaticWidgetsConf.h"

#include <QDockWidget>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

class ModuleHost;
class CQComboBox;
class DockLine;
class FindImage;
class IdQLabel;
class MouseCoords;
class ModuleWindow;
class Node;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TitleBar;

// The answer of a run's validity check: whether the module may run and, when not, the text
// shown to the user.
struct RunValidity
{
    bool valid = true;
    QString msg;
};

// The state and the building of a module window: the frame, the title row, the rows of
// its types and the option panels. Every module window is a ModuleWindow; this base is
// never made on its own.
//
// The implementation is split by concern:
//   InitModuleWindow.cpp      construction, frame, title row, height fitting, named widgets
//   InitModuleWindowType.cpp  type row and per-type visibility
//   InitModuleWindowTree.cpp  "Add Sub Module" and "Run" buttons, the run validity check
//   InitModuleWindowOptions.cpp       option widgets made, read and written from their table
//   InitModuleWindowPanels.cpp        Options and More Actions panels, pending record
//   InitModuleWindowRecords.cpp       export and import of the window's record
//   InitModuleWindowSleepGoto.cpp     Sleep and GOTO rows
//   InitModuleWindowRepeat.cpp        Repeat rows
//   InitModuleWindowVariables.cpp     Variables Actions rows and variable selectors
//   InitModuleWindowImage.cpp, InitModuleWindowCoordinates.cpp, InitModuleWindowKeyboard.cpp
//                                     the Options boxes of those types; the X and Y rows
//                                     and the coordinates picker
//   InitModuleWindowDuplicate.cpp     the buttons of the More Actions panel
//   InitModuleWindowDragnDrop.cpp     Drag'n'Drop mode and its sub-modules
class InitModuleWindow : public QDockWidget
{
    Q_OBJECT
public:
    InitModuleWindow(ModuleHost *bot_modules, std::shared_ptr<FindImage> img_finder,
                     bool is_dragndrop_submodule = false);
    ~InitModuleWindow() override;

    // ---- State set at construction ------------------------------------------------------
    ModuleHost *bot_modules;
    std::shared_ptr<FindImage> img_finder;
    // Connector from the parent's window to this one; none for the root.
    DockLine *line = nullptr;
    // Connectors to the children, in the order the children were added.
    std::vector<DockLine *> child_lines;
    int min_width = model::module_width;
    // Height at the end of building and after every type change.
    std::optional<int> original_height;
    bool actions_are_expanded = false;
    bool action_buttons_have_been_init = false;
    bool options_are_expanded = false;
    int previous_selected_type_index = 0;
    // Whether the Options and More Actions panels have been built and a pending record
    // settled; a fast load sets it false again.
    bool current_type_have_been_init = false;
    const QStringList &type_names;
    const StaticWidgetsConf::NamedLists &mandatory_widget_names;
    const StaticWidgetsConf::VisibilityTables &visibility_widgets;
    const QStringList &hotkey_options;
    const QStringList &keypress_options;
    const QStringList &condition_options;
    QStringList merged_keypress_hotkey;
    // Where chosen template pictures are copied to.
    QString source_images_path;

    // ---- Frame (made by init) -----------------------------------------------------------
    TitleBar *title_bar = nullptr;
    IdQLabel *id_label = nullptr;
    QWidget *contents_widget = nullptr;
    // The vertical layout of contents_widget that every row is added to.
    QVBoxLayout *contents_layout = nullptr;

    // ---- Type row -----------------------------------------------------------------------
    QLabel *type_label = nullptr;
    CQComboBox *type_combo = nullptr;
    QPushButton *load_image_button = nullptr;
    QLabel *image_container = nullptr;

    // ---- Named widgets ------------------------------------------------------------------
    // The rows, containers, buttons and option widgets of the window, by member name; none
    // while the widget is not built (panels are built on first use). The visibility tables,
    // the saved record and the run data look widgets up here.
    QWidget *named_widget(const QString &name) const;
    template <class T> T *named_widget_as(const QString &name) const { return qobject_cast<T *>(named_widget(name)); }
    void add_named_widget(const QString &name, QWidget *named);

    // ---- Building -----------------------------------------------------------------------
    // This window's node in the registry, or none when the window is not registered.
    Node *get_node() const;
    // The record this window shows: its node's (a window not registered keeps one of its
    // own until it is). Every value, the picture, the title and the pending record live
    // there; the widgets only show them.
    model::ModuleRecord &record();
    const model::ModuleRecord &record() const;
    // The module's type as the record holds it.
    model::ModuleType module_type() const { return record().type; }
    bool is_dragndrop_sub_module() const { return record().is_dragndrop_sub_module; }
    // Shows the record in every widget that is built: type, rows of the type, title, values,
    // variable lists, picture preview, position; signals of the values run as for an edit.
    void show_record();
    // The title bar shows the record's title and allows editing as the type says.
    void show_title();
    // Shows the id of `node`, the window's own, and a GOTO's target id, after a renumbering.
    void show_id(const Node &node);
    void init_ui();
    void init_contents_widget();
    void init_mandatory_widgets();
    void init_title_bar();
    // Fits the height to the contents; the width never changes. The record learns how far
    // the window stands expanded.
    virtual void adjustWindowSize();
    // The height that fits the contents as they are shown now, after laying them out.
    int fitted_height();
    // Takes the height with the panels closed: the current height, less a More Actions box
    // that stands open (a type change leaves it open).
    void set_original_height();
    // Writes height() - original_height to the record (its extra_height).
    void keep_extra_height();

    // ---- Option widgets -----------------------------------------------------------------
    // Makes the named option widget as its table entry says (kind, items, range, step),
    // showing the record's value, registers it and connects it so that every change is
    // written back to the record (after the widget's own clamping).
    QWidget *make_option_widget(const QString &name);
    // One row of option widgets: a container indented 10 on the left holding a label (fixed
    // width) and then the named value widgets, made from the table. The container and, when
    // named, the label are registered too.
    struct OptionRow
    {
        QWidget *container;
        QHBoxLayout *row_layout;
        QLabel *label;
    };
    OptionRow add_option_row(QVBoxLayout *layout, const QString &container_name, const QString &label_name,
                             const QString &label_text, const QStringList &value_names);
    // A visible push button added to `layout` with AlignTop and registered under `name`.
    QPushButton *add_named_button(QVBoxLayout *layout, const QString &name, const QString &text);
    // The record's value of the named option (a combo box's index, a number, a boolean or a
    // text).
    nlohmann::ordered_json option_value(const QString &name) const;
    // Sets the named option through the record (clamped as the widget clamps) and shows it
    // where its widget is built. A panel value waits while the panel does not count as
    // built, any other while the window is not built; a value of the wrong JSON type
    // changes nothing. Signals run as for a change by the user.
    void set_option_value(const QString &name, const nlohmann::ordered_json &value);
    // Sets one value from a record's `module_window` part when the record holds its key
    // (waiting as set_option_value does); the always-built values are left alone once a
    // fast load has filled them.
    void set_widget_val(const QString &name, const nlohmann::ordered_json &module_window);
    // Shows the record's value of the named option in its widget when built.
    void show_option_value(const QString &name);
    // The value a built option widget holds, in the record's form.
    static nlohmann::ordered_json widget_value(const StaticWidgetsConf::OptionWidget &entry, const QWidget *built);

    // ---- Records ------------------------------------------------------------------------
    // The module record of this window (with its subtree when `include_children`), as the
    // model file holds it; see model::export_node. On the root, the count of exported
    // windows is left in computed_windows. Fails only for an unreadable picture.
    // Progress runs over the root window's nb_windows. `replaced`: see
    // model::ExportOptions.
    Format::Result<nlohmann::ordered_json> export_node(bool include_children = true, bool export_bin_img = false,
                                                       const std::function<void(int)> &progress = {},
                                                       std::vector<model::ReplacedPicture> *replaced = nullptr);
    // Loads a module record into this window and, with `include_children`, makes the child
    // windows of its subtree; see model::load_node. A fast load keeps the panel values
    // pending until the panels are first built. Afterwards the tree is renumbered and
    // every GOTO of the loaded subtree follows the module its id names. A refused record
    // changes nothing; a picture that cannot be written ends the load where it stands.
    // With `slice_ms` >= 0 the event loop turns (without user input) whenever a module is
    // made after that many milliseconds of building, so a large model keeps the GUI
    // answering. `checked`: the caller has validated the record with the same options
    // (model::validate_record), so it is not checked a second time. `pictures_placed`: the
    // pictures were written beforehand (model::StagedPictures), each Image record naming
    // its copy.
    Format::Result<bool> load_node(const nlohmann::ordered_json &data, bool include_children = true,
                                   bool load_coords = true, bool load_bin_img = false, bool fast_load = false,
                                   int slice_ms = -1, bool checked = false, bool pictures_placed = false);

    // ---- Type row and visibility --------------------------------------------------------
    void init_type_layout(QVBoxLayout *layout);
    // Builds the rows of the current type the first time the window has that type, hidden,
    // in their place between the type row and "Add Sub Module" (rows of the types in the
    // order GOTO, Sleep, Coordinates, Variables Actions, Repeat). The widgets are made as a
    // new window makes them; the record's values are returned, to be shown in them once
    // their visibility is set (as a load shows them). Nothing when built before.
    std::vector<std::pair<QString, nlohmann::ordered_json>> init_type_rows();
    // Shows the rows of the current type (built now if needed) and hides those of every
    // other type.
    void show_mandatory_widgets();
    // Hides the More Actions buttons; with `show`, shows those of the current type and shows
    // or hides the More Actions panel and its button by whether any applies.
    void hide_n_show_button_widgets(bool show = true);
    void update_type_manually(int type_index);
    void update_type(std::optional<int> index = std::nullopt, bool manual = false);

    // ---- Add Sub Module and Run buttons -------------------------------------------------
    QPushButton *add_child_button = nullptr;
    QPushButton *run_button = nullptr;
    void init_add_child_button(QVBoxLayout *layout);
    // "Add Sub Module": a child made by the user, its type applied at once; refused with a
    // message below the deepest module a model may hold.
    void add_child_manually();
    // Whether `levels` more levels of modules fit below `parent` (a model nests at most
    // model::max_record_depth levels, as far as its file can hold); when they do not, the
    // user is told and false is returned.
    static bool room_below(const Node &parent, int levels);
    void init_run_button(QVBoxLayout *layout);
    // True when this window or a window below it clicks, types or searches the screen
    // (Image, Coordinates or Keyboard).
    bool have_mandatory_module() const;
    // The validity check every run passes first: only a run of the whole model can be
    // refused, when no module of it acts on the screen or the keyboard.
    RunValidity run() const;

    // ---- Options and More Actions panels ------------------------------------------------
    void init_more_actions_button(QVBoxLayout *layout);
    void init_show_options_button(QVBoxLayout *layout);
    void toggle_action_and_adjust_children_pos();
    void toggle_actions();
    // Builds the More Actions panel once, on windows that have a parent and are not
    // Drag From / Drop To sub-modules: the panel counts as built; its box is made when
    // first opened (init_action_buttons_box).
    void init_action_buttons();
    // Once the More Actions panel counts as built: makes its box, hidden, when not made yet,
    // in the place the panel took (above the Options boxes when it came first).
    void init_action_buttons_box();
    void toggle_options_and_adjust_children_pos();
    void toggle_options();
    // Builds the Options panel once: the record then counts its panels as built; the box of
    // a type is made when first shown (show_options), in the place the panel has now.
    // Applies a pending record then.
    void init_options();
    // Once the Options panel exists: builds the box of the current type, hidden, when the
    // type has one and it is not built yet.
    void init_current_options_box();
    // Where the Options boxes built so far stand in the contents layout.
    std::vector<int> options_box_places() const;
    // Shows the Options box of the current type, built now if needed.
    void show_options();
    void hide_all_options();
    // Builds both panels once and deals with a pending record: applied when its type is the
    // window's, dropped otherwise. True when it ran now, false when it had run before.
    bool init_type_widgets();
    // The Options box of each type (appended to the contents layout).
    void init_image();
    void init_coordinates_options();
    void init_keyboard();
    // An empty, hidden "Options" box registered under `name`, placed right after the Options
    // boxes already built (appended to the contents layout when there are none); returns
    // the box's layout for its rows.
    QVBoxLayout *add_options_group_box(const QString &name);
    // The layout of the More Actions panel, once built.
    QVBoxLayout *actions_group_layout = nullptr;
    // The buttons of the More Actions panel.
    void init_duplicate_buttons(QVBoxLayout *layout);
    void init_change_position_button(QVBoxLayout *layout);
    // "Duplicate": this module alone, beside itself under the same parent.
    void dup_non_rec();
    // "Duplicate Recursively": this module with its subtree, beside itself.
    void dup_rec();
    // "Change Parent": asks for the id of the new parent, then change_parent_to.
    void ask_change_parent();
    // Moves this module with its subtree under the module whose id `parent_id` names (a
    // decimal integer, blanks around it allowed). A text that names no module, or names
    // this module, changes nothing.
    void change_parent_to(const QString &parent_id);

    // ---- Sleep and GOTO rows ------------------------------------------------------------
    void init_sleep(QVBoxLayout *layout);
    void init_sleep_module(QVBoxLayout *layout);
    QHBoxLayout *sleep_layout = nullptr;
    void init_goto(QVBoxLayout *layout);
    // Follows the module that holds the id `value` now; none when no module holds it.
    void update_goto_target_module(int value);
    // The window of the module this GOTO follows; none when it has no target on the canvas.
    ModuleWindow *goto_target_module() const;
    // Shows the current id of the GOTO target in the target id field without retargeting.
    void update_goto_target_id();

    // ---- Repeat rows --------------------------------------------------------------------
    void init_repeat(QVBoxLayout *layout);
    void init_infinite_checkbox_layout(QVBoxLayout *layout);
    void infinite_checkbox_changed();
    void on_repeat_var_changed(int index);

    // ---- Variables Actions rows ---------------------------------------------------------
    // The model's variables: those of the root's record.
    const model::ModelVariables &model_variables();
    // Refills a variable selector from the root window's variables in their order, keeping
    // its current position in the list (not the variable's name).
    void refresh_variable_combo(QComboBox *selector);
    // The record's index of a variable selector that is not built, kept as the selector
    // would keep it after a refill: an index past the variables leaves no current item.
    void keep_unbuilt_variable_index(const QString &selector_name);
    void init_variable_combo(QVBoxLayout *layout);
    void on_var_action(int index);

    // ---- Image options ------------------------------------------------------------------
    void init_condition_layout(QVBoxLayout *layout);
    // The longest wait, shown only for the two "Wait until" conditions.
    void init_max_time_layout(QVBoxLayout *layout);
    void update_cond_combo();
    void on_cond_change(int index);
    // Click, double click, type of click, loop for each match and the offsets.
    void init_trigger_layout(QVBoxLayout *layout);
    // The Trigger Click, Double Click and Type of Click rows, their names prefixed with
    // `prefix` (none for Image, "coords_" for Coordinates).
    void add_click_rows(QVBoxLayout *layout, const QString &prefix);
    // The precision slider (hundredths) and spin box, kept equal to each other.
    void init_precision_layout(QVBoxLayout *layout);
    void update_precision_from_slider(int value);
    void update_precision_from_spinbox(double value);
    void init_show_screenshot_button(QVBoxLayout *layout);
    QHBoxLayout *max_wait_layout = nullptr;
    QHBoxLayout *precision_layout = nullptr;

    // ---- Coordinates rows and options ---------------------------------------------------
    // The X and Y rows and "Detect Coordinates", built with every window.
    void init_x_y_coordinates(QVBoxLayout *layout);
    void init_coord_detection_button(QVBoxLayout *layout);
    // The click and scroll rows of the Coordinates Options box.
    void init_coordinates(QVBoxLayout *layout);
    // Opens a new coordinates picker over the screen, replacing the previous one.
    void coords_detection();
    // Stores a picked point (device pixels) in X and Y; "nothing picked" changes nothing.
    void handleCoordinatesCaptured(std::optional<QPointF> coordinates);
    // The latest picker; none before the first detection.
    std::unique_ptr<MouseCoords> mouse_coords;

    // ---- Keyboard options ---------------------------------------------------------------
    void init_keyboard_layout(QVBoxLayout *layout);

    // ---- Drag'n'Drop --------------------------------------------------------------------
    // Enters Drag'n'Drop mode when the type switch applies it; asks first when the window
    // has children. A window with no room below it for the two sub-modules takes its
    // previous type back.
    void on_dragndrop(bool manual = true);
    // Empties the window's subtree and makes its two sub-modules, "Drag From" then "Drop
    // To". With `ask`, the user confirms first; No puts the previous type back. `manual`:
    // the sub-modules build their panels at once.
    void ask_to_clear_children(bool ask = true, bool manual = false);
    // Hides what a Drag From / Drop To sub-module of its type must not show.
    void manage_dragndrop_sub_module();

protected:
    // This window as the ModuleWindow it always is.
    ModuleWindow *self();
    // The scale factor a coordinates picker is made with.
    std::optional<double> picker_scale_factor() const;

private:
    // Whether code may not set this value yet: a panel value while the panel does not count
    // as built, any other while the window is not built.
    bool value_waits(const StaticWidgetsConf::OptionWidget &entry) const;
    QHash<QString, QPointer<QWidget>> named_widgets;
    std::unique_ptr<model::ModuleRecord> own_record;
    // Made as a Drag From / Drop To sub-module: the record says so once the window is built.
    bool made_as_sub_module;
    // The Options panel was built before the More Actions panel, for a type with an
    // Options box: the Options boxes stand above the More Actions box, else below it.
    bool options_boxes_above_actions = false;
};
