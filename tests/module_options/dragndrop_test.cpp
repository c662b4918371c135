// Drag'n'Drop mode: the question before a subtree is emptied, the two fixed sub-modules and
// what they show, and the previous type back when the user declines.

#include "ModuleOptionsFixture.h"

#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/TitleBar.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QMessageBox>
#include <QPointer>

using namespace module_options;

namespace {

const QString QUESTION = "To activate the drag'n'drop mode, the children nodes will be emptied.\n"
                         "Are you sure you want to continue?";

// Adds to the fixture a way to answer the question and helpers that look at the node tree below a
// module.
struct DragnDrop : ModuleOptions
{
    // Chooses a type and answers the question it may ask; returns the questions asked.
    QStringList choose_answering(const Placed &placed, const char *type, QMessageBox::StandardButton answer)
    {
        QStringList asked;
        // The box has to be answered while choose() is still running, so the watch starts first
        // and ends with this function. Each box it answers adds one text: an empty list means that
        // no question came, and a repeated question would make the list too long. Other modal
        // widgets are left alone.
        ModalWatch watch([&](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                asked << box->text();
                box->button(answer)->click();
            }
        });
        choose(placed, type);
        return asked;
    }

    // Returns a separate vector in child order, so a caller can loop over it while the node's own
    // list changes. The windows in it are plain pointers and are good only until those windows are
    // deleted.
    static std::vector<Placed> children_of(const Placed &parent)
    {
        std::vector<Placed> children;
        for (Node *child : parent.node->children)
            children.push_back(tree_helpers::placed(child));
        return children;
    }

    // Counts all levels, not just the direct children: a fresh pair gives 2, and one window left
    // under either of them would give 3.
    static int windows_below(Node *node)
    {
        int count = 0;
        for (Node *child : node->children)
            count += 1 + windows_below(child);
        return count;
    }

    // Checks the pair of sub-modules of `parent`, made at (x, y).
    static void expect_sub_modules(const Placed &parent, QPointF at)
    {
        // A failed ASSERT leaves only this helper, and the calling test goes on. The size is
        // checked first because the loop indexes both entries.
        const std::vector<Placed> pair = children_of(parent);
        ASSERT_EQ(pair.size(), 2u);
        const char *titles[] = {"Drag From", "Drop To"};
        // The places are offsets from the parent: a module at (400, 240) gets "Drag From" at (350,
        // 440) and "Drop To" at (600, 440).
        const QPointF places[] = {at + QPointF(-50, 200), at + QPointF(200, 200)};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(titles[i]);
            ModuleWindow *sub = pair[i].window;
            ASSERT_NE(sub, nullptr);
            EXPECT_TRUE(sub->is_dragndrop_sub_module());
            EXPECT_EQ(sub->title_bar->title_label->full_text, titles[i]);
            EXPECT_FALSE(sub->title_bar->editable);
            EXPECT_EQ(tree_helpers::at(pair[i]), places[i]);
            EXPECT_EQ(sub->type_combo->count(), 2);
            EXPECT_EQ(sub->type_combo->itemText(0), "Image");
            EXPECT_EQ(sub->type_combo->itemText(1), "Coordinates");
            EXPECT_EQ(sub->type_combo->currentText(), "Image");
            // This button must not exist at all in a sub-module, whereas the add-child button
            // below is merely checked as not shown.
            EXPECT_EQ(sub->named_widget("more_actions_button"), nullptr);
            EXPECT_FALSE(shows(pair[i].window, "add_child_button"));
            EXPECT_TRUE(shows(pair[i].window, "load_image_button"));
            EXPECT_TRUE(shows(pair[i].window, "show_options_button"));
        }
    }
};

TEST_F(DragnDrop, WindowWithoutChildrenGetsThePairWithoutAQuestion)
{
    const Placed module = by_hand(root, 400, 240);
    // No is given on purpose: if a question did come up, it would be declined, and the pair
    // expected below would be missing.
    const QStringList asked = choose_answering(module, "Drag'n'Drop", QMessageBox::No);
    EXPECT_TRUE(asked.isEmpty());
    expect_sub_modules(module, QPointF(400, 240));
    // The root, the module and its two sub-modules make 4.
    EXPECT_EQ(root.window->nb_windows, 4);
    // Made by hand: both built their panels, which stay closed.
    for (const Placed &sub : children_of(module)) {
        EXPECT_TRUE(sub.window->record().options_built);
        EXPECT_FALSE(shows(sub.window, "image_options_group_box"));
        // The user cannot delete one on its own.
        sub.window->delete_module();
        // Runs deletions that were put off, so a sub-module wrongly scheduled for deletion would
        // be gone before the children are counted.
        tree_helpers::flush_deletions();
    }
    EXPECT_EQ(module.node->children.size(), 2u);
    EXPECT_EQ(module.window->type_combo->currentText(), "Drag'n'Drop");
    EXPECT_TRUE(module.window->title_bar->editable);
}

TEST_F(DragnDrop, SubModulesShowOnlyWhatAStartOrATargetNeeds)
{
    const Placed module = by_hand(root, 400, 240);
    choose(module, "Drag'n'Drop");
    // The first child is the "Drag From" window; the order of the pair is fixed.
    const Placed from = children_of(module)[0];

    click(from, "show_options_button");
    EXPECT_TRUE(shows(from.window, "image_options_group_box"));
    for (const char *hidden : {"condition_container", "trigger_container", "doubleclick_container",
                               "click_type_container", "trigger_foreach_container", "max_time_to_wait"})
        EXPECT_FALSE(shows(from.window, hidden)) << hidden;
    for (const char *shown : {"xy_offset_container", "precision_slider", "show_screenshot_button"})
        EXPECT_TRUE(shows(from.window, shown)) << shown;
    // A waiting condition brings the row back, without its spin box.
    from.window->named_widget_as<QComboBox>("condition_combo")->setCurrentIndex(5);
    // Index 5 is "Wait until exists", which in an ordinary Image module shows this spin box. In a
    // sub-module the same choice must leave it hidden.
    EXPECT_FALSE(shows(from.window, "max_time_to_wait"));

    // As Coordinates: X, Y and the picker only; the Options are closed and unreachable.
    choose(from, "Coordinates");
    for (const char *shown : {"XCoord_container", "YCoord_container", "coords_button"})
        EXPECT_TRUE(shows(from.window, shown)) << shown;
    // The Image Options were opened at the start of this test and not closed by hand, so their box
    // being hidden shows that the change of type closed them.
    for (const char *hidden : {"show_options_button", "add_child_button", "image_options_group_box",
                               "coordinates_options_group_box", "load_image_button"})
        EXPECT_FALSE(shows(from.window, hidden)) << hidden;
    EXPECT_FALSE(from.window->title_bar->editable);
    EXPECT_EQ(from.window->title_bar->title_label->full_text, "Drag From");

    choose(from, "Image");
    EXPECT_TRUE(shows(from.window, "show_options_button"));
    // Going back to Image returns the Options button but must not turn the window into an ordinary
    // module that can take children.
    EXPECT_FALSE(shows(from.window, "add_child_button"));
}

TEST_F(DragnDrop, YesEmptiesTheSubtreeFirst)
{
    const Placed module = by_hand(root, 400, 240);
    const Placed first = by_hand(module, 300, 440);
    const Placed second = by_hand(module, 700, 440);
    // A second level shows that the whole subtree is emptied, not just the direct children.
    const Placed grandchild = by_hand(first, 300, 640);
    click(module, "show_options_button");
    ASSERT_TRUE(shows(module.window, "image_options_group_box"));
    // A QPointer turns null when its object is destroyed, so it can still be tested afterwards,
    // when the plain pointers held by the Placed values can no longer be used.
    const QPointer<ModuleWindow> gone[] = {first.window, second.window, grandchild.window};
    // Taken before the mode changes anything, as the point from which the places of the pair are
    // worked out.
    const QPointF module_at = tree_helpers::at(module);

    const QStringList asked = choose_answering(module, "Drag'n'Drop", QMessageBox::Yes);
    EXPECT_EQ(asked, QStringList{QUESTION});
    tree_helpers::flush_deletions();
    for (const QPointer<ModuleWindow> &window : gone)
        EXPECT_TRUE(window.isNull());
    expect_sub_modules(module, module_at);
    EXPECT_EQ(windows_below(module.node), 2);
    // Five windows before (root, module, two children, one grandchild), four after: three went and
    // two came.
    EXPECT_EQ(root.window->nb_windows, 4);
    EXPECT_FALSE(shows(module.window, "image_options_group_box"));
}

TEST_F(DragnDrop, NoPutsThePreviousTypeBackWithTheChildren)
{
    const Placed module = by_hand(root, 400, 240);
    // A type other than the first one, so that falling back to index 0 would not pass for
    // restoring the previous type.
    choose(module, "Repeat");
    const Placed child = by_hand(module, 400, 440);
    const Placed grandchild = by_hand(child, 400, 640);

    const QStringList asked = choose_answering(module, "Drag'n'Drop", QMessageBox::No);
    EXPECT_EQ(asked, QStringList{QUESTION});
    // Lets pending deletions run before the children are checked; otherwise a subtree already
    // marked for deletion could still look intact.
    tree_helpers::flush_deletions();

    const int repeat = StaticWidgetsConf::TYPES_NAMES.indexOf("Repeat");
    EXPECT_EQ(module.window->type_combo->currentIndex(), repeat);
    // The remembered index must be back at Repeat together with the combo, not left at the
    // declined type.
    EXPECT_EQ(module.window->previous_selected_type_index, repeat);
    ASSERT_EQ(module.node->children.size(), 1u);
    EXPECT_EQ(module.node->children[0], child.node);
    EXPECT_EQ(child.node->children, std::vector<Node *>{grandchild.node});
    // The same window must still belong to the same node, which shows that the subtree was left
    // alone and not removed and made again.
    EXPECT_EQ(NodeModuleMapping::instance().get_module_window(grandchild.node), grandchild.window);
    for (const char *row : {"repetition_container", "repetition_var_container", "infinite_container"})
        EXPECT_TRUE(shows(module.window, row)) << row;
    // The restored type keeps its own title.
    EXPECT_EQ(module.window->title_bar->title_label->full_text, "Module Repeat");
    EXPECT_FALSE(module.window->title_bar->editable);

    // Answered Yes the next time, the mode comes and leaving it takes only the pair away.
    choose_answering(module, "Drag'n'Drop", QMessageBox::Yes);
    tree_helpers::flush_deletions();
    ASSERT_EQ(module.node->children.size(), 2u);
    // Chosen without a watch, since leaving the mode is expected to ask nothing even though the
    // module has two children.
    choose(module, "Image");
    tree_helpers::flush_deletions();
    EXPECT_TRUE(module.node->children.empty());
    EXPECT_EQ(module.window->previous_selected_type_index, 0);
}

// Declined on a module whose Options were never opened (loaded, or a copy): its values,
// still waiting in the loaded record, are the ones shown, run and saved afterwards.
TEST_F(DragnDrop, NoKeepsTheOptionsOfALoadedOrCopiedModule)
{
    using nlohmann::ordered_json;
    // A type and the option values its record carries; the same values are what the test expects
    // to find at the end.
    struct Row
    {
        const char *type;
        ordered_json values;
    };
    // Every value differs from what a new module starts with, so options reset by the declined
    // change would show up. The precision slider and spin box agree, 81 and 0.81, because the
    // controls follow each other and a mismatched pair could not be read back unchanged.
    const std::vector<Row> rows{
        {"Image",
         {{"condition_combo", 2}, {"trigger_checkbox", false}, {"doubleclick_checkbox", true},
          {"x_offset_spinbox", 17}, {"y_offset_spinbox", -4}, {"precision_slider", 81}, {"precision_spinbox", 0.81}}},
        {"Coordinates",
         {{"XCoord_spinbox", 120}, {"coords_trigger_checkbox", false}, {"scroll_direction", 1}, {"nb_scroll_spinbox", 6}}},
        {"Keyboard", {{"hotkey_selector1", 2}, {"presskey_field", "typed text"}, {"kb_release_checkbox", false}}},
    };
    const int sleep = options_fixture::type_index("Sleep");
    for (const Row &row : rows) {
        for (const bool copied : {false, true}) {
            SCOPED_TRACE(std::string(row.type) + (copied ? ", copied" : ", loaded"));
            // A copy, so that row.values keeps only the options and the comparison loop below does
            // not meet the name and type added here.
            ordered_json module_window = row.values;
            module_window["module_name"] = row.type;
            module_window["type_combo"] = options_fixture::type_index(row.type);
            // The child is what makes the question appear; a module without children gets the pair
            // without being asked.
            const ordered_json child{{"window_title", "Child"},
                                     {"module_window", {{"module_name", "Sleep"}, {"type_combo", sleep}}},
                                     {"children", ordered_json::array()}};
            const ordered_json record{
                {"window_title", "Saved"}, {"module_window", module_window}, {"children", ordered_json::array({child})}};

            // Made as a load makes a window: its panels wait for the first Options.
            const Placed loaded = tree_helpers::attach_child(root, 400, 240);
            ASSERT_TRUE(loaded.window->load_node(record, true, false, false, true).ok());
            Placed module = loaded;
            if (copied) {
                // The values are the source's own once its Options have been open.
                click(loaded, "show_options_button");
                Node *copy = loaded.window->duplicate_module();
                ASSERT_NE(copy, nullptr);
                module = tree_helpers::placed(copy);
            }
            // Checked for both the loaded window and the copy. If the panels were already built,
            // the values would sit in the controls, and the case of values still waiting in the
            // record would go untested.
            ASSERT_FALSE(module.window->record().options_built);
            ASSERT_EQ(module.node->children.size(), 1u);
            const Node *kept_child = module.node->children[0];

            const QStringList asked = choose_answering(module, "Drag'n'Drop", QMessageBox::No);
            EXPECT_EQ(asked, QStringList{QUESTION});
            tree_helpers::flush_deletions();
            EXPECT_EQ(module.window->type_combo->currentText(), row.type);
            // The const_cast only gives the pointer the type that the vector comparison needs; the
            // node itself is not changed.
            EXPECT_EQ(module.node->children, std::vector<Node *>{const_cast<Node *>(kept_child)});

            Format::Result<ordered_json> saved = module.window->export_node(false);
            ASSERT_TRUE(saved.ok()) << qPrintable(saved.error());
            // Each value is read by two routes, from the exported record and through
            // effective_value, because one could be right while the other had fallen back to an
            // initial value.
            for (const auto &[name, value] : row.values.items()) {
                EXPECT_EQ(saved.value().at("module_window").at(name), value) << name << " as saved";
                EXPECT_EQ(module.window->record().effective_value(QString::fromStdString(name)), value)
                    << name << " as a run reads it";
            }
            EXPECT_EQ(saved.value().at("window_title"), "Saved");

            // Answered Yes later, the values go with the type, as for any other change of type.
            choose_answering(module, "Drag'n'Drop", QMessageBox::Yes);
            tree_helpers::flush_deletions();
            EXPECT_EQ(module.node->children.size(), 2u);
            // Leaves the root without these modules for the next of the six passes. When nothing
            // was copied, module and loaded are the same window, which must be deleted just once;
            // a copy has to be deleted on its own.
            loaded.window->delete_module(true);
            if (copied)
                module.window->delete_module(true);
            tree_helpers::flush_deletions();
        }
    }
}

TEST_F(DragnDrop, LoadedModuleMakesThePairWithoutPanelsOrQuestion)
{
    const Placed module = by_hand(root, 400, 240);
    by_hand(module, 400); // a child that the mode replaces without asking
    const nlohmann::ordered_json record{{"window_title", "Moved"},
                                        {"module_window", {{"module_name", "Drag'n'Drop"}, {"type_combo", 2}}},
                                        {"children", nlohmann::ordered_json::array()}};
    // Loaded with no watch running, so nothing here would answer a question if one came up.
    ASSERT_TRUE(module.window->load_node(record, false, false, false, true).ok());
    tree_helpers::flush_deletions();
    EXPECT_EQ(module.window->type_combo->currentText(), QStringLiteral("Drag'n'Drop"));
    const std::vector<Placed> pair = children_of(module);
    // Exactly two: the child made by hand above is gone, and the record's empty list of children
    // does not keep the pair from being made.
    ASSERT_EQ(pair.size(), 2u);
    for (const Placed &sub : pair) {
        EXPECT_TRUE(sub.window->is_dragndrop_sub_module());
        // Unlike the pair made by hand in the first test, these have not built their panels,
        // although the Options button is already shown.
        EXPECT_FALSE(sub.window->record().options_built);
        EXPECT_FALSE(shows(sub.window, "add_child_button"));
        EXPECT_TRUE(shows(sub.window, "show_options_button"));
    }
}

} // namespace
