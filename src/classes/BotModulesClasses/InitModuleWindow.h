#pragma once

#include "classes/BotModulesClasses/StaticWidgetsConf.h"

#include <QDockWidget>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class BotModules;
class CQComboBox;
class DockLine;
class FindImage;
class IdQLabel;
class ModuleWindow;
class Node;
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
// every type and the option panels. Every module window is a ModuleWindow; this base is
// never made on its own.
//
// The implementation is split by concern:
//   InitModuleWindow.cpp      construction, frame, title row, height fitting, named widgets
//   InitModuleWindowType.cpp  type row and per-type visibility
//   InitModuleWindowTree.cpp  "Add Sub Module" and "Run" buttons, the run validity check
class InitModuleWindow : public QDockWidget
{
    Q_OBJECT
public:
    InitModuleWindow(BotModules *bot_modules, std::shared_ptr<FindImage> img_finder,
                     bool is_dragndrop_submodule = false);
    ~InitModuleWindow() override;

    // ---- State set at construction ------------------------------------------------------
    BotModules *bot_modules;
    std::shared_ptr<FindImage> img_finder;
    // The window's template picture in the folder of the model's pictures; empty: none.
    QString image_path;
    QString module_title = QStringLiteral("Module");
    // Connector from the parent's window to this one; none for the root.
    DockLine *line = nullptr;
    // Connectors to the children, in the order the children were added.
    std::vector<DockLine *> child_lines;
    int min_width = 250;
    // Height at the end of building and after every type change.
    std::optional<int> original_height;
    bool actions_are_expanded = false;
    bool action_buttons_have_been_init = false;
    bool options_are_expanded = false;
    bool show_options_button_have_been_init = false;
    bool is_dragndrop_sub_module;
    bool is_dragndrop_from_load = false;
    int previous_selected_type_index = 0;
    QPointer<ModuleWindow> goto_target_module;
    // A loaded record waiting to be applied to the option panels; shared so that the
    // pending record is that very object.
    std::shared_ptr<nlohmann::ordered_json> temp_data_node;
    bool temp_data_loaded = true;
    bool current_type_have_been_init = false;
    bool mandatory_widgets_have_been_loaded = false;
    double precision = 0.94;
    const QStringList &type_names;
    const StaticWidgetsConf::NamedLists &mandatory_widget_names;
    const StaticWidgetsConf::VisibilityTables &visibility_widgets;
    const QStringList &hotkey_options;
    const QStringList &keypress_options;
    const QStringList &condition_options;
    QStringList merged_keypress_hotkey;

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
    void init_ui();
    void init_contents_widget();
    void init_mandatory_widgets();
    void init_title_bar();
    // Fits the height to the contents; the width never changes.
    virtual void adjustWindowSize();

    // ---- Type row and visibility --------------------------------------------------------
    void init_type_layout(QVBoxLayout *layout);
    // Shows the rows of the current type and hides those of every other type.
    void show_mandatory_widgets();
    void update_type_manually(int type_index);
    void update_type(std::optional<int> index = std::nullopt, bool manual = false);
    // Builds the window's type panels once; true when it built them now.
    bool init_type_widgets();

    // ---- Add Sub Module and Run buttons -------------------------------------------------
    QPushButton *add_child_button = nullptr;
    QPushButton *run_button = nullptr;
    void init_add_child_button(QVBoxLayout *layout);
    // "Add Sub Module": a child made by the user, its type applied at once.
    void add_child_manually();
    void init_run_button(QVBoxLayout *layout);
    // True when this window or a window below it clicks, types or searches the screen
    // (Image, Coordinates or Keyboard).
    bool have_mandatory_module() const;
    // The validity check every run passes first: only a run of the whole model can be
    // refused, when no module of it acts on the screen or the keyboard.
    RunValidity run() const;

    // ---- GOTO ---------------------------------------------------------------------------
    // Shows the current id of the GOTO target in the target id field without retargeting.
    void update_goto_target_id();

protected:
    // This window as the ModuleWindow it always is.
    ModuleWindow *self();

private:
    QHash<QString, QPointer<QWidget>> named_widgets;
};
