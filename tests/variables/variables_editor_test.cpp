// The model's variables editor ("Model Options"): what it writes to the root's variables,
// what its list shows, what the variable selectors show once it closes, and how it
// behaves when the model changes under it.
#include "OptionsFixture.h"

#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/module/ModelOptions.h"
#include "gui/module/ModifyVariableDialog.h"
#include "model/ModelHash.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using namespace options_fixture;

namespace {

// One line of the variables list. The pointers belong to the editor's widgets and are taken afresh
// after each edit; row_of() returns them all null when the name has no row.
struct Row
{
    QLabel *label;
    QPushButton *modify;
    QPushButton *remove;
};

// The helpers that take a ModelOptions are static and public because the lambdas in the parameter
// tables call them from outside the fixture.
struct Editor : OptionsCanvas
{
    // The root window of the tab's current model.
    ModuleWindow *current_root() const { return tree_helpers::root_of(tab).window; }

    // Opens the editor through the tab's button, as a user would. A null result is recorded as a
    // failure but does not stop the test, so callers still assert on it before using the pointer.
    ModelOptions *open_editor()
    {
        tab->model_options_btn->click();
        ModelOptions *editor = current_root()->model_options_dialog.data();
        EXPECT_NE(editor, nullptr);
        EXPECT_TRUE(editor != nullptr && editor->is_open());
        return editor;
    }

    // The rows the list shows, top to bottom.
    static std::vector<Row> rows(const ModelOptions &editor)
    {
        std::vector<Row> shown;
        for (int i = 0; i < editor.scroll_layout->count(); ++i) {
            QWidget *row = editor.scroll_layout->itemAt(i)->widget();
            // Layout items such as spacers carry no widget and are not rows.
            if (row == nullptr)
                continue;
            // Relies on the order of the buttons in the row: "Modify" first, delete second.
            const auto buttons = row->findChildren<QPushButton *>();
            shown.push_back({row->findChild<QLabel *>(), buttons.at(0), buttons.at(1)});
        }
        return shown;
    }

    static QStringList row_texts(const ModelOptions &editor)
    {
        QStringList texts;
        for (const Row &row : rows(editor))
            texts.append(row.label->text());
        return texts;
    }

    // Matches the name together with " = ", so looking for "a" does not find a row reading "ab =
    // 1.0".
    static Row row_of(const ModelOptions &editor, const QString &name)
    {
        for (const Row &row : rows(editor)) {
            if (row.label->text().startsWith(name + QStringLiteral(" = ")))
                return row;
        }
        ADD_FAILURE() << "no row for " << name.toStdString();
        return {nullptr, nullptr, nullptr};
    }

    // The variables as "name=default", in the record's order.
    std::vector<std::string> recorded() const
    {
        std::vector<std::string> entries;
        // Reads the model's record and not the list, so the two can be checked against each other.
        // The number formats differ: a default of 1 is "a=1" here and "a = 1.0" in the list.
        for (const model::Variable &variable : tab->root_node->record.variables.list())
            entries.push_back(variable.name + "=" + QString::number(variable.default_value).toStdString());
        return entries;
    }

    // A failed hash is reported and returned as an empty string, so the calling test goes on.
    QString model_hash() const
    {
        const Format::Result<QString> hash = model::get_hash_of_model(*tab->root_node);
        EXPECT_TRUE(hash.ok()) << hash.error().toStdString();
        return hash.ok() ? hash.value() : QString();
    }

    // Goes through the input row, whose spin box limits the value to 0 to 99.99. Larger or
    // negative defaults need modify().
    static void add(ModelOptions &editor, const QString &name, double value)
    {
        editor.name_input->setText(name);
        editor.default_input->setValue(value);
        editor.add_button->click();
    }

    // "Modify" on the row of `name`, then the edit dialog filled and answered.
    static void modify(ModelOptions &editor, const QString &name, const QString &new_name, double new_value,
                       bool accept = true)
    {
        Row row = row_of(editor, name);
        // A fatal assertion in a helper leaves only the helper; the test that called it carries
        // on.
        ASSERT_NE(row.modify, nullptr);
        row.modify->click();
        ModifyVariableDialog *edit = open_edit_dialog(editor);
        ASSERT_NE(edit, nullptr);
        edit->name_input->setText(new_name);
        edit->default_input->setValue(new_value);
        (accept ? edit->ok_button : edit->cancel_button)->click();
        // Gets rid of the answered dialog and of replaced rows that wait for deferred deletion, so
        // later lookups see the current widgets.
        tree_helpers::flush_deletions();
    }

    static ModifyVariableDialog *open_edit_dialog(const ModelOptions &editor)
    {
        // An answered dialog can remain a child of the editor's dialog until its deletion is
        // processed; visibility picks out the one in use.
        for (ModifyVariableDialog *edit : editor.dialog->findChildren<ModifyVariableDialog *>()) {
            if (edit->isVisible())
                return edit;
        }
        return nullptr;
    }

    static void remove(ModelOptions &editor, const QString &name)
    {
        Row row = row_of(editor, name);
        ASSERT_NE(row.remove, nullptr);
        row.remove->click();
        tree_helpers::flush_deletions();
    }

    void TearDown() override
    {
        // Closes an editor that a test left open. The root is looked up anew because the test may
        // have replaced the model.
        if (ModelOptions *editor = current_root()->model_options_dialog.data(); editor != nullptr && editor->is_open())
            editor->save_options();
        tree_helpers::flush_deletions();
    }
};

// One editing session, step by step: the record's order, the rows shown, and whether the
// model's hash moved.
struct Step
{
    // Shown in the trace of a failing step.
    const char *what;
    std::function<void(ModelOptions &)> act;
    // Written as recorded() gives it, while `rows` below is written as row_texts() gives it.
    std::vector<std::string> record;
    QStringList rows;
    // Compared with the hash after the previous step, not with the one at the start.
    bool changes_model;
};

TEST_F(Editor, EditingSessionKeepsTheOrderRules)
{
    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->dialog->windowTitle(), QStringLiteral("Model Options"));
    EXPECT_TRUE(row_texts(*editor).isEmpty());

    // The steps build on each other, so an inserted or reordered step changes what the later ones
    // must expect. A name keeps its place when its value changes and goes to the end when it is
    // renamed: from a, b, c, renaming a to d gives b, c, d. In the row of the blank name, its own
    // space precedes the one of " = ", hence two spaces.
    const std::vector<Step> steps{
        {"Add with an empty name", [](ModelOptions &e) { add(e, "", 4); }, {}, {}, false},
        {"add a = 1", [](ModelOptions &e) { add(e, "a", 1); }, {"a=1"}, {"a = 1.0"}, true},
        {"add b = 2", [](ModelOptions &e) { add(e, "b", 2); }, {"a=1", "b=2"}, {"a = 1.0", "b = 2.0"}, true},
        {"add c = 3", [](ModelOptions &e) { add(e, "c", 3); }, {"a=1", "b=2", "c=3"},
         {"a = 1.0", "b = 2.0", "c = 3.0"}, true},
        {"add b again with 5: same place, one row", [](ModelOptions &e) { add(e, "b", 5); },
         {"a=1", "b=5", "c=3"}, {"a = 1.0", "b = 5.0", "c = 3.0"}, true},
        {"rename a to d: moves to the end", [](ModelOptions &e) { modify(e, "a", "d", 1); },
         {"b=5", "c=3", "d=1"}, {"b = 5.0", "c = 3.0", "d = 1.0"}, true},
        {"rename d onto b, with a new value: ignored", [](ModelOptions &e) { modify(e, "d", "b", 9); },
         {"b=5", "c=3", "d=1"}, {"b = 5.0", "c = 3.0", "d = 1.0"}, false},
        {"rename c to the empty name: ignored", [](ModelOptions &e) { modify(e, "c", "", 9); },
         {"b=5", "c=3", "d=1"}, {"b = 5.0", "c = 3.0", "d = 1.0"}, false},
        {"Cancel in the edit dialog", [](ModelOptions &e) { modify(e, "c", "x", 8, false); },
         {"b=5", "c=3", "d=1"}, {"b = 5.0", "c = 3.0", "d = 1.0"}, false},
        {"a new default of c beyond the input row's range keeps its place",
         [](ModelOptions &e) { modify(e, "c", "c", 250); }, {"b=5", "c=250", "d=1"},
         {"b = 5.0", "c = 250.0", "d = 1.0"}, true},
        {"a negative default", [](ModelOptions &e) { modify(e, "d", "d", -25); }, {"b=5", "c=250", "d=-25"},
         {"b = 5.0", "c = 250.0", "d = -25.0"}, true},
        {"OK without a change", [](ModelOptions &e) { modify(e, "c", "c", 250); }, {"b=5", "c=250", "d=-25"},
         {"b = 5.0", "c = 250.0", "d = -25.0"}, false},
        {"a name of blanks is a name", [](ModelOptions &e) { add(e, " ", 0.07); },
         {"b=5", "c=250", "d=-25", " =0.07"}, {"b = 5.0", "c = 250.0", "d = -25.0", "  = 0.07"}, true},
        {"delete b: the gap closes", [](ModelOptions &e) { remove(e, "b"); }, {"c=250", "d=-25", " =0.07"},
         {"c = 250.0", "d = -25.0", "  = 0.07"}, true},
    };

    // Taken before the first step, so that the refused empty name is also shown to leave the model
    // alone.
    QString hash = model_hash();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*editor);
        EXPECT_EQ(recorded(), step.record);
        EXPECT_EQ(row_texts(*editor), step.rows);
        const QString now = model_hash();
        EXPECT_EQ(now != hash, step.changes_model);
        hash = now;
    }

    // The edit dialog shows what the record holds.
    row_of(*editor, "c").modify->click();
    // The click returns with the dialog still open, which is why the test can go on to inspect it.
    ModifyVariableDialog *edit = open_edit_dialog(*editor);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), QStringLiteral("Edit Variable"));
    EXPECT_EQ(edit->name_input->text(), QStringLiteral("c"));
    // The spin box shows two decimals, the list only as many as needed with at least one: 250.00
    // here, 250.0 there.
    EXPECT_EQ(edit->default_input->text(), QStringLiteral("250.00"));
    edit->cancel_button->click();

    // The input row stops at its own range.
    editor->default_input->setValue(150);
    // setValue() clamps: 150 becomes 99.99 and -1 becomes 0. The 250 and -25 above were accepted
    // because the edit dialog has a wider range.
    EXPECT_EQ(editor->default_input->value(), 99.99);
    editor->default_input->setValue(-1);
    EXPECT_EQ(editor->default_input->value(), 0.0);
    // The blank was typed by the last add(); the deletion after it left the input row untouched.
    EXPECT_EQ(editor->name_input->text(), QStringLiteral(" ")) << "fields keep their contents after Add";
}

TEST_F(Editor, OpeningAndClosingWithoutAChangeLeavesTheModelAsItWas)
{
    // Written straight into the record, so the editor's first sight of the variable is at opening.
    tab->root_node->record.variables.set("a", 1);
    Placed loop = by_hand(root, 300);
    choose(loop, "Repeat");
    // Index 0 stands for no variable, so index 1 is "a". Closing refreshes this selector, and the
    // unchanged hash shows that its choice survived that.
    loop.window->named_widget_as<QComboBox>("repeat_var_combo")->setCurrentIndex(1);
    const QString before = model_hash();

    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(row_texts(*editor), QStringList{"a = 1.0"});
    editor->save_button->click();
    EXPECT_FALSE(editor->is_open());
    EXPECT_EQ(model_hash(), before);
}

// Selectors follow the position, not the name, once the editor closes; a position past
// the last variable leaves no current item.
struct SelectorCase
{
    const char *what;
    std::function<void(ModelOptions &)> edit;
    // The selected index before: loop (Repeat), action (Variables Actions), last (Repeat).
    int loop_before, action_before, last_before;
    // The expected texts once the editor has closed; empty where the selector has no current item.
    QString loop_after, action_after, last_after;
    int last_index_after;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; otherwise
// it would print the struct's raw bytes. "rename a to d" becomes "rename_a_to_d".
void PrintTo(const SelectorCase &c, std::ostream *out)
{
    std::string what = c.what;
    std::replace(what.begin(), what.end(), ' ', '_');
    *out << what;
}

struct Selectors : Editor, ::testing::WithParamInterface<SelectorCase>
{
};

// Positions count from 1, after the no-variable entry. Renaming a to d turns a, b, c into b, c, d,
// so positions 1, 2, 3 now read b, c, d. Deleting b leaves a, c: position 1 is a, position 2 is c,
// and position 3 no longer exists, which gives index -1. Adding d and changing b moves none of the
// three.
TEST_P(Selectors, RefreshedInOrderWhenTheEditorCloses)
{
    const SelectorCase &c = GetParam();
    for (const char *name : {"a", "b", "c"})
        tab->root_node->record.variables.set(name, 1);
    Placed loop = by_hand(root, 300);
    choose(loop, "Repeat");
    // Placed under the loop while `last` hangs from the root, so the refresh has to reach nested
    // modules as well as direct children.
    Placed action = by_hand(loop, 300);
    choose(action, "Variables Actions");
    Placed last = by_hand(root, 600);
    choose(last, "Repeat");
    Placed other = by_hand(root, 900);
    choose(other, "Variables Actions"); // its selector is built then kept
    choose(other, "Sleep");
    auto *loop_combo = loop.window->named_widget_as<QComboBox>("repeat_var_combo");
    auto *action_combo = action.window->named_widget_as<QComboBox>("variable_combo");
    auto *last_combo = last.window->named_widget_as<QComboBox>("repeat_var_combo");
    auto *other_combo = other.window->named_widget_as<QComboBox>("variable_combo");
    loop_combo->setCurrentIndex(c.loop_before);
    action_combo->setCurrentIndex(c.action_before);
    last_combo->setCurrentIndex(c.last_before);
    // A copy of the entries before the edit. This module is of type Sleep by now, so its hidden
    // selector must be passed over.
    const QStringList other_items{other_combo->itemText(0), other_combo->itemText(1)};

    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    c.edit(*editor);
    // Four entries are the no-variable one plus a, b and c, although the edit has already changed
    // the record.
    EXPECT_EQ(loop_combo->count(), 4) << "nothing is refreshed before the editor closes";
    editor->save_button->click();

    EXPECT_EQ(loop_combo->currentText(), c.loop_after);
    EXPECT_EQ(action_combo->currentText(), c.action_after);
    EXPECT_EQ(last_combo->currentText(), c.last_after);
    EXPECT_EQ(last_combo->currentIndex(), c.last_index_after);
    // The record holds the index, not the name, so it has to follow the refresh, down to -1 when
    // the variable is gone.
    EXPECT_EQ(loop.node->record.value("repeat_var_combo"), loop_combo->currentIndex()) << "the record follows";
    EXPECT_EQ(last.node->record.value("repeat_var_combo"), c.last_index_after);
    EXPECT_EQ((QStringList{other_combo->itemText(0), other_combo->itemText(1)}), other_items)
        << "other types keep their lists";
    // Both 0 (no variable) and -1 (position gone) bring the repetition count back; with index 3
    // the variable supplies it and the count is hidden.
    EXPECT_EQ(shows(last.window, "repetition_container"), c.last_index_after <= 0)
        << "a Repeat without a variable shows its count";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, Selectors,
    ::testing::Values(
        SelectorCase{"rename a to d", [](ModelOptions &e) { Editor::modify(e, "a", "d", 1); }, 1, 2, 3, "b", "c",
                     "d", 3},
        SelectorCase{"delete b", [](ModelOptions &e) { Editor::remove(e, "b"); }, 1, 2, 3, "a", "c", "", -1},
        SelectorCase{"add d and change b", [](ModelOptions &e) { Editor::add(e, "d", 4); Editor::add(e, "b", 7); },
                     1, 2, 3, "a", "b", "c", 3}));

TEST_F(Editor, CloseControlActsAsCloseAndEscapeKeepsItOpen)
{
    tab->root_node->record.variables.set("a", 1);
    Placed loop = by_hand(root, 300);
    choose(loop, "Repeat");
    auto *loop_combo = loop.window->named_widget_as<QComboBox>("repeat_var_combo");
    loop_combo->setCurrentIndex(1);

    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    // Sent to the dialog itself. Escape would close an ordinary QDialog, so staying open is
    // behaviour the editor has to provide.
    QTest::keyClick(editor->dialog, Qt::Key_Escape);
    EXPECT_TRUE(editor->is_open());
    EXPECT_TRUE(editor->dialog->isVisible());

    remove(*editor, "a");
    editor->dialog->close(); // the window's close control
    EXPECT_FALSE(editor->is_open());
    EXPECT_FALSE(editor->dialog->isVisible());
    // The selector stood at position 1, which went with "a". Just the no-variable entry is left,
    // and it is not selected in its place.
    EXPECT_EQ(loop_combo->currentIndex(), -1);
    EXPECT_EQ(loop_combo->count(), 1);
}

TEST_F(Editor, CoverKeepsTheMouseOffTheTabWhileOpen)
{
    // isVisible() is true only if the ancestors are shown too, so the overlay check needs the tab
    // on screen.
    tab->show();
    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->transparent_overlay, nullptr);
    EXPECT_TRUE(editor->transparent_overlay->isVisible());
    EXPECT_EQ(editor->transparent_overlay->geometry(), tab->rect());
    const QPoint on_button = tab->model_options_btn->mapTo(tab, tab->model_options_btn->rect().center());
    // childAt() gives the topmost visible child at a point, so getting the overlay at the button's
    // centre means that a click there no longer reaches the button.
    EXPECT_EQ(tab->childAt(on_button), static_cast<QWidget *>(editor->transparent_overlay.data()));
    // A modal dialog would block the tab by itself; here the overlay alone does it.
    EXPECT_FALSE(editor->dialog->isModal());

    editor->save_button->click();
    tree_helpers::flush_deletions();
    // The overlay goes with the closing, while the editor object is still there to be asked; its
    // pointer to the overlay clears itself.
    EXPECT_EQ(editor->transparent_overlay, nullptr);

    // A new opening builds a new editor.
    ModelOptions *again = open_editor();
    EXPECT_NE(again, nullptr);
}

TEST_F(Editor, NamesFromAFileAreShownAsText)
{
    tab->root_node->record.variables.set("<b>bold</b>", 2);
    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    const std::vector<Row> shown = rows(*editor);
    ASSERT_EQ(shown.size(), 1U);
    // QLabel's default format guesses from the content and would render these tags as bold text.
    EXPECT_EQ(shown[0].label->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown[0].label->text(), QStringLiteral("<b>bold</b> = 2.0"));
}

TEST_F(Editor, OnlyTheRootOpensItAndNothingWhileTheTabIsBusy)
{
    Placed child = by_hand(root, 300);
    // Called directly, since the tab's button leads to the root.
    child.window->display_options();
    EXPECT_EQ(child.window->model_options_dialog, nullptr);

    tab->busy = BotModules::Busy::Running;
    tab->model_options_btn->click();
    EXPECT_EQ(root.window->model_options_dialog, nullptr);

    tab->busy = BotModules::Busy::Idle;
    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    add(*editor, "a", 1);
    // The editor is already open when the tab becomes busy, so each of its buttons has to check
    // for itself: the add, the delete and the "Modify" below must all come to nothing.
    tab->busy = BotModules::Busy::Saving;
    add(*editor, "b", 2);
    remove(*editor, "a");
    // Clicked by hand because modify() asserts that an edit dialog opens, and here none may.
    row_of(*editor, "a").modify->click();
    EXPECT_EQ(open_edit_dialog(*editor), nullptr);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"a=1"}));
    EXPECT_TRUE(editor->is_open());
    // Idle again before TearDown() closes the editor.
    tab->busy = BotModules::Busy::Idle;
}

// The model replaced while the editor is open (a load by its shortcut is not kept off by
// the cover): the editor writes nothing to the old model nor to the new one.
TEST_F(Editor, ReplacedModelIsNeverWritten)
{
    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    add(*editor, "a", 1);
    // A plain pointer, usable only until the deferred deletions are flushed; the check on its
    // variables has to stay ahead of that.
    Node *old_root = tab->root_node;
    // QPointer turns null when its object is destroyed, so the test can ask afterwards whether the
    // widget is gone without touching freed memory.
    QPointer<ModelOptions> watched(editor);
    QPointer<QPushButton> add_button(editor->add_button);
    QPointer<QPushButton> close_button(editor->save_button);

    tab->create_new_canvas(true, true);
    ASSERT_FALSE(add_button.isNull()) << "the old root is only deleted later";
    add(*editor, "b", 2);
    // The old model still holds just "a": the add of "b" was refused there as well as in the new
    // model.
    EXPECT_EQ(old_root->record.variables.size(), 1U);
    EXPECT_TRUE(tab->root_node->record.variables.empty());
    EXPECT_FALSE(editor->is_open());
    // Its click on an editor that already counts as closed must not write anything; the last check
    // on the new root covers this.
    close_button->click();

    // Flushed twice because destroying one object can post the deletion of others.
    tree_helpers::flush_deletions();
    tree_helpers::flush_deletions();
    EXPECT_TRUE(watched.isNull()) << "the editor goes with its root window";
    EXPECT_TRUE(add_button.isNull());
    EXPECT_TRUE(tab->root_node->record.variables.empty());
}

TEST_F(Editor, ReplacedModelUnderTheEditDialog)
{
    ModelOptions *editor = open_editor();
    ASSERT_NE(editor, nullptr);
    add(*editor, "a", 1);
    row_of(*editor, "a").modify->click();
    QPointer<ModifyVariableDialog> edit(open_edit_dialog(*editor));
    ASSERT_FALSE(edit.isNull());
    // A rename from "a" to "z" is left pending while the model is replaced under it.
    edit->name_input->setText(QStringLiteral("z"));

    tab->create_new_canvas(true, true);
    // Accepting the pending rename must not carry "z" into the new model, and it leaves the editor
    // closed.
    edit->ok_button->click();
    EXPECT_FALSE(editor->is_open());
    EXPECT_TRUE(tab->root_node->record.variables.empty());

    // The old row can still be clicked because its widgets live until the flush below.
    row_of(*editor, "a").modify->click();
    EXPECT_EQ(open_edit_dialog(*editor), nullptr) << "a closed editor edits nothing";

    // With the old root gone for good, the editor and its dialogs are gone as well.
    QPointer<ModelOptions> watched(editor);
    tree_helpers::flush_deletions();
    tree_helpers::flush_deletions();
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(edit.isNull());

    // An editor opened on the new root starts empty and writes to that root, so nothing of the old
    // session is carried over.
    ModelOptions *fresh = open_editor();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(row_texts(*fresh).isEmpty());
    add(*fresh, "n", 3);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"n=3"}));
}

} // namespace
