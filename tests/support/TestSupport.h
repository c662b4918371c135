#pragma once

#include <QEvent>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class MainWindow;
struct _XDisplay;

namespace test_support {

// Folder that holds the built program, its style sheet and logo.
QString bin_dir();
// Root of the source tree.
QString source_dir();

struct ProcessResult {
    int exit_code = -1;
    bool finished = false;
    QString std_out;
    QString std_err;
};

// Runs a program to its end (or kills it after timeout_ms) with the given environment
// and working directory, and returns what it printed.
ProcessResult run_process(const QString &program, const QStringList &args,
                          const QStringList &environment, const QString &working_dir,
                          int timeout_ms = 20000);

// A main window of `size` with the program's style sheet, shown with its Models tab
// current; null when the window was never exposed on the screen.
std::unique_ptr<MainWindow> show_models_tab(QSize size);

// The windows the X server shows on its screen (each test has a server of its own, without
// a window manager: the program's top-level windows themselves; Qt also makes an X window,
// never mapped, for each widget it embeds in a graphics proxy); -1 without a server.
int viewable_windows();

// Sends `window` on `display` what a window manager sends when the user closes it
// (WM_DELETE_WINDOW), and waits until the server has it.
void send_close_request(_XDisplay *display, unsigned long window);

// Counts the paint events of the objects it is installed on as an event filter.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace test_support
