#pragma once

#include "platform/Platform.h"

#include <memory>
#include <string>

namespace platform {

// The backend of an X11 desktop: captures through MIT-SHM (XGetImage when shared memory
// is not available), posts input through XTest. It opens its own display connection on
// first use (and an XCB connection of its own for walks over the windows), serialises its
// calls, and syncs with the server after every event.
// Points map to device pixels by `scale`; the origin is the primary monitor's top-left.
class X11Backend : public Backend {
public:
    // `display_name` empty: the display named by $DISPLAY.
    explicit X11Backend(double scale = 1.0, std::string display_name = {});
    ~X11Backend() override;

    X11Backend(const X11Backend &) = delete;
    X11Backend &operator=(const X11Backend &) = delete;

    Size screen_size() override;
    void capture_into(const RectF &rect, cv::Mat &out) override;
    void capture_grey_into(const RectF &rect, cv::Mat &grey) override;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    bool compositing_available() override;
    // Walks the root window's children in stacking order; a window is this process's when
    // its _NET_WM_PID (on the window, or on the client window a window manager's frame
    // holds) is our process id and its WM_CLIENT_MACHINE, if set, names this host.
    std::vector<cv::Rect> own_window_areas(const RectF &rect) override;
    PointF pointer_position() override;
    void move_pointer(PointF to, std::optional<Button> held) override;
    void button_down(Button button) override;
    void button_up(Button button) override;
    void click(Button button, int count) override;
    void scroll(int dx, int dy) override;
    void key_down(std::uint32_t keysym, Modifiers held) override;
    void key_up(std::uint32_t keysym, Modifiers held) override;
    void tap_char(char32_t ch, Modifiers held) override;
    void restore_keymap() override;
    void pause(double seconds) override;
    // Sleeps in slices of at most 10 ms, asking `stop` before each.
    void pause_unless(double seconds, const std::function<bool()> &stop) override;

    // Whether the last capture went through shared memory (for diagnostics and tests).
    bool last_capture_used_shm() const;
    // Turns shared-memory capture off, so that captures use XGetImage.
    void set_shm_enabled(bool enabled);

    // The keysym that types a Unicode character.
    static std::uint32_t keysym_for_char(char32_t ch);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
