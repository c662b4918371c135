/*
 * Sends input to an X server and reads back what it shows, over one connection that the
 * constructor opens and the destructor closes. The methods that send input queue their requests
 * and finish with XSync, so the server has processed them on return, though the program that
 * receives the events may not have handled them yet. Apart from the destructor, ok() alone checks
 * for a null display, so it has to return true before the other methods are called. The window
 * searches build on query_tree() and on_screen(), and the pixel comparison builds on grab().
 */
#include "XUser.h"

#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <vector>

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
    // The motion goes first so that the press lands at the new point; -1 stands for the screen the
    // pointer is already on.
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
    // Both sizes must be above zero: the cast turns -1 into a huge number, and X refuses a zero
    // size.
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

void XUser::key(const char *keysym_name)
{
    // A key code carries no Shift state, so "Q" presses the same key as "q".
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void XUser::chord(const std::vector<const char *> &keysym_names)
{
    for (const char *name : keysym_names)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(name)), True, CurrentTime);
    // Releasing backwards keeps the modifier held until the other key is up: Alt down, Down down,
    // Down up, Alt up.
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

QRect XUser::on_screen(unsigned long window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, so the window's own corner (0, 0) is
    // translated to the root instead.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

namespace {

// The parent and the children of `window`; false when the server does not know it.
bool query_tree(Display *display, Window window, Window &parent, std::vector<Window> &children)
{
    Window root = 0;
    Window *list = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &list, &count) == 0)
        return false;
    // Copied before XFree gives the list back. A window without children yields a null list and a
    // count of 0, hence an empty vector.
    children.assign(list, list + count);
    if (list != nullptr)
        XFree(list);
    return true;
}

} // namespace

unsigned long XUser::top_level_of(unsigned long window)
{
    const Window root = DefaultRootWindow(display);
    Window parent = 0;
    std::vector<Window> children;
    // Climbs one parent at a time. The root has parent 0, so passing the root itself also ends the
    // loop.
    while (query_tree(display, window, parent, children) && parent != 0 && parent != root)
        window = parent;
    return window;
}

QRect XUser::close_box_of(unsigned long window)
{
    const Window frame = top_level_of(window);
    const QRect inside = on_screen(window);
    if (frame == window || inside.isEmpty())
        return {};
    QRect best;
    Window parent = 0;
    std::vector<Window> pending;
    query_tree(display, frame, parent, pending);
    while (!pending.empty()) {
        const Window next = pending.back();
        pending.pop_back();
        // The window itself gets an empty place, so it is skipped with all its children and
        // nothing inside it can pass for a button.
        const QRect place = next == window ? QRect() : on_screen(next);
        if (place.isEmpty())
            continue;
        std::vector<Window> children;
        if (query_tree(display, next, parent, children))
            pending.insert(pending.end(), children.begin(), children.end());
        // A button is a square of 6 to 40 pixels that ends above the window: with the window's top
        // at 74, an 18 pixel square at y 53 has its bottom at 70 and qualifies.
        const bool button = place.width() == place.height() && place.width() >= 6 && place.width() <= 40 &&
                            place.bottom() < inside.top();
        if (button && (best.isEmpty() || place.x() > best.x()))
            best = place;
    }
    return best;
}

void XUser::ask_window_manager_to_close(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager or a task bar
    // Window managers listen on the root window with these masks. This is a request, and the
    // method returns without waiting for the window to close.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

bool XUser::any_key_down()
{
    // One bit for each of 256 key codes, in 32 bytes.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (char bits : keys)
        if (bits != 0)
            return true;
    return false;
}

QImage XUser::grab(int x, int y, int width, int height)
{
    // The rectangle must lie within the root window, or the server answers with an error; shows()
    // clips its own before it calls this.
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(width, height, QImage::Format_RGB32);
    // XGetPixel deals with the image's byte order and row padding. The top byte is set to opaque,
    // as Format_RGB32 expects.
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
    // The grabbed picture is in device pixels while Qt's positions are in points: the point (100,
    // 50) at ratio 2 is the pixel (200, 100).
    const QPoint corner = (QPointF(window.mapToGlobal(area.topLeft())) * window.devicePixelRatioF()).toPoint();
    const QRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    const QRect seen_rect = QRect(corner, painted.size()) & screen;
    // With no overlap there is nothing to compare, and the loop below would report success.
    if (painted.isNull() || seen_rect.isEmpty())
        return false;
    const QImage seen = grab(seen_rect.x(), seen_rect.y(), seen_rect.width(), seen_rect.height());
    if (seen.isNull())
        return false;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) {
            // Adds back what clipping cut off: for a window starting at x = -10, screen column 0
            // is compared with painted column 10.
            const QRgb wanted = painted.pixel(seen_rect.x() - corner.x() + x, seen_rect.y() - corner.y() + y);
            if ((seen.pixel(x, y) & 0xffffffu) != (wanted & 0xffffffu))
                return false;
        }
    return true;
}

bool XUser::wait_until_shown(QWidget &window, const QRect &part, int timeout_ms)
{
    // qWaitFor handles Qt events between tries, so the window can still paint itself while this
    // waits.
    return QTest::qWaitFor([&] { return shows(window, part); }, timeout_ms);
}
