#include "platform/CloseRequestFilter.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// A reply of xcb's, freed when it goes.
template <class Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply> XcbReply<Reply> owned(Reply *reply) { return XcbReply<Reply>(reply, &std::free); }

} // namespace

CloseRequestFilter::CloseRequestFilter(std::function<bool(std::uintptr_t)> on_request)
    : on_request_(std::move(on_request))
{
    // Only Qt's X11 platform delivers X events; its own connection names the atoms.
    const auto *x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return;
    connection_ = x11->connection();
    root_ = static_cast<std::uint32_t>(DefaultRootWindow(display));
    wm_protocols_ = static_cast<std::uint32_t>(XInternAtom(display, "WM_PROTOCOLS", False));
    wm_delete_window_ = static_cast<std::uint32_t>(XInternAtom(display, "WM_DELETE_WINDOW", False));
}

bool CloseRequestFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (wm_protocols_ == 0 || !on_request_ || eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    follow_keys(message);
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->format != 32 || client->type != wm_protocols_ || client->data.data32[0] != wm_delete_window_)
        return false;
    request_time_ = client->data.data32[1];
    return on_request_(client->window);
}

void CloseRequestFilter::follow_keys(const void *message)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        strokes_[key->detail] = KeyStroke{key->time, std::nullopt};
        break;
    }
    case XCB_KEY_RELEASE: {
        const auto *key = static_cast<const xcb_key_release_event_t *>(message);
        if (const auto stroke = strokes_.find(key->detail); stroke != strokes_.end())
            stroke->second.released = key->time;
        break;
    }
    case XCB_FOCUS_OUT: {
        // The keyboard went to another window: a release now goes there, unseen here. A
        // grab of the keyboard (a window manager's, while it handles one of its own keys)
        // moves nothing: the keys held stay held, and their releases come back here.
        const auto mode = static_cast<const xcb_focus_out_event_t *>(message)->mode;
        if (mode == XCB_NOTIFY_MODE_GRAB || mode == XCB_NOTIFY_MODE_UNGRAB)
            break;
        std::erase_if(strokes_, [](const auto &entry) { return !entry.second.released; });
        break;
    }
    default:
        break;
    }
}

bool CloseRequestFilter::keys_held() const
{
    // The server's time wraps around: compare by difference.
    const auto not_after = [](std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; };
    for (const auto &[code, stroke] : strokes_) {
        if (request_time_ == 0) {
            if (!stroke.released)
                return true;
        } else if (not_after(stroke.pressed, request_time_) &&
                   (!stroke.released || !not_after(*stroke.released, request_time_))) {
            return true;
        }
    }
    return false;
}

bool CloseRequestFilter::pointer_on_frame_of(std::uintptr_t window) const
{
    if (connection_ == nullptr)
        return false;
    const auto client = static_cast<xcb_window_t>(window);
    // The frame: the child of the root that holds the window.
    xcb_window_t frame = client;
    for (;;) {
        const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, frame), nullptr));
        if (!tree)
            return false;
        if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE)
            break;
        frame = tree->parent;
    }
    if (frame == client)
        return false;
    const auto pointer = owned(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!pointer || !pointer->same_screen || pointer->child != frame)
        return false;
    // Outside the window itself: on the frame's own parts.
    const auto geometry = owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, client), nullptr));
    const auto at = owned(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, root_, client, pointer->root_x, pointer->root_y), nullptr));
    if (!geometry || !at)
        return false;
    const bool inside = at->dst_x >= 0 && at->dst_y >= 0 && at->dst_x < geometry->width && at->dst_y < geometry->height;
    return !inside;
}

} // namespace platform
