#include "platform/ScreenInfo.h"

#include <QGuiApplication>
#include <QScreen>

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

} // namespace platform
