#include "gui/pictures/MouseCoords.h"

#include "gui/pictures/TransparentOverlay.h"

#include <QMouseEvent>
#include <cstdio>

MouseCoords::MouseCoords(std::optional<double> scale_factor, QObject *parent)
    : QObject(parent), overlay_(std::make_unique<TransparentOverlay>()), scale_factor_(scale_factor)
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

void MouseCoords::onOverlayDestroyed(QObject *) { emit coordinatesCaptured(std::nullopt); }
