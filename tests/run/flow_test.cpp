// The walk of a run over hand-built trees on the recording backend: start lines, refusal,
// stops, Repeat, GOTO, Break Repeat and Variables Actions.
#include "RunFixture.h"

#include "run/RunData.h"

#include <QStringList>

using namespace run_fixture;

namespace {

const ordered_json none = ordered_json::object();

// The count goes under the spin box key and no variable is named, so the Repeat has the spin box
// alone to count by.
ordered_json repeat_times(int times) { return {{"repeat_spinbox", times}}; }
// Variable indexes start at 1, the first variable of the model. The spin box holds 1 as a decoy: a
// run that ignored the variable would show a single pass, which the expected lists below tell
// apart from the variable's count.
ordered_json repeat_by_variable(int index) { return {{"repeat_spinbox", 1}, {"repeat_var_combo", index}}; }
// The id is the number a module shows as [ID=n] in its start line. The root is 0 and the rest
// count up in the order these tests build them.
ordered_json goto_id(int id) { return {{"goto_spinbox", id}}; }
// Variables Actions on the first variable: 1 increment, 2 decrement, 3 condition.
ordered_json variable_action(int action, int comparison = 0, double x = 0.0)
{
    // The comparison and x matter to a condition only, so increments and decrements leave them at
    // their defaults. The variable_combo index counts from 1, with 0 meaning that no variable is
    // chosen.
    return {{"variable_combo", 1}, {"variable_action_combo", action}, {"cond_var_combo", comparison}, {"cond_var_input", x}};
}
constexpr int increment = 1;
constexpr int decrement = 2;
constexpr int condition = 3;

// Skipping empty parts turns "" into an empty list instead of a list with one empty title, so a
// case can write "" for "nothing started". A title with a space in it cannot be expressed this
// way.
QStringList split(const char *titles) { return QString::fromLatin1(titles).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

using Flow = RunBench;

// ---- Refusal and start lines ------------------------------------------------------------

TEST_F(Flow, AModelWithoutAnActingModuleIsRefusedAndRunsNothing)
{
    run::RunModule &root = model.root("Root", ModuleType::Sleep);
    TreeBuilder::add(root, "Child", ModuleType::Sleep);
    const run::RunOutcome outcome = run_model();
    EXPECT_EQ(outcome.message, run::Interpreter::refusal_text);
    // The wording is spelled out as well as compared with the constant, so a changed constant
    // fails here too.
    EXPECT_EQ(outcome.message,
              "You have to add at least one coordinates, image or keyboard module in order to run your model");
    EXPECT_TRUE(messages.isEmpty());
    // Sleep modules send no start line, so an empty message list alone would not prove that none
    // ran. The backend's clock, still at zero, is the second witness.
    EXPECT_DOUBLE_EQ(backend->now(), 0.0);

    // A run started below the root is not refused.
    messages.clear();
    // The tree is the same and still has no acting module; what differs is the starting point, a
    // child in place of the root.
    EXPECT_TRUE(run_from(*root.children[0]).message.isEmpty());
}

TEST_F(Flow, OneKeyboardModuleAnywhereLetsTheModelRun)
{
    run::RunModule &root = model.root("Root", ModuleType::Sleep, {{"sleep_spinbox", 0.0}});
    run::RunModule &middle = TreeBuilder::add(root, "Middle", ModuleType::Repeat, repeat_times(1));
    TreeBuilder::add(middle, "Keys", ModuleType::Keyboard);
    const run::RunOutcome outcome = run_model();
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_TRUE(outcome.error.isEmpty());
    // Root is missing from the list because a Sleep module sends no start line, not because it was
    // skipped: its descendants did run.
    EXPECT_EQ(starts(), split("Middle Keys"));
}

TEST_F(Flow, EveryModuleButSleepSendsItsTitleAndIdThenRunning)
{
    // Ids come out as A 0, B 1, Nap 2, Open menu 3 and Untyped 4. Nap uses up its id without
    // sending a line, hence the gap in the expected messages. Open menu's GOTO names its own id,
    // 3, so it jumps nowhere and the walk goes on to Untyped.
    run::RunModule &root = model.root("A", ModuleType::Keyboard);
    TreeBuilder::add(root, "B", ModuleType::Keyboard);
    TreeBuilder::add(root, "Nap", ModuleType::Sleep, {{"sleep_spinbox", 0.0}});
    TreeBuilder::add(root, "Open menu", ModuleType::Goto, goto_id(3));
    TreeBuilder::add(root, "Untyped", std::nullopt);
    run_model();
    EXPECT_EQ(messages, (QStringList{"A[ID=0]\nRunning...\n", "B[ID=1]\nRunning...\n", "Open menu[ID=3]\nRunning...\n",
                                     "Untyped[ID=4]\nRunning...\n"}));
}

TEST_F(Flow, ChildrenRunDepthFirstInTheirOrder)
{
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    // A has no module type, yet it announces itself and its children run before its sibling B.
    run::RunModule &a = TreeBuilder::add(root, "A", std::nullopt);
    TreeBuilder::add(a, "A1", ModuleType::Keyboard);
    TreeBuilder::add(a, "A2", ModuleType::Keyboard);
    TreeBuilder::add(root, "B", ModuleType::Keyboard);
    run_model();
    EXPECT_EQ(starts(), split("R A A1 A2 B"));
}

// ---- Stops ------------------------------------------------------------------------------

TEST_F(Flow, CancelDuringTheThirdOfFiveChildrenEndsTheRunAndTheNextRunIsWhole)
{
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    for (const char *title : {"C1", "C2", "C3", "C4", "C5"})
        TreeBuilder::add(root, title, ModuleType::Keyboard);
    // The hook is called with the start line of C3, so the stop is raised after C3 has been
    // announced and before C4. That is why C3 still stands in the expected list. Matching up to
    // the bracket compares the whole title.
    on_message = [&](const QString &text) {
        if (text.startsWith("C3["))
            model.tree.root->stop_running = true;
    };
    EXPECT_TRUE(run_model().error.isEmpty());
    EXPECT_EQ(starts(), split("R C1 C2 C3"));
    EXPECT_TRUE(no_flag_left());

    // Requests left on the tree by an earlier run do not reach the next one.
    on_message = nullptr;
    // This is C2. If the stale stop were obeyed the second run would be cut short, and if the
    // stale rerun were obeyed C2 would be listed twice.
    model.tree.root->children[1]->stop_running = true;
    model.tree.root->children[1]->force_rerun = true;
    messages.clear();
    run_model();
    EXPECT_EQ(starts(), split("R C1 C2 C3 C4 C5"));
}

TEST_F(Flow, ACancelBeforeTheRunGetsGoingStopsIt)
{
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    TreeBuilder::add(root, "A", ModuleType::Keyboard);
    // A stop set on the root before the start counts as a cancel and is obeyed, unlike the
    // leftovers on a child in the test above, which are dropped. Code that clears flags at the
    // start of a run has to keep this difference.
    root.stop_running = true;
    run_model();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(no_flag_left());
}

TEST_F(Flow, OnlyThePointerExactlyAtTheCornerStopsTheRun)
{
    struct Case
    {
        platform::PointF pointer;
        const char *runs;
    };
    // At the exact corner not even R starts. The case of 0.5 shows that the position is compared
    // as it is: cut down to a whole number it would become 0,0 and stop the run.
    const Case cases[] = {
        {{0, 0}, ""},
        {{0, 1}, "R A B"},
        {{1, 0}, "R A B"},
        {{0.5, 0}, "R A B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x << "," << c.pointer.y);
        // Each case needs a fresh tree, and references into the old one must not be used after
        // this line. The backend stays the same, so the pointer is set anew for each case.
        model = TreeBuilder();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        TreeBuilder::add(root, "A", ModuleType::Keyboard);
        TreeBuilder::add(root, "B", ModuleType::Keyboard);
        messages.clear();
        backend->set_pointer(c.pointer);
        run_model();
        EXPECT_EQ(starts(), split(c.runs));
        EXPECT_TRUE(no_flag_left());
    }
}

TEST_F(Flow, ThePointerMovedToTheCornerDuringARunStopsItAtTheNextCheck)
{
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    for (const char *title : {"A", "B", "C"})
        TreeBuilder::add(root, title, ModuleType::Keyboard);
    // The pointer reaches the corner while B is being announced, so B is still listed and the
    // check before C ends the run.
    on_message = [&](const QString &text) {
        if (text.startsWith("B["))
            backend->set_pointer({0, 0});
    };
    run_model();
    EXPECT_EQ(starts(), split("R A B"));
}

// ---- Repeat -----------------------------------------------------------------------------

TEST_F(Flow, RepeatRunsItsChildrenTheCountedNumberOfTimes)
{
    struct Case
    {
        const char *name;
        ordered_json repeat;
        double variable;
        const char *runs;
    };
    // The model has one variable, at index 1. A count of 2.7 is cut to 2 passes, -0.5 to 0, and
    // -1.5 gives no pass either. Index 5 names no variable, so the spin box's 2 decides and the
    // variable's 9 is ignored.
    const Case cases[] = {
        {"three times", repeat_times(3), 0.0, "A B A B A B"},
        {"zero times", repeat_times(0), 0.0, ""},
        {"by a variable of 2.7", repeat_by_variable(1), 2.7, "A B A B"},
        {"by a variable of -0.5", repeat_by_variable(1), -0.5, ""},
        {"by a variable of -1.5", repeat_by_variable(1), -1.5, ""},
        {"a variable index past the list counts by the spin box", {{"repeat_spinbox", 2}, {"repeat_var_combo", 5}}, 9.0,
         "A B A B"},
        {"a stored count above the spin box still counts", repeat_times(101), 0.0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = TreeBuilder();
        model.variable("n", c.variable);
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &repeat = TreeBuilder::add(root, "Rep", ModuleType::Repeat, c.repeat);
        TreeBuilder::add(repeat, "A", ModuleType::Keyboard);
        TreeBuilder::add(repeat, "B", ModuleType::Keyboard);
        TreeBuilder::add(root, "After", ModuleType::Keyboard);
        messages.clear();
        EXPECT_TRUE(run_model().error.isEmpty());
        // Rep is announced once, however many passes follow. With zero passes the list is just R,
        // Rep, After.
        QStringList expected{"R", "Rep"};
        // A null list stands for the 101 passes of the last case, which are built in a loop
        // because they are too long to write out.
        if (c.runs != nullptr)
            expected += split(c.runs);
        else
            for (int pass = 0; pass < 101; ++pass)
                expected += split("A B");
        expected.append("After");
        EXPECT_EQ(starts(), expected);
    }
}

TEST_F(Flow, AVariableCountTooLargeForAnIntegerIsClamped)
{
    // Converting a double that does not fit into an int is undefined behaviour in C++, so the
    // clamp has to come before the conversion. The large value must end up as a positive count and
    // the negative one as no pass at all.
    for (double huge : {1e300, -1e300}) {
        SCOPED_TRACE(huge);
        model = TreeBuilder();
        model.variable("n", huge);
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &repeat = TreeBuilder::add(root, "Rep", ModuleType::Repeat, repeat_by_variable(1));
        TreeBuilder::add(repeat, "A", ModuleType::Keyboard);
        // Without this Break the clamped count would be walked pass by pass. With it, one pass is
        // enough to show that the count came out above zero.
        TreeBuilder::add(repeat, "Break", ModuleType::BreakRepeat);
        messages.clear();
        EXPECT_TRUE(run_model().error.isEmpty());
        EXPECT_EQ(starts(), huge > 0 ? split("R Rep A Break") : split("R Rep"));
    }
}

TEST_F(Flow, TheCountIsFixedWhenTheRepeatStarts)
{
    model.variable("n", 2.0);
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    run::RunModule &repeat = TreeBuilder::add(root, "Rep", ModuleType::Repeat, repeat_by_variable(1));
    // Inc raises n to 3 in the first pass and to 4 in the second. If the Repeat read n again
    // before each pass, the count would stay ahead of the passes and the loop would not end.
    TreeBuilder::add(repeat, "Inc", ModuleType::VariablesActions, variable_action(increment));
    run_model();
    EXPECT_EQ(starts(), split("R Rep Inc Inc"));
}

TEST_F(Flow, ARepeatCountedByAVariableSeesItsValueInThisRun)
{
    model.variable("n", 1.0);
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    // Dec takes n from its saved 1 to 0 before Rep reads it, so A does not run. Counting by the
    // saved value or by the spin box would each give one pass.
    TreeBuilder::add(root, "Dec", ModuleType::VariablesActions, variable_action(decrement));
    run::RunModule &repeat = TreeBuilder::add(root, "Rep", ModuleType::Repeat, repeat_by_variable(1));
    TreeBuilder::add(repeat, "A", ModuleType::Keyboard);
    run_model();
    EXPECT_EQ(starts(), split("R Dec Rep"));
}

TEST_F(Flow, BreakRepeatEndsTheNearestRepeatOnly)
{
    {
        SCOPED_TRACE("second of three children of Repeat 5");
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &repeat = TreeBuilder::add(root, "Rep", ModuleType::Repeat, repeat_times(5));
        TreeBuilder::add(repeat, "A", ModuleType::Keyboard);
        run::RunModule &brk = TreeBuilder::add(repeat, "Break", ModuleType::BreakRepeat);
        // A Break skips its own children as well as the siblings after it. Skipped, C and the
        // other four passes are all dropped, and the walk resumes at After.
        TreeBuilder::add(brk, "Skipped", ModuleType::Keyboard);
        TreeBuilder::add(repeat, "C", ModuleType::Keyboard);
        TreeBuilder::add(root, "After", ModuleType::Keyboard);
        run_model();
        EXPECT_EQ(starts(), split("R Rep A Break After"));
        EXPECT_TRUE(no_flag_left());
    }
    {
        SCOPED_TRACE("nested Repeats: the outer one goes on, the inner one counts again");
        model = TreeBuilder();
        messages.clear();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &outer = TreeBuilder::add(root, "Outer", ModuleType::Repeat, repeat_times(2));
        // The Break ends Inner in its first pass of three, and B shows that Outer's pass goes on.
        // In Outer's second pass Inner starts afresh, so the earlier break must not linger on it.
        run::RunModule &inner = TreeBuilder::add(outer, "Inner", ModuleType::Repeat, repeat_times(3));
        TreeBuilder::add(inner, "A", ModuleType::Keyboard);
        TreeBuilder::add(inner, "Break", ModuleType::BreakRepeat);
        TreeBuilder::add(outer, "B", ModuleType::Keyboard);
        run_model();
        EXPECT_EQ(starts(), split("R Outer Inner A Break B Inner A Break B"));
    }
    {
        SCOPED_TRACE("inside a module inside a Repeat");
        model = TreeBuilder();
        messages.clear();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &repeat = TreeBuilder::add(root, "Rep", ModuleType::Repeat, repeat_times(4));
        // Holder is not a Repeat, so the break passes up through it: the rest of Holder, the rest
        // of the pass and the remaining passes are dropped.
        run::RunModule &holder = TreeBuilder::add(repeat, "Holder", ModuleType::Keyboard);
        TreeBuilder::add(holder, "Break", ModuleType::BreakRepeat);
        TreeBuilder::add(holder, "NotRun", ModuleType::Keyboard);
        TreeBuilder::add(repeat, "NotRunEither", ModuleType::Keyboard);
        TreeBuilder::add(root, "After", ModuleType::Keyboard);
        run_model();
        EXPECT_EQ(starts(), split("R Rep Holder Break After"));
    }
    {
        SCOPED_TRACE("without a Repeat above");
        model = TreeBuilder();
        messages.clear();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        // With no Repeat to end, the Break still skips its own child, but its siblings go on and
        // the run does not fail.
        run::RunModule &brk = TreeBuilder::add(root, "Break", ModuleType::BreakRepeat);
        TreeBuilder::add(brk, "Skipped", ModuleType::Keyboard);
        TreeBuilder::add(root, "After", ModuleType::Keyboard);
        run_model();
        EXPECT_EQ(starts(), split("R Break After"));
    }
}

TEST_F(Flow, InfiniteRepeatRunsUntilStoppedAndEndsAtOnceWithoutChildren)
{
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    // An infinite Repeat without children has to end by itself. It would otherwise spin without
    // starting any module, and the run would not get to Forever.
    TreeBuilder::add(root, "Empty", ModuleType::Repeat, {{"infinite_checkbox", true}});
    run::RunModule &endless = TreeBuilder::add(root, "Forever", ModuleType::Repeat, {{"infinite_checkbox", true}});
    TreeBuilder::add(endless, "A", ModuleType::Keyboard);
    TreeBuilder::add(root, "After", ModuleType::Keyboard);
    int seen = 0;
    // The count rises for A alone, since the match on "A[" leaves After out and the && skips the
    // increment for other titles. The stop comes at the fourth A and is set on the root, so it
    // ends the whole run and not just the Repeat: After does not start.
    on_message = [&](const QString &text) {
        if (text.startsWith("A[") && ++seen == 4)
            model.tree.root->stop_running = true;
    };
    run_model();
    EXPECT_EQ(starts(), split("R Empty Forever A A A A"));
    EXPECT_TRUE(no_flag_left());
}

// ---- GOTO -------------------------------------------------------------------------------

TEST_F(Flow, GotoCallsAModuleOrActsAsAContainerForItself)
{
    {
        SCOPED_TRACE("to a later sibling: it runs twice");
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        // Go calls T with its children and then returns, after which T runs again in its own turn.
        // GoChild does not run, because a GOTO that leads elsewhere ignores its children.
        run::RunModule &go = TreeBuilder::add(root, "Go", ModuleType::Goto, goto_id(3));
        TreeBuilder::add(go, "GoChild", ModuleType::Keyboard);
        run::RunModule &target = TreeBuilder::add(root, "T", ModuleType::Keyboard);
        TreeBuilder::add(target, "T1", ModuleType::Keyboard);
        run_model();
        // The target of Go is written as a plain 3, so a change in how ids are given out shows up
        // here before it confuses the list below.
        ASSERT_EQ(target.id, 3);
        EXPECT_EQ(starts(), split("R Go T T1 T T1"));
    }
    {
        SCOPED_TRACE("to itself: its children run");
        model = TreeBuilder();
        messages.clear();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &go = TreeBuilder::add(root, "Go", ModuleType::Goto, goto_id(1));
        TreeBuilder::add(go, "A", ModuleType::Keyboard);
        TreeBuilder::add(go, "B", ModuleType::Keyboard);
        run_model();
        EXPECT_EQ(starts(), split("R Go A B"));
    }
}

TEST_F(Flow, GotoToAnAncestorEndsTheWayThereAndRerunsTheAncestorWithTheSameVariables)
{
    // R: Inc; P { Cond (n < 2) { Go -> R }; X }; Y. The first pass jumps back, the second not.
    model.variable("n", 0.0);
    // The ids are R 0, Inc 1, P 2, Cond 3 and Go 4. In the first pass n becomes 1, so Go runs. The
    // modules between Go and R are cut short, which skips X, while R finishes its own children, so
    // Y runs before R starts over. In the second pass n becomes 2, Cond fails, and X runs.
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    TreeBuilder::add(root, "Inc", ModuleType::VariablesActions, variable_action(increment));
    run::RunModule &p = TreeBuilder::add(root, "P", ModuleType::Keyboard);
    run::RunModule &cond = TreeBuilder::add(p, "Cond", ModuleType::VariablesActions, variable_action(condition, 1, 2.0));
    TreeBuilder::add(cond, "Go", ModuleType::Goto, goto_id(0));
    TreeBuilder::add(p, "X", ModuleType::Keyboard);
    TreeBuilder::add(root, "Y", ModuleType::Keyboard);
    EXPECT_TRUE(run_model().error.isEmpty());
    EXPECT_EQ(starts(), split("R Inc P Cond Go Y R Inc P Cond X Y"));
    EXPECT_TRUE(no_flag_left());
    // The rerun keeps the run's copy of n; set back to 0, it would jump forever. The saved default
    // stays untouched.
    EXPECT_EQ(model.tree.variables["n"]["default"].get<double>(), 0.0);
}

TEST_F(Flow, GotoToItsParentLetsTheParentFinishThenRunAgain)
{
    model.variable("n", 0.0);
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    // P has id 1, the target of Go. With n at 1 and 2 the condition n < 3 holds, so Go asks for
    // another pass and Z still finishes the current one. At 3 it fails, Go is not reached and P
    // ends, which makes three passes.
    run::RunModule &p = TreeBuilder::add(root, "P", ModuleType::Keyboard);
    TreeBuilder::add(p, "Inc", ModuleType::VariablesActions, variable_action(increment));
    run::RunModule &cond = TreeBuilder::add(p, "Cond", ModuleType::VariablesActions, variable_action(condition, 1, 3.0));
    TreeBuilder::add(cond, "Go", ModuleType::Goto, goto_id(1));
    TreeBuilder::add(p, "Z", ModuleType::Keyboard);
    run_model();
    EXPECT_EQ(starts(), split("R P Inc Cond Go Z P Inc Cond Go Z P Inc Cond Z"));
}

TEST_F(Flow, AGotoCallCycleEndsAtTheNestingCapWithAMessage)
{
    // The GOTOs cross over: ToB calls B, with id 3, and ToA calls A, with id 1. Neither target is
    // an ancestor of its GOTO in the tree, so each jump is a nested call and not a rerun, and the
    // depth grows as A, ToB, B, ToA, A and so on.
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    run::RunModule &a = TreeBuilder::add(root, "A", ModuleType::Keyboard);
    TreeBuilder::add(a, "ToB", ModuleType::Goto, goto_id(3));
    run::RunModule &b = TreeBuilder::add(root, "B", ModuleType::Keyboard);
    TreeBuilder::add(b, "ToA", ModuleType::Goto, goto_id(1));
    TreeBuilder::add(root, "After", ModuleType::Keyboard);
    const run::RunOutcome outcome = run_model();
    EXPECT_TRUE(outcome.message.contains(QString::number(run::Interpreter::max_nesting))) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains("GOTO modules called")) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.error.isEmpty());
    // Reaching the cap ends the whole run. It does not just return from the innermost call, or
    // After would get its turn.
    EXPECT_FALSE(starts().contains("After"));
    // Every module run was nested one level deeper until the cap.
    EXPECT_EQ(starts().size(), run::Interpreter::max_nesting);
    EXPECT_TRUE(no_flag_left());
}

TEST_F(Flow, AModelNestedTooDeepWithoutGotoIsToldSoNotBlamedOnGoto)
{
    run::RunModule *deepest = &model.root("R", ModuleType::Keyboard);
    // The loop hangs max_nesting levels below R, one module more than the cap allows. With a cap
    // of 3, for example, R and the levels with ids 1 and 2 would start, and the level with id 3
    // would be refused. The id of the refused module therefore equals the cap.
    for (int level = 1; level <= run::Interpreter::max_nesting; ++level)
        deepest = &TreeBuilder::add(*deepest, "Level", ModuleType::Keyboard);
    const run::RunOutcome outcome = run_model();
    EXPECT_TRUE(outcome.message.contains(QString::number(run::Interpreter::max_nesting))) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains("nested")) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.message.contains("GOTO")) << outcome.message.toStdString();
    // The module that was one level too deep is named.
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("Level[ID=%1]").arg(run::Interpreter::max_nesting)))
        << outcome.message.toStdString();
    EXPECT_EQ(starts().size(), run::Interpreter::max_nesting);
    EXPECT_TRUE(no_flag_left());
}

TEST_F(Flow, AGotoToAMissingIdEndsTheRunCleanly)
{
    model.variable("n", 0.0);
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    // With the release box off, P leaves its key down when it is done, so the run has something to
    // let go when it fails further on.
    run::RunModule &p = TreeBuilder::add(root, "P", ModuleType::Keyboard, {{"hotkey_selector1", 47}, {"kb_release_checkbox", false}});
    // The five modules here have ids 0 to 4, so 77 names none of them.
    TreeBuilder::add(p, "Go", ModuleType::Goto, goto_id(77));
    TreeBuilder::add(p, "X", ModuleType::Keyboard);
    TreeBuilder::add(root, "Y", ModuleType::Keyboard);
    const run::RunOutcome outcome = run_model();
    // A missing target is reported in the error alone. The message stays empty, unlike at the
    // nesting cap, where both are filled.
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_TRUE(outcome.error.contains("77")) << outcome.error.toStdString();
    EXPECT_EQ(starts(), split("R P Go"));
    EXPECT_TRUE(no_flag_left());
    // P held shift on purpose; the end of the run lets it go.
    EXPECT_EQ(finder->keyboard.held_modifiers(), platform::NoModifier);
    const auto events = backend->describe_events();
    // An assert, because the next lines index both events. They compare just the leading
    // characters, the action and the key code, and leave the rest of each description open.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].substr(0, 15), "key-down 0xffe1"); // shift
    EXPECT_EQ(events[1].substr(0, 13), "key-up 0xffe1");
}

// ---- Variables Actions ------------------------------------------------------------------

TEST_F(Flow, VariablesActionsChangeTheRunCopyAndTestIt)
{
    struct Case
    {
        const char *name;
        double saved;
        std::vector<int> steps; // actions before the test
        int comparison;         // index into "", <, ≤, =, ≥, >
        double x;
        bool children_run;
    };
    // Sums are compared exactly: 0.1 raised twice is 2.1, which does not equal 2. Both an empty
    // comparison, 0, and one outside the list, 9, count as true, so the children run.
    const Case cases[] = {
        {"4.5 < 5", 4.5, {}, 1, 5.0, true},
        {"5 < 5", 5.0, {}, 1, 5.0, false},
        {"6 < 5", 6.0, {}, 1, 5.0, false},
        {"5 ≤ 5", 5.0, {}, 2, 5.0, true},
        {"5.5 ≤ 5", 5.5, {}, 2, 5.0, false},
        {"0 + 2 increments = 2", 0.0, {increment, increment}, 3, 2.0, true},
        {"0.1 + 2 increments = 2 does not hold", 0.1, {increment, increment}, 3, 2.0, false},
        {"5 ≥ 5", 5.0, {}, 4, 5.0, true},
        {"4 ≥ 5", 4.0, {}, 4, 5.0, false},
        {"5 > 5", 5.0, {}, 5, 5.0, false},
        {"0 - 1 > -2", 0.0, {decrement}, 5, -2.0, true},
        {"0 decremented = -1", 0.0, {decrement}, 3, -1.0, true},
        {"no comparison always holds", 100.0, {}, 0, 0.0, true},
        {"a comparison outside the list always holds", 100.0, {}, 9, 0.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = TreeBuilder();
        messages.clear();
        model.variable("v", c.saved);
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        // The steps are siblings before Test, so Test sees the value they left in the run's copy,
        // not the saved one.
        for (int step : c.steps)
            TreeBuilder::add(root, "Step", ModuleType::VariablesActions, variable_action(step));
        run::RunModule &test = TreeBuilder::add(root, "Test", ModuleType::VariablesActions,
                                                variable_action(condition, c.comparison, c.x));
        TreeBuilder::add(test, "Child", ModuleType::Keyboard);
        TreeBuilder::add(root, "After", ModuleType::Keyboard);
        EXPECT_TRUE(run_model().error.isEmpty());
        EXPECT_EQ(starts().contains("Child"), c.children_run);
        // A condition that fails skips its own children and nothing else, so After runs in every
        // case.
        EXPECT_TRUE(starts().contains("After"));
        // Increments and decrements must not leak into the saved model, whatever the case did.
        EXPECT_EQ(model.tree.variables["v"]["default"].get<double>(), c.saved);
    }
}

TEST_F(Flow, VariablesActionsWithoutAVariableOrActionOnlyRunTheirChildren)
{
    // The cases are no variable, a negative index, no action, and an index past the single
    // variable. The two conditions ask for less than -50, which v at 0 would fail, so Child would
    // be missing if they fell back to testing v.
    const ordered_json cases[] = {
        {{"variable_combo", 0}, {"variable_action_combo", increment}},
        {{"variable_combo", -1}, {"variable_action_combo", condition}, {"cond_var_combo", 1}, {"cond_var_input", -50.0}},
        {{"variable_combo", 1}, {"variable_action_combo", 0}},
        {{"variable_combo", 2}, {"variable_action_combo", condition}, {"cond_var_combo", 1}, {"cond_var_input", -50.0}},
    };
    for (const ordered_json &values : cases) {
        SCOPED_TRACE(values.dump());
        model = TreeBuilder();
        messages.clear();
        model.variable("v", 0.0);
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &action = TreeBuilder::add(root, "Act", ModuleType::VariablesActions, values);
        TreeBuilder::add(action, "Child", ModuleType::Keyboard);
        // Check tests v = 0 on the run's copy, so StillZero starts only if Act changed nothing.
        // The child is added without the builder and given just a title, which is set on the
        // reference that add_child returns.
        TreeBuilder::add(root, "Check", ModuleType::VariablesActions, variable_action(condition, 3, 0.0))
            .add_child(std::make_unique<run::RunModule>())
            .title = "StillZero";
        run_model();
        EXPECT_EQ(starts(), split("R Act Child Check StillZero"));
    }
}

TEST_F(Flow, EachRunStartsFromTheSavedDefaults)
{
    model.variable("v", 0.0);
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    run::RunModule &repeat = TreeBuilder::add(root, "Rep", ModuleType::Repeat, repeat_times(3));
    TreeBuilder::add(repeat, "Inc", ModuleType::VariablesActions, variable_action(increment));
    // Three increments from 0 give 3. If the second round began with the first one's result, v
    // would reach 6 and Yes would not start.
    run::RunModule &check = TreeBuilder::add(root, "IsThree", ModuleType::VariablesActions, variable_action(condition, 3, 3.0));
    TreeBuilder::add(check, "Yes", ModuleType::Keyboard);
    for (int round = 0; round < 2; ++round) {
        // Start lines pile up from run to run. Without this, the Yes of the first round would
        // satisfy the check in the second.
        messages.clear();
        run_model();
        EXPECT_TRUE(starts().contains("Yes"));
        EXPECT_EQ(model.tree.variables["v"]["default"].get<double>(), 0.0);
    }
}
