#pragma once

#include <optional>

namespace platform {

// Device pixels per point of the main screen; no value when there is no screen.
// Needs the QGuiApplication to exist. (The screen's size comes from the display backend,
// which captures it.)
std::optional<double> scale_factor();

// Sets up how Qt talks to the display; call before the QGuiApplication exists. On X11 the
// canvas's module windows each have a backing store that Qt sizes to the window before
// every repaint it hands to the canvas, and that is shrunk right after (see
// EmbeddedBackingStore). Through the MIT-SHM extension every such resize detaches and
// attaches a shared segment in round trips to the X server, which made loading a large
// model several times slower on a display than offscreen. Qt is told not to use it, so
// that a store is plain memory as on every other platform; the main window's repaints
// then reach the server through the socket, which costs the canvas nothing measurable.
// A value the user set is kept.
//
// A scale factor asked for through QT_SCALE_FACTOR is taken to the nearest multiple of
// 1/65536 (1.33 becomes 1.3300018...). Qt scales windows by the factor as given, but its
// paint devices carry their pixel ratio in steps of 1/65536: between two steps, a repaint
// and the copy of it to the screen round an edge that falls on half a device pixel to
// different pixels, and a column that was repainted is never shown.
void prepare_display();

} // namespace platform
