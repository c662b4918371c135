/*
 * Checks that module numbers follow the canvas and that a GOTO stays tied to its target.
 * update_ids numbers a built or loaded tree from 0 at the root, siblings in order of x. The GOTO
 * holds its target's uid, and goto_spinbox is rewritten from it when numbers change. The last test
 * takes the same walks down a very deep chain.
 */
#include "ModelTestSupport.h"
#include "model/RecordImport.h"

#include <gtest/gtest.h>

using model::ModuleType;
using model_test::child_at;
using nlohmann::ordered_json;

TEST(NodeRecords, RenumberingSortsByCanvasXAndGotoFollowsItsTarget)
{
    Node root;
    Node &left = child_at(root, 100, 200);
    Node &target = child_at(root, 400, 200);
    Node &jump = child_at(root, 700, 200);
    root.update_ids();
    jump.record.type = ModuleType::Goto;
    // The ids must be assigned by now: left is 1, target 2 and jump 3, so number 2 finds target.
    model::retarget_goto(jump, 2);
    EXPECT_EQ(jump.record.goto_target, target.uid);

    std::vector<int> told;
    // At x 50 target passes left at 100 and takes id 1, so the GOTO's 2 must become 1.
    target.record.position.x = 50;
    root.update_ids([&told](Node &node) { told.push_back(node.id); });
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(root.children, (std::vector<Node *>{&target, &left, &jump}));
    EXPECT_EQ(jump.record.value("goto_spinbox"), 1);

    // A target that left the tree leaves the number as it was.
    root.remove_child(&target);
    delete &target;
    root.update_ids();
    // Number 1 now belongs to left, yet the GOTO is not tied to it.
    EXPECT_EQ(jump.record.value("goto_spinbox"), 1);
    EXPECT_EQ(jump.id, 2);
}

TEST(NodeRecords, AGotoFindsATargetThatALoadMadeAfterIt)
{
    // The GOTO comes first in the file, its target later.
    ordered_json goto_record{{"window_title", "jump"},
                             {"module_window", {{"module_name", "GOTO"}, {"type_combo", 7}, {"goto_spinbox", 2},
                                                {"posx", 100}, {"posy", 200}}},
                             {"children", ordered_json::array()}};
    ordered_json target_record{{"window_title", "target"},
                               {"module_window", {{"module_name", "Sleep"}, {"type_combo", 6}, {"posx", 400},
                                                  {"posy", 200}}},
                               {"children", ordered_json::array()}};
    ordered_json root_record{{"window_title", "root"},
                             {"module_window", {{"module_name", "Image"}, {"type_combo", 0}}},
                             {"children", {goto_record, target_record}}};
    Node root;
    model::ImportOptions options;
    options.fast_load = true;
    ASSERT_TRUE(model::load_node(root, root_record, options).ok());
    root.update_ids();
    // Runs after update_ids because the saved 2 is looked up among the new ids: jump is 1 at x
    // 100, target 2 at x 400.
    model::resolve_goto_targets(root);
    Node &jump = *root.children[0];
    Node &target = *root.children[1];
    EXPECT_EQ(jump.record.goto_target, target.uid);

    target.record.position.x = 10;
    root.update_ids();
    EXPECT_EQ(jump.record.value("goto_spinbox"), 1) << "it follows its target after the load";
}

TEST(NodeRecords, DeepTreesAreWalkedWithoutRecursion)
{
    auto *root = new Node();
    Node *deepest = root;
    // Each node is the only child of the one above, so an id equals its depth.
    for (int i = 0; i < 50000; ++i)
        deepest = &model::make_child_node(*deepest, {});
    root->update_ids();
    EXPECT_EQ(deepest->id, 50000);
    EXPECT_EQ(root->get_node_from_id(50000), deepest);
    EXPECT_EQ(deepest->get_root(), root);
    EXPECT_TRUE(root->find_child(50000));
    delete root;
}
