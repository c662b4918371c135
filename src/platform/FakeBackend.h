#pragma once

#include "platform/Platform.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A backend that posts nothing: it records every event with the time of a virtual
// clock that only pauses advance, and serves captures from a picture it is given.
class FakeBackend : public Backend {
public:
    // Focus: a press gave the keyboard focus to the window under the pointer (only where
    // no window manager runs).
    enum class Kind { Move, ButtonDown, ButtonUp, Scroll, KeyDown, KeyUp, CharDown, CharUp, Focus };

    struct Event {
        Kind kind = Kind::Move;
        double time = 0.0;
        PointF position;                 // Move: the target; buttons and Focus: the pointer
        std::optional<Button> button;    // buttons; Move: the held button (a drag)
        int click_state = 0;             // buttons posted by click()
        int dx = 0;                      // Scroll
        int dy = 0;                      // Scroll
        std::uint32_t keysym = 0;        // keys
        char32_t ch = 0;                 // characters
        Modifiers modifiers = NoModifier; // keys and characters
    };

    explicit FakeBackend(Size screen_points = {1920, 1080});

    Size screen_size() override;
    void capture_into(const RectF &rect, cv::Mat &out) override;
    bool compositing_available() override;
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
    // Virtual time: pause_unless() waits the whole time, as pause() does.
    bool real_time() const override;

    // The picture captures return (any type that converts to BGRx: CV_8UC1, CV_8UC3,
    // CV_8UC4); captures cut the requested rectangle (times `scale`) out of it.
    void set_screen(const cv::Mat &picture, double scale = 1.0);
    // Where the process's own windows show, in device pixels of the screen picture;
    // own_window_areas() hands out the parts within the rectangle asked for.
    void set_own_window_areas(std::vector<cv::Rect> areas);
    // Makes every capture fail, as a display that refuses it.
    void set_capture_refused(bool refused);
    // Whether the display has a compositing manager (it has one until told otherwise).
    void set_compositing(bool available);
    // Whether a window manager runs (one does until told otherwise). Without one, each
    // press of button_down and the first of each click record a Focus event before it.
    void set_window_manager(bool running);
    // Makes the release of these buttons and keys fail, as a display that refuses the
    // event: the call throws PlatformError and records nothing.
    void set_releases_refused(std::vector<Button> buttons, std::vector<std::uint32_t> keysyms);
    void set_pointer(PointF position);

    std::vector<Event> events() const;
    void clear_events();
    double now() const;
    int capture_count() const;

    // One line per event, e.g. "move 500,200 t=0.000", "focus at 500,200 t=0.200",
    // "down right #2 at 500,200 t=0.200",
    // "key-down 0xffeb [super] t=0.300", "char-down 'c' [super] t=0.300".
    static std::string describe(const Event &event);
    std::vector<std::string> describe_events() const;

private:
    void record(Event event);
    void record_button(Kind kind, Button button, int click_state);
    void record_focus_for_press();
    void record_key(Kind kind, std::uint32_t keysym, char32_t ch, Modifiers held);

    mutable std::mutex mutex_;
    Size screen_points_;
    cv::Mat screen_;
    std::vector<cv::Rect> own_areas_;
    double screen_scale_ = 1.0;
    bool capture_refused_ = false;
    bool compositing_ = true;
    bool window_manager_ = true;
    std::vector<Button> refused_buttons_;
    std::vector<std::uint32_t> refused_keysyms_;
    int captures_ = 0;
    PointF pointer_;
    double clock_ = 0.0;
    std::vector<Event> events_;
};

} // namespace platform
