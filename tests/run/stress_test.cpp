// A large model with GOTO calls, Repeats and held keys, cancelled at random moments: every
// run ends with no flag set and nothing held (run again under AddressSanitizer for leaks).
#include "KeysLeftDown.h"
#include "RunFixture.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace run_fixture;

namespace {

// 200 modules under an endless Repeat: groups of a Keyboard that holds shift and types, a
// Repeat of two passes with a variable step, a GOTO call to the next group and a Break.
void build_large_model(TreeBuilder &model)
{
    model.variable("n", 0.0);
    run::RunModule &root = model.root("Root", ModuleType::Keyboard);
    run::RunModule &loop = TreeBuilder::add(root, "Loop", ModuleType::Repeat, {{"infinite_checkbox", true}});
    constexpr int groups = 33;
    std::vector<run::RunModule *> gotos;
    std::vector<run::RunModule *> heads;
    for (int group = 0; group < groups; ++group) {
        run::RunModule &head = TreeBuilder::add(
            loop, "Hold", ModuleType::Keyboard,
            {{"hotkey_selector1", 47}, {"hotkey_selector3", 1}, {"presskey_field", "x"}, {"kb_release_checkbox", false}});
        heads.push_back(&head);
        run::RunModule &twice = TreeBuilder::add(head, "Twice", ModuleType::Repeat, {{"repeat_spinbox", 2}});
        TreeBuilder::add(twice, "Step", ModuleType::VariablesActions, {{"variable_combo", 1}, {"variable_action_combo", 1}});
        TreeBuilder::add(twice, "Nap", ModuleType::Sleep, {{"sleep_spinbox", 0.5}});
        gotos.push_back(&TreeBuilder::add(twice, "Call", ModuleType::Goto));
        TreeBuilder::add(twice, "Break", ModuleType::BreakRepeat);
    }
    model.number();
    // Each group calls the next one; the last calls nothing (a call to itself).
    for (int group = 0; group < groups; ++group) {
        run::RunModule &call = *gotos[static_cast<std::size_t>(group)];
        call.values["goto_spinbox"] = group + 1 < groups ? heads[static_cast<std::size_t>(group) + 1]->id : call.id;
    }
}

int count_modules(const run::RunModule &module)
{
    int count = 1;
    for (const auto &child : module.children)
        count += count_modules(*child);
    return count;
}

} // namespace

using Stress = RunBench;

TEST_F(Stress, CancelledAtRandomMomentsALargeModelLeavesNoFlagAndNothingHeld)
{
    build_large_model(model);
    ASSERT_EQ(count_modules(*model.tree.root), 200);
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        backend->clear_events();
        messages.clear();
        std::thread runner([this] { run_from(*model.tree.root); });
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        model.tree.root->stop_running = true;
        runner.join();

        EXPECT_TRUE(no_flag_left());
        EXPECT_EQ(finder->keyboard.held_modifiers(), platform::NoModifier);
        EXPECT_FALSE(finder->mouse.held_button().has_value());
        EXPECT_TRUE(keys_left_down(*backend).empty());
    }
}
