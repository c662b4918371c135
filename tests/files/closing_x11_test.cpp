// Closing the program the way a window manager does (WM_DELETE_WINDOW) on a real X server
// while a load is on, in a program of its own: the close is kept and ends the program once
// the load has ended.
#include "ReportingProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <optional>

namespace {

TEST(ClosingOnX, TheWindowManagersCloseDuringALoadEndsTheProgramOnceTheLoadHasEnded)
{
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    ASSERT_NE(display, nullptr) << "run under with-xvfb.sh";
    test_support::ReportingProcess program;
    ASSERT_TRUE(program.start(test_support::bin_dir() + "/close_during_load_helper", {}));
    const QString window_line = program.next_line_starting("window", 20000);
    ASSERT_FALSE(window_line.isEmpty());
    ASSERT_EQ(program.next_line_starting("loading"), "loading");

    // Sent while the load's modal dialog shows; the load goes on once the program has it.
    test_support::send_close_request(display.get(), window_line.section(' ', 1).toULong());
    ASSERT_EQ(program.next_line_starting("close requested", 10000), "close requested");
    program.send("go");

    const QStringList until_loaded = program.lines_until("load ended", 20000);
    ASSERT_FALSE(until_loaded.isEmpty()) << "the load did not end";
    EXPECT_EQ(until_loaded, QStringList{"load ended, loaded"}) << "the window stays until the model stands";
    const QStringList after = program.lines_until("quit", 30000);
    ASSERT_FALSE(after.isEmpty()) << "the close was lost: the program is still up after the load";
    EXPECT_EQ(after, (QStringList{"main window hidden", "quit"}));
    const std::optional<int> status = program.wait_for_exit(10000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0);
}

} // namespace
