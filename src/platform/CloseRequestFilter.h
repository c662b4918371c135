#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <cstdint>
#include <functional>

namespace platform {

// Sees the window manager's requests to close a window (WM_DELETE_WINDOW) before Qt does.
// Qt drops such a request for a window that a modal dialog blocks; `on_request` gets every
// one first, with the X window it names, and answers true when it has dealt with it (the
// request then goes no further). Inert on any platform of Qt's but X11.
class CloseRequestFilter : public QAbstractNativeEventFilter
{
public:
    explicit CloseRequestFilter(std::function<bool(std::uintptr_t window)> on_request);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    std::function<bool(std::uintptr_t)> on_request_;
    std::uint32_t wm_protocols_ = 0;
    std::uint32_t wm_delete_window_ = 0;
};

} // namespace platform
