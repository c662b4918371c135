// Runs of models made through the record import, on a real X screen (Xvfb): a helper
// process shows pictures and a text field and reports what reaches it.
#include "PicturesProgram.h"
#include "TestSupport.h"

#include "screen/FindImage.h"
#include "model/Node.h"
#include "model/StaticWidgetsConf.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"
#include "platform/X11Backend.h"
#include "run/Interpreter.h"
#include "run/RunTreeFromRecords.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using nlohmann::ordered_json;

namespace {

// Blocks only the test's own thread; a run started by start_run goes on meanwhile in the runner
// thread.
void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A module record as a model file holds it.
ordered_json record(const char *title, model::ModuleType type, ordered_json values = ordered_json::object(),
                    ordered_json children = ordered_json::array())
{
    // The one index gives both the name looked up in TYPES_NAMES and the stored type_combo, so the
    // two cannot disagree in a record.
    const int type_index = model::module_type_index(type);
    ordered_json module_window{{"module_name", StaticWidgetsConf::TYPES_NAMES.at(type_index).toStdString()},
                               {"posx", 0}, {"posy", 0}, {"type_combo", type_index}};
    // The caller's values go in last, so a key such as posx given in values replaces the default
    // set above, and other keys are added.
    for (const auto &[key, value] : values.items())
        module_window[key] = value;
    // Each record leaves here with id 0. The ids are given out later, when start_run calls
    // update_ids on the imported tree.
    return {{"id", 0}, {"window_title", title}, {"module_window", module_window},
            {"model_options", ordered_json::object()}, {"children", std::move(children)}};
}

// Each test goes through the same steps: SetUp starts the helper and parks the pointer, start_run
// imports the records and runs them on a second thread, and finish_run joins that thread. The test
// may send commands, move the pointer or set the stop flag between the last two. A test that calls
// start_run must reach finish_run, since destroying a std::thread that is still joinable ends the
// process.
class RunOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty()) << "run under with-xvfb.sh";
        ASSERT_TRUE(dir.isValid());
        backend = std::make_shared<platform::X11Backend>(1.0);
        finder = std::make_unique<FindImage>(backend);
        finder->SOURCE_IMAGES_PATH = dir.path() + "/temp";
        int seed = 1;
        for (const char *name : {"target", "late", "copy", "from", "to"})
            pictures[name] = noise_picture(dir.path(), name, seed++);
        // An argument is a name, the picture's path and its place; field has a place only. The
        // copy picture is shown three times at x 650, at y 100, 260 and 420, so the copies have a
        // plain order from top to bottom. The late picture starts hidden.
        QStringList arguments{"target=" + pictures["target"] + "@200,150", "late=" + pictures["late"] + "@400,150,hidden",
                              "copy1=" + pictures["copy"] + "@650,100", "copy2=" + pictures["copy"] + "@650,260",
                              "copy3=" + pictures["copy"] + "@650,420", "from=" + pictures["from"] + "@200,450",
                              "to=" + pictures["to"] + "@1000,500", "field@200,700"};
        ASSERT_TRUE(helper.start(arguments));
        // Away from the fail-safe corner and from every picture.
        backend->move_pointer({1700, 1000}, std::nullopt);
    }
    void TearDown() override
    {
        // Whatever way the run ended, nothing stays held.
        EXPECT_EQ(finder->keyboard.held_modifiers(), platform::NoModifier);
        EXPECT_FALSE(finder->mouse.held_button().has_value());
    }

    // An Image record carrying the named picture in itself, as a saved model does.
    ordered_json image_record(const char *picture, ordered_json values, ordered_json children = ordered_json::array())
    {
        // The picture's bytes travel in bin_img as base64, while image_filename is a bare name
        // such as target.png with no folder in front.
        const auto bytes = model::image_to_base64(pictures[picture]);
        EXPECT_TRUE(bytes.ok());
        values["image_filename"] = std::string(picture) + ".png";
        values["bin_img"] = bytes.value();
        return record("Image", model::ModuleType::Image, std::move(values), std::move(children));
    }

    // Imports the root record the way a model load does and starts its run on a thread.
    void start_run(ordered_json children)
    {
        // The root is a Keyboard module with no values of its own; the modules under test are its
        // children.
        const ordered_json root_record = record("Root", model::ModuleType::Keyboard, ordered_json::object(), std::move(children));
        model::ImportOptions options;
        options.load_pictures = true;
        options.fast_load = true;
        options.pictures_folder = dir.path() + "/save";
        model_root = std::make_unique<Node>();
        const Format::Result<bool> loaded = model::load_node(*model_root, root_record, options);
        // A failed ASSERT leaves start_run only, not the test that called it. The thread is then
        // not started, which is why finish_run asks joinable() before it joins.
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        // The ids must be in place before the run tree is built from these nodes, because the
        // records all came in with id 0.
        model_root->update_ids();
        tree = run::run_tree_from_records(*model_root);
        // The thread works on the fixture's own members: it reads tree and writes outcome with no
        // lock. Neither may be replaced or read elsewhere until finish_run has joined; the test
        // touches only the stop flag in between.
        runner = std::thread([this] {
            run::RunServices services;
            services.finder = finder.get();
            services.clock = backend;
            outcome = run::Interpreter(tree, services).run(*tree.root);
            // Set after outcome is stored, so true means the interpreter has returned. It is
            // atomic because tests read it while the thread may still be running.
            ended = true;
        });
    }
    // Joining comes first because outcome is a plain member that the thread writes. The join also
    // leaves runner free to be assigned again, which the test with two cases needs: assigning to a
    // joinable std::thread ends the process.
    void finish_run()
    {
        if (runner.joinable())
            runner.join();
        EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    }

    QTemporaryDir dir;
    std::map<std::string, QString> pictures;
    std::shared_ptr<platform::X11Backend> backend;
    std::unique_ptr<FindImage> finder;
    PicturesProgram helper;
    std::unique_ptr<Node> model_root;
    run::RunTree tree;
    run::RunOutcome outcome;
    std::atomic<bool> ended{false};
    std::thread runner;
};

} // namespace

// The whole list is compared, so an extra press or a stray event before the release fails the test
// as well as a click off the centre.
TEST_F(RunOnScreen, ClicksAPicture)
{
    start_run({image_record("target", {{"trigger_checkbox", true}})});
    finish_run();
    EXPECT_EQ(helper.lines_until("release"), (QStringList{"press left target " + centre_of(helper.rects["target"]),
                                                          "release left target " + centre_of(helper.rects["target"])}));
}

TEST_F(RunOnScreen, WaitsForAPictureThatAppearsAfterTwoSeconds)
{
    QElapsedTimer clock;
    clock.start();
    // The run starts while the late picture is still hidden; the test's thread has it shown two
    // seconds later, with the run in progress.
    start_run({image_record("late", {{"condition_combo", 5}, {"max_time_to_wait", 5}})});
    wait_ms(2000);
    helper.send("show late");
    const QStringList lines = helper.lines_until("release", 8000);
    finish_run();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.contains("press left late " + centre_of(helper.rects["late"]))) << lines.join('|').toStdString();
    EXPECT_GE(clock.elapsed(), 2000);
}

// A single module has to make all three clicks. Comparing the full list of presses checks their
// order and that there is no fourth.
TEST_F(RunOnScreen, ClicksEachOfThreeCopiesInOrder)
{
    start_run({image_record("copy", {{"trigger_foreach", true}})});
    finish_run();
    EXPECT_EQ(helper.presses(), (QStringList{"press left copy1 " + centre_of(helper.rects["copy1"]),
                                    "press left copy2 " + centre_of(helper.rects["copy2"]),
                                    "press left copy3 " + centre_of(helper.rects["copy3"])}));
}

TEST_F(RunOnScreen, DragsFromOnePictureToAnother)
{
    // The offset moves only the press. For a picture 40 wide at x 200, the press is expected at
    // 200 + 20 + 5 = 225, while the release is expected at the exact centre of the other picture.
    ordered_json from = image_record("from", {{"is_dragndrop_sub_module", true}, {"x_offset_spinbox", 5}});
    ordered_json to = image_record("to", {{"is_dragndrop_sub_module", true}});
    start_run({record("Drag", model::ModuleType::DragnDrop, ordered_json::object(), {from, to})});
    finish_run();
    const QRect f = helper.rects["from"];
    const QStringList lines = helper.lines_until("release");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "press left from " + QString::number(f.x() + f.width() / 2 + 5) + ' ' +
                                 QString::number(f.y() + f.height() / 2));
    // The button comes up over the other picture (the press's widget keeps the pointer).
    EXPECT_EQ(lines.last(), "release left from " + centre_of(helper.rects["to"]));
}

TEST_F(RunOnScreen, ScrollsWhereItClicked)
{
    const QRect t = helper.rects["target"];
    // The point lies 10 pixels inside the target's top left corner, so the wheel events are
    // reported under that picture's name and not at its centre.
    start_run({record("Wheel", model::ModuleType::Coordinates,
                      {{"XCoord_spinbox", t.x() + 10}, {"YCoord_spinbox", t.y() + 10}, {"coords_trigger_checkbox", false},
                       {"nb_scroll_spinbox", 3}, {"scroll_direction", 1}})});
    finish_run();
    QStringList wheels;
    for (const QString &line : helper.drain()) {
        if (line.startsWith("wheel"))
            wheels << line;
    }
    const QString place = QString::number(t.x() + 10) + ' ' + QString::number(t.y() + 10);
    // One line is expected for each of the three scroll steps. Qt counts 120 for one wheel notch,
    // and the minus sign means scrolling down.
    EXPECT_EQ(wheels, QStringList(3, "wheel -120 target " + place));
}

TEST_F(RunOnScreen, TypesTextAndHoldsShiftForACapital)
{
    // The order of the three siblings matters: the first brings the focus to the field, the second
    // types signs that must arrive literally, and the third adds a key with Shift, seen as the
    // final A.
    start_run({record("Focus", model::ModuleType::Coordinates,
                      {{"XCoord_spinbox", helper.field.x()}, {"YCoord_spinbox", helper.field.y()}}),
               record("Type", model::ModuleType::Keyboard, {{"presskey_field", "Hello, World! ~{}|"}}),
               record("Capital", model::ModuleType::Keyboard, {{"hotkey_selector1", 47}, {"hotkey_selector3", 1}})});
    finish_run();
    QString last;
    for (const QString &line : helper.drain()) {
        // Each text line carries the field's whole content, so the last one is the final state.
        // The content is percent-encoded after the five characters of "text "; "text a%20b" gives
        // "a b".
        if (line.startsWith("text "))
            last = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5).toUtf8()));
    }
    EXPECT_EQ(last, "Hello, World! ~{}|A");
}

TEST_F(RunOnScreen, CancelDuringALongSleepStopsWithinASecond)
{
    start_run({record("Nap", model::ModuleType::Sleep, {{"sleep_spinbox", 60.0}},
                      {record("Never", model::ModuleType::Keyboard, {{"presskey_field", "x"}})})});
    // Well into the 60 second sleep the run must still be going; otherwise the quick end measured
    // below would prove nothing.
    wait_ms(2500);
    EXPECT_FALSE(ended);
    QElapsedTimer clock;
    clock.start();
    // The flag is set on the root from the test's thread, while the interpreter is inside the
    // sleeping child.
    tree.root->stop_running = true;
    finish_run();
    EXPECT_LT(clock.elapsed(), 1100);
    EXPECT_TRUE(helper.drain().filter("text").isEmpty()) << "the Sleep's child never ran";
}

TEST_F(RunOnScreen, ThePointerAtTheCornerStopsAWhileExistsLoop)
{
    // The target stays on screen throughout, so the loop has no reason of its own to end; the
    // check after 1500 ms confirms that it is still going.
    start_run({image_record("target", {{"condition_combo", 3}, {"trigger_checkbox", false}})});
    wait_ms(1500);
    EXPECT_FALSE(ended);
    QElapsedTimer clock;
    clock.start();
    backend->move_pointer({0, 0}, std::nullopt);
    finish_run();
    EXPECT_LT(clock.elapsed(), 3000);
    // The pointer is moved away only after the join. Moved earlier, it could leave the corner
    // before the run had noticed it there.
    backend->move_pointer({1700, 1000}, std::nullopt);
}

TEST_F(RunOnScreen, CancelOrTheCornerStopsALongTypingAndNoCharacterComesAfter)
{
    struct Case
    {
        const char *name;
        std::function<void()> stop;
    };
    // The actions capture the fixture and look up tree when called, so each one stops the tree
    // that start_run has built for its own case.
    const Case cases[] = {
        {"Cancel", [this] { tree.root->stop_running = true; }},
        {"pointer at the corner", [this] { backend->move_pointer({0, 0}, std::nullopt); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        helper.send("clear");
        // The first case leaves this true and start_run does not reset it, so it is cleared before
        // the new thread exists.
        ended = false;
        start_run({record("Focus", model::ModuleType::Coordinates,
                          {{"XCoord_spinbox", helper.field.x()}, {"YCoord_spinbox", helper.field.y()}}),
                   record("Type", model::ModuleType::Keyboard, {{"presskey_field", std::string(2000, 'x')}},
                          {record("Never", model::ModuleType::Keyboard, {{"presskey_field", "y"}})})});
        // Two seconds into the typing (2000 characters take more than 100 s).
        wait_ms(2000);
        EXPECT_FALSE(ended);
        QElapsedTimer clock;
        clock.start();
        c.stop();
        finish_run();
        EXPECT_LT(clock.elapsed(), 1000);
        backend->move_pointer({1700, 1000}, std::nullopt);
        // What the field holds once the run has ended stays so: nothing typed comes later.
        wait_ms(300);
        QString at_end;
        for (const QString &line : helper.drain()) {
            if (line.startsWith("text "))
                at_end = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5).toUtf8()));
        }
        // At more than 100 s for 2000 characters, at most about 40 are typed in two seconds. The
        // bounds 5 and 200 leave room for a slow start and for the time the stop takes.
        EXPECT_GT(at_end.size(), 5);
        EXPECT_LT(at_end.size(), 200);
        // Comparing with a row of x of the same length also shows that the child module's y was
        // not typed.
        EXPECT_EQ(at_end, QString(at_end.size(), QLatin1Char('x')));
        wait_ms(700);
        // The drain above has already taken the earlier reports, so a text line found now was sent
        // after it.
        EXPECT_TRUE(helper.drain().filter("text").isEmpty()) << "a character arrived after the run ended";
    }
}
