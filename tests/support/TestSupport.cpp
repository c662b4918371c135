/*
 * Lets tests run a program to its end, show the main window on its models tab, and talk to the X
 * server directly. The Xlib helpers work below Qt: one counts windows over a short-lived
 * connection of its own, the other sends on a connection the caller owns. A program that does not
 * start, a window never exposed and a missing display come back as values that callers must test.
 */
#include "TestSupport.h"

#include "gui/canvas/BotModules.h"
#include "gui/shell/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <X11/Xlib.h>

namespace test_support {

QString bin_dir() { return QStringLiteral(TAVREL_BIN_DIR); }
QString source_dir() { return QStringLiteral(TAVREL_SOURCE_DIR); }

ProcessResult run_process(const QString &program, const QStringList &args,
                          const QStringList &environment, const QString &working_dir,
                          int timeout_ms)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setEnvironment(environment);
    process.setWorkingDirectory(working_dir);
    process.start();
    ProcessResult result;
    // The limit applies to starting and to finishing separately. A program that does not start
    // leaves the defaults, exit_code -1 and finished false.
    if (!process.waitForStarted(timeout_ms))
        return result;
    result.finished = process.waitForFinished(timeout_ms);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    // Read `finished` before this: after a kill it is not a status the program chose.
    result.exit_code = process.exitCode();
    result.std_out = QString::fromUtf8(process.readAllStandardOutput());
    result.std_err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

std::unique_ptr<MainWindow> show_models_tab(QSize size)
{
    QFile style(source_dir() + "/resources/style/stylesheet.qss");
    if (style.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));

    BotModules *tab = BotModules::instance();
    auto window = std::make_unique<MainWindow>(tab);
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->tab_widget->setCurrentIndex(window->tab_widget->indexOf(tab));
    QTest::qWait(300);
    return window;
}

int viewable_windows()
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return -1;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    int viewable = 0;
    // Lists direct children of the root only: three children, one of them unmapped, give 2.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                ++viewable;
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return viewable;
}

void send_close_request(Display *display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Returns once the server has processed the request, not once the program has acted on it.
    XSync(display, False);
}

} // namespace test_support
