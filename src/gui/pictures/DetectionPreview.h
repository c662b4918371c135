#pragma once

#include "screen/DetectionDrawing.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

class QKeyEvent;
class QPaintEvent;

// The window "output" that shows a detection preview: the whole picture in device pixels,
// scaled to the window when the user resizes it. q or Escape closes it, as does its close
// control.
class DetectionPreview : public QDialog {
    Q_OBJECT

public:
    explicit DetectionPreview(QImage picture, QWidget *parent = nullptr);

    const QImage &picture() const { return picture_; }

    // Draws the preview of `screen` with `boxes` and shows it; returns once it is closed.
    static void show_screenshot(const cv::Mat &screen, const std::vector<DetectionBox> &boxes);

    // The screen search: template picture path and accepted difference to the matches'
    // boxes, corners not centred. Throws on a picture it cannot search for.
    using Search = std::function<std::vector<DetectionBox>(const QString &image_path, double accepted_diff)>;
    // A capture of the main screen.
    using Capture = std::function<cv::Mat()>;

    // What an Image module's "Show detected image" does: searches for its picture with the
    // accepted difference 1 - precision, captures the screen anew and shows the preview until
    // it is closed. A module without a picture, or a search or capture that fails, shows
    // nothing: the result is false and `error` says why. Either way, the memory that the
    // search keeps on this thread for a next search is freed when it returns.
    static bool show_detected_image(const QString &image_path, double precision, const Search &search,
                                    const Capture &capture, QString *error = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QImage picture_;
};
