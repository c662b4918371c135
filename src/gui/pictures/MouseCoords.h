#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <memory>
#include <optional>

class QMouseEvent;
class TransparentOverlay;

namespace platform {
class Backend;
}

// The coordinates picker: a translucent cover over the primary screen whose first mouse
// press gives the pressed point in device pixels (points times the scale factor). Where no
// compositing manager runs, a translucent window cannot show the screen beneath it; the
// cover then shows a picture of the screen taken as it opens, darkened by its colour.
//
// coordinatesCaptured carries the pair, or no value when nothing was picked: that comes
// when the picker (and so its cover) is destroyed, for example because a newer picker
// replaces it. Escape and a press without a scale factor close the cover and emit nothing.
// Receivers ignore the empty value.
class MouseCoords : public QObject {
    Q_OBJECT

public:
    // `backend`: the display the screen picture comes from; the process-wide one when null.
    explicit MouseCoords(std::optional<double> scale_factor, QObject *parent = nullptr,
                         std::shared_ptr<platform::Backend> backend = nullptr);
    ~MouseCoords() override;

    // Shows the cover, not modally, and returns at once; the point arrives as a signal.
    void capture();

    TransparentOverlay *overlay() const { return overlay_.get(); }
    std::optional<double> scale_factor() const { return scale_factor_; }

signals:
    void coordinatesCaptured(std::optional<QPointF> coordinates);

private slots:
    void onOverlayDestroyed(QObject *obj = nullptr);

private:
    void onMousePress(QMouseEvent *event);
    QImage screen_beneath() const;

    std::unique_ptr<TransparentOverlay> overlay_;
    std::optional<double> scale_factor_;
    std::shared_ptr<platform::Backend> backend_;
};
