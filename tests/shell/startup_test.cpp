// Start-up as a user meets it: the built program run as a separate process from a copy
// laid out in a temporary folder, with a controlled environment, on a private X server.
// A start succeeds when the main window is mapped on that screen; closing it the way a
// window manager does must end the program with status 0.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace {

// How a start ended when the program did not exit.
constexpr int kWindowShown = -1; // the main window is mapped on the screen
constexpr int kNoWindow = -3;    // neither a window nor an exit in the time allowed

// The X server the tests run on, read through a connection of the test's own.
class Screen {
public:
    Screen() : display_(XOpenDisplay(nullptr))
    {
        // A window of a program that is ending may go while it is looked at: its errors
        // only mean that it is not the window sought.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~Screen()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    bool open() const { return display_ != nullptr; }

    // A top-level window of process `pid` that is viewable and at least the main
    // window's minimum size (1000 x 600); 0 when there is none.
    Window main_window_of(qint64 pid)
    {
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        Window root_return = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &data) != Success)
                continue;
            const bool ours = data && format == 32 && items == 1 &&
                              static_cast<qint64>(*reinterpret_cast<unsigned long *>(data)) == pid;
            if (data)
                XFree(data);
            XWindowAttributes attributes{};
            if (ours && XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && attributes.width >= 1000 && attributes.height >= 600)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    // What a window manager sends when the user closes the window.
    void send_delete_window(Window window) { test_support::send_close_request(display_, window); }

private:
    Display *display_ = nullptr;
};

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen->open()) << "run under with-xvfb.sh";
        ASSERT_TRUE(root.isValid());
        app_dir = root.filePath("install/app");
        ASSERT_TRUE(QDir().mkpath(app_dir + "/style"));
        program = app_dir + "/Tavrel";
        ASSERT_TRUE(QFile::copy(test_support::bin_dir() + "/Tavrel", program));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        ASSERT_TRUE(QFile::copy(test_support::bin_dir() + "/style/stylesheet.qss", app_dir + "/style/stylesheet.qss"));
        ASSERT_TRUE(QDir().mkpath(root.filePath("elsewhere")));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name == "DEBUG" || name.startsWith("TAVREL_"))
                env.remove(name);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", root.filePath("home"));
        environment = env;
    }

    void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Starts the program and waits, for a long time since a loaded machine can be slow to
    // even load it, until its main window is shown or it ends. Returns its exit code,
    // kWindowShown or kNoWindow; a program still running is then killed. `std_err` gets
    // what it printed there.
    int start(const QString &command, const QString &working_dir, QString *std_err = nullptr)
    {
        QProcess process;
        const int outcome = launch(process, command, working_dir);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        if (std_err)
            *std_err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    // The start itself, leaving the process as it is; `window` gets the main window.
    int launch(QProcess &process, const QString &command, const QString &working_dir, Window *window = nullptr)
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(working_dir);
        process.start(command, {});
        if (!process.waitForStarted(10000))
            return -2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (process.waitForFinished(100))
                return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -4;
            if (const Window shown = screen->main_window_of(process.processId())) {
                if (window)
                    *window = shown;
                return kWindowShown;
            }
        }
        return kNoWindow;
    }

    // One connection for the whole suite: an X server that loses its last client resets
    // and refuses connections for a moment, and the program started last is gone by the
    // time the next test connects.
    static void SetUpTestSuite() { screen = new Screen; }
    static void TearDownTestSuite()
    {
        delete screen;
        screen = nullptr;
    }
    static inline Screen *screen = nullptr;
    QTemporaryDir root;
    QString app_dir;
    QString program;
    QProcessEnvironment environment;
};

TEST_F(StartupTest, MissingOrBadDebugStopsBeforeAnyWindow)
{
    QString err;
    EXPECT_EQ(start(program, app_dir, &err), 1);
    EXPECT_TRUE(err.contains("DEBUG")) << err.toStdString();

    for (const char *bad : {"", "true", "1.0"}) {
        environment.insert("DEBUG", bad);
        EXPECT_EQ(start(program, app_dir, &err), 1) << "DEBUG='" << bad << "'";
        EXPECT_TRUE(err.contains("DEBUG")) << err.toStdString();
    }
}

TEST_F(StartupTest, DebugFromTheParentsEnvFileIsEnough)
{
    write(root.filePath("install/.env"), "DEBUG=0\n");
    EXPECT_EQ(start(program, app_dir), kWindowShown);
}

TEST_F(StartupTest, EnvFileThatIsNotUtf8StopsStartUp)
{
    write(app_dir + "/.env", "DEBUG=0\nX=\xff\n");
    QString err;
    EXPECT_EQ(start(program, app_dir, &err), 1);
    EXPECT_TRUE(err.contains("UTF-8")) << err.toStdString();
}

TEST_F(StartupTest, BadEnvLineIsSkippedWithAWarning)
{
    write(app_dir + "/.env", "this line is not valid = at all\nDEBUG=0\n");
    QString err;
    EXPECT_EQ(start(program, app_dir, &err), kWindowShown);
    EXPECT_TRUE(err.contains("line 1")) << err.toStdString();
}

TEST_F(StartupTest, MissingStyleSheetStops)
{
    environment.insert("DEBUG", "0");
    QFile::remove(app_dir + "/style/stylesheet.qss");
    QString err;
    EXPECT_EQ(start(program, app_dir, &err), 1);
    EXPECT_TRUE(err.contains("stylesheet.qss")) << err.toStdString();
}

TEST_F(StartupTest, StartsByAbsoluteOrRelativePathFromAnotherFolder)
{
    environment.insert("DEBUG", "1");
    EXPECT_EQ(start(program, root.filePath("elsewhere")), kWindowShown);
    EXPECT_EQ(start("../install/app/Tavrel", root.filePath("elsewhere")), kWindowShown);
    EXPECT_EQ(start("install/app/Tavrel", root.path()), kWindowShown);
}

TEST_F(StartupTest, EmptyStyleSheetIsFine)
{
    environment.insert("DEBUG", "0");
    write(app_dir + "/style/stylesheet.qss", "");
    EXPECT_EQ(start(program, app_dir), kWindowShown);
}

TEST_F(StartupTest, ClosingTheMainWindowEndsTheProgramWithStatusZero)
{
    // A fresh start has no model, so nothing is unsaved and nothing asks first.
    for (const char *debug : {"0", "1"}) {
        SCOPED_TRACE(testing::Message() << "DEBUG=" << debug);
        environment.insert("DEBUG", debug);
        QProcess process;
        Window window = 0;
        ASSERT_EQ(launch(process, program, app_dir, &window), kWindowShown);
        screen->send_delete_window(window);
        const bool ended = process.waitForFinished(20000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        EXPECT_TRUE(ended) << "still running after the close message";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}

} // namespace
