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

void prepare_display()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

} // namespace platform
