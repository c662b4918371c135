#pragma once

#include <QRect>
#include <optional>

namespace platform {

// Device pixels per point of the main screen; no value when there is no screen.
// Needs the QGuiApplication to exist.
std::optional<double> scale_factor();

// The main screen's rectangle in points; no value when there is no screen.
std::optional<QRect> main_screen_rect();

} // namespace platform
