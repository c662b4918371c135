// The coordinates picker on a real X server: presses and keys come from the XTest
// extension, as a user's would, and the picker must turn them into device pixels.

#include "CoordinatesReceiver.h"
#include "CoverPixels.h"
#include "gui/pictures/MouseCoords.h"
#include "gui/pictures/TransparentOverlay.h"
#include "platform/ScreenInfo.h"
#include "XUser.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace {

// Owns the compositing manager's selection of the default screen while it lives, as a
// compositing manager does.
class CompositorSelection {
public:
    CompositorSelection() : display(XOpenDisplay(nullptr))
    {
        if (!display)
            return;
        const int screen = DefaultScreen(display);
        owner = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        selection = XInternAtom(display, name.c_str(), False);
        XSetSelectionOwner(display, selection, owner, CurrentTime);
        XSync(display, False);
    }
    ~CompositorSelection()
    {
        if (display)
            XCloseDisplay(display);
    }
    CompositorSelection(const CompositorSelection &) = delete;
    CompositorSelection &operator=(const CompositorSelection &) = delete;

    bool owned() const { return display && XGetSelectionOwner(display, selection) == owner; }

private:
    Display *display;
    Window owner = 0;
    Atom selection = 0;
};

bool cover_is_up(const CoordinatesReceiver &window)
{
    TransparentOverlay *overlay = window.picker->overlay();
    return QTest::qWaitForWindowExposed(overlay) && QTest::qWaitForWindowActive(overlay);
}

class PickerOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(user.ok()) << "no X server with XTest";
        // The test runs at the scale that QT_SCALE_FACTOR asks for (1 when unset).
        const double wanted = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                  ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                  : 1.0;
        ASSERT_EQ(platform::scale_factor(), wanted);
    }

    XUser user;
};

TEST_F(PickerOnX, PressGivesTheDevicePixelPressed)
{
    // The X server counts in device pixels: whatever the scale, the picker must give back
    // the pixel that was pressed (points times the scale factor).
    const struct {
        int x;
        int y;
        unsigned button;
    } presses[] = {{1000, 400, 1}, {1900, 1060, 3}, {2, 4, 1}};
    for (const auto &press : presses) {
        CoordinatesReceiver window;
        window.detect(platform::scale_factor());
        ASSERT_TRUE(cover_is_up(window));
        QSignalSpy spy(window.picker.get(), &MouseCoords::coordinatesCaptured);
        user.click(press.x, press.y, press.button);
        ASSERT_TRUE(spy.wait(5000)) << press.x << "," << press.y;
        ASSERT_EQ(window.received.size(), 1u);
        ASSERT_TRUE(window.received[0].has_value());
        EXPECT_DOUBLE_EQ(window.received[0]->x(), press.x);
        EXPECT_DOUBLE_EQ(window.received[0]->y(), press.y);
        EXPECT_EQ(window.x.value(), press.x);
        EXPECT_EQ(window.y.value(), press.y);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.picker->overlay()->isHidden(); }, 2000));
    }
}

TEST_F(PickerOnX, EscapeLeavesTheCoordinatesAlone)
{
    CoordinatesReceiver window;
    window.detect(platform::scale_factor());
    ASSERT_TRUE(cover_is_up(window));
    user.key("Escape");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.picker->overlay()->isHidden(); }, 5000));

    // The cover is gone: a later press reaches whatever lies beneath, not the picker.
    user.click(300, 300);
    QTest::qWait(300);
    EXPECT_TRUE(window.received.empty());
    EXPECT_EQ(window.x.value(), 7);
    EXPECT_EQ(window.y.value(), 9);
}

TEST_F(PickerOnX, SecondPickerReplacesTheFirst)
{
    CoordinatesReceiver window;
    window.detect(platform::scale_factor());
    ASSERT_TRUE(cover_is_up(window));
    window.detect(platform::scale_factor());
    ASSERT_TRUE(cover_is_up(window));
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_FALSE(window.received[0].has_value());

    QSignalSpy spy(window.picker.get(), &MouseCoords::coordinatesCaptured);
    user.click(640, 480);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(window.x.value(), 640);
    EXPECT_EQ(window.y.value(), 480);
}

TEST_F(PickerOnX, CoverShowsTheScreenDarkenedWhereNoCompositorCanBlendIt)
{
    // Without a compositing manager the X server shows a translucent window's own pixels,
    // and a cover that only paints its colour is black. It must show the screen as it was,
    // with the colour laid over it. With a compositor the colour alone is painted, and this
    // server, which blends nothing, shows it black.
    Bands bands;
    bands.setGeometry(100, 100, 600, 400);
    bands.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bands));
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QSize screen = primary->geometry().size() * primary->devicePixelRatio();
    const QPoint red_band = bands.red_point() * primary->devicePixelRatio();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return user.grab(red_band.x(), red_band.y(), 1, 1).pixel(0, 0) == qRgb(255, 0, 0); }, 5000));
    QImage nothing(screen, QImage::Format_RGB32);
    nothing.fill(Qt::black);

    const struct {
        const char *name;
        bool compositor;
    } rows[] = {{"no compositor", false}, {"a compositor", true}};
    for (const auto &row : rows) {
        std::optional<CompositorSelection> compositor;
        if (row.compositor) {
            compositor.emplace();
            ASSERT_TRUE(compositor->owned());
        }
        const QImage before = user.grab(0, 0, screen.width(), screen.height());
        CoordinatesReceiver window;
        window.detect(platform::scale_factor());
        ASSERT_TRUE(cover_is_up(window)) << row.name;
        const QColor colour = window.picker->overlay()->color;
        const QImage &under = row.compositor ? nothing : before;
        int difference = 255;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                difference = largest_difference_from_covered(
                    under, user.grab(0, 0, screen.width(), screen.height()), colour);
                return difference <= 2;
            },
            5000))
            << row.name << ": the cover is " << difference << " off in a channel";

        // The picture changes nothing of the picking.
        QSignalSpy spy(window.picker.get(), &MouseCoords::coordinatesCaptured);
        user.click(640, 480);
        ASSERT_TRUE(spy.wait(5000)) << row.name;
        EXPECT_EQ(window.x.value(), 640);
        EXPECT_EQ(window.y.value(), 480);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.picker->overlay()->isHidden(); }, 2000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return user.grab(red_band.x(), red_band.y(), 1, 1).pixel(0, 0) == qRgb(255, 0, 0); }, 5000));
    }
}

} // namespace
