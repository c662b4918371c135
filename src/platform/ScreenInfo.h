#pragma once

#include <optional>

namespace platform {

// Device pixels per point of the main screen; no value when there is no screen.
// Needs the QGuiApplication to exist. (The screen's size comes from the display backend,
// which captures it.)
std::optional<double> scale_factor();

} // namespace platform
