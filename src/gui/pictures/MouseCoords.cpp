#include "gui/pictures/MouseCoords.h"

#include "gui/pictures/TransparentOverlay.h"
#include "platform/Platform.h"

#include <QMouseEvent>
#include <cstdio>

MouseCoords::MouseCoords(std::optional<double> scale_factor, QObject *parent,
                         std::shared_ptr<platform::Backend> backend)
    : QObject(parent), overlay_(std::make_unique<TransparentOverlay>()), scale_factor_(scale_factor),
      backend_(backend ? std::move(backend) : platform::shared_backend())
{
    overlay_->set_press_handler([this](QMouseEvent *event) { onMousePress(event); });
    connect(overlay_.get(), &QObject::destroyed, this, &MouseCoords::onOverlayDestroyed);
}

MouseCoords::~MouseCoords()
{
    // Destroy the cover while this object is still whole, so that its "nothing picked"
    // signal still reaches the receivers.
    overlay_.reset();
}

void MouseCoords::capture()
{
    overlay_->set_background(screen_beneath());
    overlay_->show();
    // Take the keyboard at once so that Escape works without a click first.
    overlay_->activateWindow();
}

void MouseCoords::onMousePress(QMouseEvent *event)
{
    // One point per showing: a press still queued after the cover closed is dropped.
    if (!overlay_->isVisible())
        return;
    const QPoint point = event->position().toPoint();
    // The cover is closed before the receivers hear of the point. A receiver that wants to
    // drop this picker does it with deleteLater(): the press is still being delivered.
    overlay_->close();
    if (scale_factor_ && *scale_factor_ != 0.0) {
        const double factor = *scale_factor_;
        emit coordinatesCaptured(QPointF(point.x() * factor, point.y() * factor));
    } else {
        std::printf("ERROR:: No scale factor\n");
        std::fflush(stdout);
    }
}

QImage MouseCoords::screen_beneath() const
{
    // A display that cannot be asked or captured gets the colour alone, as with a compositor.
    try {
        if (backend_->compositing_available())
            return {};
        // The whole primary screen in device pixels, whatever scale the backend counts in.
        const platform::Size screen = backend_->screen_size();
        const cv::Mat pixels = backend_->capture(
            {0.0, 0.0, static_cast<double>(screen.width), static_cast<double>(screen.height)});
        if (pixels.empty() || pixels.type() != CV_8UC4)
            return {};
        // The fourth byte of a capture is undefined; the picture is opaque.
        cv::Mat opaque;
        cv::bitwise_or(pixels, cv::Scalar(0, 0, 0, 255), opaque);
        return QImage(opaque.data, opaque.cols, opaque.rows, static_cast<qsizetype>(opaque.step),
                      QImage::Format_RGB32)
            .copy();
    } catch (const platform::PlatformError &) {
        return {};
    }
}

void MouseCoords::onOverlayDestroyed(QObject *) { emit coordinatesCaptured(std::nullopt); }
