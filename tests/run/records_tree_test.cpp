// The run tree made from the records of a model tree.
#include "RunFixture.h"

#include "model/Node.h"
#include "model/RecordImport.h"
#include "run/RunTreeFromRecords.h"

using namespace run_fixture;

// Builds a three-level model by hand, copies it twice, and changes only the pending record between
// the copies, so the differing key text can come from nothing else.
TEST(RunTreeFromRecords, CopiesTheWholeModelWithThePendingValuesFirst)
{
    Node root;
    root.record.type = ModuleType::Keyboard;
    root.record.title = "Top";
    // "b" goes in before "a" on purpose: the dump expected below lists them in that order, so a
    // copy that sorted the names would fail.
    root.record.variables.set("b", 1.0);
    root.record.variables.set("a", 2.5);
    Node &repeat = model::make_child_node(root, {});
    repeat.record.type = ModuleType::Repeat;
    ASSERT_TRUE(repeat.record.set_value("repeat_spinbox", 4).ok());
    Node &keys = model::make_child_node(root, {});
    keys.record.type = ModuleType::Keyboard;
    keys.record.title = "Keys";
    keys.record.image_path = "/pictures/k.png";
    // Index 2 stands for "b". The pending record set next holds 69, "alt", so the text read later
    // tells which of the two values was used.
    ASSERT_TRUE(keys.record.set_value("hotkey_selector3", 2).ok());
    // A loaded record that no panel shows yet: its panel values win, its always-built ones
    // were set at once.
    keys.record.pending = ordered_json{{"module_window", {{"type_combo", 5}, {"hotkey_selector3", 69}}}};
    Node &grandchild = model::make_child_node(keys, {});
    grandchild.record.type = ModuleType::Sleep;
    // The ids are brought up to date once the last node is attached, because the checks below
    // match copies to nodes by id.
    root.update_ids();

    // The deepest node is passed, yet the result starts at the top: the copy covers the whole
    // model whichever node it is asked from.
    const run::RunTree tree = run::run_tree_from_records(grandchild);
    ASSERT_TRUE(tree.root);
    EXPECT_EQ(tree.root->title, "Top");
    EXPECT_EQ(tree.root->type, ModuleType::Keyboard);
    EXPECT_EQ(tree.variables.dump(), R"({"b":{"name":"b","default":1.0},"a":{"name":"a","default":2.5}})");
    ASSERT_EQ(tree.root->children.size(), 2u);
    const run::RunModule &repeat_copy = *tree.root->children[0];
    // The test gave this node no title, so a default one is expected.
    EXPECT_EQ(repeat_copy.title, "Module Repeat");
    EXPECT_EQ(repeat_copy.values["repeat_spinbox"], 4);
    // The parent must be the copied root, not the model's node.
    EXPECT_EQ(repeat_copy.parent, tree.root.get());
    const run::RunModule &keys_copy = *tree.root->children[1];
    EXPECT_EQ(keys_copy.id, keys.id);
    EXPECT_EQ(keys_copy.image_path, "/pictures/k.png");
    EXPECT_EQ(run::keyboard_run_data(keys_copy).hotkey_selector3, "alt");
    ASSERT_EQ(keys_copy.children.size(), 1u);
    EXPECT_EQ(keys_copy.children[0]->type, ModuleType::Sleep);
    EXPECT_EQ(tree.find(grandchild.id), keys_copy.children[0].get());

    // The pending record of another type does not count.
    keys.record.pending = ordered_json{{"module_window", {{"type_combo", 0}, {"hotkey_selector3", 69}}}};
    // The type_combo of 0 no longer matches the Keyboard record, so the 69 is ignored and the
    // record's own 2 gives "b". The temporary tree lives until the end of this statement, long
    // enough for the module reference taken from it.
    EXPECT_EQ(run::keyboard_run_data(*run::run_tree_from_records(root).root->children[1]).hotkey_selector3, "b");
}

TEST(RunData, IndexesBecomeTheTextsOfTheirLists)
{
    struct Case
    {
        const char *key;
        int index;
        const char *text;
    };
    // The rows sit at the edges of each range in the selector3 list: letters at 1 to 26, digits at
    // 27 to 36, then signs from 37 to 67, an empty text at 68 and the named keys after it. Those
    // named keys are the list of the other two selectors moved up by 68: "alt" is 1 there and 69
    // here, "up" is 52 and 120.
    const Case cases[] = {
        {"hotkey_selector3", 5, "e"},   {"hotkey_selector3", 1, "a"},   {"hotkey_selector3", 26, "z"},
        {"hotkey_selector3", 27, "0"},  {"hotkey_selector3", 36, "9"},  {"hotkey_selector3", 37, "!"},
        {"hotkey_selector3", 67, "~"},  {"hotkey_selector3", 68, ""},   {"hotkey_selector3", 69, "alt"},
        {"hotkey_selector3", 120, "up"}, {"hotkey_selector1", 1, "alt"}, {"hotkey_selector2", 52, "up"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.index);
        run::RunModule module;
        module.type = ModuleType::Keyboard;
        module.values[c.key] = c.index;
        const run::KeyboardRunData data = run::keyboard_run_data(module);
        // Any key other than the first two falls through to hotkey_selector2, so a row for a new
        // key needs its own branch here.
        const QString got = std::string(c.key) == "hotkey_selector3"   ? data.hotkey_selector3
                            : std::string(c.key) == "hotkey_selector1" ? data.hotkey_selector1
                                                                       : data.hotkey_selector2;
        EXPECT_EQ(got, QString::fromUtf8(c.text));
    }
}

TEST(RunData, AModuleWithoutValuesRunsWithTheDefaults)
{
    // No type and no values are set, and the same module goes through all three readers, so each
    // result below is the reader's own fallback.
    run::RunModule module;
    const run::ImageRunData image = run::image_run_data(module);
    EXPECT_EQ(image.condition, run::Condition::None);
    EXPECT_FALSE(image.trigger_foreach);
    EXPECT_TRUE(image.trigger_checkbox);
    EXPECT_FALSE(image.doubleclick_checkbox);
    EXPECT_EQ(image.left_right_selector, 0);
    EXPECT_DOUBLE_EQ(image.precision, 0.94);
    EXPECT_EQ(image.max_time_to_wait, 5);
    EXPECT_EQ(image.x_offset_spinbox, 0);
    EXPECT_EQ(image.y_offset_spinbox, 0);
    const run::CoordinatesRunData point = run::coordinates_run_data(module);
    EXPECT_TRUE(point.coords_trigger_checkbox);
    EXPECT_FALSE(point.coords_doubleclick_checkbox);
    EXPECT_EQ(point.nb_scroll_spinbox, 0);
    const run::KeyboardRunData keys = run::keyboard_run_data(module);
    // A selector without a value gives an empty text, not the first key of its list.
    EXPECT_TRUE(keys.hotkey_selector1.isEmpty());
    EXPECT_TRUE(keys.presskey_field.isEmpty());
    EXPECT_FALSE(keys.kb_dont_hold_checkbox);
    EXPECT_TRUE(keys.kb_release_checkbox);
}
