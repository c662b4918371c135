// A plain X client with one text field and no toolkit, as a program that leaves the keyboard
// focus to the desktop: it never sets the focus itself, except where its focus model says a
// client does so when the desktop asks it to (WM_TAKE_FOCUS). Reports on stdout, one line
// each; ends when its stdin closes.
//
//   focus_target MODEL X Y
//
// MODEL says how the window takes the keyboard, in the terms of the X conventions:
//   passive  input hint true, no WM_TAKE_FOCUS: the desktop gives it the focus
//   local    input hint true and WM_TAKE_FOCUS
//   global   input hint false and WM_TAKE_FOCUS: it sets the focus on itself when asked
//   none     input hint false and no WM_TAKE_FOCUS: it never takes keys
//   popup    an override-redirect window, as a menu: no desktop gives it the focus
//
// Lines: "window ID" (decimal), "field X Y" (global centre of the field), then "ready";
// "press X Y" for a button press; "focus-in" and "focus-out"; "take-focus" when asked to
// take the focus; "text PERCENT-ENCODED" after each key that changes the text (Return adds
// a line feed).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/select.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void say(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string percent_encoded(const std::string &text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

constexpr int window_width = 480;
constexpr int window_height = 120;
constexpr int field_x = 20;
constexpr int field_y = 50;
constexpr int field_width = 440;
constexpr int field_height = 40;

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: focus_target passive|local|global|none|popup X Y\n");
        return 2;
    }
    const std::string model = argv[1];
    if (model != "passive" && model != "local" && model != "global" && model != "none" && model != "popup") {
        std::fprintf(stderr, "unknown focus model %s\n", argv[1]);
        return 2;
    }
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);

    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0xd0d0d0;
    attributes.override_redirect = model == "popup" ? True : False;
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | FocusChangeMask | StructureNotifyMask;
    const Window window = XCreateWindow(display, root, x, y, window_width, window_height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    // Keys pressed over the field go to the top-level window, which selects them.
    XSetWindowAttributes field_attributes{};
    field_attributes.background_pixel = WhitePixel(display, screen);
    field_attributes.border_pixel = BlackPixel(display, screen);
    field_attributes.event_mask = ExposureMask | ButtonPressMask;
    const Window field = XCreateWindow(display, window, field_x, field_y, field_width, field_height, 1,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWBackPixel | CWBorderPixel | CWEventMask, &field_attributes);

    XStoreName(display, window, "focus target");
    XClassHint class_hint{const_cast<char *>("focus_target"), const_cast<char *>("FocusTarget")};
    XSetClassHint(display, window, &class_hint);
    XSizeHints size_hints{};
    size_hints.flags = USPosition | USSize;
    size_hints.x = x;
    size_hints.y = y;
    size_hints.width = window_width;
    size_hints.height = window_height;
    XSetWMNormalHints(display, window, &size_hints);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = model == "passive" || model == "local" || model == "popup" ? True : False;
    wm_hints.initial_state = NormalState;
    XSetWMHints(display, window, &wm_hints);
    const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Atom wm_take_focus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    Atom protocols[2] = {wm_delete_window, wm_take_focus};
    XSetWMProtocols(display, window, protocols, model == "local" || model == "global" ? 2 : 1);

    XMapWindow(display, field);
    XMapWindow(display, window);
    XFlush(display);

    GC gc = XCreateGC(display, field, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));

    std::string text;
    bool mapped = false;
    bool exposed = false;
    bool announced = false;
    const auto draw = [&] {
        XClearWindow(display, field);
        std::string shown;
        for (const char c : text)
            shown += c == '\n' ? '|' : c;
        XDrawString(display, field, gc, 6, 26, shown.data(), static_cast<int>(shown.size()));
        XFlush(display);
    };

    const int x_fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case MapNotify:
                mapped = mapped || event.xmap.window == window;
                break;
            case Expose:
                if (event.xexpose.window == field && event.xexpose.count == 0)
                    draw();
                exposed = true;
                break;
            case ButtonPress:
                say("press " + std::to_string(event.xbutton.x_root) + ' ' + std::to_string(event.xbutton.y_root));
                break;
            case FocusIn:
            case FocusOut:
                // The window itself gaining or losing the focus, not the pointer's share of it.
                if (event.xfocus.window == window && event.xfocus.mode == NotifyNormal &&
                    event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior)
                    say(event.type == FocusIn ? "focus-in" : "focus-out");
                break;
            case KeyPress: {
                char buffer[32];
                KeySym keysym = NoSymbol;
                const int count = XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
                if (keysym == XK_Return || keysym == XK_KP_Enter) {
                    text += '\n';
                } else if (keysym == XK_BackSpace) {
                    if (!text.empty())
                        text.pop_back();
                } else if (count > 0 && static_cast<unsigned char>(buffer[0]) >= 0x20 && buffer[0] != 0x7f) {
                    text.append(buffer, static_cast<size_t>(count));
                } else {
                    break;
                }
                say("text " + percent_encoded(text));
                draw();
                break;
            }
            case ClientMessage:
                if (event.xclient.message_type == wm_protocols && event.xclient.format == 32 &&
                    static_cast<Atom>(event.xclient.data.l[0]) == wm_take_focus) {
                    say("take-focus");
                    // A client that takes the focus itself does so with the time it was given.
                    if (model == "global")
                        XSetInputFocus(display, window, RevertToParent, static_cast<Time>(event.xclient.data.l[1]));
                    XFlush(display);
                }
                break;
            default:
                break;
            }
        }
        if (mapped && exposed && !announced) {
            announced = true;
            Window child = 0;
            int cx = 0;
            int cy = 0;
            XTranslateCoordinates(display, field, root, field_width / 2, field_height / 2, &cx, &cy, &child);
            say("window " + std::to_string(window));
            say("field " + std::to_string(cx) + ' ' + std::to_string(cy));
            say("ready");
        }
        // A request that waited for its reply may have queued events meanwhile.
        if (XEventsQueued(display, QueuedAlready) > 0)
            continue;

        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(STDIN_FILENO, &readable);
        FD_SET(x_fd, &readable);
        if (select(x_fd + 1, &readable, nullptr, nullptr, nullptr) < 0)
            continue;
        if (FD_ISSET(STDIN_FILENO, &readable)) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    XFreeGC(display, gc);
    XCloseDisplay(display);
    return 0;
}
