// The main window as start-up opens it, on a real X server without a window manager (Xvfb,
// 1920 x 1080, the xcb platform), at the scale QT_SCALE_FACTOR asks for: nothing could move
// or shrink a window there, so it must open wholly on the screen with RUN in reach.
#include "TestSupport.h"

#include "gui/canvas/BotModules.h"
#include "gui/shell/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>

namespace {

// Where the X server shows a top-level window, in device pixels of the screen.
QRect on_the_server(Display *display, Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

struct MainWindowOnX : ::testing::Test
{
    Display *display = nullptr;
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        if (window) {
            // The Models page belongs to the process, not to the window.
            window->tab_widget->removeTab(window->tab_widget->indexOf(BotModules::instance()));
            BotModules::instance()->setParent(nullptr);
            window.reset();
        }
        if (display != nullptr)
            XCloseDisplay(display);
    }
};

} // namespace

TEST_F(MainWindowOnX, OpensWhollyOnTheScreenWithRunInReach)
{
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                                                      : 1.0;
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), scale);
    const QRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    ASSERT_EQ(screen.size(), QSize(1920, 1080));

    // As start-up does: the program's style sheet, the window made and shown with no size
    // of its own.
    QFile style(test_support::source_dir() + "/resources/style/stylesheet.qss");
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    window = std::make_unique<MainWindow>(BotModules::instance());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->tab_widget->setCurrentIndex(window->tab_widget->indexOf(BotModules::instance()));
    QTest::qWait(300);

    const Window id = window->winId();
    QRect shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(shown = on_the_server(display, id)).isEmpty(); }, 5000));
    EXPECT_TRUE(screen.contains(shown)) << "the window lies at " << shown.x() << "," << shown.y() << " "
                                        << shown.width() << "x" << shown.height();

    // RUN, in the window as the server shows it: whole, and on the screen.
    QPushButton *run = BotModules::instance()->run_btn;
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isVisible());
    EXPECT_EQ(run->visibleRegion().boundingRect(), run->rect()) << "RUN is cut";
    const QRect in_window(run->mapTo(window.get(), QPoint(0, 0)), run->size());
    const QRect run_on_screen((QPointF(in_window.topLeft()) * scale).toPoint() + shown.topLeft(),
                              (QSizeF(in_window.size()) * scale).toSize());
    EXPECT_TRUE(shown.contains(run_on_screen)) << "RUN lies outside the window";
    EXPECT_TRUE(screen.contains(run_on_screen)) << "RUN lies at " << run_on_screen.x() << "," << run_on_screen.y();

    // Where 1000 x 600 points fit, they are the least the window can be made.
    const QSize points = screen.size() / scale;
    if (points.width() >= 1000 && points.height() >= 600)
        EXPECT_EQ(window->minimumSize(), QSize(1000, 600));
    else
        EXPECT_EQ(window->minimumSize(), QSize(1000, 600).boundedTo(points));
}
