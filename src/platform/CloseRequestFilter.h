#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

struct xcb_connection_t;

namespace platform {

// Sees the window manager's requests to close a window (WM_DELETE_WINDOW) before Qt does.
// Qt drops such a request for a window that a modal dialog blocks; `on_request` gets every
// one first, with the X window it names, and answers true when it has dealt with it (the
// request then goes no further). Inert on any platform of Qt's but X11.
//
// A window manager sends the same request for a click on a window's close box and for its
// close keys (Alt+F4, say); the two questions below tell them apart for `on_request`.
class CloseRequestFilter : public QAbstractNativeEventFilter
{
public:
    explicit CloseRequestFilter(std::function<bool(std::uintptr_t window)> on_request);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // Whether a key was down in this program's windows when the request being handled was
    // made (at the time of the key or click that made it, which the request carries), or,
    // for a request without a time, is down as far as the events before it tell. A key is
    // down from its press, made while a window of the program had the keyboard, until its
    // release or until the keyboard moves elsewhere. A close key's request is made while
    // its modifier is down, whenever the release comes.
    bool keys_held() const;
    // Whether the pointer lies on the frame that a window manager drew around `window`
    // (its title bar and its buttons), outside the window itself; false where no frame
    // holds the window or another window covers the frame there.
    bool pointer_on_frame_of(std::uintptr_t window) const;

private:
    // Keeps keys_held() up to date with one event.
    void follow_keys(const void *event);

    std::function<bool(std::uintptr_t)> on_request_;
    xcb_connection_t *connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t wm_protocols_ = 0;
    std::uint32_t wm_delete_window_ = 0;
    // The last press of each key code in the program's windows, and its release once it
    // came, in the X server's time.
    struct KeyStroke
    {
        std::uint32_t pressed = 0;
        std::optional<std::uint32_t> released;
    };
    std::map<std::uint8_t, KeyStroke> strokes_;
    // The time of the request being handled; 0 for none given.
    std::uint32_t request_time_ = 0;
};

} // namespace platform
