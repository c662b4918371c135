// The coordinates picker on an X screen split into two monitors whose primary one is not
// at the screen's corner (run after `two_monitors 800`): the cover lies on the primary
// monitor, and a Coordinates click made from the picked point lands on the picked pixel.

#include "CoordinatesReceiver.h"
#include "CoverPixels.h"
#include "screen/FindImage.h"
#include "gui/pictures/TransparentOverlay.h"
#include "platform/ScreenInfo.h"
#include "platform/X11Backend.h"
#include "XUser.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

// A plain window that notes where presses reach it, in global coordinates.
class PressTarget : public QWidget
{
public:
    PressTarget() : QWidget(nullptr, Qt::FramelessWindowHint) {}
    std::optional<QPoint> pressed_at;

protected:
    void mousePressEvent(QMouseEvent *event) override { pressed_at = event->globalPosition().toPoint(); }
};

} // namespace

TEST(PickerOnTwoMonitors, CoversThePrimaryMonitorAndAClickFromThePickedPointLandsOnIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    XUser user;
    ASSERT_TRUE(user.ok()) << "no X server with XTest";
    const QScreen *primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    ASSERT_EQ(primary->geometry().topLeft(), QPoint(800, 0)) << "run after two_monitors 800";
    const double factor = platform::scale_factor().value_or(1.0);
    ASSERT_EQ(factor, 1.0);

    Bands bands;
    bands.setGeometry(0, 0, 1920, 1080);
    bands.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bands));
    const QPoint red = bands.red_point();
    ASSERT_TRUE(QTest::qWaitFor([&] { return user.grab(red.x(), red.y(), 1, 1).pixel(0, 0) == qRgb(255, 0, 0); }, 5000));
    const QImage before = user.grab(0, 0, 1920, 1080);
    CoordinatesReceiver window;
    window.detect(factor);
    TransparentOverlay *overlay = window.picker->overlay();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));
    EXPECT_EQ(overlay->geometry(), primary->geometry());

    // This server has no compositor: the cover shows the primary monitor as it was,
    // darkened, and the other monitor stays as it was.
    const QRect left(0, 0, 800, 1080);
    const QRect right(800, 0, 1120, 1080);
    int difference = 255;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage shown = user.grab(0, 0, 1920, 1080);
            difference = std::max(
                largest_difference_from_covered(before.copy(right), shown.copy(right), overlay->color),
                largest_difference_from_covered(before.copy(left), shown.copy(left), Qt::transparent));
            return difference <= 2;
        },
        5000))
        << "the screen is " << difference << " off in a channel";

    // The user presses the screen's pixel (1100, 200), 300 pixels into the primary monitor.
    QSignalSpy spy(window.picker.get(), &MouseCoords::coordinatesCaptured);
    user.click(1100, 200);
    ASSERT_TRUE(spy.wait(5000));
    ASSERT_EQ(window.received.size(), 1u);
    ASSERT_TRUE(window.received[0].has_value());
    EXPECT_EQ(window.x.value(), 300);
    EXPECT_EQ(window.y.value(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isHidden(); }, 2000));

    // A window under that pixel, and a Coordinates click made from the picked values.
    PressTarget target;
    target.setGeometry(1000, 100, 200, 200);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    auto backend = std::make_shared<platform::X11Backend>(factor);
    FindImage finder(backend);
    finder.click(window.x.value(), window.y.value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.pressed_at.has_value(); }, 5000));
    EXPECT_EQ(target.pressed_at.value_or(QPoint(-1, -1)), QPoint(1100, 200));

    // The server agrees on where the pointer went.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window root_return, child_return;
    int root_x = -1, root_y = -1, x, y;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root_return, &child_return, &root_x, &root_y, &x, &y, &mask);
    XCloseDisplay(display);
    EXPECT_EQ(QPoint(root_x, root_y), QPoint(1100, 200));
}
