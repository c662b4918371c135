#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>

#include <vector>

// Pixels drawn in pure green (B G R 0 255 0): the cores of the preview's count letters, the
// same whatever lies beneath them; they tell what the preview counted.
inline std::vector<QPoint> pure_green(const QImage &image)
{
    std::vector<QPoint> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == 0x00ff00)
                found.emplace_back(x, y);
    return found;
}

// A pixel of the preview's red frame.
inline bool is_red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
