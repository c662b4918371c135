#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class ModuleHost;
class CQDialog;
class DialogsTransparentOverlay;
class ModuleWindow;
class QDoubleSpinBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace model {
class ModelVariables;
}

// The editor of the model's variables: a window listing one row per variable ("a = 1.0"
// with "Modify" and "Delete") above an input row that adds one. It edits the variables
// record of the root window it was opened on, in place: every add, edit and delete takes
// effect at once, in the record's order rules. Closing it (its "Close" button or the
// window's close control) brings every variable selector of the model up to date; Escape
// leaves it open. While it is open a translucent cover keeps the mouse off the Models tab.
//
// The editor belongs to its root window and goes with it. Once that window is no longer
// the model's root (the model was replaced), the editor writes nothing more: any action
// closes it.
class ModelOptions : public QObject
{
    Q_OBJECT
public:
    // Builds nothing yet. `root_window` is the window whose record is edited and owns the
    // editor; `parent_widget` is covered and owns the editor's window.
    ModelOptions(ModuleHost *parent_widget, const QString &title, ModuleWindow *root_window,
                 QSize size = QSize(500, 400), QColor color = QColor(0, 0, 0, 128));
    // Takes the window and the cover down without refreshing anything.
    ~ModelOptions() override;

    // Builds and shows the cover and the window (not modal), and fills the list.
    void display_options();
    // "Name:", the name field, "Default value:", the value field (0 to 99.99), "Add".
    QHBoxLayout *create_variable_input_row();
    // An empty name does nothing (a name of blanks is a name). With `add_to_dict`, an
    // existing name takes the new default in its place and the list is rebuilt; a new
    // name is appended with its row. Without it only the row is appended.
    void add_variable(const QString &name, double default_value, bool add_to_dict = true);
    // Runs "Edit Variable" for the variable of `row`. Accepted with a new name that is
    // neither empty nor another variable's, the variable takes the name (moving to the end
    // when it changed) and the default; anything else changes nothing.
    void modify_variable(const QString &name, double default_value, QWidget *row);
    // Deletes the variable and its row.
    void remove_variable(QWidget *row, const QString &name);
    // Shows the record anew, one row per variable with a name, in order.
    void refresh_list();
    // Drops the rows shown and starts an empty list, which refresh_list fills and shows.
    void clear_displayed_variables();
    // Closes the editor and refreshes the variable selectors of the current model. A second
    // call does nothing.
    void save_options();
    // Closes the window and removes the cover.
    void close_dialog();
    // True from display_options until the editor is closed.
    bool is_open() const;

    ModuleHost *parent_widget;
    QString title;
    QSize size;
    QColor color;

    QPointer<DialogsTransparentOverlay> transparent_overlay;
    QPointer<CQDialog> dialog;
    QScrollArea *scroll_area = nullptr;
    QWidget *scroll_widget = nullptr;
    // One row widget per shown variable, then a trailing stretch.
    QVBoxLayout *scroll_layout = nullptr;
    QVBoxLayout *variables_layout = nullptr;
    QLineEdit *name_input = nullptr;
    QDoubleSpinBox *default_input = nullptr;
    QPushButton *add_button = nullptr;
    QPushButton *save_button = nullptr;

private:
    // The record being edited, or none once the root window is gone or no longer the
    // model's root.
    model::ModelVariables *datas() const;
    // The record while the user may change it; none while the Models tab is busy, and,
    // once the model was replaced, none after closing the editor.
    model::ModelVariables *editable_datas();
    void remove_layout_stretch();
    void add_layout_stretch();
    void remove_row(QWidget *row);

    QPointer<ModuleWindow> root_window;
    bool closed = false;
};
