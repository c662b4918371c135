// The detection preview on a real X server: the screen is captured from the server, the
// preview window appears on it with the match framed and the count written, and the
// letter q typed at the server closes it. A screenshot of the preview is left beside the
// test binary's working directory as preview_on_x.png.

#include "gui/pictures/DetectionPreview.h"
#include "PreviewGrabber.h"
#include "XUser.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat bgra_of(const QImage &image)
{
    const QImage rgb32 = image.convertToFormat(QImage::Format_RGB32);
    // Format_RGB32 keeps each pixel as B, G, R, 0xff in memory on a little-endian machine.
    return cv::Mat(rgb32.height(), rgb32.width(), CV_8UC4, const_cast<uchar *>(rgb32.constBits()),
                   static_cast<size_t>(rgb32.bytesPerLine()))
        .clone();
}

bool is_red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool is_green(QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; }

TEST(PreviewOnX, FramesThePictureOnTheScreenAndWritesFound1Times)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    XUser user;
    ASSERT_TRUE(user.ok());
    const qreal ratio = qApp->devicePixelRatio();

    // A picture shown on the screen, 120 x 80 device pixels at (400, 300).
    QPixmap picture(QSize(120, 80) / ratio);
    picture.fill(Qt::yellow);
    QLabel shown;
    shown.setWindowFlags(Qt::FramelessWindowHint);
    shown.setPixmap(picture);
    shown.setGeometry(QRect(QPoint(400, 300) / ratio, picture.size()));
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    ASSERT_TRUE(user.wait_until_shown(shown));
    const DetectionBox where = {400, 300, 520, 380};

    cv::Mat capture;
    PreviewGrabber grabber(user);

    QString error;
    const bool opened = DetectionPreview::show_detected_image(
        "/pictures/template.png", 0.94,
        [&](const QString &, double) { return std::vector<DetectionBox>{where}; },
        [&] {
            capture = bgra_of(user.grab(0, 0, 1920, 1080));
            return capture;
        },
        &error);
    ASSERT_TRUE(opened) << error.toStdString();
    EXPECT_TRUE(grabber.drawn) << "the screen never showed the preview";
    EXPECT_TRUE(grabber.closed_by_q);
    const QImage &on_screen = grabber.on_screen;
    ASSERT_FALSE(on_screen.isNull());
    on_screen.save(QDir::current().filePath("preview_on_x.png"));

    // The frame around the picture, the picture itself in grey inside it.
    for (const QPoint &edge : {QPoint(400, 340), QPoint(520, 340), QPoint(460, 300), QPoint(460, 380)})
        EXPECT_TRUE(is_red(on_screen.pixel(edge))) << edge.x() << "," << edge.y();
    const QRgb inside = on_screen.pixel(460, 340);
    EXPECT_EQ(qRed(inside), qGreen(inside));
    EXPECT_EQ(qGreen(inside), qBlue(inside));
    EXPECT_GT(qRed(inside), 150) << "yellow in grey is light";

    // The green count in the middle of the screen.
    int green = 0;
    for (int y = 400; y < 600; ++y)
        for (int x = 0; x < 1920; ++x)
            green += is_green(on_screen.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(green, 2000);

    // The window shows the drawing pixel for pixel, count and hint included.
    const QImage drawn = bgr_to_qimage(draw_detections(capture, {where}));
    ASSERT_EQ(drawn.size(), on_screen.size());
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += (drawn.pixel(x, y) & 0xffffff) != (on_screen.pixel(x, y) & 0xffffff) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

} // namespace
