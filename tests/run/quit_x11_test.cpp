// Ending the program during a run on a real X server: the window manager's close and a
// SIGTERM stop the run and end the program, and the X server is asked afterwards whether
// any key or button is still down.
#include "ReportingProcess.h"
#include "TestSupport.h"
#include "XUser.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// The keys and buttons that the X server holds down, as "key N" and "button N".
std::vector<std::string> held_at_the_server(Display *display)
{
    std::vector<std::string> held;
    char keys[32];
    XQueryKeymap(display, keys);
    for (int code = 0; code < 256; ++code) {
        if ((keys[code / 8] >> (code % 8)) & 1)
            held.push_back("key " + std::to_string(code));
    }
    Window root_return, child_return;
    int root_x, root_y, x, y;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root_return, &child_return, &root_x, &root_y, &x, &y, &mask);
    for (unsigned button = 1; button <= 5; ++button) {
        if (mask & (Button1Mask << (button - 1)))
            held.push_back("button " + std::to_string(button));
    }
    return held;
}

struct QuitOnX : ::testing::Test
{
    Display *display = nullptr;
    test_support::ReportingProcess program;
    Window window = 0;
    // The helper's argument.
    QStringList arguments;

    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under with-xvfb.sh";
        ASSERT_TRUE(program.start(test_support::bin_dir() + "/run_x11_quit_helper", arguments));
        const QString line = program.next_line_starting("window", 20000);
        ASSERT_FALSE(line.isEmpty());
        window = line.section(' ', 1).toULong();
        ASSERT_EQ(program.next_line_starting("running"), "running");
        // The run holds shift while it types: the server says so.
        const std::vector<std::string> held = held_at_the_server(display);
        ASSERT_FALSE(held.empty());
    }
    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
};

// The model has unsaved changes, and its run types "y" into the focused window: the key
// that answers the unsaved-changes question with Yes.
struct QuitOnXUnsaved : QuitOnX
{
    void SetUp() override
    {
        arguments = QStringList{QStringLiteral("unsaved")};
        QuitOnX::SetUp();
    }

    // The window manager's close: the run has ended before the question opens, and no key
    // reaches the program after the close. The question then waits for the user.
    void close_and_expect_the_question()
    {
        test_support::send_close_request(display, window);
        const QStringList until_question = program.lines_until(QStringLiteral("question"), 10000);
        ASSERT_FALSE(until_question.isEmpty()) << "no question";
        EXPECT_TRUE(until_question.contains("close requested")) << until_question.join('|').toStdString();
        EXPECT_FALSE(until_question.contains("key after close")) << until_question.join('|').toStdString();
        EXPECT_EQ(until_question.last().toStdString(), "question, run ended");
        // Unanswered: it stays open, nothing is typed into it and the program goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const QStringList later = program.drain();
        EXPECT_FALSE(later.contains("key after close")) << later.join('|').toStdString();
        EXPECT_FALSE(later.contains("question closed")) << later.join('|').toStdString();
        EXPECT_FALSE(program.wait_for_exit(0).has_value()) << "the program ended without an answer";
        EXPECT_EQ(held_at_the_server(display), std::vector<std::string>{});
    }

    XUser user;
};

} // namespace

TEST_F(QuitOnXUnsaved, TheWindowManagersCloseDuringARunStopsTheRunBeforeItAsks)
{
    ASSERT_TRUE(user.ok());
    // The run's keys reach the program before the close.
    ASSERT_EQ(program.next_line_starting("typing"), "typing");
    close_and_expect_the_question();
    // No keeps the program.
    user.key("n");
    ASSERT_EQ(program.next_line_starting("question closed"), "question closed");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(program.wait_for_exit(0).has_value()) << "No ended the program";
    // Asked again, Yes ends it.
    close_and_expect_the_question();
    user.key("y");
    const std::optional<int> status = program.wait_for_exit(10000);
    ASSERT_TRUE(status.has_value()) << "Yes did not end the program";
    EXPECT_EQ(*status, 0);
}

TEST_F(QuitOnX, TheWindowManagersCloseDuringARunEndsTheProgramWithNothingHeld)
{
    QElapsedTimer clock;
    clock.start();
    test_support::send_close_request(display, window);
    const std::optional<int> status = program.wait_for_exit(10000);
    ASSERT_TRUE(status.has_value()) << "the close was ignored";
    EXPECT_EQ(*status, 0);
    // The run stops at its next character and the program ends at once after it.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(held_at_the_server(display), std::vector<std::string>{});
}

TEST_F(QuitOnX, ASignalDuringARunEndsTheProgramWithNothingHeld)
{
    ASSERT_EQ(::kill(static_cast<pid_t>(program.process_id()), SIGTERM), 0);
    const std::optional<int> status = program.wait_for_exit(10000);
    ASSERT_TRUE(status.has_value()) << "the program did not end by itself";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(held_at_the_server(display), std::vector<std::string>{});
}
