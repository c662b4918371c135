/*
 * Shows where a template picture is found on the screen, in a modal window. show_detected_image
 * runs the search, then takes a capture and passes both to show_screenshot, which draws the boxes
 * and blocks until the window is closed. Exceptions from the search, capture or drawing end there
 * as a false result with a text.
 */
#include "gui/pictures/DetectionPreview.h"

#include "Common.h"
#include "screen/FindImage.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <cstdio>
#include <exception>

DetectionPreview::DetectionPreview(QImage picture, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      picture_(std::move(picture))
{
    setWindowTitle(QStringLiteral("output"));
    // Closing the preview must not end the application, even when it is the last window open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(100, 60);
    // One picture pixel to one device pixel, as far as the screen allows.
    QSize size = picture_.size();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const qreal ratio = screen->devicePixelRatio();
        // Widget sizes are in logical pixels: a 3840 x 2160 picture at ratio 2 asks for 1920 x
        // 1080, which is then cut to the available screen area.
        size = (QSizeF(size) / (ratio > 0 ? ratio : 1.0)).toSize();
        size = size.boundedTo(screen->availableGeometry().size());
    }
    resize(size);
}

void DetectionPreview::show_screenshot(const cv::Mat &screen, const std::vector<DetectionBox> &boxes)
{
    DetectionPreview preview(bgr_to_qimage(draw_detections(screen, boxes)));
    preview.exec();
}

bool DetectionPreview::show_detected_image(const QString &image_path, double precision, const Search &search,
                                           const Capture &capture, QString *error)
{
    // What the search kept on this thread for a next search goes when the preview ends.
    struct ReleaseBuffers {
        ~ReleaseBuffers() { FindImage::release_thread_buffers(); }
    } release_buffers;
    QString failure;
    if (image_path.isEmpty()) {
        failure = QStringLiteral("the module has no picture");
    } else {
        try {
            // A precision of 0.9 gives an accepted difference of 0.1. The search comes before the
            // capture, so on a changing screen the boxes can lag behind the picture.
            const std::vector<DetectionBox> boxes = search(image_path, 1.0 - precision);
            show_screenshot(capture(), boxes);
            return true;
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
    }
    if (Common::debug_enabled()) {
        std::printf("Show detected image: %s\n", qPrintable(failure));
        std::fflush(stdout);
    }
    if (error)
        *error = failure;
    return false;
}

void DetectionPreview::keyPressEvent(QKeyEvent *event)
{
    // The letter q (not Q) or Escape closes the preview.
    if (event->key() == Qt::Key_Escape || event->text() == QLatin1String("q")) {
        event->accept();
        reject();
        return;
    }
    event->ignore();
}

void DetectionPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull())
        return;
    const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    const QSizeF natural = QSizeF(picture_.size()) / ratio;
    // A natural size of 1920 x 1080 in a 1000 x 1000 window becomes 1000 x 562.5, leaving black
    // bands of 218.75 above and below.
    const QSizeF fitted = natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}
