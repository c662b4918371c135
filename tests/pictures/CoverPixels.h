#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

// How far what the screen shows (`shown`) is from `under` with `colour` laid over it, as the
// largest difference of one channel of one pixel (0 to 255); 255 when the sizes differ.
inline int largest_difference_from_covered(const QImage &under, const QImage &shown, const QColor &colour)
{
    if (under.size() != shown.size() || under.isNull())
        return 255;
    const int alpha = colour.alpha();
    const auto over = [alpha](int below, int above) { return (below * (255 - alpha) + above * alpha + 127) / 255; };
    int largest = 0;
    for (int y = 0; y < under.height(); ++y) {
        const auto *below = reinterpret_cast<const QRgb *>(under.constScanLine(y));
        const auto *seen = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        for (int x = 0; x < under.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(seen[x]) - over(qRed(below[x]), colour.red())),
                                std::abs(qGreen(seen[x]) - over(qGreen(below[x]), colour.green())),
                                std::abs(qBlue(seen[x]) - over(qBlue(below[x]), colour.blue()))});
        }
    }
    return largest;
}

// A frameless window of four coloured bands, the first red, over a grey ramp, so that the
// screen under a cover is far from one colour (a bare X server shows black).
class Bands : public QWidget {
public:
    Bands() : QWidget(nullptr, Qt::FramelessWindowHint) {}

    // The middle of the red band, in points of the desktop.
    QPoint red_point() const { return geometry().topLeft() + QPoint(width() * 3 / 16, height() / 2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient ramp(0, 0, width(), 0);
        ramp.setColorAt(0, Qt::black);
        ramp.setColorAt(1, Qt::white);
        painter.fillRect(rect(), ramp);
        const QColor colours[] = {QColor(255, 0, 0), QColor(0, 200, 0), QColor(30, 60, 255), QColor(250, 250, 120)};
        for (int i = 0; i < 4; ++i)
            painter.fillRect(QRect(width() * (2 * i + 1) / 8, height() / 4, width() / 8, height() / 2), colours[i]);
    }
};
