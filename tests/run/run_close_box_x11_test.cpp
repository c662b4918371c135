// The "Running..." dialog under a window manager (openbox on Xvfb, the xcb platform), which
// frames it with a title bar and a close box and gives it the keyboard. A click on that close
// box stops the run as Cancel does: the run ends at once, types nothing more and its dialog
// goes away. Keys close nothing: Escape typed into the dialog, and the run's own Alt+F4,
// which the window manager turns into the same close request as the close box, even while
// the pointer rests on the close box; nor does a close that another program asks the window
// manager for.
#include "ModelsTabOnX.h"
#include "TestSupport.h"
#include "TreeHelpers.h"
#include "XUser.h"

#include "gui/canvas/BotModules.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/Loader.h"
#include "model/ModuleType.h"
#include "model/StaticWidgetsConf.h"
#include "platform/CloseRequestFilter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <functional>
#include <variant>
#include <vector>

using tree_helpers::Placed;
using tree_helpers::set_type;

namespace {

// The letters that reach the program's windows, each with the time it came.
struct LettersIntoTheProgram : QObject
{
    QElapsedTimer clock;
    QString letters;
    std::vector<qint64> times;
    LettersIntoTheProgram() { clock.start(); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Each key reaches a window once, then its widgets: the window's copy counts.
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            if (text.size() == 1 && text.front().isLetter()) {
                letters += text;
                times.push_back(clock.elapsed());
            }
        }
        return false;
    }
};

// Counts the close requests that reach a widget.
struct CloseCounter : QObject
{
    int closes = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        closes += event->type() == QEvent::Close ? 1 : 0;
        return false;
    }
};

struct CloseBoxOnX : ModelsTabOnX
{
    static constexpr QPoint away{1700, 1000};

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(show_models_tab());
        ASSERT_NE(user.top_level_of(main_window->winId()), main_window->winId()) << "no window manager framed the window";
        // Where the window manager placed it, as the program sees it too.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return user.on_screen(main_window->winId()).topLeft() == main_window->mapToGlobal(QPoint(0, 0)); }, 5000))
            << "the program does not know where its window is";
        user.move_to(away.x(), away.y());
    }
    void TearDown() override
    {
        user.move_to(away.x(), away.y());
        ModelsTabOnX::TearDown();
    }
};

} // namespace

TEST_F(CloseBoxOnX, OnlyAClickOnTheCloseBoxStopsTheRun)
{
    const QString text(40, QLatin1Char('a'));
    struct Row
    {
        const char *name;
        bool alt_f4;       // the run presses Alt+F4 before it types
        bool stops;        // the row stops the run
        bool asks_close;   // the window manager sends the dialog a close request that it refuses
        // What the test does once the run types, given the close box's centre.
        std::function<void(CloseBoxOnX &, WId dialog, QPoint close_box)> act;
    };
    const Row rows[] = {
        {"a click on the close box", false, true, false,
         [](CloseBoxOnX &t, WId, QPoint close_box) { t.user.click(close_box.x(), close_box.y()); }},
        {"Escape typed into the dialog", false, false, false, [](CloseBoxOnX &t, WId, QPoint) { t.user.key("Escape"); }},
        {"the run's own Alt+F4, the pointer away", true, false, true, {}},
        {"the run's own Alt+F4, the pointer resting on the close box", true, false, true,
         [](CloseBoxOnX &t, WId, QPoint close_box) { t.user.move_to(close_box.x(), close_box.y()); }},
        {"another program asks the window manager to close the dialog", false, false, true,
         [](CloseBoxOnX &t, WId dialog, QPoint) { t.user.ask_window_manager_to_close(dialog); }},
    };
    const int f4 = static_cast<int>(StaticWidgetsConf::make_merged_keypress_hotkey().indexOf(QStringLiteral("f4")));
    const int alt = static_cast<int>(StaticWidgetsConf::HOTKEY_OPTIONS.indexOf(QStringLiteral("alt")));
    ASSERT_GT(f4, 0);
    ASSERT_GT(alt, 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A nap that leaves the window manager time to frame the dialog and give it the
        // keyboard, Alt+F4 in some rows, then letters typed one by one into whatever has the
        // keyboard (the dialog) for two seconds, and one letter more after them.
        const Placed root = new_model(model::ModuleType::Keyboard);
        const Placed nap = tree_helpers::attach_next(root, model::ModuleType::Sleep);
        nap.window->set_option_value("sleep_spinbox", 2.0);
        const Placed keys = tree_helpers::attach_next(nap, model::ModuleType::Keyboard);
        if (row.alt_f4) {
            keys.window->set_option_value("hotkey_selector1", alt);
            keys.window->set_option_value("hotkey_selector3", f4);
            keys.window->set_option_value("kb_release_checkbox", true);
        }
        const Placed typing = tree_helpers::attach_next(keys, model::ModuleType::Keyboard);
        typing.window->set_option_value("presskey_field", text.toStdString());
        const Placed after = tree_helpers::attach_next(typing, model::ModuleType::Keyboard);
        after.window->set_option_value("presskey_field", "z");
        QTest::qWait(300);
        // The window manager gives a window the keyboard on a press, which moves the focus
        // away from a button under the press before its release: give it to the window first.
        main_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return main_window->isActiveWindow(); }, 5000))
            << "the window manager never gave the main window the keyboard";

        LettersIntoTheProgram typed;
        qApp->installEventFilter(&typed);
        const QPoint run = tab->run_btn->mapToGlobal(tab->run_btn->rect().center());
        user.click(run.x(), run.y());
        // The window manager holds the pointer's events while it looks at a press: the
        // pointer stays until the click has started the run.
        ASSERT_TRUE(QTest::qWaitFor([this] { return tab->is_busy(); }, 5000)) << "the click started no run";
        user.move_to(away.x(), away.y());
        QPointer<QWidget> dialog;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }, 5000));
        const WId dialog_window = dialog->winId();
        CloseCounter requests;
        dialog->installEventFilter(&requests);
        // Framed, shown and given the keyboard by the window manager, before the nap ends.
        QRect box;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(box = user.close_box_of(dialog_window)).isEmpty(); }, 5000))
            << "no close box on the dialog's frame";
        const QPoint close_box = box.center();
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.focus() == dialog_window; }, 5000))
            << "the window manager gave the dialog no keyboard";
        ASSERT_TRUE(typed.letters.isEmpty()) << "the run typed before the dialog had the keyboard";
        if (row.alt_f4 && row.act)
            row.act(*this, dialog_window, close_box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return typed.letters.size() >= 5; }, 10000)) << "the run never typed";

        qint64 acted_at = typed.clock.elapsed();
        if (!row.alt_f4 && row.act) {
            row.act(*this, dialog_window, close_box);
            acted_at = typed.clock.elapsed();
        }
        const bool ended = QTest::qWaitFor([this] { return !tab->is_busy(); }, 30000);
        const qint64 ended_at = typed.clock.elapsed();
        if (row.asks_close) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return requests.closes > 0; }, 2000))
                << "the window manager sent the dialog no close request";
        }
        QTest::qWait(300);
        qApp->removeEventFilter(&typed);
        if (dialog)
            dialog->removeEventFilter(&requests);
        user.move_to(away.x(), away.y());

        ASSERT_TRUE(ended) << "the run never ended";
        if (row.stops) {
            EXPECT_LT(ended_at - acted_at, 1000) << "the run went on after the close box";
            const auto late = std::find_if(typed.times.begin(), typed.times.end(),
                                           [&](qint64 at) { return at > acted_at + 300; });
            EXPECT_TRUE(late == typed.times.end()) << "a key came " << (*late - acted_at) << " ms after the close box";
            EXPECT_FALSE(typed.letters.contains(QLatin1Char('z'))) << typed.letters.toStdString();
        } else {
            EXPECT_EQ(typed.letters.toStdString(), (text + QStringLiteral("z")).toStdString()) << "the run did not go on to its end";
        }
        // Gone from the screen, the cover with it, as after Cancel.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return user.on_screen(dialog_window).isEmpty(); }, 5000)) << "the dialog stays";
        Loader *loader = tree_helpers::root_of(tab).window->loader.get();
        ASSERT_NE(loader, nullptr);
        EXPECT_TRUE(loader->transparent_overlay.isNull() || !loader->transparent_overlay->isVisible());
        EXPECT_FALSE(user.any_key_down()) << "a key stays held";
    }
}

namespace {

// An atom of the X server, by name.
std::uint32_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t value = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return value;
}

} // namespace

// Whether a key was down when a close request was made, from the events before the request
// and the time it carries: a window manager may send the request for its close key after the
// modifier's release has reached the program, and a key typed before a click is no longer
// down when the click is made.
TEST(CloseRequests, AKeyCountsWhenItWasDownAtTheTimeOfTheRequest)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t *connection = x11->connection();
    const std::uint32_t protocols = atom(connection, "WM_PROTOCOLS");
    const std::uint32_t delete_window = atom(connection, "WM_DELETE_WINDOW");
    constexpr std::uint8_t alt = 64;
    constexpr std::uint32_t window = 0x1234;
    struct Press { std::uint32_t time; };
    struct Release { std::uint32_t time; };
    struct FocusOut { std::uint8_t mode; };
    using Event = std::variant<Press, Release, FocusOut>;
    struct Row
    {
        const char *name;
        std::vector<Event> before;
        std::uint32_t request_time; // 0: the request carries no time
        bool held;
    };
    const Row rows[] = {
        {"pressed before the request, released after it, in that order", {Press{100}}, 200, true},
        {"pressed before the request, its release coming first", {Press{100}, Release{300}}, 200, true},
        {"pressed and released before the request", {Press{100}, Release{150}}, 200, false},
        {"pressed after the request's time", {Press{300}}, 200, false},
        {"nothing pressed", {}, 200, false},
        {"the server's clock wrapped between the press and the request", {Press{0xffffff00u}}, 0x10, true},
        {"a key down, the request without a time", {Press{100}}, 0, true},
        {"a key released, the request without a time", {Press{100}, Release{150}}, 0, false},
        {"the window manager grabbed the keyboard for its own key",
         {Press{100}, FocusOut{XCB_NOTIFY_MODE_GRAB}}, 200, true},
        {"the keyboard went to another window", {Press{100}, FocusOut{XCB_NOTIFY_MODE_NORMAL}}, 200, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        platform::CloseRequestFilter *filter = nullptr;
        std::optional<bool> seen;
        platform::CloseRequestFilter requests([&](std::uintptr_t named) {
            if (named == window)
                seen = filter->keys_held();
            return true;
        });
        filter = &requests;
        for (const Event &event : row.before) {
            if (const auto *press = std::get_if<Press>(&event)) {
                xcb_key_press_event_t key{};
                key.response_type = XCB_KEY_PRESS;
                key.detail = alt;
                key.time = press->time;
                requests.nativeEventFilter("xcb_generic_event_t", &key, nullptr);
            } else if (const auto *release = std::get_if<Release>(&event)) {
                xcb_key_release_event_t key{};
                key.response_type = XCB_KEY_RELEASE;
                key.detail = alt;
                key.time = release->time;
                requests.nativeEventFilter("xcb_generic_event_t", &key, nullptr);
            } else {
                xcb_focus_out_event_t focus{};
                focus.response_type = XCB_FOCUS_OUT;
                focus.mode = std::get<FocusOut>(event).mode;
                requests.nativeEventFilter("xcb_generic_event_t", &focus, nullptr);
            }
        }
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window;
        request.type = protocols;
        request.data.data32[0] = delete_window;
        request.data.data32[1] = row.request_time;
        EXPECT_TRUE(requests.nativeEventFilter("xcb_generic_event_t", &request, nullptr));
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, row.held);
    }
}
