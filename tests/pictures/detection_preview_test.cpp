// The detection preview drawn on synthetic screens, and its window offscreen.

#include "screen/DetectionDrawing.h"
#include "gui/pictures/DetectionPreview.h"
#include "screen/FindImage.h"
#include "platform/FakeBackend.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
// Equal channels of 90 fail is_red, is_green and is_white alike, so the bare screen is never taken
// for something drawn.
constexpr uchar BACKGROUND = 90;

// Takes the width first, whereas cv::Mat takes rows first.
cv::Mat grey_screen(int width = W, int height = H) { return cv::Mat(height, width, CV_8UC1, cv::Scalar(BACKGROUND)); }

// The image must be CV_8UC3, with its channels in the order blue, green, red. OpenCV wants the row
// before the column, hence the swap.
cv::Vec3b at(const cv::Mat &image, int x, int y) { return image.at<cv::Vec3b>(y, x); }

bool is_red(const cv::Vec3b &p) { return p[2] > 200 && p[1] < 60 && p[0] < 60; }
bool is_background(const cv::Vec3b &p) { return p == cv::Vec3b(BACKGROUND, BACKGROUND, BACKGROUND); }
// Compares channels with each other instead of with fixed levels, so smoothed letter edges count
// too: halfway between the background and pure green is about (45, 172, 45), and 172 is above 45 +
// 40.
bool is_green(const cv::Vec3b &p) { return p[1] > p[2] + 40 && p[1] > p[0] + 40; }
// Stricter than is_green: a smoothed edge halfway between the background and white, about 172,
// does not count.
bool is_white(const cv::Vec3b &p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// Gives 255 where `test` holds and 0 elsewhere, in a mask as large as the image, so that masks can
// be cropped, combined and counted with OpenCV's own calls.
cv::Mat mask_of(const cv::Mat &image, const std::function<bool(const cv::Vec3b &)> &test)
{
    cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            if (test(at(image, x, y)))
                mask.at<uchar>(y, x) = 255;
    return mask;
}

cv::Size text_size(const std::string &text)
{
    int baseline = 0;
    // Font, scale 4 and thickness 3 must stay the same as in the putText call of glyphs_of(), or
    // the expected positions no longer fit the expected glyphs.
    return cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 4, 3, &baseline);
}

// Where the glyphs of `text`, in the preview's font, stand relative to the text's origin:
// the bounding box of its pixels when written alone at (0, 0), and those pixels as a mask.
struct Glyphs {
    // Its y is negative for letters, which rise above the baseline that the origin lies on.
    cv::Rect box;
    cv::Mat mask;
};

Glyphs glyphs_of(const std::string &text, const cv::Scalar &colour,
                 const std::function<bool(const cv::Vec3b &)> &test)
{
    const cv::Size size = text_size(text);
    // The canvas is three text heights tall with the baseline at two, and 20 pixels wider on each
    // side, so no glyph is cut off, not even the part of a bracket below the baseline.
    const cv::Point origin(20, size.height * 2);
    cv::Mat image(size.height * 3, size.width + 40, CV_8UC3, cv::Scalar(BACKGROUND, BACKGROUND, BACKGROUND));
    cv::putText(image, text, origin, cv::FONT_HERSHEY_SIMPLEX, 4, colour, 3, cv::LINE_AA);
    const cv::Mat mask = mask_of(image, test);
    const cv::Rect box = cv::boundingRect(mask);
    // Subtracting the origin makes the box independent of this canvas; expect_text_at() adds the
    // real origin back.
    return {box - origin, mask(box).clone()};
}

// Checks that `text` is written in `image` with its origin at `origin`, pixel for pixel.
void expect_text_at(const cv::Mat &image, const std::string &text, const cv::Scalar &colour,
                    const std::function<bool(const cv::Vec3b &)> &test, const cv::Point &origin)
{
    SCOPED_TRACE(text);
    const Glyphs expected = glyphs_of(text, colour, test);
    // Searches the whole image, so a stray pixel of the same colour outside the text enlarges the
    // box and fails the size check.
    const cv::Mat found = mask_of(image, test);
    const cv::Rect box = cv::boundingRect(found);
    EXPECT_EQ(box.tl(), expected.box.tl() + origin);
    // This has to stop the function on failure, because the comparison below needs two masks of
    // equal size.
    ASSERT_EQ(box.size(), expected.box.size());
    EXPECT_EQ(cv::countNonZero(found(box) != expected.mask), 0);
}

// Checks points on and beside each frame first, then that no red pixel lies anywhere away from the
// frames.
TEST(DetectionDrawing, EveryBoxIsFramedInRedAtItsCorners)
{
    // Each box is left, top, right, bottom.
    const std::vector<DetectionBox> boxes = {{100, 100, 300, 250}, {1500, 700, 1700, 900}, {200, 800, 400, 1000}};
    const cv::Mat out = draw_detections(grey_screen(), boxes);
    ASSERT_EQ(out.type(), CV_8UC3);
    ASSERT_EQ(out.size(), cv::Size(W, H));

    cv::Mat inside_frames(out.size(), CV_8UC1, cv::Scalar(0));
    for (const DetectionBox &b : boxes) {
        const int mid_x = (b[0] + b[2]) / 2;
        const int mid_y = (b[1] + b[3]) / 2;
        for (const cv::Point &edge : {cv::Point(b[0], mid_y), cv::Point(b[2], mid_y), cv::Point(mid_x, b[1]),
                                      cv::Point(mid_x, b[3]), cv::Point(b[0] + 4, mid_y), cv::Point(b[2] - 4, mid_y)})
            EXPECT_TRUE(is_red(at(out, edge.x, edge.y))) << edge.x << "," << edge.y;
        // Thickness 10: a few pixels inside and outside the line are the screen again.
        EXPECT_TRUE(is_background(at(out, b[0] + 8, mid_y)));
        EXPECT_TRUE(is_background(at(out, b[0] - 8, mid_y)));
        EXPECT_TRUE(is_background(at(out, mid_x, mid_y)));
        // Thickness -1 fills the rectangle. The margin of 6 takes in the outer half of the line,
        // so what remains outside the mask must hold no red.
        cv::rectangle(inside_frames, cv::Point(b[0] - 6, b[1] - 6), cv::Point(b[2] + 6, b[3] + 6), cv::Scalar(255), -1);
    }
    cv::Mat red_elsewhere;
    cv::bitwise_and(mask_of(out, is_red), ~inside_frames, red_elsewhere);
    EXPECT_EQ(cv::countNonZero(red_elsewhere), 0);
}

// The green and white tests keep the two texts apart: white has equal channels and fails is_green,
// and green fails is_white, so each text can be found alone in the same picture.
TEST(DetectionDrawing, CountIsWrittenInGreenCentredWithTheHintUnderIt)
{
    // No box has a wording of its own, and a single box still reads "TIMES".
    const struct {
        std::vector<DetectionBox> boxes;
        std::string text;
    } cases[] = {
        {{}, "NOT FOUND"},
        {{{10, 10, 60, 40}}, "FOUND 1 TIMES"},
        {{{10, 10, 60, 40}, {100, 10, 150, 40}, {200, 10, 250, 40}}, "FOUND 3 TIMES"},
    };
    const std::string hint = "(PRESS ESC TO CLOSE)";
    for (const auto &c : cases) {
        const cv::Mat out = draw_detections(grey_screen(), c.boxes);
        // The count centred across, its baseline 50 pixels above the middle of its height;
        // the hint centred on its own, one line and 20 pixels lower.
        const cv::Size count = text_size(c.text);
        // The origin is the left end of the baseline. For a text 86 pixels high the baseline would
        // be at (1080 + 86) / 2 - 50 = 533, and that of the hint at 533 + 86 + 20 = 639.
        const cv::Point count_origin((W - count.width) / 2, (H + count.height) / 2 - 50);
        expect_text_at(out, c.text, cv::Scalar(0, 255, 0), is_green, count_origin);
        const cv::Size under = text_size(hint);
        expect_text_at(out, hint, cv::Scalar(255, 255, 255), is_white,
                       cv::Point((W - under.width) / 2, count_origin.y + under.height + 20));
    }
}

TEST(DetectionDrawing, ScreenShowsInGreyWhateverItsKind)
{
    // Pure blue turns into grey 0.114 * 255, about 29, the level the third screen has from the
    // start. Reading the channels as red first would give about 76 instead.
    cv::Mat bgra(40, 30, CV_8UC4, cv::Scalar(255, 0, 0, 0));
    cv::Mat bgr(40, 30, CV_8UC3, cv::Scalar(255, 0, 0));
    cv::Mat grey(40, 30, CV_8UC1, cv::Scalar(29));
    for (const cv::Mat &screen : {bgra, bgr, grey}) {
        const cv::Mat out = draw_detections(screen, {});
        ASSERT_EQ(out.type(), CV_8UC3);
        EXPECT_EQ(at(out, 0, 0), cv::Vec3b(29, 29, 29)) << screen.channels() << " channels";
    }
    // An empty screen, 16-bit pixels and two channels are each refused with an exception.
    EXPECT_THROW(draw_detections(cv::Mat(), {}), cv::Exception);
    EXPECT_THROW(draw_detections(cv::Mat(10, 10, CV_16UC1, cv::Scalar(0)), {}), cv::Exception);
    EXPECT_THROW(draw_detections(cv::Mat(10, 10, CV_8UC2, cv::Scalar(0)), {}), cv::Exception);
}

TEST(DetectionDrawing, TextWiderThanTheScreenStillDraws)
{
    // A small screen: the text sticks out on both sides, as evenly as it can.
    const cv::Mat out = draw_detections(grey_screen(301, 400), {{0, 0, 301, 400}});
    ASSERT_EQ(out.size(), cv::Size(301, 400));
    // Asks just for some green, since most of the count falls outside a picture this narrow.
    EXPECT_GT(cv::countNonZero(mask_of(out, is_green)), 0);
    // The left line runs along x = 0, so its inner half still covers x = 2.
    EXPECT_TRUE(is_red(at(out, 2, 200)));
}

TEST(DetectionDrawing, PictureBecomesAQImageWithItsColours)
{
    cv::Mat bgr(20, 30, CV_8UC3, cv::Scalar(0, 0, 255));
    // Row 5, column 7, which is the pixel (7, 5) in the QImage.
    bgr.at<cv::Vec3b>(5, 7) = cv::Vec3b(255, 0, 0);
    const QImage image = bgr_to_qimage(bgr);
    ASSERT_EQ(image.size(), QSize(30, 20));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(7, 5), QColor(0, 0, 255));

    // A part of a larger picture, whose rows are longer than its width.
    const QImage part = bgr_to_qimage(bgr(cv::Rect(5, 3, 9, 4)));
    ASSERT_EQ(part.size(), QSize(9, 4));
    // The part starts at (5, 3), so the blue pixel (7, 5) is at (2, 2) in it. Its rows still lie
    // 30 * 3 = 90 bytes apart; reading them as 9 * 3 = 27 bytes would miss that pixel.
    EXPECT_EQ(part.pixelColor(2, 2), QColor(0, 0, 255));
    EXPECT_EQ(part.pixelColor(0, 0), QColor(255, 0, 0));
}

// sendEvent delivers at once, so the effect can be checked on the next line. The release is sent
// even when the press closed the widget, which therefore has to outlive the press.
void send_key(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

TEST(DetectionPreviewWindow, IsCalledOutputAndClosesOnLowerQOrEscape)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The third row is the same key as the first with Shift held, so the key code alone cannot
    // decide whether the window closes.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *text;
        bool closes;
    } keys[] = {
        {Qt::Key_Q, Qt::NoModifier, "q", true},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", true},
        {Qt::Key_Q, Qt::ShiftModifier, "Q", false},
        {Qt::Key_W, Qt::NoModifier, "w", false},
        {Qt::Key_Return, Qt::NoModifier, "\r", false},
    };
    for (const auto &k : keys) {
        DetectionPreview preview(picture);
        EXPECT_EQ(preview.windowTitle(), "output");
        EXPECT_EQ(preview.picture(), picture);
        EXPECT_LT(preview.minimumSize().width(), preview.maximumSize().width()) << "the user can resize it";
        // A window that was never shown counts as hidden, so without this the closing keys would
        // pass without doing anything.
        preview.show();
        send_key(&preview, k.key, k.modifiers, k.text);
        EXPECT_EQ(preview.isHidden(), k.closes) << k.text;
    }
}

TEST(DetectionPreviewWindow, ShowsThePictureScaledToTheWindow)
{
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::green);
    DetectionPreview preview(picture);
    EXPECT_EQ(preview.size(), QSize(200, 100));
    preview.resize(100, 100);
    const QImage shown = preview.grab().toImage();
    // Half as large, proportions kept, centred; black around.
    EXPECT_EQ(shown.pixelColor(50, 50), QColor(Qt::green));
    // The 200 x 100 picture shrinks to 100 x 50 and fills rows 25 to 74, which leaves rows 10 and
    // 90 in the black bars.
    EXPECT_EQ(shown.pixelColor(50, 10), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(50, 90), QColor(Qt::black));
}

// Waits for the preview to be up, hands it to `look`, then closes it with Escape. The
// watch lasts as long as the returned timer.
std::unique_ptr<QTimer> when_preview_opens(const std::function<void(DetectionPreview *)> &look)
{
    auto timer = std::make_unique<QTimer>();
    // The lambda holds a plain pointer because the unique_ptr moves to the caller. Its connection
    // ends with the timer, so the pointer cannot outlast it.
    QTimer *watch = timer.get();
    QObject::connect(watch, &QTimer::timeout, [watch, look] {
        // Stays null until a modal window is up. The timer then fires from the event loop that
        // runs while the preview blocks the test.
        auto *preview = qobject_cast<DetectionPreview *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        // Stopped before `look` runs, so one watch serves one preview and cannot fire again if
        // `look` handles events.
        watch->stop();
        look(preview);
        send_key(preview, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    });
    watch->start(10);
    return timer;
}

TEST(DetectionPreviewWindow, ShowScreenshotReturnsOnceThePreviewIsClosed)
{
    QImage shown;
    QString title;
    const auto watch = when_preview_opens([&](DetectionPreview *preview) {
        shown = preview->picture();
        title = preview->windowTitle();
    });
    // Blocks until the watch closes the preview, so the watch has to be started first. The picture
    // and title are copied out there, while the preview is still open.
    DetectionPreview::show_screenshot(grey_screen(800, 600), {{100, 100, 300, 250}});
    EXPECT_EQ(title, "output");
    ASSERT_EQ(shown.size(), QSize(800, 600));
    // The middle of the box's left side: (100 + 250) / 2 = 175.
    EXPECT_EQ(shown.pixelColor(100, 175), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(BACKGROUND, BACKGROUND, BACKGROUND));
}

TEST(ShowDetectedImage, SearchesWithOneMinusThePrecisionThenShowsTheFreshCapture)
{
    // Precision 0.94 must reach the search as a difference of about 0.06, and 1.0 as exactly 0.
    for (const double precision : {0.94, 1.0}) {
        QString searched;
        // Neither precision gives -1, so this value remains if the search is never called.
        double accepted = -1;
        bool captured = false;
        QImage shown;
        // Made anew in each round, since a watch stops after its first preview.
        const auto watch = when_preview_opens([&](DetectionPreview *preview) { shown = preview->picture(); });
        QString error;
        const bool opened = DetectionPreview::show_detected_image(
            "/pictures/template.png", precision,
            [&](const QString &path, double diff) {
                searched = path;
                accepted = diff;
                EXPECT_FALSE(captured) << "the preview's capture comes after the search";
                return std::vector<DetectionBox>{{100, 100, 300, 250}};
            },
            [&] {
                captured = true;
                return grey_screen(800, 600);
            },
            &error);
        EXPECT_TRUE(opened) << error.toStdString();
        EXPECT_EQ(searched, "/pictures/template.png");
        EXPECT_DOUBLE_EQ(accepted, 1.0 - precision);
        if (precision == 1.0) {
            EXPECT_EQ(accepted, 0.0);
        }
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.pixelColor(100, 175), QColor(255, 0, 0));
    }
}

// Covers three ways to fail: no path, a search that throws, and a capture that comes back empty.
// Each must return false without opening a window.
TEST(ShowDetectedImage, NoPictureOrAFailingSearchShowsNoWindow)
{
    int searches = 0;
    int captures = 0;
    const auto capture = [&] {
        ++captures;
        return grey_screen(80, 60);
    };
    // Should a window open anyway, this closes it so that the test ends and fails.
    bool window_seen = false;
    const auto watch = when_preview_opens([&](DetectionPreview *) { window_seen = true; });

    QString error;
    EXPECT_FALSE(DetectionPreview::show_detected_image(
        QString(), 0.94, [&](const QString &, double) { ++searches; return std::vector<DetectionBox>{}; }, capture,
        &error));
    EXPECT_FALSE(error.isEmpty());
    // With an empty path the search is not even called.
    EXPECT_EQ(searches, 0);

    error.clear();
    EXPECT_FALSE(DetectionPreview::show_detected_image(
        "/missing.png", 0.94,
        [&](const QString &, double) -> std::vector<DetectionBox> { throw std::runtime_error("cannot read /missing.png"); },
        capture, &error));
    // The text of the exception reaches the caller unchanged.
    EXPECT_EQ(error, "cannot read /missing.png");

    EXPECT_FALSE(DetectionPreview::show_detected_image(
        "/t.png", 0.94, [](const QString &, double) { return std::vector<DetectionBox>{}; },
        [] { return cv::Mat(); }, &error));
    EXPECT_FALSE(error.isEmpty());

    // Counts the first two cases, where the capture must not be reached; the third brings a
    // capture of its own.
    EXPECT_EQ(captures, 0);
    // Lets the event loop run for about five of the watch's 10 ms ticks, so a window left open
    // without blocking would be noticed as well.
    QTest::qWait(50);
    EXPECT_FALSE(window_seen);
}

TEST(ShowDetectedImage, TheSearchsBuffersAreFreedWhenThePreviewEnds)
{
    // A plain screen and a plain template: every place matches, as with a loose precision.
    auto backend = std::make_shared<platform::FakeBackend>();
    backend->set_screen(cv::Mat(H, W, CV_8UC4, cv::Scalar(BACKGROUND, BACKGROUND, BACKGROUND, 255)));
    FindImage finder(backend);
    finder.set_capture_pause([](double) { return 0.0; });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("plain.png");
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), grey_screen(40, 30)));

    // Read while the preview is open, because the buffers are expected to be gone once the call
    // returns. Starting at 0 makes the check below fail if no preview opened.
    std::size_t kept_while_shown = 0;
    const auto watch = when_preview_opens([&](DetectionPreview *) { kept_while_shown = FindImage::thread_buffer_bytes(); });
    QString error;
    const bool opened = DetectionPreview::show_detected_image(
        path, 0.5,
        [&finder](const QString &picture, double diff) {
            std::vector<DetectionBox> boxes;
            // The first four values of an entry are taken over in order as the box.
            for (const FindImage::Entry &entry : finder.get_subimg_coords(picture, diff, false))
                boxes.push_back({entry[0], entry[1], entry[2], entry[3]});
            return boxes;
        },
        [&finder] { return finder.take_screenshot(); }, &error);
    ASSERT_TRUE(opened) << error.toStdString();
    // The screen's capture and the candidates of every place were kept while it showed.
    EXPECT_GT(kept_while_shown, std::size_t{W} * H);
    EXPECT_EQ(FindImage::thread_buffer_bytes(), 0u);
}

} // namespace
