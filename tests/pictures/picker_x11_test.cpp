// The coordinates picker on a real X server: presses and keys come from the XTest
// extension, as a user's would, and the picker must turn them into device pixels.

#include "CoordinatesReceiver.h"
#include "gui/pictures/MouseCoords.h"
#include "gui/pictures/TransparentOverlay.h"
#include "platform/ScreenInfo.h"
#include "XUser.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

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

} // namespace
