/*
 * Puts types on module windows and checks the option rows that appear: their order, ranges,
 * defaults, visibility and stored values. Most tests place a module on the fixture's canvas, give
 * it a type, then find its widgets by name and read them back. The GOTO tests move a proxy and
 * then call update_ids on the root node before they compare ids, so order on the canvas, ids and
 * the number in the field are checked together. The variable tests change the root window's record
 * and then refill a list, either directly or by choosing the type again. The last tests compare
 * the option table with the lists of saved widgets and read a window that has no rows.
 */
#include "OptionsFixture.h"

#include "gui/widgets/CQDoubleSpinBox.h"
#include "gui/widgets/CQSpinBox.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>

using namespace options_fixture;

namespace {

using Rows = OptionsCanvas;

// Gives the entry texts in index order, the empty first entry included, so one comparison covers
// names, order and count.
QStringList items_of(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

TEST_F(Rows, SleepAndGotoFields)
{
    // A root as a model load makes it: panels not built yet.
    tab->create_new_canvas(true, false);
    tree_helpers::flush_deletions();
    // Looked up through the tab once the new canvas exists, so the checks below run on its root
    // and not on the fixture's own.
    const Placed loaded = tree_helpers::root_of(tab);
    ModuleWindow *window = loaded.window;
    EXPECT_EQ(window->named_widget("sleep_container"), nullptr) << "built when the window first is a Sleep";
    // Taken in another order than the rows stand: each type's rows go to their place.
    for (const char *type : {"Repeat", "Sleep", "Variables Actions", "GOTO", "Image"})
        take_type(loaded, type);
    auto *sleep = window->named_widget_as<CQDoubleSpinBox>("sleep_spinbox");
    ASSERT_NE(sleep, nullptr);
    EXPECT_EQ(sleep->value(), 1.0);
    EXPECT_EQ(sleep->decimals(), 2);
    // One step is a quarter: 1.0 becomes 1.25, which two decimals can hold.
    sleep->stepUp();
    EXPECT_EQ(sleep->value(), 1.25);
    // Values outside the range are pulled to the nearest end: 123456 ends at 99999 and -3 at 0.
    sleep->setValue(123456);
    EXPECT_EQ(sleep->value(), 99999.0);
    sleep->setValue(-3);
    EXPECT_EQ(sleep->value(), 0.0);
    EXPECT_EQ(window->named_widget_as<QLabel>("sleep_label")->text(), QStringLiteral("Time (s):"));
    EXPECT_EQ(window->named_widget("sleep_container")->contentsMargins(), QMargins(10, 0, 0, 0));
    EXPECT_EQ(window->sleep_layout->indexOf(sleep), 1);

    auto *target = window->named_widget_as<CQSpinBox>("goto_spinbox");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->value(), 0);
    EXPECT_EQ(target->maximum(), 99999);
    EXPECT_EQ(target->minimum(), 0);
    EXPECT_EQ(window->named_widget_as<QLabel>("goto_label")->text(), QStringLiteral("ID:"));
    // The field already reads 0, the root's id, but that is only its starting value. Setting 0
    // after another number does link the root, as AnUnknownIdStaysAsTyped shows.
    EXPECT_TRUE(window->goto_target_module() == nullptr) << "nothing links a new row";

    // Rows in build order, right after the type row, its button and preview.
    const QStringList order{"goto_container", "sleep_container", "variable_mandatory_container",
                            "repetition_container", "repetition_var_container", "infinite_container"};
    // The image row is the lower bound for the first comparison. Each row's index must then be
    // greater than the one before it, so the loop proves the order without fixing exact positions,
    // and other rows may stand in between.
    int previous = window->contents_layout->indexOf(window->image_container);
    for (const QString &row : order) {
        const int at = window->contents_layout->indexOf(window->named_widget(row));
        EXPECT_GT(at, previous) << row.toStdString();
        previous = at;
    }
    EXPECT_EQ(window->contents_layout->indexOf(window->named_widget("show_options_button")),
              window->contents_layout->count() - 1)
        << "last; nothing else is built before first use";
}

// A GOTO module under the root pointing at another module.
struct GotoRow : OptionsCanvas
{
    // The second argument is the x position, and siblings are numbered from left to right. The
    // three modules are placed while the members are initialised, which needs the root to exist
    // before SetUp runs.
    Placed left = by_hand(root, 100);
    Placed target = by_hand(root, 400);
    Placed jump = by_hand(root, 700);
    QSpinBox *field = nullptr;

    void SetUp() override
    {
        // Must run before the field is set: the field is given the target's id, and the link is
        // found by that number.
        root.node->update_ids(); // left 1, target 2, jump 3
        choose(jump, "GOTO");
        field = jump.window->named_widget_as<QSpinBox>("goto_spinbox");
        // The change from 0 to 2 makes the link. From here on the field follows the target's
        // window, not the number.
        field->setValue(target.node->id);
    }
};

TEST_F(GotoRow, FollowsItsTargetAcrossADragAndAnInsertBeforeIt)
{
    ASSERT_EQ(field->value(), 2);
    EXPECT_EQ(jump.window->goto_target_module(), target.window);

    // x 50 lies left of the first module at 100, so the order becomes target, left, jump and the
    // target's id drops from 2 to 1. The link still points at the same window, and update_ids
    // writes its new id into the field.
    target.proxy->setPos(50, target.proxy->y()); // dragged to the front
    root.node->update_ids();
    EXPECT_EQ(target.node->id, 1);
    EXPECT_EQ(field->value(), 1);
    EXPECT_EQ(jump.window->goto_target_module(), target.window) << "written without retargeting";

    // x 10 lies before the target's 50, so the new module gets id 1, the target 2, left 3 and jump
    // 4.
    by_hand(root, 10); // takes a place before the target in pre-order
    root.node->update_ids();
    EXPECT_EQ(target.node->id, 2);
    EXPECT_EQ(field->value(), 2);

    // The new module is a child of left, which has id 3, so it is numbered 4 and jump moves on to
    // 5. Nothing before the target changes.
    by_hand(left, 100, 600); // under a module that now comes after the target
    root.node->update_ids();
    EXPECT_EQ(target.node->id, 2) << "a module added after the target leaves its id";
    EXPECT_EQ(field->value(), 2);
}

TEST_F(GotoRow, AnUnknownIdStaysAsTyped)
{
    // No module has id 42, so there is no link and later renumbering has nothing to write into the
    // field.
    field->setValue(42);
    EXPECT_TRUE(jump.window->goto_target_module() == nullptr);
    // Makes the ids really change, from left 1 and target 2 to target 1 and left 2; without it an
    // untouched 42 would prove little.
    target.proxy->setPos(50, target.proxy->y());
    root.node->update_ids();
    EXPECT_EQ(field->value(), 42);

    // The root counts as a module with id 0, so 0 is a real target and not a sign for none. Its id
    // stays 0 after renumbering, and so does the field.
    field->setValue(0);
    EXPECT_EQ(jump.window->goto_target_module(), root.window) << "0 is the root";
    root.node->update_ids();
    EXPECT_EQ(field->value(), 0);
}

TEST_F(GotoRow, ADeletedTargetKeepsTheNumberUntilItChanges)
{
    target.window->delete_module(true);
    EXPECT_EQ(field->value(), 2) << "renumbered while the window is being deleted";
    // Carries out the posted deletions now, so that the link is read after the target's window is
    // destroyed and not while it still waits for its deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(jump.window->goto_target_module() == nullptr) << "the window is gone and never touched";
    // Left is now 1 and jump is 2. The field still shows the 2 it was given for the deleted
    // target, although that number has become the id of the jump module itself.
    root.node->update_ids();
    EXPECT_EQ(field->value(), 2);
    EXPECT_EQ(jump.node->id, 2);

    field->setValue(1);
    EXPECT_EQ(jump.window->goto_target_module(), left.window) << "a new number links again";
    // x 800 lies beyond jump at 700, so jump becomes 1 and left becomes 2. The field goes from 1
    // to 2, which shows that the new link is followed like the first one.
    left.proxy->setPos(800, left.proxy->y());
    root.node->update_ids();
    EXPECT_EQ(field->value(), 2);
}

TEST_F(GotoRow, OnlyAGotoWindowFollowsAndKeepsItsLinkMeanwhile)
{
    // The field and its link outlive the type change, because a window keeps the rows it has
    // built. Only the writing of new ids stops while the type is not GOTO.
    choose(jump, "Sleep");
    target.proxy->setPos(50, target.proxy->y());
    root.node->update_ids();
    // The target has id 1 by now, so the hidden field lags behind until the module is a GOTO again
    // and the ids are updated.
    EXPECT_EQ(field->value(), 2) << "not a GOTO now";
    EXPECT_EQ(jump.window->goto_target_module(), target.window);
    choose(jump, "GOTO");
    root.node->update_ids();
    EXPECT_EQ(field->value(), 1);
}

// Variables of the model, added as z, a, m.
struct Variables : OptionsCanvas
{
    void SetUp() override
    {
        // The names are not in alphabetical order, so a list that sorted them would differ from z,
        // a, m and fail the tests below.
        for (const char *name : {"z", "a", "m"})
            root.window->record().variables.set(name, 0.0);
    }
};

TEST_F(Variables, SelectorsListTheVariablesInTheirOrderWithNoneChosen)
{
    Placed module = by_hand(root, 300);
    choose(module, "Variables Actions");
    auto *variable = module.window->named_widget_as<QComboBox>("variable_combo");
    EXPECT_EQ(items_of(variable), (QStringList{"", "z", "a", "m"}));
    // -1 means that no entry is chosen at all, which differs from choosing the empty entry at
    // index 0.
    EXPECT_EQ(variable->currentIndex(), -1);
    choose(module, "Repeat");
    auto *loop_variable = module.window->named_widget_as<QComboBox>("repeat_var_combo");
    EXPECT_EQ(items_of(loop_variable), (QStringList{"", "z", "a", "m"}));
    EXPECT_EQ(loop_variable->currentIndex(), -1);

    Placed empty_model = by_hand(root, 600);
    // Replaces the whole set, so a list filled from now on holds just the empty entry.
    root.window->record().variables = model::ModelVariables();
    choose(empty_model, "Variables Actions");
    EXPECT_EQ(items_of(empty_model.window->named_widget_as<QComboBox>("variable_combo")), QStringList{""});
}

TEST_F(Variables, RefreshKeepsThePositionNotTheName)
{
    Placed module = by_hand(root, 300);
    choose(module, "Variables Actions");
    auto *variable = module.window->named_widget_as<QComboBox>("variable_combo");
    // Index 0 is the empty entry, so the variables start at 1: z is 1, a is 2 and m is 3.
    variable->setCurrentIndex(2); // "a"

    // "z" given a new name: removed and appended under it.
    root.window->record().variables.rename("z", "y");
    // The refill keeps index 2. Before the rename that was "a"; now the list is a, m, y after the
    // empty entry, so the same index shows "m".
    module.window->refresh_variable_combo(variable);
    EXPECT_EQ(items_of(variable), (QStringList{"", "a", "m", "y"}));
    EXPECT_EQ(variable->currentText(), QStringLiteral("m"));

    // Index 3 is "y", the last entry. Removing "m" leaves the empty entry, a and y, whose highest
    // index is 2, so the choice falls back to -1 even though "y" still exists.
    variable->setCurrentIndex(3);
    root.window->record().variables.remove("m");
    module.window->refresh_variable_combo(variable);
    EXPECT_EQ(variable->currentIndex(), -1) << "the position is gone";
    EXPECT_EQ(variable->currentText(), QString());
}

TEST_F(Variables, ActionRowsAndTheConditionRow)
{
    Placed module = by_hand(root, 300);
    choose(module, "Variables Actions");
    ModuleWindow *window = module.window;
    auto *action = window->named_widget_as<QComboBox>("variable_action_combo");
    EXPECT_EQ(items_of(action), (QStringList{"", "Increment", "Decrement", "Condition"}));
    EXPECT_EQ(action->minimumWidth(), 50);
    auto *comparison = window->named_widget_as<QComboBox>("cond_var_combo");
    // The two code points are the signs for less-or-equal and greater-or-equal; given as numbers
    // they do not depend on the encoding of the source.
    EXPECT_EQ(items_of(comparison), (QStringList{"", "<", QString(QChar(0x2264)), "=", QString(QChar(0x2265)), ">"}));
    auto *number = window->named_widget_as<QDoubleSpinBox>("cond_var_input");
    EXPECT_EQ(number->minimum(), -9999.0);
    EXPECT_EQ(number->maximum(), 9999.0);
    EXPECT_EQ(number->decimals(), 2);
    number->stepUp();
    EXPECT_EQ(number->value(), 1.0);

    // Measured while the condition row is hidden; the window must come back to exactly this height
    // each time the row goes away.
    const int without = window->height();
    EXPECT_FALSE(shows(window, "condition_var_container"));
    // Index 3 is "Condition", the one action that needs a comparison and a number.
    action->setCurrentIndex(3);
    EXPECT_TRUE(shows(window, "condition_var_container"));
    EXPECT_GT(window->height(), without);
    for (int other : {1, 2, 0}) {
        // Goes back to "Condition" first, so that each of the other actions has a visible row to
        // hide. Without this, 2 and 0 would start with the row already gone.
        action->setCurrentIndex(3);
        action->setCurrentIndex(other);
        EXPECT_FALSE(shows(window, "condition_var_container")) << other;
        EXPECT_EQ(window->height(), without) << other;
    }
}

// Repeat rows: which of the count's parts show, by Infinite and the loop variable's index.
struct RepeatCase
{
    bool infinite;
    // -1 is no choice, 0 the empty entry, and 2 the variable "a".
    int variable_index;
    // Whether the row that holds the count is shown in the window.
    bool count_row_shown;
    // Whether the label and the number are shown inside their row, judged apart from the row
    // itself.
    bool count_shown;
};

// Takes the variables from its base, since index 2 of the loop variable list needs entries to
// point at, and adds the parameter for the table.
struct RepeatRows : Variables, ::testing::WithParamInterface<RepeatCase>
{
};

TEST_P(RepeatRows, VisibilityTable)
{
    const RepeatCase expected = GetParam();
    Placed module = by_hand(root, 300);
    choose(module, "Repeat");
    ModuleWindow *window = module.window;
    auto *loop_variable = window->named_widget_as<QComboBox>("repeat_var_combo");
    auto *infinite = window->named_widget_as<QCheckBox>("infinite_checkbox");
    EXPECT_EQ(window->option_value("repeat_spinbox"), 1);
    // A new Repeat has no loop variable and is not infinite, so every part shows and this is the
    // tallest state the cases are compared with.
    const int all_shown = window->height();

    // Index 2 first, so that the cases with -1 and 0 are real changes that must bring the row
    // back. Setting -1 on a new list would change nothing.
    loop_variable->setCurrentIndex(2);
    loop_variable->setCurrentIndex(expected.variable_index);
    infinite->setChecked(expected.infinite);

    EXPECT_EQ(loop_variable->currentIndex(), expected.variable_index);
    EXPECT_EQ(shows(window, "repetition_container"), expected.count_row_shown);
    // Asks for visibility relative to the row, so a hidden row does not hide the answer: for not
    // infinite with index 2 the row is hidden, yet the label and number inside it still count as
    // shown.
    EXPECT_EQ(window->named_widget("repetitions_label")->isVisibleTo(window->named_widget("repetition_container")),
              expected.count_shown);
    EXPECT_EQ(window->named_widget("repeat_spinbox")->isVisibleTo(window->named_widget("repetition_container")),
              expected.count_shown);
    EXPECT_TRUE(shows(window, "repetition_var_container"));
    EXPECT_TRUE(shows(window, "infinite_container"));
    // Hiding the row or only its contents must both make the window shorter, so hidden parts may
    // not keep their space.
    if (expected.count_row_shown && expected.count_shown)
        EXPECT_EQ(window->height(), all_shown);
    else
        EXPECT_LT(window->height(), all_shown);

    // A refill after the variables changed keeps the position and its visibility.
    window->refresh_variable_combo(loop_variable);
    EXPECT_EQ(shows(window, "repetition_container"), expected.count_row_shown);
}

// The two settings act separately. A real variable, index above 0, hides the whole row, while
// Infinite hides the label and number inside it; with both, as in the last case, both are hidden.
// The empty entry at 0 acts like no choice.
INSTANTIATE_TEST_SUITE_P(InfiniteByVariableIndex, RepeatRows,
                         ::testing::Values(RepeatCase{false, -1, true, true}, RepeatCase{false, 0, true, true},
                                           RepeatCase{false, 2, false, true}, RepeatCase{true, -1, true, false},
                                           RepeatCase{true, 0, true, false}, RepeatCase{true, 2, false, false}));

TEST_F(Variables, LoopVariablePositionGoneShowsTheCountAgain)
{
    Placed module = by_hand(root, 300);
    choose(module, "Repeat");
    auto *loop_variable = module.window->named_widget_as<QComboBox>("repeat_var_combo");
    loop_variable->setCurrentIndex(3);
    EXPECT_FALSE(shows(module.window, "repetition_container"));
    // The chosen variable is "m" at index 3, not the one removed. With "a" gone the last index is
    // 2, so position 3 no longer exists, the choice becomes -1 and the count row returns.
    root.window->record().variables.remove("a");
    choose(module, "Sleep");
    choose(module, "Repeat"); // applying the type refills the list
    EXPECT_EQ(loop_variable->currentIndex(), -1);
    EXPECT_TRUE(shows(module.window, "repetition_container"));
}

TEST_F(Rows, RepeatCountRange)
{
    take_type(root, "Repeat");
    auto *count = root.window->named_widget_as<QSpinBox>("repeat_spinbox");
    EXPECT_EQ(count->minimum(), 0);
    EXPECT_EQ(count->maximum(), 99);
    EXPECT_EQ(count->value(), 1);
    EXPECT_FALSE(root.window->named_widget_as<QCheckBox>("infinite_checkbox")->isChecked());
}

// A window holds the rows of the types it has had: each type's rows are built the first
// time the window takes it, in their place, and kept.
TEST_F(Rows, ATypesRowsAreBuiltWhenTheWindowFirstTakesIt)
{
    Placed module = by_hand(root, 300);
    for (const char *row : {"goto_container", "sleep_container", "XCoord_container", "coords_button",
                            "variable_mandatory_container", "repetition_container", "infinite_container"})
        EXPECT_EQ(module.window->named_widget(row), nullptr) << row;
    // Measured before any other row exists, to compare at the end when the rows of three more
    // types are built but hidden.
    const int image_height = module.window->height();

    choose(module, "Sleep");
    QWidget *sleep_row = module.window->named_widget("sleep_container");
    ASSERT_NE(sleep_row, nullptr);
    EXPECT_TRUE(shows(module.window, "sleep_container"));
    EXPECT_EQ(module.window->named_widget("goto_container"), nullptr);
    // Differs from the default of 1.0, so finding 4.5 later proves that the widget was kept and
    // not made anew.
    module.window->named_widget_as<QDoubleSpinBox>("sleep_spinbox")->setValue(4.5);

    choose(module, "Coordinates");
    EXPECT_FALSE(shows(module.window, "sleep_container"));
    EXPECT_TRUE(shows(module.window, "XCoord_container"));
    EXPECT_LT(module.window->contents_layout->indexOf(sleep_row),
              module.window->contents_layout->indexOf(module.window->named_widget("XCoord_container")));
    // GOTO is taken last but its row goes before the Sleep row, so the place follows a fixed order
    // and not the order in which types were taken.
    choose(module, "GOTO");
    EXPECT_LT(module.window->contents_layout->indexOf(module.window->named_widget("goto_container")),
              module.window->contents_layout->indexOf(sleep_row))
        << "GOTO's row stands first";

    choose(module, "Sleep");
    EXPECT_EQ(module.window->named_widget("sleep_container"), sleep_row) << "kept, not built again";
    EXPECT_EQ(module.window->option_value("sleep_spinbox"), 4.5);
    choose(module, "Image");
    EXPECT_EQ(module.window->height(), image_height) << "hidden rows take no room";
}

// The option table drives reading and writing values.
TEST_F(Rows, ValuesGoThroughTheTable)
{
    ModuleWindow *window = root.window;
    // Builds the rows first, because writing to a widget that does not exist yet has no effect, as
    // UnbuiltWidgetReadsItsDefault shows.
    for (const char *type : {"Sleep", "GOTO", "Repeat", "Variables Actions"})
        take_type(root, type);
    const std::pair<const char *, nlohmann::ordered_json> written[] = {
        {"sleep_spinbox", 2.5},      {"goto_spinbox", 7},        {"repeat_spinbox", 12},
        {"infinite_checkbox", true}, {"variable_action_combo", 2}, {"cond_var_input", -3.25},
        {"cond_var_combo", 5}};
    for (const auto &[name, value] : written) {
        window->set_option_value(QString::fromUtf8(name), value);
        EXPECT_EQ(window->option_value(QString::fromUtf8(name)), value) << name;
        // The JSON library treats 2 and 2.0 as equal, so the comparison above would miss a whole
        // number that came back as a fraction. The kind is therefore checked as well.
        EXPECT_EQ(window->option_value(QString::fromUtf8(name)).type(), value.type()) << name;
    }
    // Values of the wrong kind change nothing; whole-number fields take the whole part.
    window->set_option_value("goto_spinbox", "3");
    window->set_option_value("infinite_checkbox", 0);
    // A combo box takes its value as an index, so a fraction is refused and 5 stays, while the
    // spin box below cuts 4.9 down to 4.
    window->set_option_value("cond_var_combo", 1.5);
    EXPECT_EQ(window->option_value("goto_spinbox"), 7);
    EXPECT_EQ(window->option_value("infinite_checkbox"), true);
    EXPECT_EQ(window->option_value("cond_var_combo"), 5);
    window->set_option_value("repeat_spinbox", 4.9);
    EXPECT_EQ(window->option_value("repeat_spinbox"), 4);
    // 1e12 does not fit into an int, so the limit has to apply before the value is narrowed; the
    // field ends at its maximum.
    window->set_option_value("goto_spinbox", 1e12);
    EXPECT_EQ(window->option_value("goto_spinbox"), 99999);

    // The record's keys, skipping the always-built rows once a load has filled them.
    window->set_widget_val("sleep_spinbox", {{"sleep_spinbox", 8.0}});
    EXPECT_EQ(window->option_value("sleep_spinbox"), 8.0);
    // The object has no key with the widget's own name, so nothing is written and 8.0 stays.
    window->set_widget_val("sleep_spinbox", {{"goto_spinbox", 1}});
    EXPECT_EQ(window->option_value("sleep_spinbox"), 8.0);
    // With this flag set the same kind of call that wrote 8.0 above is ignored, so 9.0 never
    // reaches the field.
    window->record().mandatory_loaded = true;
    window->set_widget_val("sleep_spinbox", {{"sleep_spinbox", 9.0}});
    EXPECT_EQ(window->option_value("sleep_spinbox"), 8.0);
}

TEST(OptionTable, EveryAlwaysSavedWidgetIsInTheTableUnderItsType)
{
    using namespace StaticWidgetsConf;
    // Checked in both directions: here from the saved names to the table, and in the next loop
    // from the table back to the saved names.
    for (const auto &[type, names] : MANDATORY_WIDGET_NAMES) {
        for (const QString &name : names) {
            const OptionWidget *entry = find_option_widget(name);
            if (entry == nullptr)
                continue; // rows of types built elsewhere
            EXPECT_EQ(entry->type, type) << name.toStdString();
            EXPECT_EQ(entry->panel, WidgetPanel::Always) << name.toStdString();
        }
    }
    for (const OptionWidget &entry : option_widgets()) {
        // Entries on other panels, or without a type of their own, have no list to be found in.
        if (entry.panel != WidgetPanel::Always || entry.type.isEmpty())
            continue;
        const QStringList *names = find_list(MANDATORY_WIDGET_NAMES, entry.type);
        ASSERT_NE(names, nullptr) << entry.name.toStdString();
        EXPECT_TRUE(names->contains(entry.name)) << entry.name.toStdString();
    }
    // The first loop passes over names that the table lacks, so an entry lost from the table would
    // go unnoticed there. These names must be present.
    for (const char *name : {"sleep_spinbox", "goto_spinbox", "repeat_spinbox", "repeat_var_combo",
                             "infinite_checkbox", "variable_combo", "variable_action_combo", "cond_var_combo",
                             "cond_var_input"})
        EXPECT_NE(find_option_widget(QString::fromUtf8(name)), nullptr) << name;
}

TEST(OptionTable, UnbuiltWidgetReadsItsDefault)
{
    // No init and no type, so no option row exists and reads can only come from the table's
    // defaults.
    ModuleWindow window(nullptr, nullptr);
    EXPECT_EQ(window.option_value("sleep_spinbox"), 1.0);
    EXPECT_EQ(window.option_value("variable_combo"), -1);
    window.set_option_value("sleep_spinbox", 3.0); // nothing to set yet
    EXPECT_EQ(window.option_value("sleep_spinbox"), 1.0);
    // A name missing from the table has no default to fall back on, so it throws, unlike a known
    // widget that is merely not built.
    EXPECT_THROW(window.option_value("no_such_widget"), std::logic_error);
}

} // namespace
