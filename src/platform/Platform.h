#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The one place that talks to the display server. Coordinates are in points of the
// main screen, origin at its top-left corner, x to the right and y downward; a point is
// "scale" device pixels wide. Captured images are in device pixels.
namespace platform {

// A request the display server refused or that the layer cannot carry out.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Button { Left, Right, Middle };

struct PointF {
    double x = 0.0;
    double y = 0.0;
};

struct Size {
    int width = 0;
    int height = 0;
};

struct RectF {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// Modifier keys that the keyboard controller holds, as flags. Left and right variants
// of one modifier count as that one modifier; AltGr counts as Alt.
enum Modifier : unsigned {
    NoModifier = 0,
    AltModifier = 1u << 0,
    SuperModifier = 1u << 1,
    ControlModifier = 1u << 2,
    ShiftModifier = 1u << 3,
};
using Modifiers = unsigned;

// The grey levels of 8-bit colour pixels, B G R or B G R x (the fourth byte plays no part):
// 0.299 R + 0.587 G + 0.114 B, rounded as cv::cvtColor does. Captures of the screen turn
// grey by it, and so do template pictures, so that a picture cut from the screen has the
// screen's grey levels. Throws std::invalid_argument for other pixels.
void grey_of_colour(const cv::Mat &colour, cv::Mat &grey);

// The display services the rest of the program uses. Every call is thread-safe, and
// every event is delivered to the display server before the call returns, so that a
// pause after it is a real pause between events.
class Backend {
public:
    virtual ~Backend();

    // Size of the main screen in points (truncated to whole points).
    virtual Size screen_size() = 0;
    // Image of a rectangle given in points: CV_8UC4, B G R x bytes, contiguous, in
    // device pixels. Throws PlatformError when the capture is refused.
    cv::Mat capture(const RectF &rect);
    // The same into `out`, whose memory is reused when it has the right size already.
    virtual void capture_into(const RectF &rect, cv::Mat &out) = 0;
    // The same rectangle as an 8-bit grey image (CV_8UC1, contiguous, device pixels),
    // each pixel as grey_of_colour makes it; `grey`'s memory is reused when it has the
    // right size already. Throws PlatformError when
    // the capture is refused. By default a colour capture converted; a backend that can
    // convert straight from the display's own buffer skips that copy.
    virtual void capture_grey_into(const RectF &rect, cv::Mat &grey);
    // Whether a compositing manager runs on the screen: only then does a translucent
    // window show what lies beneath it (without one the display shows the window's own
    // pixels, and a half-transparent black shows black). Throws PlatformError when the
    // display cannot be reached.
    virtual bool compositing_available() = 0;
    // Where this process's own windows show within a rectangle given in points: every
    // visible top-level window of the process (under a window manager's frame, the whole
    // frame) less the parts that other programs' windows stacked above it cover. Disjoint
    // rectangles in device pixels counted from the rectangle's top-left corner, as a
    // capture of that rectangle holds them; empty when none shows. Throws PlatformError
    // when the display cannot be reached.
    virtual std::vector<cv::Rect> own_window_areas(const RectF &rect) = 0;

    virtual PointF pointer_position() = 0;
    // Moves the pointer; `held` is the button the caller holds down (a drag), if any.
    virtual void move_pointer(PointF to, std::optional<Button> held) = 0;
    // A press. Where no window manager runs on the display, nothing else moves the keyboard
    // focus on a click: the press first gives it to the top-level window under the pointer,
    // as a click-to-focus window manager would, so that keys typed after a click reach the
    // window clicked. Where one runs, the press is all.
    virtual void button_down(Button button) = 0;
    virtual void button_up(Button button) = 0;
    // `count` press and release pairs in a row, the k-th carrying click state k. The first
    // press gives the focus as button_down does.
    virtual void click(Button button, int count) = 0;
    // Scroll notches: dy > 0 up, dy < 0 down; dx > 0 left, dx < 0 right.
    virtual void scroll(int dx, int dy) = 0;

    // A key by its X keysym; `held` are the modifiers held while the event is posted.
    virtual void key_down(std::uint32_t keysym, Modifiers held) = 0;
    virtual void key_up(std::uint32_t keysym, Modifiers held) = 0;
    // Presses and releases the key that produces one Unicode character.
    virtual void tap_char(char32_t ch, Modifiers held) = 0;
    // Undoes any temporary change the backend made to the keyboard map.
    virtual void restore_keymap() = 0;

    // Waits between events. Fakes advance a virtual clock instead.
    virtual void pause(double seconds) = 0;
    // Waits as pause() does, but ends early once `stop` answers true. A clock of real time
    // asks it when the wait begins and then every few milliseconds (`stop` may look at the
    // display: it is asked without any lock of the backend held); a virtual clock advances
    // by the whole time, as pause() does, and never asks.
    virtual void pause_unless(double seconds, const std::function<bool()> &stop);
    // Whether pauses take real time (false for a fake's virtual clock).
    virtual bool real_time() const;
};

// The process-wide backend: the X11 backend on the default display unless a test
// installed another one.
std::shared_ptr<Backend> shared_backend();
// Replaces the process-wide backend (tests); nullptr goes back to the X11 default.
void set_shared_backend(std::shared_ptr<Backend> backend);

} // namespace platform
