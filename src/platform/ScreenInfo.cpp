/*
 * Reads the main screen's pixel ratio from Qt and adjusts the environment variables that Qt reads
 * at start-up.
 */
#include "platform/ScreenInfo.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

#include <cmath>

namespace platform {

std::optional<double> scale_factor()
{
    if (!qGuiApp)
        return std::nullopt;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->devicePixelRatio();
}

void prepare_display()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Stays false when the variable is unset or no number, which leaves it untouched.
    bool given = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&given);
    if (given && factor > 0) {
        const double steps = QPaintDevice::devicePixelRatioFScale();
        // 1.33 * 65536 = 87162.88 rounds to 87163, which gives 1.33000183.
        const double nearest = std::round(factor * steps) / steps;
        // A tiny factor would round to 0 and is left alone; 17 digits carry a double exactly.
        if (nearest > 0 && nearest != factor)
            qputenv("QT_SCALE_FACTOR", QByteArray::number(nearest, 'g', 17));
    }
}

} // namespace platform
