/*
 * Builds the rows of a variable module and keeps its variable selectors in step with the model's
 * variable list. The variables come from the root's record, and a selection is stored as a
 * position in the list, so refilling a selector and checking a stored index both depend on the
 * same layout: one empty item, then the variables in order. The chosen action decides whether the
 * condition row is visible.
 */
#include "gui/widgets/GuardedCall.h"
#include "gui/module/InitModuleWindow.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

const model::ModelVariables &InitModuleWindow::model_variables()
{
    // The model's variables are the root's.
    Node *node = get_node();
    // A window that has no node yet falls back to the variables of its own record.
    return node != nullptr ? node->get_root()->record.variables : record().variables;
}

void InitModuleWindow::refresh_variable_combo(QComboBox *selector)
{
    if (selector == nullptr)
        return;
    const model::ModelVariables &variables = model_variables();

    // The selector keeps its position in the list, not the variable's name.
    const int position = selector->currentIndex();
    // The empty item takes index 0, so variable n of the list, counted from 0, sits at index n +
    // 1. With a, b and c listed and index 1 chosen, deleting a leaves index 1 chosen, which now
    // means b.
    QStringList items{QString()};
    items.reserve(static_cast<qsizetype>(variables.size()) + 1);
    for (const model::Variable &variable : variables.list())
        items.append(QString::fromStdString(variable.name));
    // Clearing resets the current index, which is why the position is read before. It also emits
    // change signals, so a caller that wants a quiet refill must block them.
    selector->clear();
    // All at once: one insertion into the list, not one per variable.
    selector->addItems(items);
    // An index beyond the list, like -1, leaves no current item.
    selector->setCurrentIndex(position < selector->count() ? position : -1);
}

// Applies the range rule of refresh_variable_combo to a selector that has no widget yet, working
// on the record alone. With three variables there are four items: a stored 3 stays, while 4 or -7
// becomes -1.
void InitModuleWindow::keep_unbuilt_variable_index(const QString &selector_name)
{
    if (named_widget(selector_name) != nullptr)
        return;
    // The selector lists an empty item, then every variable.
    const long long items = static_cast<long long>(model_variables().list().size()) + 1;
    const nlohmann::ordered_json &index = record().value(selector_name);
    // A value that is not an integer is left as it stands.
    if (!index.is_number_integer())
        return;
    const long long position = index.get<long long>();
    if (position < 0 || position >= items)
        (void)record().set_value(selector_name, -1);
}

void InitModuleWindow::init_variable_combo(QVBoxLayout *layout)
{
    auto fixed_label = [](const QString &text) {
        auto *label = new QLabel(text);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        return label;
    };
    auto row_of = [](QWidget *label, QWidget *value) {
        auto *row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label);
        row->addWidget(value);
        return row;
    };

    QLabel *variable_label = fixed_label(QStringLiteral("Variable:"));
    auto *variable = qobject_cast<QComboBox *>(make_option_widget(QStringLiteral("variable_combo")));
    refresh_variable_combo(variable);
    QHBoxLayout *variable_row = row_of(variable_label, variable);

    QLabel *action_label = fixed_label(QStringLiteral("Action:"));
    auto *action = qobject_cast<QComboBox *>(make_option_widget(QStringLiteral("variable_action_combo")));
    action->setMinimumWidth(50);
    connect(action, &QComboBox::currentIndexChanged, this,
            [this](int index) { guarded_call("on_var_action", [this, index] { on_var_action(index); }); });
    QHBoxLayout *action_row = row_of(action_label, action);

    auto *condition_label = new QLabel(QStringLiteral("If variable is"));
    QWidget *comparison = make_option_widget(QStringLiteral("cond_var_combo"));
    QWidget *compared_with = make_option_widget(QStringLiteral("cond_var_input"));
    auto *condition = new QWidget();
    auto *condition_row = new QHBoxLayout(condition);
    condition_row->setContentsMargins(0, 0, 0, 0);
    condition_row->addWidget(condition_label);
    condition_row->addWidget(comparison);
    condition_row->addWidget(compared_with);
    // Hidden until on_var_action sees the condition action chosen.
    condition->hide();
    add_named_widget(QStringLiteral("condition_var_container"), condition);

    auto *container = new QWidget();
    auto *rows = new QVBoxLayout(container);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(variable_row);
    rows->addLayout(action_row);
    rows->addWidget(condition);
    // This name is how show_mandatory_widgets and init_type_rows find the finished rows.
    add_named_widget(QStringLiteral("variable_mandatory_container"), container);
    layout->addWidget(container);
}

void InitModuleWindow::on_var_action(int index)
{
    QWidget *condition = named_widget(QStringLiteral("condition_var_container"));
    auto *action = named_widget_as<QComboBox>(QStringLiteral("variable_action_combo"));
    if (condition == nullptr || action == nullptr)
        return;
    condition->hide();
    // An index of -1 gives an empty text, so the row stays hidden when no action is chosen.
    if (action->itemText(index).toLower() == QLatin1String("condition"))
        condition->show();
    adjustWindowSize();
    self()->update_node_lines();
}
