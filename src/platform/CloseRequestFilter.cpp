#include "platform/CloseRequestFilter.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

namespace platform {

CloseRequestFilter::CloseRequestFilter(std::function<bool(std::uintptr_t)> on_request)
    : on_request_(std::move(on_request))
{
    // Only Qt's X11 platform delivers X events; its own connection names the atoms.
    const auto *x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return;
    wm_protocols_ = static_cast<std::uint32_t>(XInternAtom(display, "WM_PROTOCOLS", False));
    wm_delete_window_ = static_cast<std::uint32_t>(XInternAtom(display, "WM_DELETE_WINDOW", False));
}

bool CloseRequestFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (wm_protocols_ == 0 || !on_request_ || eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->format != 32 || client->type != wm_protocols_ || client->data.data32[0] != wm_delete_window_)
        return false;
    return on_request_(client->window);
}

} // namespace platform
