#pragma once

#include "gui/pictures/MouseCoords.h"

#include <QSpinBox>
#include <memory>
#include <optional>
#include <vector>

// Stands in for a module window in picker tests: keeps the last picker it made and fills
// its X and Y spin boxes from a picked pair, ignoring "nothing picked".
struct CoordinatesReceiver {
    CoordinatesReceiver()
    {
        x.setRange(0, 10000);
        y.setRange(0, 10000);
        x.setValue(7);
        y.setValue(9);
    }

    void detect(std::optional<double> factor)
    {
        picker = std::make_unique<MouseCoords>(factor);
        picker->capture();
        QObject::connect(picker.get(), &MouseCoords::coordinatesCaptured, &x,
                         [this](std::optional<QPointF> point) {
                             received.push_back(point);
                             if (!point)
                                 return;
                             x.setValue(qRound(point->x()));
                             y.setValue(qRound(point->y()));
                         });
    }

    QSpinBox x;
    QSpinBox y;
    std::vector<std::optional<QPointF>> received;
    std::unique_ptr<MouseCoords> picker;
};
