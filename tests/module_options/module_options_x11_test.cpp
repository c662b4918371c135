// The module window's screen buttons on a real X server: "Detect Coordinates" fills X and Y
// from a press made with XTest, and "Show detected image" frames a picture shown on the
// screen. A picture of the preview is kept in the build folder as module_preview.png.

#include "TreeHelpers.h"
#include "PreviewGrabber.h"
#include "XUser.h"

#include "Common.h"
#include "gui/canvas/BotModules.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/module/ModuleWindow.h"
#include "screen/DetectionDrawing.h"
#include "gui/pictures/DetectionPreview.h"
#include "screen/FindImage.h"
#include "gui/pictures/MouseCoords.h"
#include "gui/pictures/TransparentOverlay.h"
#include "platform/ScreenInfo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <ReportingProcess.h>
#include <TestSupport.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

using tree_helpers::Placed;

struct ScreenButtons : ::testing::Test
{
    XUser user;
    QTemporaryDir dir;
    BotModules *tab = nullptr;
    Placed module{};

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(user.ok()) << "no X server with XTest";
        ASSERT_TRUE(dir.isValid());
        // As start-up does before any model exists.
        const std::optional<double> factor = platform::scale_factor();
        ASSERT_TRUE(factor.has_value());
        Common::set_scale_factor(*factor);
        tab = tree_helpers::fresh_tab();
        module = tree_helpers::root_of(tab);
        module.window->source_images_path = dir.filePath("save");
        module.window->img_finder->SOURCE_IMAGES_PATH = dir.filePath("temp");
    }

    // The named button of `window` (the module's when null); one of an Options box is built
    // (hidden) as the box's first showing builds it.
    QAbstractButton *button(const char *name, ModuleWindow *window = nullptr) const
    {
        window = window != nullptr ? window : module.window;
        if (window->named_widget(QString::fromUtf8(name)) == nullptr)
            window->init_current_options_box();
        return window->named_widget_as<QAbstractButton>(QString::fromUtf8(name));
    }
    QSpinBox *spin(const char *name) const { return module.window->named_widget_as<QSpinBox>(QString::fromUtf8(name)); }

    // Clicks "Detect Coordinates" of `window` (the module's when null) and waits until its
    // cover takes the keyboard.
    TransparentOverlay *detect(ModuleWindow *window = nullptr)
    {
        window = window != nullptr ? window : module.window;
        button("coords_button", window)->click();
        if (window->mouse_coords == nullptr)
            return nullptr;
        TransparentOverlay *cover = window->mouse_coords->overlay();
        if (!QTest::qWaitForWindowExposed(cover) || !QTest::qWaitForWindowActive(cover))
            return nullptr;
        return cover;
    }
};

TEST_F(ScreenButtons, DetectCoordinatesStoresThePressedDevicePixel)
{
    module.window->type_combo->setCurrentIndex(1);
    ASSERT_EQ(module.window->type_combo->currentText(), "Coordinates");
    QSpinBox *x = spin("XCoord_spinbox");
    QSpinBox *y = spin("YCoord_spinbox");

    // The X server counts in device pixels: whatever the scale, the pressed pixel comes back.
    const QPoint presses[] = {{1000, 400}, {1918, 1078}, {4, 2}};
    for (const QPoint &press : presses) {
        TransparentOverlay *cover = detect();
        ASSERT_NE(cover, nullptr);
        user.click(press.x(), press.y());
        EXPECT_TRUE(QTest::qWaitFor([&] { return x->value() == press.x() && y->value() == press.y(); }, 5000))
            << press.x() << "," << press.y() << " gave " << x->value() << "," << y->value();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cover->isHidden(); }, 2000));
    }
}

TEST_F(ScreenButtons, EscapeLeavesTheCoordinatesAlone)
{
    module.window->type_combo->setCurrentIndex(1);
    spin("XCoord_spinbox")->setValue(7);
    spin("YCoord_spinbox")->setValue(9);
    TransparentOverlay *cover = detect();
    ASSERT_NE(cover, nullptr);
    user.key("Escape");
    EXPECT_TRUE(QTest::qWaitFor([&] { return cover->isHidden(); }, 5000));
    // The cover is gone: a later press reaches what lies beneath, not the picker.
    user.click(300, 300);
    QTest::qWait(300);
    EXPECT_EQ(spin("XCoord_spinbox")->value(), 7);
    EXPECT_EQ(spin("YCoord_spinbox")->value(), 9);
}

// The memory the process holds in RAM, in bytes. Freed blocks that the C library keeps in
// its heap for later use (up to about twice the largest block freed lately, a screen's
// worth here) are given back first: what is read is what the program holds.
long long resident_bytes()
{
    malloc_trim(0);
    long long pages = 0;
    long long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(ScreenButtons, ClosedPickersKeepNoPictureOfTheScreen)
{
    // Without a compositor each cover shows a picture of the whole screen, and each window
    // keeps its last picker: what a closed cover holds stays for the window's whole life.
    // Four windows, each picking once and closing with Escape, hold no more than the first.
    std::vector<ModuleWindow *> windows{module.window};
    const QPointF origin = tree_helpers::at(module);
    Placed last = module;
    for (int i = 1; i < 4; ++i) {
        last = tree_helpers::attach_child(last, origin.x() + 300 * i, origin.y());
        windows.push_back(last.window);
    }
    long long after_first = 0;
    for (ModuleWindow *window : windows) {
        window->type_combo->setCurrentIndex(1);
        ASSERT_EQ(window->type_combo->currentText(), "Coordinates");
        TransparentOverlay *cover = detect(window);
        ASSERT_NE(cover, nullptr);
        user.key("Escape");
        ASSERT_TRUE(QTest::qWaitFor([&] { return cover->isHidden(); }, 5000));
        QTest::qWait(200);
        if (after_first == 0)
            after_first = resident_bytes();
    }
    ASSERT_GT(after_first, 0);
    const long long growth = resident_bytes() - after_first;
    EXPECT_LT(growth, 4ll << 20) << "three more closed pickers hold " << (growth >> 20) << " MiB";
}

// Pixels drawn in pure green (B G R 0 255 0): the cores of the count's letters, the same
// whatever lies beneath them.
std::vector<QPoint> pure_green(const QImage &image)
{
    std::vector<QPoint> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == 0x00ff00)
                found.emplace_back(x, y);
    return found;
}

bool is_red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

TEST_F(ScreenButtons, ShowDetectedImageFramesThePictureAndCountsOne)
{
    if (qApp->devicePixelRatio() != 1.0)
        GTEST_SKIP() << "the picture is laid out in device pixels at scale 1";

    // A picture with something to match on, shown at (400, 300), 120 x 80.
    QPixmap picture(120, 80);
    picture.fill(QColor(240, 200, 40));
    {
        QPainter painter(&picture);
        painter.fillRect(10, 10, 40, 25, QColor(20, 60, 200));
        painter.fillRect(70, 40, 35, 30, QColor(30, 160, 60));
        painter.drawLine(0, 79, 119, 0);
    }
    const QString source = dir.filePath("button.png");
    ASSERT_TRUE(picture.save(source, "PNG"));
    // Shown by another program: the search never looks at this program's own windows.
    test_support::ReportingProcess shown;
    ASSERT_TRUE(shown.start(test_support::bin_dir() + "/screen_helper", {source, "400", "300"}));
    ASSERT_TRUE(shown.next_line_starting("ready ", 15000).startsWith("ready 400 300 120 80 "));

    module.window->loadImage(source);
    ASSERT_FALSE(module.window->picture_path().isEmpty());

    PreviewGrabber grabber(user);
    button("show_screenshot_button")->click();

    const QImage &on_screen = grabber.on_screen;
    ASSERT_FALSE(on_screen.isNull()) << "no preview window";
    EXPECT_TRUE(grabber.drawn) << "the screen never showed the preview";
    EXPECT_TRUE(grabber.closed_by_q);
    on_screen.save(test_support::bin_dir() + "/../module_preview.png");

    // The frame around the picture.
    for (const QPoint &edge : {QPoint(400, 340), QPoint(520, 340), QPoint(460, 300), QPoint(460, 380)})
        EXPECT_TRUE(is_red(on_screen.pixel(edge))) << edge.x() << "," << edge.y();
    // The count reads "FOUND 1 TIMES": its letters stand where the drawing of one match
    // puts them, on any background.
    const cv::Mat blank(1080, 1920, CV_8UC1, cv::Scalar(0));
    const std::vector<QPoint> written = pure_green(on_screen);
    EXPECT_GT(written.size(), 1000u);
    EXPECT_EQ(written, pure_green(bgr_to_qimage(draw_detections(blank, {{400, 300, 520, 380}}))));
    EXPECT_NE(written, pure_green(bgr_to_qimage(draw_detections(blank, {{0, 0, 1, 1}, {2, 2, 3, 3}}))));
}

} // namespace
