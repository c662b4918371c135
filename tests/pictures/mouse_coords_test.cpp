// The coordinates picker offscreen: what each press, key and replacement gives to a
// receiver that fills two coordinate spin boxes the way a module window does.

#include "CoordinatesReceiver.h"
#include "gui/pictures/MouseCoords.h"
#include "gui/pictures/TransparentOverlay.h"
#include "platform/FakeBackend.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

// Checks the translucent cover by itself, then the picker that shows it and turns a press into
// scaled coordinates. Presses and keys are synthesised on the overlay widget, and the result is
// read from the coordinatesCaptured signal or from the receiver's list and its two spin boxes. An
// entry without a value in that list means that a picker went away with nothing picked. Some tests
// replace the platform backend with a fake one, to choose what the screen holds, whether a
// compositor runs and whether capturing is refused.
TEST(TransparentOverlay, CoversThePrimaryScreenTranslucentlyAndOnlyHidesOnClose)
{
    TransparentOverlay overlay;
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(overlay.geometry(), QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size()));
    EXPECT_EQ(overlay.color, QColor(0, 0, 0, 128));
    EXPECT_TRUE(overlay.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(overlay.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(overlay.parent(), nullptr);

    const QImage painted = overlay.grab().toImage();
    // Black survives premultiplied alpha unchanged, so this colour can be compared exactly, unlike
    // the one further down.
    EXPECT_EQ(painted.pixelColor(10, 10), QColor(0, 0, 0, 128));
    EXPECT_EQ(painted.pixelColor(painted.width() - 1, painted.height() - 1), QColor(0, 0, 0, 128));

    TransparentOverlay placed(QRect(5, 6, 70, 80), QColor(10, 20, 30, 40));
    EXPECT_EQ(placed.geometry(), QRect(5, 6, 70, 80));
    // Translucent pixels come back premultiplied: the colour is only near what was painted.
    const QColor corner = placed.grab().toImage().pixelColor(3, 3);
    EXPECT_EQ(corner.alpha(), 40);
    // Red 10 at alpha 40 is stored as 10 * 40 / 255, about 2, and comes back as 2 * 255 / 40,
    // about 13: hence the tolerance of 4.
    EXPECT_NEAR(corner.red(), 10, 4);
    EXPECT_NEAR(corner.green(), 20, 4);
    EXPECT_NEAR(corner.blue(), 30, 4);

    // The overlay lives on the stack here, so a close that also deleted it would free memory it
    // does not own. Closing must leave it hidden and usable.
    QSignalSpy destroyed(&overlay, &QObject::destroyed);
    overlay.show();
    EXPECT_TRUE(overlay.close());
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_EQ(destroyed.count(), 0);
}

TEST(MouseCoords, WithoutACompositorTheCoverShowsTheScreenDarkened)
{
    // The display blends a translucent window only under a compositing manager; without
    // one, the cover paints the screen as it was under its colour. A display that cannot
    // be captured gets the colour alone.
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    const struct {
        const char *name;
        bool compositing;
        bool refused;
        int backend_scale;
        bool shows_screen;
    } rows[] = {
        {"compositor", true, false, 1, false},
        {"no compositor", false, false, 1, true},
        {"no compositor, backend counting in half points", false, false, 2, true},
        {"no compositor, capture refused", false, true, 1, false},
    };
    // Every pixel differs from its neighbours: a shifted or stretched picture shows.
    cv::Mat screen(size.height(), size.width(), CV_8UC3);
    // The upper bound is exclusive, so each channel takes values from 0 to 255.
    cv::randu(screen, cv::Scalar::all(0), cv::Scalar::all(256));
    for (const auto &row : rows) {
        // The backend's size is in its own units while the picture stays in full pixels: at scale
        // 2 an 800 x 600 screen is announced as 400 x 300. The cover must still show the picture
        // at its full size.
        auto backend = std::make_shared<platform::FakeBackend>(
            platform::Size{size.width() / row.backend_scale, size.height() / row.backend_scale});
        backend->set_screen(screen, row.backend_scale);
        backend->set_compositing(row.compositing);
        backend->set_capture_refused(row.refused);
        MouseCoords picker(1.0, nullptr, backend);
        picker.capture();
        const QImage painted = picker.overlay()->grab().toImage();
        ASSERT_EQ(painted.size(), size) << row.name;
        for (const QPoint at : {QPoint(0, 0), QPoint(17, 5), QPoint(size.width() - 1, size.height() - 1)}) {
            const QColor shown = painted.pixelColor(at);
            if (!row.shows_screen) {
                EXPECT_EQ(shown, QColor(0, 0, 0, 128)) << row.name;
                continue;
            }
            // OpenCV indexes by row first, so y comes before x, and the three channels are blue,
            // green, red.
            const cv::Vec3b under = screen.at<cv::Vec3b>(at.y(), at.x());
            EXPECT_EQ(shown.alpha(), 255) << row.name;
            // Black at alpha 128 leaves 127/255 of what lies beneath: a channel of 200 becomes 99.
            // The tolerance of 1 absorbs the rounding.
            EXPECT_NEAR(shown.blue(), under[0] * 127 / 255, 1) << row.name;
            EXPECT_NEAR(shown.green(), under[1] * 127 / 255, 1) << row.name;
            EXPECT_NEAR(shown.red(), under[2] * 127 / 255, 1) << row.name;
        }

        // The picture changes nothing of the picking.
        QSignalSpy spy(&picker, &MouseCoords::coordinatesCaptured);
        QTest::mousePress(picker.overlay(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
        // Fatal on purpose, since the next line indexes the first recorded signal.
        ASSERT_EQ(spy.count(), 1) << row.name;
        EXPECT_EQ(spy[0][0].value<std::optional<QPointF>>(), QPointF(30.0, 40.0)) << row.name;
        EXPECT_TRUE(picker.overlay()->isHidden()) << row.name;

        // Closed, the cover keeps no picture of the screen: it would paint its colour alone.
        EXPECT_EQ(picker.overlay()->grab().toImage().pixelColor(17, 5), QColor(0, 0, 0, 128)) << row.name;
    }
}

TEST(MouseCoords, FirstPressOfAnyButtonGivesThePointTimesTheScaleFactor)
{
    const struct {
        double factor;
        Qt::MouseButton button;
        QPoint press;
        QPointF expected;
    } cases[] = {
        {2.0, Qt::LeftButton, {500, 200}, {1000.0, 400.0}},
        {1.0, Qt::LeftButton, {13, 17}, {13.0, 17.0}},
        {1.5, Qt::RightButton, {101, 40}, {151.5, 60.0}},
        {2.0, Qt::MiddleButton, {1, 0}, {2.0, 0.0}},
    };
    // A factor of 1.5 turns x 101 into 151.5: the point stays fractional and is not rounded on its
    // way to the receiver.
    for (const auto &c : cases) {
        CoordinatesReceiver window;
        window.detect(c.factor);
        TransparentOverlay *overlay = window.picker->overlay();
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_FALSE(overlay->isModal());

        QTest::mousePress(overlay, c.button, Qt::NoModifier, c.press);
        ASSERT_EQ(window.received.size(), 1u) << c.factor;
        ASSERT_TRUE(window.received[0].has_value());
        EXPECT_DOUBLE_EQ(window.received[0]->x(), c.expected.x());
        EXPECT_DOUBLE_EQ(window.received[0]->y(), c.expected.y());
        // The overlay outlives its closing as long as its picker does, which is why the pointer
        // can still be used here and for the press below.
        EXPECT_TRUE(overlay->isHidden());

        // One point per showing.
        QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        EXPECT_EQ(window.received.size(), 1u);
    }
}

TEST(MouseCoords, WithoutScaleFactorAPressPrintsAndGivesNothing)
{
    // A factor of zero counts as missing, just like an empty optional; otherwise each press would
    // give the point (0, 0).
    for (const std::optional<double> factor : {std::optional<double>(), std::optional<double>(0.0)}) {
        CoordinatesReceiver window;
        window.detect(factor);
        // Capturing starts after the cover is up, so the exact comparison below sees only what the
        // press prints.
        testing::internal::CaptureStdout();
        QTest::mousePress(window.picker->overlay(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:: No scale factor\n");
        EXPECT_TRUE(window.received.empty());
        EXPECT_TRUE(window.picker->overlay()->isHidden());
        // 7 and 9 are what the spin boxes hold before anything is picked, so they show that
        // nothing was written.
        EXPECT_EQ(window.x.value(), 7);
        EXPECT_EQ(window.y.value(), 9);
    }
}

TEST(MouseCoords, EscapeClosesWithoutAPointOtherKeysDoNothing)
{
    CoordinatesReceiver window;
    window.detect(2.0);
    TransparentOverlay *overlay = window.picker->overlay();
    QTest::keyClick(overlay, Qt::Key_A);
    QTest::keyClick(overlay, Qt::Key_Return);
    // Checked before Escape is sent: otherwise a cover that closes on any key would pass as well.
    EXPECT_TRUE(overlay->isVisible());
    QTest::keyClick(overlay, Qt::Key_Escape);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_TRUE(window.received.empty());
    EXPECT_EQ(window.x.value(), 7);
    EXPECT_EQ(window.y.value(), 9);
}

TEST(MouseCoords, SecondPickerReplacesTheFirst)
{
    CoordinatesReceiver window;
    window.detect(2.0);
    // A QPointer turns null when its object is destroyed, so the test can ask about the old
    // overlay without touching freed memory.
    QPointer<TransparentOverlay> first_overlay = window.picker->overlay();
    window.detect(2.0);
    EXPECT_TRUE(first_overlay.isNull()) << "the replaced picker takes its cover with it";
    // The replaced picker reports an empty result as it goes, and the receiver must not write that
    // into its boxes.
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_FALSE(window.received[0].has_value());
    EXPECT_EQ(window.x.value(), 7);

    QTest::mousePress(window.picker->overlay(), Qt::LeftButton, Qt::NoModifier, QPoint(21, 34));
    ASSERT_EQ(window.received.size(), 2u);
    // Factor 2 applied to the press at (21, 34) gives 42 and 68.
    EXPECT_EQ(window.x.value(), 42);
    EXPECT_EQ(window.y.value(), 68);

    // Dropping the last picker says "nothing picked" once more; the values stay.
    window.picker.reset();
    ASSERT_EQ(window.received.size(), 3u);
    EXPECT_FALSE(window.received[2].has_value());
    EXPECT_EQ(window.x.value(), 42);
    EXPECT_EQ(window.y.value(), 68);
}

} // namespace
