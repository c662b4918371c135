/*
 * Stands in for a real desktop in memory: captures are cut from a stored picture, and pointer,
 * button, scroll and key calls become entries in an event log. Time is a counter that pause()
 * advances, and each event is stamped with it. The setters choose the picture and which operations
 * fail, and events() or describe_events() show what was done. One mutex guards the state, and
 * methods let go of it before calling record() or pointer_position(), which lock it themselves.
 */
#include "platform/FakeBackend.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {

// This size is what screen_size() reports. It is not derived from the picture given to
// set_screen(), so the caller has to keep the two consistent.
FakeBackend::FakeBackend(Size screen_points) : screen_points_(screen_points) {}

Size FakeBackend::screen_size()
{
    std::lock_guard lock(mutex_);
    return screen_points_;
}

// Position and size are each multiplied by the scale and rounded on their own. At scale 2, a
// rectangle at 10.5,20 of size 30 by 40 becomes pixels 21,40 of size 60 by 80.
void FakeBackend::capture_into(const RectF &rect, cv::Mat &out)
{
    std::lock_guard lock(mutex_);
    // Counted before the checks, so captures that throw are included in capture_count().
    ++captures_;
    if (capture_refused_ || screen_.empty())
        throw PlatformError("screen capture refused");
    const cv::Rect pixels(static_cast<int>(std::lround(rect.x * screen_scale_)),
                          static_cast<int>(std::lround(rect.y * screen_scale_)),
                          static_cast<int>(std::lround(rect.width * screen_scale_)),
                          static_cast<int>(std::lround(rect.height * screen_scale_)));
    // Clipping to the screen changes a rectangle that sticks out. On a picture 100 wide, x 90 with
    // width 20 is clipped to width 10, differs and is refused rather than cut short. An empty
    // rectangle is refused separately.
    if ((pixels & cv::Rect(0, 0, screen_.cols, screen_.rows)) != pixels || pixels.empty())
        throw PlatformError("capture rectangle outside the screen");
    // Copies the pixels, so `out` does not share memory with screen_ and a later set_screen()
    // leaves it alone.
    screen_(pixels).copyTo(out);
}

bool FakeBackend::compositing_available()
{
    std::lock_guard lock(mutex_);
    return compositing_;
}

// Stored areas are in screen pixels; results are clipped to `rect` and measured from its top left
// corner. At scale 1, with rect 100,50 of size 200 by 100, an area at 250,120 of size 100 by 100
// gives 150,70 of size 50 by 30. Areas that overlap each other are returned separately.
std::vector<cv::Rect> FakeBackend::own_window_areas(const RectF &rect)
{
    std::lock_guard lock(mutex_);
    const cv::Rect pixels(static_cast<int>(std::lround(rect.x * screen_scale_)),
                          static_cast<int>(std::lround(rect.y * screen_scale_)),
                          static_cast<int>(std::lround(rect.width * screen_scale_)),
                          static_cast<int>(std::lround(rect.height * screen_scale_)));
    std::vector<cv::Rect> inside;
    for (const cv::Rect &area : own_areas_) {
        const cv::Rect part = area & pixels;
        if (!part.empty())
            inside.push_back(part - pixels.tl());
    }
    return inside;
}

void FakeBackend::set_own_window_areas(std::vector<cv::Rect> areas)
{
    std::lock_guard lock(mutex_);
    own_areas_ = std::move(areas);
}

PointF FakeBackend::pointer_position()
{
    std::lock_guard lock(mutex_);
    return pointer_;
}

// The position is stored before the event is recorded, so later button and scroll events carry the
// new place. A held button makes describe() write "drag" instead of "move".
void FakeBackend::move_pointer(PointF to, std::optional<Button> held)
{
    {
        std::lock_guard lock(mutex_);
        pointer_ = to;
    }
    Event e;
    e.kind = Kind::Move;
    e.position = to;
    e.button = held;
    record(e);
}

// Click state 0 marks a bare press, for which describe() writes no "#" number.
void FakeBackend::button_down(Button button)
{
    record_focus_for_press();
    record_button(Kind::ButtonDown, button, 0);
}

// Logs a Focus event ahead of a press only while no window manager is set as running. The flag is
// copied under the lock, which is released before the calls below take it again.
void FakeBackend::record_focus_for_press()
{
    bool window_manager = true;
    {
        std::lock_guard lock(mutex_);
        window_manager = window_manager_;
    }
    if (window_manager)
        return;
    Event e;
    e.kind = Kind::Focus;
    e.position = pointer_position();
    record(e);
}

void FakeBackend::button_up(Button button)
{
    {
        std::lock_guard lock(mutex_);
        // A refused release throws before anything is logged, so the log keeps the press without
        // its release. click() does not pass through this check.
        if (std::find(refused_buttons_.begin(), refused_buttons_.end(), button) != refused_buttons_.end())
            throw PlatformError("button release refused");
    }
    record_button(Kind::ButtonUp, button, 0);
}

void FakeBackend::record_button(Kind kind, Button button, int click_state)
{
    Event e;
    e.kind = kind;
    e.position = pointer_position();
    e.button = button;
    e.click_state = click_state;
    record(e);
}

// A count of 2 logs down #1, up #1, down #2, up #2, after at most one Focus event for the whole
// series. A count of 0 or less logs nothing.
void FakeBackend::click(Button button, int count)
{
    if (count > 0)
        record_focus_for_press();
    for (int k = 1; k <= count; ++k) {
        record_button(Kind::ButtonDown, button, k);
        record_button(Kind::ButtonUp, button, k);
    }
}

void FakeBackend::scroll(int dx, int dy)
{
    Event e;
    e.kind = Kind::Scroll;
    e.position = pointer_position();
    e.dx = dx;
    e.dy = dy;
    record(e);
}

void FakeBackend::key_down(std::uint32_t keysym, Modifiers held) { record_key(Kind::KeyDown, keysym, 0, held); }

void FakeBackend::key_up(std::uint32_t keysym, Modifiers held)
{
    {
        std::lock_guard lock(mutex_);
        // As with buttons, a refused key throws and leaves no KeyUp in the log. tap_char() does
        // not consult this list.
        if (std::find(refused_keysyms_.begin(), refused_keysyms_.end(), keysym) != refused_keysyms_.end())
            throw PlatformError("key release refused");
    }
    record_key(Kind::KeyUp, keysym, 0, held);
}

void FakeBackend::tap_char(char32_t ch, Modifiers held)
{
    record_key(Kind::CharDown, 0, ch, held);
    record_key(Kind::CharUp, 0, ch, held);
}

void FakeBackend::record_key(Kind kind, std::uint32_t keysym, char32_t ch, Modifiers held)
{
    Event e;
    e.kind = kind;
    e.keysym = keysym;
    e.ch = ch;
    e.modifiers = held;
    record(e);
}

// Key calls here only write to the log, so there is no keymap to put back.
void FakeBackend::restore_keymap() {}

void FakeBackend::pause(double seconds)
{
    std::lock_guard lock(mutex_);
    // Returns at once instead of sleeping. Zero and negative values leave the clock alone, so it
    // never runs backwards.
    if (seconds > 0)
        clock_ += seconds;
}

bool FakeBackend::real_time() const
{
    return false;
}

// Grey and BGR pictures are converted to BGRA; another type is kept as it is. `scale` is the
// number of picture pixels per point.
void FakeBackend::set_screen(const cv::Mat &picture, double scale)
{
    cv::Mat bgra;
    if (picture.type() == CV_8UC1)
        cv::cvtColor(picture, bgra, cv::COLOR_GRAY2BGRA);
    else if (picture.type() == CV_8UC3)
        cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
    else
        bgra = picture.clone();
    std::lock_guard lock(mutex_);
    // Picture and scale change under one lock, so a capture cannot combine the new picture with
    // the old scale.
    screen_ = bgra;
    screen_scale_ = scale;
}

void FakeBackend::set_capture_refused(bool refused)
{
    std::lock_guard lock(mutex_);
    capture_refused_ = refused;
}

void FakeBackend::set_compositing(bool available)
{
    std::lock_guard lock(mutex_);
    compositing_ = available;
}

void FakeBackend::set_window_manager(bool running)
{
    std::lock_guard lock(mutex_);
    window_manager_ = running;
}

// Replaces both lists, so passing two empty ones lifts every refusal.
void FakeBackend::set_releases_refused(std::vector<Button> buttons, std::vector<std::uint32_t> keysyms)
{
    std::lock_guard lock(mutex_);
    refused_buttons_ = std::move(buttons);
    refused_keysyms_ = std::move(keysyms);
}

// Places the pointer without logging a Move, unlike move_pointer().
void FakeBackend::set_pointer(PointF position)
{
    std::lock_guard lock(mutex_);
    pointer_ = position;
}

std::vector<FakeBackend::Event> FakeBackend::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

// Empties the log only; the clock and the capture count carry on.
void FakeBackend::clear_events()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

double FakeBackend::now() const
{
    std::lock_guard lock(mutex_);
    return clock_;
}

int FakeBackend::capture_count() const
{
    std::lock_guard lock(mutex_);
    return captures_;
}

// Stamping and appending happen under one lock, so times never decrease along the log even when
// several threads record.
void FakeBackend::record(Event event)
{
    std::lock_guard lock(mutex_);
    event.time = clock_;
    events_.push_back(event);
}

namespace {

const char *button_name(std::optional<Button> button)
{
    if (!button)
        return "none";
    switch (*button) {
    case Button::Left:
        return "left";
    case Button::Right:
        return "right";
    case Button::Middle:
        return "middle";
    }
    return "?";
}

// Names come in a fixed order whatever the bits' values: alt with shift gives "[alt+shift]", and
// no modifier gives "[]".
std::string modifier_text(Modifiers m)
{
    std::string text;
    const auto add = [&text](const char *name) {
        text += text.empty() ? "" : "+";
        text += name;
    };
    if (m & AltModifier)
        add("alt");
    if (m & SuperModifier)
        add("super");
    if (m & ControlModifier)
        add("ctrl");
    if (m & ShiftModifier)
        add("shift");
    return "[" + text + "]";
}

// Uses up to six significant digits and drops trailing zeros: 10.0 becomes "10" and 0.5 stays
// "0.5".
std::string number(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string char_text(char32_t ch)
{
    char buffer[32];
    // Printable ASCII, space included, is shown in quotes; others appear as a code point of at
    // least four hex digits, such as U+00E9.
    if (ch >= 0x20 && ch < 0x7f)
        std::snprintf(buffer, sizeof buffer, "'%c'", static_cast<char>(ch));
    else
        std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(ch));
    return buffer;
}

std::string keysym_text(std::uint32_t keysym)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(keysym));
    return buffer;
}

} // namespace

// Builds one line per event and ends it with the time to three decimals, for example "down left #1
// at 10,20 t=0.500". Code that compares these lines depends on the exact wording and spacing.
std::string FakeBackend::describe(const Event &event)
{
    std::string text;
    switch (event.kind) {
    case Kind::Move:
        text = std::string(event.button ? "drag " : "move ") +
               (event.button ? std::string(button_name(event.button)) + " " : std::string()) +
               number(event.position.x) + "," + number(event.position.y);
        break;
    case Kind::ButtonDown:
    case Kind::ButtonUp:
        text = std::string(event.kind == Kind::ButtonDown ? "down " : "up ") +
               button_name(event.button) +
               (event.click_state ? " #" + std::to_string(event.click_state) : std::string()) +
               " at " + number(event.position.x) + "," + number(event.position.y);
        break;
    case Kind::Scroll:
        text = "scroll " + std::to_string(event.dx) + "," + std::to_string(event.dy);
        break;
    case Kind::Focus:
        text = "focus at " + number(event.position.x) + "," + number(event.position.y);
        break;
    case Kind::KeyDown:
    case Kind::KeyUp:
        text = std::string(event.kind == Kind::KeyDown ? "key-down " : "key-up ") +
               keysym_text(event.keysym) + " " + modifier_text(event.modifiers);
        break;
    case Kind::CharDown:
    case Kind::CharUp:
        text = std::string(event.kind == Kind::CharDown ? "char-down " : "char-up ") +
               char_text(event.ch) + " " + modifier_text(event.modifiers);
        break;
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, " t=%.3f", event.time);
    return text + stamp;
}

std::vector<std::string> FakeBackend::describe_events() const
{
    std::vector<std::string> lines;
    // Works on the copy that events() returns, so the lock is not held while the text is built.
    for (const Event &e : events())
        lines.push_back(describe(e));
    return lines;
}

} // namespace platform
