// The module window on a real X server: "Detect Coordinates" fills X and Y from a press
// made with XTest, "Show detected image" frames a picture shown on the screen, and the
// precision box takes what the user types key by key. A picture of the preview is kept in
// the build folder as module_preview.png.

#include "FormatTestSupport.h"
#include "TreeHelpers.h"
#include "PreviewGrabber.h"
#include "PreviewPixels.h"
#include "ScreenScale.h"
#include "XUser.h"

#include "format/ModelFileCodec.h"
#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/canvas/Storing.h"
#include "gui/shell/KeyPressFilter.h"
#include "gui/shell/MainWindow.h"
#include "model/ModuleType.h"
#include "run/RunJob.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/module/ModuleWindow.h"
#include "screen/DetectionDrawing.h"
#include "gui/pictures/DetectionPreview.h"
#include "screen/FindImage.h"
#include "gui/pictures/MouseCoords.h"
#include "gui/pictures/TransparentOverlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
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

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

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
        ASSERT_TRUE(test_support::take_screen_scale());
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

// The Models tab in a main window, with the shortcut filter of start-up, holding a new
// model whose root is an Image module with its Options open; the user types into its
// precision box with XTest, a key at a time.
struct PrecisionTyping : ::testing::Test
{
    XUser user;
    QTemporaryDir dir;
    BotModules *tab = nullptr;
    std::unique_ptr<MainWindow> main_window;
    std::unique_ptr<KeyPressFilter> shortcuts;
    Placed image{};
    QSlider *slider = nullptr;
    QDoubleSpinBox *spin = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(user.ok()) << "no X server with XTest";
        ASSERT_TRUE(dir.isValid());
        qputenv("TAVREL_MODEL_KEY", format_test::key_text());
        ASSERT_TRUE(test_support::take_screen_scale());
        tab = BotModules::instance();
        // Within the screen, which is small at a large scale.
        main_window = test_support::show_models_tab(QSize(1000, 700).boundedTo(qApp->primaryScreen()->availableSize()));
        ASSERT_NE(main_window, nullptr);
        shortcuts = std::make_unique<KeyPressFilter>(main_window.get(), tab);
        qApp->installEventFilter(shortcuts.get());
        tab->storing_instance = std::make_unique<Storing>();
        tab->storing_instance->pictures_folder = dir.filePath("pictures");
        tab->create_new_canvas(true, true);
        tree_helpers::flush_deletions();
        image = tree_helpers::root_of(tab);
        image.window->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Image));
        image.window->named_widget_as<QAbstractButton>(QStringLiteral("show_options_button"))->click();
        slider = image.window->named_widget_as<QSlider>(QStringLiteral("precision_slider"));
        spin = image.window->named_widget_as<QDoubleSpinBox>(QStringLiteral("precision_spinbox"));
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(spin, nullptr);
        ASSERT_TRUE(spin->isVisible());
        // On a small screen (at a large scale) the canvas is scrolled to the row first, as
        // a user scrolls to it, once the canvas has grown to the opened window.
        QTest::qWait(300);
        const QPointF row = image.proxy->mapToScene(QPointF(spin->mapTo(image.window, QPoint(0, 0))));
        tab->canvas->ensureVisible(QRectF(row, QSizeF(spin->size())).adjusted(-200, -20, 20, 20));
        QTest::qWait(300);
        const QRect screen(QPoint(0, 0), main_window->screen()->size() * main_window->devicePixelRatioF());
        ASSERT_TRUE(screen.contains(centre_of(spin))) << "the box lies off the screen";
        ASSERT_TRUE(screen.contains(centre_of(slider))) << "the slider lies off the screen";
    }

    void TearDown() override
    {
        if (shortcuts)
            qApp->removeEventFilter(shortcuts.get());
        tab->stop_run_and_wait();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy(); }, 10000));
        tree_helpers::flush_deletions();
    }

    // The centre of `widget`, a widget of the module window, on the screen in device pixels.
    QPoint centre_of(const QWidget *widget) const
    {
        const QPoint in_window = widget->mapTo(image.window, widget->rect().center());
        const QPoint in_view = tab->canvas->mapFromScene(image.proxy->mapToScene(QPointF(in_window)));
        const QPoint global = tab->canvas->viewport()->mapToGlobal(in_view);
        return (QPointF(global) * main_window->devicePixelRatioF()).toPoint();
    }

    // Clicks into the precision box and selects its whole text, as a user does before typing.
    bool select_the_box()
    {
        const QPoint at = centre_of(spin);
        user.click(at.x(), at.y());
        if (!QTest::qWaitFor([this] { return spin->hasFocus(); }, 5000))
            return false;
        user.chord({"Control_L", "a"});
        return QTest::qWaitFor([this] { return spin->findChild<QLineEdit *>()->selectedText() == spin->text(); }, 5000);
    }

    // Types `text` at a user's pace; after each key the box must show what has been typed so
    // far. The first text it showed otherwise, or an empty text.
    QString type_slowly(const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            key(c == QLatin1Char('.') ? "period" : QString(c).toLatin1().constData());
            const QString so_far = text.left(i + 1);
            if (!QTest::qWaitFor([&] { return spin->text() == so_far; }, 2000))
                return spin->text();
        }
        return {};
    }

    // One key at a user's pace: two presses of a key close together would pass for the key
    // held down (the X server's repeat), which steps a spin box on by itself.
    void key(const char *name)
    {
        user.key(name);
        QTest::qWait(120);
    }

    // The two-decimal text of `value` as the box writes it.
    QString shown(double value) const { return spin->locale().toString(value, 'f', 2); }
};

const struct Typed
{
    const char *keys;
    double value;
    int hundredths;
} typed_values[] = {{"0.99", 0.99, 99}, {"0.87", 0.87, 87}, {"1", 1.0, 100}, {"0.5", 0.5, 50}, {"0.06", 0.06, 6}};

TEST_F(PrecisionTyping, WhatIsTypedStaysAsTypedAndIsWhatTheModuleKeeps)
{
    for (const Typed &row : typed_values) {
        SCOPED_TRACE(row.keys);
        ASSERT_TRUE(select_the_box()) << "the box never took the keyboard with its text selected";
        EXPECT_EQ(type_slowly(QString::fromLatin1(row.keys)), QString()) << "the box rewrote what was typed";
        // While the user types, the value, the slider and the module's record follow.
        EXPECT_EQ(spin->value(), row.value);
        EXPECT_EQ(slider->value(), row.hundredths);
        EXPECT_EQ(image.window->record().precision(), row.value);

        key("Tab");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !spin->hasFocus(); }, 5000));
        // Once editing ends the box shows the value with two decimals.
        EXPECT_TRUE(QTest::qWaitFor([&] { return spin->text() == shown(row.value); }, 2000)) << spin->text().toStdString();
        EXPECT_EQ(spin->value(), row.value);
        EXPECT_EQ(slider->value(), row.hundredths);
        EXPECT_EQ(image.window->record().precision(), row.value);
        EXPECT_EQ(image.window->record().value(QStringLiteral("precision_slider")), row.hundredths);
    }
}

TEST_F(PrecisionTyping, ArrowKeysAndTheSliderStillMoveTheBox)
{
    ASSERT_TRUE(select_the_box());
    EXPECT_EQ(type_slowly(QStringLiteral("0.5")), QString());
    key("Up");
    key("Up");
    EXPECT_TRUE(QTest::qWaitFor([this] { return spin->text() == shown(0.52); }, 2000)) << spin->text().toStdString();
    EXPECT_EQ(slider->value(), 52);
    key("Down");
    EXPECT_TRUE(QTest::qWaitFor([this] { return spin->text() == shown(0.51); }, 2000)) << spin->text().toStdString();
    EXPECT_EQ(slider->value(), 51);
    EXPECT_EQ(image.window->record().precision(), 0.51);

    // A press on the slider's handle gives it the keyboard; its arrow keys move the box.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint in_window = slider->mapTo(image.window, handle.center());
    const QPoint global = tab->canvas->viewport()->mapToGlobal(
        tab->canvas->mapFromScene(image.proxy->mapToScene(QPointF(in_window))));
    const QPoint at = (QPointF(global) * main_window->devicePixelRatioF()).toPoint();
    user.click(at.x(), at.y());
    ASSERT_TRUE(QTest::qWaitFor([this] { return slider->hasFocus(); }, 5000));
    ASSERT_EQ(slider->value(), 51) << "the press moved the handle";
    key("Right");
    key("Right");
    key("Right");
    EXPECT_TRUE(QTest::qWaitFor([this] { return spin->text() == shown(0.54); }, 2000)) << spin->text().toStdString();
    EXPECT_EQ(spin->value(), 0.54);
    EXPECT_EQ(image.window->record().precision(), 0.54);
}

TEST_F(PrecisionTyping, CtrlSAndRunWithTheKeyboardStillInTheBoxTakeWhatWasTyped)
{
    const QString file = dir.filePath("model.zpk");
    tab->storing_instance->save_file_dialog = [file] { return ModelFilePath(file, QStringLiteral("ZPK (*.zpk)")); };

    ASSERT_TRUE(select_the_box());
    EXPECT_EQ(type_slowly(QStringLiteral("0.87")), QString());
    user.chord({"Control_L", "s"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file) && !tab->is_busy(); }, 20000)) << "no save";
    const Format::Result<nlohmann::ordered_json> saved = Format::ModelFileCodec::read_file(file, format_test::test_key());
    ASSERT_TRUE(saved) << saved.error().toStdString();
    EXPECT_EQ(saved.value()["module_window"]["precision_spinbox"], 0.87);
    EXPECT_EQ(saved.value()["module_window"]["precision_slider"], 87);

    ASSERT_TRUE(select_the_box());
    EXPECT_EQ(type_slowly(QStringLiteral("0.99")), QString());
    const QPoint run = (QPointF(tab->run_btn->mapToGlobal(tab->run_btn->rect().center())) *
                        main_window->devicePixelRatioF()).toPoint();
    user.click(run.x(), run.y());
    ASSERT_TRUE(QTest::qWaitFor([this] { return image.window->run_job != nullptr; }, 5000)) << "no run";
    EXPECT_EQ(image.window->run_job->tree().root->values["precision_spinbox"], 0.99);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy(); }, 20000));
}

} // namespace
