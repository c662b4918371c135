// A stop given while a run searches the screen, on a real X server (Xvfb, the xcb platform,
// no window manager): the user throws the pointer into the top-left corner, or presses
// Cancel on the "Running..." dialog, while a module looks for its picture in another
// program's window. That program reports every press it receives; after the stop none may
// come, neither a click on the picture nor the press of a drag from it.
#include "ModelsTabOnX.h"
#include "PicturesProgram.h"
#include "TestSupport.h"
#include "TreeHelpers.h"
#include "XEventLog.h"
#include "XUser.h"

#include "gui/canvas/BotModules.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/Loader.h"
#include "model/ModuleType.h"
#include "model/Node.h"
#include "screen/FindImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

using tree_helpers::Placed;
using tree_helpers::set_type;

namespace {

struct StopOnX : ModelsTabOnX
{
    QTemporaryDir dir;
    std::map<std::string, QString> pictures;
    PicturesProgram other;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        int seed = 11;
        for (const char *name : {"target", "from", "to"})
            pictures[name] = noise_picture(dir.path(), name, seed++);
        // The other program first, so that the main window shows over it; its pictures lie
        // to the right of the main window, in sight.
        ASSERT_TRUE(other.start({"target=" + pictures["target"] + "@1250,300", "from=" + pictures["from"] + "@1150,500",
                                 "to=" + pictures["to"] + "@1300,700"}));
        ASSERT_NO_FATAL_FAILURE(show_models_tab());
        for (const auto &[name, rect] : other.rects)
            ASSERT_FALSE(main_window->frameGeometry().intersects(rect)) << name.toStdString() << " lies under the main window";
        // Away from the corner, the pictures and the run's dialog.
        user.move_to(1700, 1000);
    }
    // Starts the run with a click on RUN and waits for its dialog to show.
    void click_run(QWidget **dialog)
    {
        const QPoint run = tab->run_btn->mapToGlobal(tab->run_btn->rect().center());
        user.click(run.x(), run.y());
        ASSERT_TRUE(QTest::qWaitFor([this] { return tab->is_busy(); }, 5000)) << "the click started no run";
        ASSERT_TRUE(QTest::qWaitFor([&] { return (*dialog = QApplication::activeModalWidget()) != nullptr; }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(*dialog));
    }
    void TearDown() override
    {
        user.move_to(1700, 1000);
        ModelsTabOnX::TearDown();
    }
};

} // namespace

TEST_F(StopOnX, NoPressReachesTheOtherProgramAfterAStopDuringASearch)
{
    struct Model
    {
        const char *name;
        // Builds the model on the new canvas's root.
        std::function<void(StopOnX &, const Placed &root)> build;
        // The press that the run makes when nothing stops it.
        std::function<QString(StopOnX &)> press;
    };
    const Model models[] = {
        {"an Image module that clicks its picture",
         [](StopOnX &t, const Placed &root) {
             set_type(root, model::ModuleType::Image);
             root.node->record.image_path = t.pictures["target"].toStdString();
         },
         [](StopOnX &t) { return "press left target " + centre_of(t.other.rects["target"]); }},
        {"a Drag'n'Drop from one picture to another",
         [](StopOnX &t, const Placed &root) {
             set_type(root, model::ModuleType::DragnDrop);
             ASSERT_EQ(root.node->children.size(), 2u);
             const char *ends[] = {"from", "to"};
             for (std::size_t i = 0; i < 2; ++i) {
                 const Placed end = tree_helpers::placed(root.node->children[i]);
                 set_type(end, model::ModuleType::Image);
                 end.node->record.image_path = t.pictures[ends[i]].toStdString();
             }
         },
         [](StopOnX &t) { return "press left from " + centre_of(t.other.rects["from"]); }},
    };
    struct Stop
    {
        const char *name;
        // Gives the stop while the run's dialog shows; empty: no stop.
        std::function<void(StopOnX &, QWidget *dialog)> stop;
    };
    const Stop stops[] = {
        {"no stop", {}},
        {"the pointer thrown into the corner", [](StopOnX &t, QWidget *) { t.user.move_to(0, 0); }},
        {"Cancel",
         [](StopOnX &t, QWidget *) {
             Loader *loader = tree_helpers::root_of(t.tab).window->loader.get();
             ASSERT_NE(loader, nullptr);
             ASSERT_NE(loader->cancel_button, nullptr);
             const QPoint at = loader->cancel_button->mapToGlobal(loader->cancel_button->rect().center());
             t.user.click(at.x(), at.y());
         }},
    };
    for (const Model &m : models) {
        for (const Stop &s : stops) {
            SCOPED_TRACE(std::string(m.name) + ", " + s.name);
            tab->create_new_canvas(true, true);
            tree_helpers::flush_deletions();
            const Placed root = tree_helpers::root_of(tab);
            m.build(*this, root);
            if (HasFatalFailure())
                return;
            // The first search waits three seconds before it looks at the screen: the stop
            // lands while it waits. Later searches wait as a run's searches do.
            auto searches = std::make_shared<std::atomic<int>>(0);
            tab->findImage->set_capture_pause([searches](double sleeping_time) {
                return searches->fetch_add(1) == 0 ? 3.0 : sleeping_time;
            });
            QTest::qWait(300);
            other.presses();

            QWidget *dialog = nullptr;
            click_run(&dialog);
            if (HasFatalFailure())
                return;
            if (s.stop) {
                QElapsedTimer shown;
                shown.start();
                ASSERT_TRUE(QTest::qWaitFor([&] { return searches->load() > 0; }, 5000)) << "the run never searched";
                QTest::qWait(static_cast<int>(std::max<qint64>(0, 300 - shown.elapsed())));
                ASSERT_EQ(searches->load(), 1) << "the stop came after the first search";
                s.stop(*this, dialog);
                if (HasFatalFailure())
                    return;
            }
            ASSERT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy(); }, 30000)) << "the run never ended";
            const QStringList pressed = other.presses();
            if (s.stop) {
                EXPECT_TRUE(pressed.isEmpty()) << "a press came after the stop: " << pressed.join(" | ").toStdString();
            } else {
                ASSERT_FALSE(pressed.isEmpty()) << "the run pressed nothing: its picture was not found";
                EXPECT_EQ(pressed.first().toStdString(), m.press(*this).toStdString());
            }
            user.move_to(1700, 1000);
        }
    }
}

namespace {

using nlohmann::ordered_json;

void set_values(const Placed &placed, const ordered_json &values)
{
    for (const auto &[name, value] : values.items())
        ASSERT_TRUE(placed.node->record.set_value(QString::fromStdString(name), value).ok()) << name;
}

// A child of `parent` of the given type and values, right of the children it has.
Placed add_module(const Placed &parent, model::ModuleType type, const ordered_json &values = ordered_json::object())
{
    const Placed child = tree_helpers::attach_child(parent, tree_helpers::at(parent).x() + 400.0 * double(parent.node->children.size()),
                                                    tree_helpers::at(parent).y() + 300);
    set_type(child, type);
    set_values(child, values);
    return child;
}

// A Drag'n'Drop between two fixed points.
void add_drag(const Placed &parent, QPoint from, QPoint to)
{
    const Placed drag = add_module(parent, model::ModuleType::DragnDrop);
    ASSERT_EQ(drag.node->children.size(), 2u);
    const QPoint ends[] = {from, to};
    for (std::size_t i = 0; i < 2; ++i) {
        const Placed end = tree_helpers::placed(drag.node->children[i]);
        set_type(end, model::ModuleType::Coordinates);
        set_values(end, {{"XCoord_spinbox", ends[i].x()}, {"YCoord_spinbox", ends[i].y()}});
    }
}

QPoint centre_point(const QRect &r) { return {r.x() + r.width() / 2, r.y() + r.height() / 2}; }

QString describe(const XEventLog::Event &e)
{
    static const char *const kinds[] = {"key-press", "key-release", "button-press", "button-release", "motion"};
    return QStringLiteral("%1 %2 at %3,%4 t=%5").arg(kinds[e.kind]).arg(e.detail).arg(e.x).arg(e.y).arg(e.time);
}

struct StopRows : StopOnX
{
    XEventLog log;
    // Another program's window in the screen's top-left corner, over the main window.
    PicturesProgram corner;

    void SetUp() override
    {
        StopOnX::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(log.ok()) << "the X server does not record";
        ASSERT_TRUE(corner.start({"window@0,0,120,80", "corner=" + noise_picture(dir.path(), "corner", 41) + "@0,0"}));
    }
    // With the pointer away from everything and nothing reported or logged yet, starts the
    // run with a click on RUN and waits for its dialog.
    void run_from_rest(QWidget **dialog)
    {
        user.move_to(1700, 1000);
        QTest::qWait(200);
        other.presses();
        corner.presses();
        log.clear();
        click_run(dialog);
    }
};

} // namespace

// The corner and Cancel at the moments where a run's own input used to outrun them: a
// drag's pause before its press, its glide, a loop of drags, a long wheel and a click's
// pause. The X server's own record of every key and button event tells what the run did
// after the stop: nothing pressed, turned or typed later than a moment after it, nothing
// pressed in the corner, nothing left held, and the run over within a second.
TEST_F(StopRows, NothingIsPressedTurnedOrTypedAfterAStop)
{
    const QPoint target = centre_point(other.rects["target"]);
    const QPoint from = centre_point(other.rects["from"]);
    const QPoint to = centre_point(other.rects["to"]);
    using Event = XEventLog::Event;
    using When = std::function<bool(const Event &)>;
    const auto motion_to = [](QPoint p) -> When {
        return [p](const Event &e) { return e.kind == Event::motion && e.x == p.x() && e.y == p.y(); };
    };
    struct Row
    {
        const char *name;
        // Builds what the model does under its root, which first sleeps two seconds.
        std::function<void(const Placed &root)> build;
        // The event of the run right after which the stop comes.
        When when;
        // No click of the test's reaches Cancel at that moment, so Cancel is pressed through
        // the dialog's button itself: while the run holds the drag's button the pointer
        // belongs to the drag (the X server's implicit grab), and while the run's notches
        // pour onto the dialog from the same XTest device, Qt takes no click there.
        bool cancel_by_button = false;
    };
    const Row rows[] = {
        {"a drag's pause before its press",
         [&](const Placed &root) { add_drag(add_module(root, model::ModuleType::Repeat, {{"repeat_spinbox", 10}}), from, to); },
         motion_to(from)},
        {"a drag's glide",
         [&](const Placed &root) { add_drag(add_module(root, model::ModuleType::Repeat, {{"repeat_spinbox", 10}}), from, to); },
         [](const Event &e) { return e.kind == Event::motion && (e.state & 0x100u) != 0; }, true},
        {"a loop of drags, while the second drag's button is down",
         [&](const Placed &root) {
             const Placed repeat = add_module(root, model::ModuleType::Repeat, {{"repeat_spinbox", 10}});
             add_drag(repeat, from, to);
             add_module(repeat, model::ModuleType::Keyboard, {{"presskey_field", "k"}});
         },
         [presses = 0](const Event &e) mutable { return e.kind == Event::button_press && e.detail == 1 && ++presses == 2; },
         true},
        {"a wheel of 30 000 notches",
         [&](const Placed &root) {
             add_module(root, model::ModuleType::Coordinates,
                        {{"XCoord_spinbox", target.x()}, {"YCoord_spinbox", target.y()}, {"coords_trigger_checkbox", false},
                         {"nb_scroll_spinbox", 30000}, {"scroll_direction", 1}});
         },
         [notches = 0](const Event &e) mutable { return e.kind == Event::button_press && e.detail == 5 && ++notches == 200; },
         true},
        {"a click's pause",
         [&](const Placed &root) {
             const Placed repeat = add_module(root, model::ModuleType::Repeat, {{"repeat_spinbox", 40}});
             add_module(repeat, model::ModuleType::Coordinates, {{"XCoord_spinbox", target.x()}, {"YCoord_spinbox", target.y()}});
         },
         motion_to(target)},
    };
    struct Stop
    {
        const char *name;
        bool cancel;
    };
    const Stop stops[] = {{"the pointer thrown into the corner", false}, {"Cancel", true}};
    for (const Row &row : rows) {
        for (const Stop &stop : stops) {
            SCOPED_TRACE(std::string(row.name) + ", " + stop.name);
            const Placed root = new_model(model::ModuleType::Sleep);
            set_values(root, {{"sleep_spinbox", 2.0}});
            row.build(root);
            if (HasFatalFailure())
                return;
            QWidget *dialog = nullptr;
            run_from_rest(&dialog);
            if (HasFatalFailure())
                return;
            Loader *loader = tree_helpers::root_of(tab).window->loader.get();
            ASSERT_NE(loader, nullptr);
            const QPoint cancel = loader->cancel_button->mapToGlobal(loader->cancel_button->rect().center());
            const std::size_t before_arming = log.events().size();
            const bool click_cancel = stop.cancel && !row.cancel_by_button;
            const bool press_cancel = stop.cancel && row.cancel_by_button;
            QPointer<QPushButton> cancel_button = loader->cancel_button;
            log.act_on(row.when, [=](struct _XDisplay *display) {
                if (click_cancel)
                    XEventLog::click(display, cancel.x(), cancel.y());
                else if (press_cancel)
                    QMetaObject::invokeMethod(
                        cancel_button, [cancel_button] { cancel_button->click(); }, Qt::QueuedConnection);
                else
                    XEventLog::move(display, 0, 0);
            });
            ASSERT_TRUE(QTest::qWaitFor([this] { return log.acted().has_value() || !tab->is_busy(); }, 30000));
            const std::optional<XEventLog::Acted> acted = log.acted();
            ASSERT_TRUE(acted.has_value()) << "the run ended before the moment of the stop";
            ASSERT_GT(acted->after_events, before_arming) << "the moment of the stop came before the test was ready";
            ASSERT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy(); }, 60000)) << "the run never ended";
            const auto took = std::chrono::steady_clock::now() - acted->at;

            const std::vector<Event> events = log.events();
            // The stop as the server saw it: the pointer reaching the corner, or Cancel's
            // button coming up; Cancel pressed through the dialog comes right after the event
            // that set it off.
            std::size_t stopped = press_cancel ? acted->after_events - 1 : events.size();
            std::optional<std::size_t> own_press;
            for (std::size_t i = acted->after_events; i < events.size() && stopped == events.size(); ++i) {
                const Event &e = events[i];
                const bool at_cancel = e.detail == 1 && e.x == cancel.x() && e.y == cancel.y();
                if (!stop.cancel && e.kind == Event::motion && e.x == 0 && e.y == 0)
                    stopped = i;
                if (click_cancel && e.kind == Event::button_press && at_cancel && !own_press)
                    own_press = i;
                if (click_cancel && e.kind == Event::button_release && at_cancel && own_press)
                    stopped = i;
            }
            ASSERT_LT(stopped, events.size()) << "the server never saw the stop";
            const unsigned long stop_time = events[stopped].time;
            QStringList late;
            QStringList in_corner;
            for (std::size_t i = acted->after_events; i < events.size(); ++i) {
                const Event &e = events[i];
                if (own_press && i == *own_press)
                    continue;
                const bool pressed = e.kind == Event::button_press || e.kind == Event::key_press;
                if (pressed && i > stopped && e.time > stop_time + 100)
                    late << describe(e);
                if (e.kind == Event::button_press && e.detail <= 3 && e.x == 0 && e.y == 0)
                    in_corner << describe(e);
            }
            EXPECT_TRUE(late.isEmpty()) << late.size() << " presses later than 0.1 s after the stop at t=" << stop_time
                                        << ", the first: " << late.mid(0, 3).join(" | ").toStdString();
            EXPECT_TRUE(in_corner.isEmpty()) << "pressed in the corner: " << in_corner.join(" | ").toStdString();
            EXPECT_TRUE(corner.presses().isEmpty()) << "the window in the corner received a press";
            EXPECT_LT(std::chrono::duration<double>(took).count(), 1.0) << "the run ended "
                                                                       << std::chrono::duration<double>(took).count()
                                                                       << " s after the stop";
            EXPECT_EQ(log.held_buttons(), 0u) << "a button stays held";
            EXPECT_FALSE(log.any_key_down()) << "a key stays held";
            user.move_to(1700, 1000);
        }
    }
}

// A model whose own click lands in the corner: the click is made there, in the window that
// lies there, and the run's next stop check ends the run.
TEST_F(StopRows, AModelThatClicksInTheCornerClicksThereAndThenStops)
{
    const QPoint target = centre_point(other.rects["target"]);
    const Placed root = new_model(model::ModuleType::Repeat);
    set_values(root, {{"repeat_spinbox", 40}});
    const Placed image = add_module(root, model::ModuleType::Image,
                                    {{"x_offset_spinbox", -target.x()}, {"y_offset_spinbox", -target.y()}});
    image.node->record.image_path = pictures["target"].toStdString();
    QWidget *dialog = nullptr;
    run_from_rest(&dialog);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy(); }, 60000)) << "the run never ended";
    QStringList in_corner;
    for (const XEventLog::Event &e : log.events()) {
        if (e.kind == XEventLog::Event::button_press && e.x == 0 && e.y == 0)
            in_corner << describe(e);
    }
    EXPECT_EQ(in_corner.size(), 1) << in_corner.join(" | ").toStdString();
    EXPECT_EQ(corner.next_line_starting("press", 5000).toStdString(), "press left corner 0 0");
    EXPECT_EQ(log.held_buttons(), 0u);
}
