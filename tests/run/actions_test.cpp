// Pictures, clicks, for-each, Coordinates, Drag'n'Drop, Keyboard and Sleep on the recording
// backend, as event logs on virtual time. Searches are scripted.
#include "KeysLeftDown.h"
#include "RunFixture.h"

#include <QStringList>
#include <cmath>
#include <deque>
#include <optional>

using namespace run_fixture;

namespace {

using Matches = std::vector<FindImage::Entry>;

// A match whose first two numbers are the point the tests expect the click at: at(100, 50) spans
// to (120, 70) and is clicked at 100,50, not in the middle of the box.
FindImage::Entry at(int x, int y) { return {x, y, x + 20, y + 20}; }

ordered_json image(int condition, ordered_json more = ordered_json::object())
{
    // The keys in `more` are merged over this one, so a `condition_combo` given there would
    // replace the `condition` argument.
    ordered_json values = {{"condition_combo", condition}};
    values.update(more);
    return values;
}
// These are the values stored under `condition_combo`, so their numbers matter and not just their
// names. The tests treat 0 to 6 as the whole range: 7 is expected to end the run with an error.
constexpr int no_condition = 0;
constexpr int if_exists = 1;
constexpr int if_not_exists = 2;
constexpr int while_exists = 3;
constexpr int while_not_exists = 4;
constexpr int wait_until_exists = 5;
constexpr int wait_until_not_exists = 6;

// The recorded events as text without their times, for tests that check only the order and place
// of what was done. A line such as "move 100,50 t=0.050" is cut at " t="; a line without that mark
// is kept whole, because find() then gives npos.
std::vector<std::string> kinds_and_places(const platform::FakeBackend &backend)
{
    std::vector<std::string> lines;
    for (const std::string &line : backend.describe_events())
        lines.push_back(line.substr(0, line.find(" t=")));
    return lines;
}

// The two ways a user stops a run, given at a chosen moment of it.
struct UserStop
{
    const char *name;
    std::function<void(RunBench &)> stop;
};
// Both functions look up the model or the backend at the moment they are called, so one entry
// serves many runs even though the tests replace the model between them.
const UserStop user_stops[] = {
    {"Cancel", [](RunBench &bench) { bench.model.tree.root->stop_running = true; }},
    {"pointer at the corner", [](RunBench &bench) { bench.backend->set_pointer({0, 0}); }},
};

} // namespace

// A run whose searches give the scripted lists in turn (then empty lists) and count.
struct Actions : RunBench
{
    // The lists still to be handed out, one per search and not one per module. A condition that
    // searches twice therefore uses up two of them.
    std::deque<Matches> script;
    int searches = 0;
    // The precision behind each scripted search, worked back from the difference the search is
    // given. It is not emptied between runs within a test.
    std::vector<double> precisions;

    void SetUp() override
    {
        RunBench::SetUp();
        // Stands in for the picture search, so no screen content is needed. A test that assigns
        // its own `search` loses this counting and the script, and has to do both itself where it
        // needs them.
        search = [this](const QString &, double difference) {
            ++searches;
            precisions.push_back(1.0 - difference);
            // A call past the end of the script still counts as a search and finds nothing, so a
            // test for an absent picture can leave the script empty.
            if (script.empty())
                return Matches{};
            Matches next = script.front();
            script.pop_front();
            return next;
        };
    }
    // A new model whose root is a Keyboard doing nothing, the pointer away from the corner,
    // nothing recorded yet.
    run::RunModule &new_root()
    {
        model = TreeBuilder();
        messages.clear();
        backend->clear_events();
        // Needed before each run, not only the first: a stop by pointer leaves it at (0, 0), where
        // the next run would be stopped before it did anything.
        backend->set_pointer({500, 500});
        return model.root("R", ModuleType::Keyboard);
    }
    // The root (a Keyboard doing nothing) holding one Image module with a picture and two
    // children.
    run::RunModule &image_module(ordered_json values)
    {
        // The root is made first and the Image module next, which gives them the IDs 0 and 1 that
        // the error tests look for. "After" is a sibling of the Image module, so its start shows
        // that the run went on past the module, whatever became of the children.
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &img = TreeBuilder::add(root, "Img", ModuleType::Image, std::move(values));
        img.image_path = "/pictures/button.png";
        TreeBuilder::add(img, "C1", ModuleType::Keyboard);
        TreeBuilder::add(img, "C2", ModuleType::Keyboard);
        TreeBuilder::add(root, "After", ModuleType::Keyboard);
        // Returned so that a test can still change the module before the run, for instance clear
        // its picture path.
        return img;
    }
    // Counts releases, so a click counts once it is complete, and a double click counts as two.
    int clicks() const
    {
        int count = 0;
        for (const auto &event : backend->events())
            count += event.kind == platform::FakeBackend::Kind::ButtonUp ? 1 : 0;
        return count;
    }
    // Counts whole titles that are equal, not titles that merely begin the same way.
    int count_starts(const char *title) const { return static_cast<int>(starts().count(QString::fromLatin1(title))); }
};

// ---- Image conditions -------------------------------------------------------------------

TEST_F(Actions, WaitUntilExistsPollsEverySecondUntilThePictureComes)
{
    image_module(image(wait_until_exists));
    // Two misses and then a hit: the searches fall at 0, 1 and 2 s, and the click follows the
    // third.
    script = {{}, {}, {at(100, 50)}};
    run_model();
    EXPECT_EQ(searches, 3);
    EXPECT_EQ(clicks(), 1);
    EXPECT_EQ(count_starts("C1"), 1);
    // Two one-second polls, the 0.05 s before the click and the 0.2 s after the move.
    EXPECT_DOUBLE_EQ(backend->now(), 2.25);
    EXPECT_EQ(kinds_and_places(*backend), (std::vector<std::string>{"move 100,50", "down left #1 at 100,50",
                                                                      "up left #1 at 100,50"}));
}

TEST_F(Actions, WaitUntilExistsGivesUpAfterTheLongestWait)
{
    image_module(image(wait_until_exists));
    run_model();
    // With an empty script each search misses. Searches at 0, 1, 2, 3, 4 and 5 s make six, with
    // five pauses of one second between them. Giving up skips the click and the children but is no
    // error, so "After" still runs.
    EXPECT_EQ(searches, 6);
    EXPECT_DOUBLE_EQ(backend->now(), 5.0);
    EXPECT_EQ(clicks(), 0);
    EXPECT_EQ(count_starts("C1"), 0);
    EXPECT_EQ(count_starts("After"), 1);
}

TEST_F(Actions, EachConditionDecidesOnClicksAndChildren)
{
    struct Case
    {
        const char *name;
        int condition;
        std::deque<Matches> script;
        int searches;
        int clicks;
        int children_runs;
        double seconds;
    };
    const Matches one{at(100, 50)};
    // The seconds follow from the pauses: a click costs 0.05 + 0.2 = 0.25 s, so two rounds of
    // While exists cost 0.5 s, and a wait costs 1 s for each search that has to be repeated. The
    // If conditions search twice and go by the second result, which is why their scripts give
    // opposite answers: {one, {}} counts as absent. While not exists runs its children without a
    // click or a pause between searches.
    const Case cases[] = {
        {"no condition, present", no_condition, {one}, 1, 1, 1, 0.25},
        {"no condition, absent", no_condition, {}, 1, 0, 1, 0.0},
        {"if exists, present at the second search", if_exists, {{}, one}, 2, 1, 1, 0.25},
        {"if exists, absent", if_exists, {one, {}}, 2, 0, 0, 0.0},
        {"if not exists, absent", if_not_exists, {one, {}}, 2, 0, 1, 0.0},
        {"if not exists, present", if_not_exists, {{}, one}, 2, 0, 0, 0.0},
        {"while exists: hit, hit, miss", while_exists, {one, one, {}}, 3, 2, 2, 0.5},
        {"while not exists: miss, miss, hit", while_not_exists, {{}, {}, one}, 3, 0, 2, 0.0},
        {"wait until exists, there at once", wait_until_exists, {one}, 1, 1, 1, 0.25},
        {"wait until not exists: vanishes at the second poll", wait_until_not_exists, {one, one, {}}, 3, 0, 1, 2.0},
        {"wait until not exists: never vanishes", wait_until_not_exists, {one, one, one, one, one, one}, 6, 0, 0, 5.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bench is shared by all the cases, so the model, messages and events of the case
        // before are dropped here; otherwise its starts and clicks would be counted again.
        model = TreeBuilder();
        messages.clear();
        backend->clear_events();
        // The virtual clock is not reset between cases, so the time is measured from here. The
        // subtraction can leave a rounding error, hence the tolerance in the check below.
        const double started = backend->now();
        searches = 0;
        // Assigning the script also throws away any lists the case before did not use.
        script = c.script;
        image_module(image(c.condition));
        EXPECT_TRUE(run_model().error.isEmpty());
        EXPECT_EQ(searches, c.searches);
        EXPECT_EQ(clicks(), c.clicks);
        EXPECT_EQ(count_starts("C1"), c.children_runs);
        EXPECT_EQ(count_starts("C2"), c.children_runs);
        EXPECT_EQ(count_starts("After"), 1);
        EXPECT_NEAR(backend->now() - started, c.seconds, 1e-9);
    }
}

TEST_F(Actions, WithoutAPictureNoSearchIsMade)
{
    struct Case
    {
        int condition;
        int children_runs;
    };
    // With no picture, If exists is the one condition that skips the children. The two While
    // conditions run them once instead of looping, and the two waits go on at once instead of
    // polling.
    for (const Case c : {Case{no_condition, 1}, Case{if_exists, 0}, Case{if_not_exists, 1}, Case{while_exists, 1},
                         Case{while_not_exists, 1}, Case{wait_until_exists, 1}, Case{wait_until_not_exists, 1}}) {
        SCOPED_TRACE(c.condition);
        model = TreeBuilder();
        messages.clear();
        searches = 0;
        image_module(image(c.condition)).image_path.clear();
        run_model();
        EXPECT_EQ(searches, 0);
        EXPECT_EQ(count_starts("C1"), c.children_runs);
        // The absolute time can be compared here, although the clock runs on through the cases,
        // because none of them may pause at all: one poll or click in an earlier case would show
        // up in the later ones too.
        EXPECT_DOUBLE_EQ(backend->now(), 0.0);
    }
}

TEST_F(Actions, SearchesUseThePrecisionOfTheModule)
{
    image_module(image(no_condition, {{"precision_spinbox", 0.8}}));
    run_model();
    ASSERT_EQ(precisions.size(), 1u);
    // The search is given a difference, about 0.2 for a precision of 0.8, and the fixture
    // subtracts it from 1 again, so the result may be off by a rounding error.
    EXPECT_NEAR(precisions[0], 0.8, 1e-12);
}

TEST_F(Actions, PointerAtTheCornerOrCancelEndsAWhileExistsLoop)
{
    image_module(image(while_exists, {{"trigger_checkbox", false}}));
    // This search finds the picture each time, so the While exists loop has no end of its own and
    // only the stop can finish it. Clicking is off so that no click moves the pointer away from
    // where the test puts it.
    search = [this](const QString &, double) {
        if (++searches == 4)
            backend->set_pointer({0, 0});
        return Matches{at(100, 50)};
    };
    run_model();
    // The fourth search still returns a match, but the pointer is already in the corner by then.
    // The children have therefore run for the first three matches only.
    EXPECT_EQ(searches, 4);
    EXPECT_EQ(count_starts("C1"), 3);
    EXPECT_EQ(count_starts("After"), 0);
    EXPECT_TRUE(no_flag_left());
}

// ---- Clicks and for-each ----------------------------------------------------------------

TEST_F(Actions, ForEachClicksEveryMatchAndRunsTheChildrenAfterEach)
{
    image_module(image(no_condition, {{"trigger_foreach", true}}));
    // One search that gives three matches, not three searches: for-each works through a single
    // result, as the check of `searches` below confirms.
    script = {{at(10, 10), at(20, 40), at(30, 90)}};
    QStringList log;
    // Each child's start is noted together with the number of clicks made so far. That proves the
    // interleaving: if all three clicks came first, the log would begin with "C1 after 3".
    on_message = [&](const QString &text) {
        // Takes the title from the front of a message, so "C1[ID=2]..." gives "C1". The filter on
        // 'C' then leaves out the root, the Image module and "After".
        const QString title = text.section(QStringLiteral("[ID="), 0, 0);
        if (title.startsWith('C'))
            log.append(QStringLiteral("%1 after %2").arg(title).arg(clicks()));
    };
    run_model();
    EXPECT_EQ(log, (QStringList{"C1 after 1", "C2 after 1", "C1 after 2", "C2 after 2", "C1 after 3", "C2 after 3"}));
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(count_starts("After"), 1);
}

TEST_F(Actions, ForEachWithoutAMatchOrWithoutClickDoesWhatItSays)
{
    {
        // Without for-each, a module with no condition runs its children even when the picture is
        // absent. With for-each, no match means no round, so they do not run.
        SCOPED_TRACE("no match: nothing");
        image_module(image(no_condition, {{"trigger_foreach", true}}));
        run_model();
        EXPECT_EQ(clicks(), 0);
        EXPECT_EQ(count_starts("C1"), 0);
    }
    {
        SCOPED_TRACE("click off: the children once, no click");
        model = TreeBuilder();
        messages.clear();
        // Two matches are given so that a single run of the children shows that, with the click
        // off, they are not run once per match.
        script = {{at(10, 10), at(20, 40)}};
        image_module(image(no_condition, {{"trigger_foreach", true}, {"trigger_checkbox", false}}));
        run_model();
        EXPECT_EQ(clicks(), 0);
        EXPECT_EQ(count_starts("C1"), 1);
    }
}

TEST_F(Actions, CancelDuringTheSecondMatchsChildrenStopsBeforeTheThirdClick)
{
    image_module(image(no_condition, {{"trigger_foreach", true}}));
    script = {{at(10, 10), at(20, 40), at(30, 90)}};
    on_message = [&](const QString &text) {
        // C1 also starts after the first click, so the click count picks out its second start. C1
        // is already under way when the stop comes; C2 of that round and the third match at (30,
        // 90) must not follow, which leaves C2 with its one start from the first round.
        if (text.startsWith("C1[") && clicks() == 2)
            model.tree.root->stop_running = true;
    };
    run_model();
    EXPECT_EQ(clicks(), 2);
    EXPECT_EQ(count_starts("C2"), 1);
    EXPECT_EQ(count_starts("After"), 0);
}

TEST_F(Actions, ClickOptionsAndOffsetsAtScaleFactorTwo)
{
    finder->SCALE_FACTOR = 2.0;
    struct Case
    {
        const char *name;
        ordered_json options;
        std::vector<std::string> events;
    };
    // Offsets are added in the picture's pixels, before the division by the scale factor: (400 +
    // 10) / 2 = 205 and (300 - 20) / 2 = 140. Adding them after it would give 210,130. A double
    // click is two full clicks numbered #1 and #2 after a single move, and it depends on the click
    // being on.
    const Case cases[] = {
        {"offsets +10/-20", {{"x_offset_spinbox", 10}, {"y_offset_spinbox", -20}},
         {"move 205,140", "down left #1 at 205,140", "up left #1 at 205,140"}},
        {"double right click",
         {{"doubleclick_checkbox", true}, {"left_right_selector", 1}},
         {"move 200,150", "down right #1 at 200,150", "up right #1 at 200,150", "down right #2 at 200,150",
          "up right #2 at 200,150"}},
        {"click off, double click on: no click", {{"trigger_checkbox", false}, {"doubleclick_checkbox", true}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = TreeBuilder();
        backend->clear_events();
        script = {{at(400, 300)}};
        image_module(image(no_condition, c.options));
        run_model();
        EXPECT_EQ(kinds_and_places(*backend), c.events);
    }
}

// ---- Coordinates and Drag'n'Drop --------------------------------------------------------

TEST_F(Actions, CoordinatesClickAtTheirPointThenTurnTheWheel)
{
    struct Case
    {
        const char *name;
        ordered_json values;
        std::vector<std::string> events;
    };
    // The point (0, 0) stands for no point, so neither a move nor a click is made, though the
    // wheel may still turn. One coordinate other than 0 is enough to make it a point. Here, unlike
    // in the Image module, the double click works with the plain click switched off. A
    // `scroll_direction` of 1 turns down, and leaving it out turns up.
    const Case cases[] = {
        {"(0, 0) with no notches: nothing", {{"XCoord_spinbox", 0}, {"YCoord_spinbox", 0}}, {}},
        {"(0, 250) counts", {{"XCoord_spinbox", 0}, {"YCoord_spinbox", 250}},
         {"move 0,250", "down left #1 at 0,250", "up left #1 at 0,250"}},
        {"click, then 3 notches down",
         {{"XCoord_spinbox", 500}, {"YCoord_spinbox", 300}, {"nb_scroll_spinbox", 3}, {"scroll_direction", 1}},
         {"move 500,300", "down left #1 at 500,300", "up left #1 at 500,300", "scroll 0,-1", "scroll 0,-1",
          "scroll 0,-1"}},
        {"(0, 0) with 2 notches up: no move",
         {{"XCoord_spinbox", 0}, {"YCoord_spinbox", 0}, {"nb_scroll_spinbox", 2}},
         {"scroll 0,1", "scroll 0,1"}},
        {"click and double click off: a bare move",
         {{"XCoord_spinbox", 7}, {"YCoord_spinbox", 8}, {"coords_trigger_checkbox", false}},
         {"move 7,8"}},
        {"only double click, right button",
         {{"XCoord_spinbox", 7}, {"YCoord_spinbox", 8}, {"coords_trigger_checkbox", false},
          {"coords_doubleclick_checkbox", true}, {"coords_left_right_selector", 1}},
         {"move 7,8", "down right #1 at 7,8", "up right #1 at 7,8", "down right #2 at 7,8", "up right #2 at 7,8"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = TreeBuilder();
        messages.clear();
        backend->clear_events();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &point = TreeBuilder::add(root, "Point", ModuleType::Coordinates, c.values);
        TreeBuilder::add(point, "Child", ModuleType::Keyboard);
        run_model();
        EXPECT_EQ(kinds_and_places(*backend), c.events);
        // The child is expected in each case, the one without any event included: a Coordinates
        // module that does nothing is no reason to skip its children.
        EXPECT_EQ(count_starts("Child"), 1);
    }
}

TEST_F(Actions, DragAndDropGoesFromTheTopMatchPlusOffsetsToTheOtherEnd)
{
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    run::RunModule &drag = TreeBuilder::add(root, "Drag", ModuleType::DragnDrop);
    run::RunModule &from = TreeBuilder::add(drag, "Drag From", ModuleType::Image,
                                            {{"x_offset_spinbox", 5}, {"y_offset_spinbox", -5}, {"precision_spinbox", 0.9}});
    from.image_path = "/pictures/source.png";
    TreeBuilder::add(drag, "Drop To", ModuleType::Coordinates, {{"XCoord_spinbox", 800}, {"YCoord_spinbox", 600}});
    TreeBuilder::add(root, "After", ModuleType::Keyboard);
    // Two matches, so that the test tells the first from the last. The first plus the offsets (5,
    // -5) gives the 105,95 expected below.
    script = {{at(100, 100), at(300, 400)}};
    run_model();
    const std::vector<std::string> events = kinds_and_places(*backend);
    // Guards the indexing below. The drag makes a number of intermediate steps that the test does
    // not pin down, so only the first two and the last two events are compared.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "move 105,95");
    EXPECT_EQ(events[1], "down left at 105,95");
    EXPECT_EQ(events[events.size() - 2], "drag left 800,600");
    EXPECT_EQ(events.back(), "up left at 800,600");
    ASSERT_EQ(precisions.size(), 1u);
    EXPECT_NEAR(precisions[0], 0.9, 1e-12);
    // The sub-modules are not run as modules.
    EXPECT_EQ(starts(), (QStringList{"R", "Drag", "After"}));
}

TEST_F(Actions, DragAndDropWithoutBothEndsMakesNoDrag)
{
    struct Case
    {
        const char *name;
        int sub_modules;
        std::deque<Matches> script;
    };
    // In each script the first list answers for the source and the second for the target. The
    // second case has to miss first and hit second, to show that a missing source does not save
    // the search for the target.
    const Case cases[] = {
        {"the target picture is not on the screen", 2, {{at(10, 10)}, {}}},
        {"the source picture is not on the screen, the target is still searched", 2, {{}, {at(10, 10)}}},
        {"one sub-module only", 1, {{at(10, 10)}}},
        {"no sub-module", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = TreeBuilder();
        messages.clear();
        backend->clear_events();
        searches = 0;
        script = c.script;
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        run::RunModule &drag = TreeBuilder::add(root, "Drag", ModuleType::DragnDrop);
        for (int side = 0; side < c.sub_modules; ++side)
            TreeBuilder::add(drag, "Side", ModuleType::Image).image_path = "/pictures/side.png";
        TreeBuilder::add(root, "After", ModuleType::Keyboard);
        EXPECT_TRUE(run_model().error.isEmpty());
        // Not even a move is allowed, so both ends have to be known before the pointer leaves its
        // place.
        EXPECT_TRUE(backend->events().empty());
        // Both ends are searched when there are both, and neither when there are not.
        EXPECT_EQ(searches, c.sub_modules == 2 ? 2 : 0);
        EXPECT_EQ(count_starts("After"), 1);
    }
}

// ---- Keyboard ---------------------------------------------------------------------------

TEST_F(Actions, KeyboardHoldsPressesWritesAndReleases)
{
    struct Case
    {
        const char *name;
        ordered_json values;
        std::vector<std::string> events;
        double seconds;
    };
    // The pause is 0.1 s before each of the steps hold, press and release, so cmd+c acts at 0.1,
    // 0.2 and 0.3 s, while the down and up of a pressed key share one time. `hotkey_selector3`
    // indexes a single list of characters, then the empty item at 68, then key names from 69 on,
    // so 69 + 15 = 84 is the key name at position 15, counted from 0. Release is on unless a case
    // switches it off.
    const Case cases[] = {
        {"cmd+c with release", {{"hotkey_selector1", 7}, {"hotkey_selector3", 3}},
         {"key-down 0xffeb [super] t=0.100", "char-down 'c' [super] t=0.200", "char-up 'c' [super] t=0.200",
          "key-up 0xffeb [] t=0.300"},
         0.3},
        {"don't hold shift but release it",
         {{"hotkey_selector1", 47}, {"kb_dont_hold_checkbox", true}},
         {"key-up 0xffe1 [] t=0.100"},
         0.1},
        {"a named key is pressed and released at once", {{"hotkey_selector3", 69 + 15}},
         {"key-down 0xff0d [] t=0.100", "key-up 0xff0d [] t=0.100"}, 0.1},
        {"the empty item between characters and key names presses nothing", {{"hotkey_selector3", 68}}, {}, 0.0},
        {"nothing chosen: no event and no pause", ordered_json::object(), {}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = TreeBuilder();
        backend->clear_events();
        const double started = backend->now();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        TreeBuilder::add(root, "Keys", ModuleType::Keyboard, c.values);
        run_model();
        // The expected lines hold times counted from 0, but the clock keeps running from case to
        // case, so the events are described with the start of their own run taken off.
        std::vector<std::string> shifted;
        for (const auto &event : backend->events()) {
            // The time is changed on a copy, since the loop sees the recorded events as const.
            platform::FakeBackend::Event moved = event;
            moved.time -= started;
            shifted.push_back(platform::FakeBackend::describe(moved));
        }
        EXPECT_EQ(shifted, c.events);
        EXPECT_NEAR(backend->now() - started, c.seconds, 1e-9);
    }
}

TEST_F(Actions, AKeyHeldWithoutReleaseStaysHeldForLaterModulesUntilTheRunEnds)
{
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    // With its release off, the module leaves shift down. The next module's characters therefore
    // carry [shift], and the key-up comes last, when the run ends, and not between the two
    // modules.
    TreeBuilder::add(root, "Shift", ModuleType::Keyboard, {{"hotkey_selector1", 47}, {"kb_release_checkbox", false}});
    TreeBuilder::add(root, "Type", ModuleType::Keyboard, {{"presskey_field", "ab"}});
    run_model();
    EXPECT_EQ(kinds_and_places(*backend),
              (std::vector<std::string>{"key-down 0xffe1 [shift]", "char-down 'a' [shift]", "char-up 'a' [shift]",
                                        "char-down 'b' [shift]", "char-up 'b' [shift]", "key-up 0xffe1 []"}));
}

TEST_F(Actions, CancelOrTheCornerStopsALongTextAfterTheCharacterBeingTypedAndEndsTheRun)
{
    struct Case
    {
        const char *name;
        std::function<void(RunBench &)> stop;
    };
    const Case cases[] = {
        {"Cancel", [](RunBench &bench) { bench.model.tree.root->stop_running = true; }},
        {"pointer at the corner", [](RunBench &bench) { bench.backend->set_pointer({0, 0}); }},
        // Seen once by the check of the next character, gone before the modules after.
        {"pointer flicked through the corner", [](RunBench &bench) { bench.backend->flick_to_corner(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = TreeBuilder();
        backend->clear_events();
        backend->set_pointer({500, 500});
        const double started = backend->now();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        // Long enough that typing on would be plain to see: 2000 characters at 0.05 s each would
        // take 100 s. The held shift shows whether the release step is still carried out after a
        // stop.
        run::RunModule &keys = TreeBuilder::add(root, "Type", ModuleType::Keyboard,
                                                {{"hotkey_selector1", 47}, {"presskey_field", std::string(2000, 'x')}});
        TreeBuilder::add(keys, "Child", ModuleType::Keyboard, {{"presskey_field", "c"}});
        TreeBuilder::add(root, "After", ModuleType::Keyboard, {{"presskey_field", "a"}});
        int typed = 0;
        // The stop is given from within the third character, so the run can notice it only before
        // the fourth. That is why exactly three are typed, neither two nor four.
        backend->on_char = [&](char32_t) {
            if (++typed == 3)
                c.stop(*this);
        };
        run_model();
        // The hook refers to `typed` and to the case at hand, which are gone once this round ends,
        // so it must not stay set.
        backend->on_char = nullptr;
        EXPECT_EQ(typed, 3);
        // The held shift still comes up after the text; nothing after it runs.
        const std::vector<std::string> events = kinds_and_places(*backend);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "key-up 0xffe1 []");
        EXPECT_TRUE(run_fixture::keys_left_down(*backend).empty());
        EXPECT_EQ(count_starts("Child"), 0);
        EXPECT_EQ(count_starts("After"), 0);
        // Shift, three characters and the release: no 0.05 s pause for the rest of the text.
        EXPECT_NEAR(backend->now() - started, 0.1 + 0.1 + 3 * 0.05 + 0.1, 1e-9);
    }
}

// ---- A stop before the next action ------------------------------------------------------

TEST_F(Actions, AStopDuringAModulesRunComesBeforeItsNextActionOnTheScreen)
{
    using Kind = platform::FakeBackend::Kind;
    // One module under test, and the moment of its run at which the user's stop comes.
    struct Case
    {
        const char *name;
        // Puts the module under test, with a child of its own, under the root.
        std::function<void(run::RunModule &root)> add;
        std::deque<Matches> script;
        // The stop comes during this search (counted from 1), or, when 0, during the module's
        // first wait of `in_wait` seconds.
        int in_search;
        double in_wait;
    };
    const auto image_with = [](ordered_json values) {
        // The values are copied into the function that is returned, because it is kept in the
        // table of cases and called long after `image_with` has returned.
        return [values](run::RunModule &root) {
            run::RunModule &module = TreeBuilder::add(root, "Module", ModuleType::Image, values);
            module.image_path = "/pictures/button.png";
            TreeBuilder::add(module, "Child", ModuleType::Keyboard);
        };
    };
    const auto coordinates_with = [](ordered_json values) {
        return [values](run::RunModule &root) {
            run::RunModule &module = TreeBuilder::add(root, "Module", ModuleType::Coordinates, values);
            TreeBuilder::add(module, "Child", ModuleType::Keyboard);
        };
    };
    const auto keyboard_with = [](ordered_json values) {
        return [values](run::RunModule &root) {
            run::RunModule &module = TreeBuilder::add(root, "Module", ModuleType::Keyboard, values);
            // The child types a character so that, if it ran by mistake, it would show among the
            // recorded events as well as among the starts.
            TreeBuilder::add(module, "Child", ModuleType::Keyboard, {{"presskey_field", "z"}});
        };
    };
    // Drag From a picture, Drop To a picture or, with `to_point`, a point.
    const auto drag = [](bool to_point) {
        return [to_point](run::RunModule &root) {
            run::RunModule &module = TreeBuilder::add(root, "Module", ModuleType::DragnDrop);
            TreeBuilder::add(module, "Drag From", ModuleType::Image).image_path = "/pictures/from.png";
            if (to_point)
                TreeBuilder::add(module, "Drop To", ModuleType::Coordinates, {{"XCoord_spinbox", 300}, {"YCoord_spinbox", 200}});
            else
                TreeBuilder::add(module, "Drop To", ModuleType::Image).image_path = "/pictures/to.png";
        };
    };
    const ordered_json point = {{"XCoord_spinbox", 500}, {"YCoord_spinbox", 300}};
    // A wait is recognised by its length, so these numbers have to match the module's pauses: 0.05
    // s before a click, 0.2 s after a move and 0.1 s before a keyboard step. Changing one of those
    // pauses means changing it here too, or the stop is never given and the check for it fails.
    const Case cases[] = {
        {"Image: during its search", image_with(image(no_condition)), {{at(100, 50)}}, 1, 0},
        {"Image, If exists: during the second search", image_with(image(if_exists)), {{at(100, 50)}, {at(100, 50)}}, 2, 0},
        {"Image, Wait until exists: during the poll that finds it", image_with(image(wait_until_exists)),
         {{}, {at(100, 50)}}, 2, 0},
        {"Image, for-each: during its search", image_with(image(no_condition, {{"trigger_foreach", true}})),
         {{at(100, 50), at(100, 90)}}, 1, 0},
        {"Image, While exists: during its first search", image_with(image(while_exists)), {{at(100, 50)}}, 1, 0},
        {"Image: in the pause before its click", image_with(image(no_condition)), {{at(100, 50)}}, 0, 0.05},
        {"Coordinates: in the pause before its click", coordinates_with(point), {}, 0, 0.05},
        {"Coordinates: after a bare move, before the wheel",
         coordinates_with({{"XCoord_spinbox", 500}, {"YCoord_spinbox", 300}, {"coords_trigger_checkbox", false},
                           {"nb_scroll_spinbox", 3}}),
         {}, 0, 0.2},
        {"Drag'n'Drop: during the first search", drag(false), {{at(10, 10)}, {at(300, 300)}}, 1, 0},
        {"Drag'n'Drop: during the second search", drag(false), {{at(10, 10)}, {at(300, 300)}}, 2, 0},
        {"Drag'n'Drop to a point: during its search", drag(true), {{at(10, 10)}}, 1, 0},
        {"Keyboard: before holding a key", keyboard_with({{"hotkey_selector1", 47}}), {}, 0, 0.1},
        {"Keyboard: before pressing a key", keyboard_with({{"hotkey_selector3", 3}}), {}, 0, 0.1},
        {"Keyboard: before typing", keyboard_with({{"presskey_field", "abc"}}), {}, 0, 0.1},
    };
    for (const UserStop &s : user_stops) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(s.name) + ", " + c.name);
            run::RunModule &root = new_root();
            c.add(root);
            TreeBuilder::add(root, "After", ModuleType::Keyboard, {{"presskey_field", "a"}});
            std::optional<std::size_t> stopped_at;
            // Gives the stop once, however many later searches or pauses fit the case. The number
            // of events is noted before stopping, so whatever is recorded from that index on
            // happened after the stop.
            const auto stop_now = [&] {
                if (stopped_at)
                    return;
                stopped_at = backend->events().size();
                s.stop(*this);
            };
            std::deque<Matches> results = c.script;
            int searched = 0;
            // Replaces the fixture's search so that the stop can come while a search is running.
            // The result is still handed back afterwards: the module gets a match it could click,
            // and must not act on it.
            search = [&](const QString &, double) {
                Matches next = results.empty() ? Matches{} : results.front();
                if (!results.empty())
                    results.pop_front();
                if (++searched == c.in_search)
                    stop_now();
                return next;
            };
            backend->on_pause = [&](double seconds) {
                // The first test matters because the search cases have `in_wait` 0, and a pause of
                // no length would otherwise match them.
                if (c.in_search == 0 && std::abs(seconds - c.in_wait) < 1e-9)
                    stop_now();
            };
            const run::RunOutcome outcome = run_model();
            // The hook refers to variables of this round, so it is taken off before they go out of
            // scope.
            backend->on_pause = nullptr;
            // Without this check a case whose stop was never given could pass for the wrong
            // reason. It also has to be fatal, since `stopped_at` is dereferenced below.
            ASSERT_TRUE(stopped_at.has_value()) << "the run never reached the place of the stop";
            EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
            // Nothing moves, goes down or turns once the stop has come; what was held comes up.
            std::vector<std::string> acted;
            const std::vector<platform::FakeBackend::Event> events = backend->events();
            for (std::size_t i = *stopped_at; i < events.size(); ++i) {
                const Kind kind = events[i].kind;
                // Releases are left out on purpose: a key or button that was already down when the
                // stop came is expected to come up after it.
                if (kind == Kind::Move || kind == Kind::ButtonDown || kind == Kind::Scroll || kind == Kind::KeyDown ||
                    kind == Kind::CharDown)
                    acted.push_back(platform::FakeBackend::describe(events[i]));
            }
            EXPECT_EQ(acted, std::vector<std::string>{});
            EXPECT_FALSE(finder->mouse.held_button().has_value());
            EXPECT_TRUE(run_fixture::keys_left_down(*backend).empty());
            EXPECT_EQ(count_starts("Child"), 0);
            EXPECT_EQ(count_starts("After"), 0);
            EXPECT_TRUE(no_flag_left());
        }
    }
}

// A stop that comes in the middle of a click, a drag or a long wheel ends the action there:
// nothing goes down or turns after it, a drag whose button is down goes straight to its drop
// point and lets go there, and the run ends.
TEST_F(Actions, AStopInsideAClickADragOrTheWheelEndsItThere)
{
    // One Coordinates click or wheel, or one drag between two fixed points, together with the
    // exact events allowed once the stop has come.
    struct Case
    {
        const char *name;
        ordered_json coordinates;
        bool drag;
        // The stop comes at the end of the `nth` wait of `seconds`, or, with seconds 0, after
        // the `nth` notch.
        double seconds;
        int nth;
        // What the run does after the stop.
        std::vector<std::string> after;
    };
    // The way out for a drag whose button is already down: one step straight to the drop point and
    // the release there, with the rest of the glide left out.
    const std::vector<std::string> drop = {"drag left 400,300", "up left at 400,300"};
    // The drag has two pauses of 0.3 s, and `nth` tells them apart. After the first the button is
    // still up, so nothing may follow; after the second it is down and has to be let go at the
    // drop point. The glide waits 1/60 s per step, so its third step is a stop in mid-movement. In
    // the wheel case the other 990 notches must not turn.
    const Case cases[] = {
        {"the click's pause", {{"XCoord_spinbox", 500}, {"YCoord_spinbox", 300}}, false, 0.2, 1, {}},
        {"the wheel, after 10 of 1000 notches",
         {{"XCoord_spinbox", 500}, {"YCoord_spinbox", 300}, {"coords_trigger_checkbox", false}, {"nb_scroll_spinbox", 1000}},
         false, 0, 10, {}},
        {"the drag's pause before its press", {}, true, 0.3, 1, {}},
        {"the drag's pause after its press", {}, true, 0.3, 2, drop},
        {"the drag's glide, at its third step", {}, true, 1.0 / 60, 3, drop},
    };
    for (const UserStop &s : user_stops) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(s.name) + ", " + c.name);
            run::RunModule &root = new_root();
            if (c.drag) {
                run::RunModule &drag = TreeBuilder::add(root, "Module", ModuleType::DragnDrop);
                TreeBuilder::add(drag, "Drag From", ModuleType::Coordinates, {{"XCoord_spinbox", 100}, {"YCoord_spinbox", 100}});
                TreeBuilder::add(drag, "Drop To", ModuleType::Coordinates, {{"XCoord_spinbox", 400}, {"YCoord_spinbox", 300}});
            } else {
                TreeBuilder::add(root, "Module", ModuleType::Coordinates, c.coordinates);
            }
            TreeBuilder::add(root, "After", ModuleType::Keyboard, {{"presskey_field", "a"}});
            std::optional<std::size_t> stopped_at;
            int seen = 0;
            const auto count = [&] {
                // Once the stop is given the counting ends, so `stopped_at` keeps its first value
                // and a later wait or notch cannot stop a second time.
                if (!stopped_at && ++seen == c.nth) {
                    stopped_at = backend->events().size();
                    s.stop(*this);
                }
            };
            backend->on_pause = [&](double seconds) {
                // A case with 0 seconds counts notches instead, so the two hooks never count for
                // the same case.
                if (c.seconds > 0 && std::abs(seconds - c.seconds) < 1e-9)
                    count();
            };
            backend->on_scroll = [&] {
                if (c.seconds == 0)
                    count();
            };
            const run::RunOutcome outcome = run_model();
            backend->on_pause = nullptr;
            backend->on_scroll = nullptr;
            ASSERT_TRUE(stopped_at.has_value()) << "the run never reached the place of the stop";
            EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
            const std::vector<std::string> events = kinds_and_places(*backend);
            // Everything after the stop is compared, not just what may not happen, so a missing
            // release fails as surely as an extra press. The index was taken from the raw events
            // and is used on the text lines, which works because there is one line for each event.
            EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(*stopped_at), events.end()),
                      c.after);
            EXPECT_FALSE(finder->mouse.held_button().has_value());
            EXPECT_EQ(count_starts("After"), 0);
            EXPECT_TRUE(no_flag_left());
        }
    }
}

// A module that itself sends the pointer into the corner (an Image click with offsets that
// lead there) is not stopped by its own move: the click is made there, and the run's next
// stop check ends the run.
TEST_F(Actions, AClickAimedAtTheCornerIsMadeThereAndTheRunThenStops)
{
    // The match at (100, 50) with the offsets (-100, -50) puts the click exactly on 0,0.
    image_module(image(no_condition, {{"x_offset_spinbox", -100}, {"y_offset_spinbox", -50}}));
    script = {{at(100, 50)}};
    // A second module of this name, next to the one `image_module` adds. It types a character, so
    // a run that went on would also show in the events; the count of 0 below covers both.
    TreeBuilder::add(*model.tree.root, "After", ModuleType::Keyboard, {{"presskey_field", "a"}});
    run_model();
    const std::vector<std::string> events = kinds_and_places(*backend);
    EXPECT_EQ(events, (std::vector<std::string>{"move 0,0", "down left #1 at 0,0", "up left #1 at 0,0"}));
    EXPECT_EQ(count_starts("C1"), 0);
    EXPECT_EQ(count_starts("After"), 0);
    EXPECT_TRUE(no_flag_left());
}

TEST_F(Actions, AValueOutsideItsListEndsTheRunWithAMessage)
{
    struct Case
    {
        ModuleType type;
        ordered_json values;
        const char *key;
    };
    // The first three are numbers outside the range of their list: past the end, below 0, and one
    // above the last condition. The fourth is a number where text belongs.
    const Case cases[] = {
        {ModuleType::Keyboard, {{"hotkey_selector3", 121}}, "hotkey_selector3"},
        {ModuleType::Keyboard, {{"hotkey_selector1", -1}}, "hotkey_selector1"},
        {ModuleType::Image, {{"condition_combo", 7}}, "condition_combo"},
        {ModuleType::Keyboard, {{"presskey_field", 5}}, "presskey_field"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        model = TreeBuilder();
        messages.clear();
        // The root leaves shift held on purpose, so that the run fails with a modifier down and
        // the check of `held_modifiers` below shows that it is let go on this way out too.
        run::RunModule &root = model.root("R", ModuleType::Keyboard, {{"hotkey_selector1", 47}, {"kb_release_checkbox", false}});
        TreeBuilder::add(root, "Bad", c.type, c.values);
        TreeBuilder::add(root, "After", ModuleType::Keyboard);
        const run::RunOutcome outcome = run_model();
        EXPECT_TRUE(outcome.error.contains(c.key)) << outcome.error.toStdString();
        // The message has to name the module as well as the key, so that the user can find it in
        // the tree. The root is ID 0, which makes "Bad" ID 1.
        EXPECT_TRUE(outcome.error.contains("Bad[ID=1]")) << outcome.error.toStdString();
        EXPECT_EQ(count_starts("After"), 0);
        EXPECT_EQ(finder->keyboard.held_modifiers(), platform::NoModifier);
        EXPECT_TRUE(no_flag_left());
    }
}

TEST_F(Actions, ASearchThatFailsEndsTheRunCleanly)
{
    search = nullptr; // the finder's own search, on a picture that does not exist
    // A plain white, opaque screen of 100 x 100 pixels gives the real search something to look in,
    // so that the missing picture file is what makes it fail.
    backend->set_screen(cv::Mat(100, 100, CV_8UC4, cv::Scalar(255, 255, 255, 255)));
    image_module(image(no_condition)).image_path = "/nonexistent/picture.png";
    const run::RunOutcome outcome = run_model();
    EXPECT_TRUE(outcome.error.contains("Img[ID=1]")) << outcome.error.toStdString();
    EXPECT_EQ(count_starts("C1"), 0);
    EXPECT_EQ(count_starts("After"), 0);
    EXPECT_TRUE(no_flag_left());
}

// ---- Sleep ------------------------------------------------------------------------------

TEST_F(Actions, SleepCountsDownInOneSecondTicks)
{
    struct Case
    {
        double value;
        QStringList lines;
        double seconds;
    };
    // A line shows the time left at the start of its tick, and a tick lasts a full second even
    // when less is left: 2.5 takes three ticks and so 3 s, and 0.25 takes 1 s. In the 1.1 case the
    // long number is what 1.1 - 1.0 gives in floating point, printed without rounding. A value of
    // 0 writes no line and takes no time.
    const Case cases[] = {
        {3.0, {"Sleeping 3.0s", "Sleeping 2.0s", "Sleeping 1.0s"}, 3.0},
        {2.5, {"Sleeping 2.5s", "Sleeping 1.5s", "Sleeping 0.5s"}, 3.0},
        {0.25, {"Sleeping 0.25s"}, 1.0},
        {1.1, {"Sleeping 1.1s", "Sleeping 0.10000000000000009s"}, 2.0},
        {0.0, {}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        model = TreeBuilder();
        messages.clear();
        const double started = backend->now();
        run::RunModule &root = model.root("R", ModuleType::Keyboard);
        TreeBuilder::add(root, "Nap", ModuleType::Sleep, {{"sleep_spinbox", c.value}});
        run_model();
        // The complete list of messages is compared, so this also holds that a Sleep module writes
        // no "Running..." line of its own.
        QStringList expected{"R[ID=0]\nRunning...\n"};
        for (const QString &line : c.lines)
            expected.append("Nap[ID=1]\n" + line + "\n");
        EXPECT_EQ(messages, expected);
        EXPECT_NEAR(backend->now() - started, c.seconds, 1e-9);
    }
}

TEST_F(Actions, CancelAfterTheThirdTickOfTenLeavesTheLastLineAtEight)
{
    run::RunModule &root = model.root("R", ModuleType::Keyboard);
    run::RunModule &nap = TreeBuilder::add(root, "Nap", ModuleType::Sleep, {{"sleep_spinbox", 10.0}});
    TreeBuilder::add(nap, "Child", ModuleType::Keyboard);
    on_message = [&](const QString &text) {
        if (text.contains("Sleeping 8.0s"))
            model.tree.root->stop_running = true;
    };
    run_model();
    EXPECT_EQ(messages.back(), "Nap[ID=1]\nSleeping 8.0s\n");
    EXPECT_EQ(count_starts("Child"), 0);
    EXPECT_DOUBLE_EQ(backend->now(), 3.0);
}
