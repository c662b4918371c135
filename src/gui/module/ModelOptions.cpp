/*
 * Runs the window in which the user edits the model's variables. Each action first fetches the
 * record through editable_datas, changes it, and then updates the rows, either by one row or by a
 * full rebuild in refresh_list. No pointer to the record is kept between actions, because the
 * model can be replaced while the window is open. Closing goes through save_options, which takes
 * the window down and then lets the current root refresh the selectors that list the variables.
 */
#include "gui/module/ModelOptions.h"

#include "gui/module/ModuleHost.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/ModifyVariableDialog.h"
#include "gui/module/ModuleWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "format/JsonText.h"
#include "model/ModelVariables.h"
#include "model/Node.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A default as the saved record writes it: 1.0, 0.07, 12.5.
QString default_text(double value)
{
    // The JSON writer keeps the decimal part, so 1 shows as 1.0; the fallback, used when the dump
    // fails, would show 1.
    const Format::Result<std::string> text = Format::JsonText::dump(nlohmann::ordered_json(value));
    return text.ok() ? QString::fromStdString(text.value()) : QString::number(value);
}

} // namespace

ModelOptions::ModelOptions(ModuleHost *parent_widget_, const QString &title_, ModuleWindow *root_window_,
                           QSize size_, QColor color_)
    : QObject(root_window_),
      parent_widget(parent_widget_),
      title(title_),
      size(size_),
      color(color_),
      root_window(root_window_)
{
}

ModelOptions::~ModelOptions()
{
    if (dialog) {
        // The callback captures this object, so it is dropped before the window is hidden: nothing
        // that happens on the way out may call save_options on an editor being destroyed.
        dialog->close_callback = nullptr;
        dialog->close_from_cancel = true;
        dialog->hide();
        dialog->deleteLater();
    }
    if (transparent_overlay) {
        transparent_overlay->hide();
        transparent_overlay->deleteLater();
    }
}

// Compares the window's node with the host's current root at every call, so a replaced model is
// noticed at the next action. The pointer leads into the node's record: use it at once and fetch
// it again later.
model::ModelVariables *ModelOptions::datas() const
{
    if (root_window.isNull() || parent_widget == nullptr)
        return nullptr;
    Node *node = root_window->get_node();
    if (node == nullptr || node != parent_widget->root_node)
        return nullptr;
    return &node->record.variables;
}

model::ModelVariables *ModelOptions::editable_datas()
{
    model::ModelVariables *variables = datas();
    if (variables == nullptr) {
        // The model this editor was opened on is gone: nothing of it may be written.
        close_dialog();
        return nullptr;
    }
    // Being busy only refuses the edit and leaves the editor open, unlike a replaced model, which
    // closes it above.
    return parent_widget->is_busy() ? nullptr : variables;
}

bool ModelOptions::is_open() const
{
    // Both parts are needed: before display_options there is no dialog although closed is still
    // false, and after closing the flag answers at once, whatever is left of the dialog.
    return !dialog.isNull() && !closed;
}

void ModelOptions::display_options()
{
    // A second call while the dialog exists must not build another window and cover.
    if (!dialog.isNull() || parent_widget == nullptr)
        return;

    transparent_overlay = new DialogsTransparentOverlay(parent_widget->host_widget(), color);
    transparent_overlay->setGeometry(parent_widget->host_widget()->rect());
    transparent_overlay->show();
    transparent_overlay->raise();

    dialog = new CQDialog(parent_widget->host_widget(), title);
    dialog->close_callback = [this] { save_options(); };
    // The window's own close control closes it like "Close"; Escape does nothing.
    dialog->close_from_cancel = true;
    dialog->setWindowTitle(title);
    dialog->resize(size);

    dialog->layout->addWidget(new QLabel(QStringLiteral("Variables"), dialog));
    scroll_area = new QScrollArea(dialog);
    scroll_area->setWidgetResizable(true);
    scroll_widget = new QWidget();
    scroll_layout = new QVBoxLayout(scroll_widget);
    scroll_area->setWidget(scroll_widget);
    dialog->layout->addWidget(scroll_area);

    variables_layout = new QVBoxLayout();
    variables_layout->addLayout(create_variable_input_row());
    dialog->layout->addLayout(variables_layout);

    save_button = new QPushButton(QStringLiteral("Close"), dialog);
    connect(save_button, &QPushButton::clicked, this,
            [this] { guarded_call("save_options", [this] { save_options(); }); });
    dialog->layout->addWidget(save_button);

    // Swaps the empty list made above for a filled one. If there is no record to show, the empty
    // list stays.
    refresh_list();
    dialog->show();
}

QHBoxLayout *ModelOptions::create_variable_input_row()
{
    auto *row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Name:"), dialog));
    name_input = new QLineEdit(dialog);
    name_input->setMaximumWidth(100);
    row->addWidget(name_input);
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("Default value:"), dialog));
    default_input = new QDoubleSpinBox(dialog);
    row->addWidget(default_input);
    row->addStretch();
    add_button = new QPushButton(QStringLiteral("Add"), dialog);
    connect(add_button, &QPushButton::clicked, this, [this] {
        guarded_call("add_variable", [this] { add_variable(name_input->text(), default_input->value()); });
    });
    row->addWidget(add_button);
    return row;
}

void ModelOptions::add_variable(const QString &name, double default_value, bool add_to_dict)
{
    // This also keeps variables without a name out of the list when refresh_list adds the rows.
    if (name.isEmpty())
        return;
    if (add_to_dict) {
        model::ModelVariables *variables = editable_datas();
        if (variables == nullptr)
            return;
        const std::string key = name.toStdString();
        // Looked up before set, since afterwards the name is known in either case.
        const bool known = variables->find(key) != nullptr;
        variables->set(key, default_value);
        if (known) {
            // Shown again from the record, so the variable keeps its place and one row.
            refresh_list();
            return;
        }
    }
    if (scroll_layout == nullptr)
        return;

    auto *row = new QWidget(scroll_widget);
    auto *row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(name + QStringLiteral(" = ") + default_text(default_value), row);
    // Names come from model files too: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    auto *modify = new QPushButton(QStringLiteral("Modify"), row);
    auto *remove = new QPushButton(QStringLiteral("Delete"), row);
    row_layout->addWidget(label);
    row_layout->addWidget(modify);
    row_layout->addWidget(remove);
    // Name and default are copied into the handlers, so a row keeps the values it was built with.
    // A changed variable therefore needs a new row, not just a new label text.
    connect(modify, &QPushButton::clicked, this, [this, name, default_value, row] {
        guarded_call("modify_variable", [&] { modify_variable(name, default_value, row); });
    });
    connect(remove, &QPushButton::clicked, this,
            [this, name, row] { guarded_call("remove_variable", [&] { remove_variable(row, name); }); });

    // The stretch must stay the last item to keep the rows packed at the top, so it is taken off
    // and put back behind the new row.
    remove_layout_stretch();
    scroll_layout->addWidget(row);
    add_layout_stretch();
}

void ModelOptions::modify_variable(const QString &name, double default_value, QWidget *row)
{
    (void)row; // the list is rebuilt from the record afterwards
    // Called for its checks alone; the record itself is fetched again once the dialog is answered.
    if (editable_datas() == nullptr || dialog.isNull())
        return;
    // Modal without a nested event loop: what the user does meanwhile cannot pull the
    // editor's rows from under a running call.
    auto *edit = new ModifyVariableDialog(name, default_value, dialog);
    edit->setAttribute(Qt::WA_DeleteOnClose);
    edit->setWindowModality(Qt::ApplicationModal);
    // Delete-on-close defers the deletion to the event loop, so the dialog's values can still be
    // read in this handler.
    connect(edit, &QDialog::finished, this, [this, edit, name](int answer) {
        guarded_call("modify_variable", [&] {
            if (answer != QDialog::Accepted)
                return;
            const auto [new_name, new_default] = edit->get_values();
            // The model may have been replaced or become busy while the dialog was open, so the
            // earlier check does not count here.
            model::ModelVariables *variables = editable_datas();
            if (variables == nullptr)
                return;
            const std::string from = name.toStdString();
            const std::string to = new_name.toStdString();
            // With a and b in the list, renaming a to b is refused, while keeping the name a is
            // allowed and changes only the default. The variable may also have disappeared in the
            // meantime.
            const bool refused = to.empty() || variables->find(from) == nullptr ||
                                 (to != from && variables->find(to) != nullptr);
            if (!refused) {
                // Renaming comes first so that set finds the variable under its new name. The
                // other way round, set would append a second variable and the old one would still
                // be there.
                if (to != from)
                    variables->rename(from, to);
                variables->set(to, new_default);
            }
            refresh_list();
        });
    });
    edit->open();
}

void ModelOptions::remove_variable(QWidget *row, const QString &name)
{
    model::ModelVariables *variables = editable_datas();
    if (variables == nullptr)
        return;
    variables->remove(name.toStdString());
    // The other rows still match the record, so one row goes and no rebuild is needed.
    remove_row(row);
}

void ModelOptions::remove_row(QWidget *row)
{
    if (row == nullptr || scroll_layout == nullptr)
        return;
    // The click that got us here may come from this very row: it goes after the event.
    row->hide();
    scroll_layout->removeWidget(row);
    row->deleteLater();
    scroll_widget->adjustSize();
}

void ModelOptions::refresh_list()
{
    const model::ModelVariables *variables = datas();
    if (variables == nullptr || scroll_layout == nullptr)
        return;
    clear_displayed_variables();
    // Passing false keeps add_variable from writing to the record, which would change the list
    // this loop is walking and call refresh_list again.
    for (const model::Variable &variable : variables->list())
        add_variable(QString::fromStdString(variable.name), variable.default_value, false);
    // The scroll area takes ownership of the list here, until takeWidget hands it back at the next
    // rebuild.
    scroll_area->setWidget(scroll_widget);
}

void ModelOptions::clear_displayed_variables()
{
    if (scroll_area == nullptr)
        return;
    // The rows go at once with the list that holds them. The new list is shown once it
    // holds all its rows: each row added to a shown list lays the whole list out again,
    // which makes a long list cost time in the square of its length.
    if (QWidget *shown = scroll_area->takeWidget()) {
        shown->hide();
        shown->deleteLater();
    }
    scroll_widget = new QWidget();
    scroll_layout = new QVBoxLayout(scroll_widget);
}

void ModelOptions::remove_layout_stretch()
{
    // An empty layout gives -1 and is left alone. A last item that is a row has no spacerItem, so
    // only a stretch is removed; takeAt passes ownership, hence the delete.
    const int last = scroll_layout->count() - 1;
    if (last >= 0 && scroll_layout->itemAt(last)->spacerItem() != nullptr)
        delete scroll_layout->takeAt(last);
}

void ModelOptions::add_layout_stretch()
{
    scroll_layout->addStretch(1);
}

void ModelOptions::save_options()
{
    if (closed)
        return;
    // For a replaced model the window still closes, but the selectors of the new model are not
    // touched.
    const bool current = datas() != nullptr;
    close_dialog();
    if (!current)
        return;
    if (ModuleWindow *root = NodeModuleMapping::instance().get_module_window(parent_widget->root_node))
        root->refresh_option_combo_for_variable_modules();
}

void ModelOptions::close_dialog()
{
    // Set before the window is taken down, so that a close callback arriving meanwhile finds the
    // flag and returns from save_options at once.
    closed = true;
    close_dialog_and_cover(dialog, transparent_overlay);
}
