#include "XUser.h"

#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

XUser::XUser() : display(XOpenDisplay(nullptr)) {}

XUser::~XUser()
{
    if (display)
        XCloseDisplay(display);
}

bool XUser::ok() const
{
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return display && XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
}

void XUser::click(int x, int y, unsigned button)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void XUser::move_to(int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

void XUser::press(unsigned button)
{
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XSync(display, False);
}

void XUser::release(unsigned button)
{
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void XUser::resize_window(unsigned long window, int width, int height)
{
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

void XUser::key(const char *keysym_name)
{
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void XUser::chord(const std::vector<const char *> &keysym_names)
{
    for (const char *name : keysym_names)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(name)), True, CurrentTime);
    for (auto name = keysym_names.rbegin(); name != keysym_names.rend(); ++name)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(*name)), False, CurrentTime);
    XSync(display, False);
}

unsigned long XUser::focus()
{
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused;
}

bool XUser::viewable(unsigned long window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

QImage XUser::grab(int x, int y, int width, int height)
{
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            out.setPixel(column, row, static_cast<QRgb>(XGetPixel(image, column, row)) | 0xff000000u);
    XDestroyImage(image);
    return out;
}

bool XUser::shows(QWidget &window, const QRect &part)
{
    const QRect area = part.isNull() ? window.rect() : part;
    const QImage painted = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint corner = (QPointF(window.mapToGlobal(area.topLeft())) * window.devicePixelRatioF()).toPoint();
    const QRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    const QRect seen_rect = QRect(corner, painted.size()) & screen;
    if (painted.isNull() || seen_rect.isEmpty())
        return false;
    const QImage seen = grab(seen_rect.x(), seen_rect.y(), seen_rect.width(), seen_rect.height());
    if (seen.isNull())
        return false;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) {
            const QRgb wanted = painted.pixel(seen_rect.x() - corner.x() + x, seen_rect.y() - corner.y() + y);
            if ((seen.pixel(x, y) & 0xffffffu) != (wanted & 0xffffffu))
                return false;
        }
    return true;
}

bool XUser::wait_until_shown(QWidget &window, const QRect &part, int timeout_ms)
{
    return QTest::qWaitFor([&] { return shows(window, part); }, timeout_ms);
}
