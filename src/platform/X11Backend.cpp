/*
 * Captures the screen, posts input through XTest and finds this process's visible windows on an X
 * display. Calls that reach the display lock the Impl's mutex, and Impl opens the connection on
 * first use; pauses take no lock. Xlib reports many errors late, so code that must know of a
 * failure clears last_x_error, sends its request, calls XSync and then looks at it. Key calls
 * share a record of pressed keys and temporary bindings, which keeps a keycode from being rebound
 * while it is down. Window areas are read over a second connection, through XCB.
 */
#include "platform/X11Backend.h"

#include <QRegion>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// X errors arrive through one process-wide handler. Errors on our own connections are
// recorded for the thread that made the request (it holds that backend's lock and
// checks after XSync); errors on other connections go to the handler that was there.
struct ErrorHandlers {
    // Guards the two members below, since backends on different threads may register displays
    // while an error arrives.
    std::mutex mutex;
    std::set<Display *> our_displays;
    XErrorHandler previous = nullptr;
};

// Never destroyed: a backend held by a static object may close its display after the
// static objects of this file are gone.
ErrorHandlers &handlers()
{
    static auto *state = new ErrorHandlers;
    return *state;
}

// Holds the code of the last X error on one of our displays, per thread, so two backends working
// at once do not see each other's failures. It is never cleared by the handler: a caller sets it
// to 0 before the request it wants to judge.
thread_local int last_x_error = 0;

// Runs inside whichever Xlib call reads the error, usually the XSync that follows a request. For
// our own displays it just notes the code and returns, where Xlib's default handler would end the
// process.
int on_x_error(Display *display, XErrorEvent *event)
{
    ErrorHandlers &h = handlers();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(h.mutex);
        if (h.our_displays.count(display)) {
            last_x_error = event->error_code;
            return 0;
        }
        previous = h.previous;
    }
    // Called with the lock released, so a handler that itself opens or closes a backend does not
    // deadlock.
    return previous ? previous(display, event) : 0;
}

void register_display(Display *display)
{
    ErrorHandlers &h = handlers();
    std::lock_guard lock(h.mutex);
    // Installed when the first display is registered. The handler stays in place after the last
    // display is gone, so a later registration may get on_x_error back as the old one; storing
    // that as previous would make it call itself without end.
    if (h.our_displays.empty()) {
        XErrorHandler old = XSetErrorHandler(on_x_error);
        if (old != on_x_error)
            h.previous = old;
    }
    h.our_displays.insert(display);
}

// Leaves the handler installed; errors on displays no longer in the set go to the previous
// handler.
void unregister_display(Display *display)
{
    ErrorHandlers &h = handlers();
    std::lock_guard lock(h.mutex);
    h.our_displays.erase(display);
}

// XInitThreads has to run before other Xlib calls, once for all backends of the process.
std::once_flag threads_once;

// Position of the lowest set bit: 0xff00 gives 8. The test for zero keeps an empty mask from
// looping forever; it gives 0.
int shift_of(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1ul)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Number of contiguous set bits from the lowest one: 0xf800 shifts down to 0x1f and gives 5. An
// empty mask gives 0.
int width_of(unsigned long mask)
{
    mask >>= shift_of(mask);
    int bits = 0;
    while (mask & 1ul) {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

// One colour channel of a pixel value, scaled to 8 bits.
unsigned char channel(unsigned long pixel, unsigned long mask)
{
    const int bits = width_of(mask);
    // An absent channel reads as 0; going on would divide by a maximum of 0.
    if (bits == 0)
        return 0;
    const unsigned long value = (pixel & mask) >> shift_of(mask);
    const unsigned long max = (1ul << bits) - 1;
    // Adding max / 2 rounds to nearest. With red mask 0xf800 and pixel 0x8000, value is 16 and max
    // 31: (16 * 255 + 15) / 31 = 132. The full value 31 gives exactly 255.
    return static_cast<unsigned char>((value * 255 + max / 2) / max);
}

// Describes the pixel as a number, not its bytes in memory; byte_order decides those, so callers
// test it separately.
bool is_rgb888(const XImage *image)
{
    return image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
           image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

// Whether the image's bytes are already B G R x, as a CV_8UC4 matrix holds them.
bool is_bgrx(const XImage *image) { return is_rgb888(image) && image->byte_order == LSBFirst; }

// Copies an XImage into a contiguous BGRx matrix, whatever its pixel layout.
void to_bgra(XImage *image, cv::Mat &out)
{
    // Keeps the matrix's memory when size and type already match, so repeated captures of one size
    // do not allocate.
    out.create(image->height, image->width, CV_8UC4);
    if (is_bgrx(image)) {
        // Copied row by row because bytes_per_line may include padding that the matrix does not
        // have.
        for (int y = 0; y < image->height; ++y)
            std::memcpy(out.ptr(y), image->data + static_cast<long>(y) * image->bytes_per_line,
                        static_cast<size_t>(image->width) * 4);
        return;
    }
    if (is_rgb888(image) && image->byte_order == MSBFirst) {
        // Most significant byte first means the bytes lie as x R G B, so the four are reversed.
        for (int y = 0; y < image->height; ++y) {
            const auto *src = reinterpret_cast<const unsigned char *>(
                image->data + static_cast<long>(y) * image->bytes_per_line);
            unsigned char *dst = out.ptr(y);
            for (int x = 0; x < image->width; ++x) {
                dst[4 * x + 0] = src[4 * x + 3];
                dst[4 * x + 1] = src[4 * x + 2];
                dst[4 * x + 2] = src[4 * x + 1];
                dst[4 * x + 3] = src[4 * x + 0];
            }
        }
        return;
    }
    // Without all three masks a pixel value cannot be split into colours, as on a palette display.
    if (image->red_mask == 0 || image->green_mask == 0 || image->blue_mask == 0)
        throw PlatformError("screen capture: unsupported pixel format");
    for (int y = 0; y < image->height; ++y) {
        unsigned char *dst = out.ptr(y);
        for (int x = 0; x < image->width; ++x) {
            // XGetPixel deals with depth and byte order, at the price of a call per pixel; the two
            // common 32-bit layouts never get here.
            const unsigned long pixel = XGetPixel(image, x, y);
            dst[4 * x + 0] = channel(pixel, image->blue_mask);
            dst[4 * x + 1] = channel(pixel, image->green_mask);
            dst[4 * x + 2] = channel(pixel, image->red_mask);
            dst[4 * x + 3] = 255;
        }
    }
}

// A reply of XCB's, which the caller frees.
struct XcbFree {
    void operator()(void *reply) const { std::free(reply); }
};
// Owns one reply; null stands for a request that failed, which callers test before reading.
template <class Reply> using XcbReply = std::unique_ptr<Reply, XcbFree>;

// X numbers the middle button 2 and the right one 3, while the enum lists Right before Middle, so
// a cast would swap them.
unsigned int x_button(Button button)
{
    switch (button) {
    case Button::Left:
        return 1;
    case Button::Middle:
        return 2;
    case Button::Right:
        return 3;
    }
    return 1;
}

} // namespace

// The connections and the state that belongs to them. Its methods take no lock: the public calls
// lock the mutex first, and since it is not recursive, a method here must not lock it again.
struct X11Backend::Impl {
    double scale = 1.0;
    // Empty means the default display, for both the Xlib and the XCB connection.
    std::string display_name;

    mutable std::mutex mutex;
    Display *display = nullptr;
    int screen = 0;
    Window root = 0;
    int root_width = 0;
    int root_height = 0;
    // The primary monitor in root-window pixels.
    int mon_x = 0, mon_y = 0, mon_w = 0, mon_h = 0;
    bool have_xtest = false;

    // Two separate conditions: shm_available says the server offers the extension and has not
    // failed at it, shm_enabled is the caller's switch. capture_shm needs both.
    bool shm_available = false;
    bool shm_enabled = true;
    // Set by grab for the latest capture that got past the rectangle check.
    bool last_shm = false;
    XShmSegmentInfo shm_info{};
    XImage *shm_image = nullptr;

    // The keyboard map as we know it: keycode -> the keysyms of its first two levels.
    bool keymap_loaded = false;
    int min_keycode = 0;
    // Holds the map as first read. Our own temporary bindings are not entered here but in bound.
    std::unordered_map<std::uint32_t, std::pair<KeyCode, int>> key_of_sym;
    // Every keycode found free when the map was read, highest first. A keycode stays listed after
    // it is bound, so its use has to be looked up in bound.
    std::vector<KeyCode> spare_keycodes;
    // Spare keycodes we bound, most recently used last.
    std::list<std::pair<KeyCode, KeySym>> bound;
    // Keys that key_down pressed and key_up has not released, with their keycode.
    std::multimap<std::uint32_t, KeyCode> pressed;

    // Giving the focus on a press where no window manager runs.
    Atom wm_selection = None;
    // None means not interned yet; both are fetched together on the first press that needs them.
    Atom wm_protocols = None;
    Atom wm_take_focus = None;
    Atom time_property = None;
    // An unmapped window of ours whose property changes tell the server's time.
    Window time_window = None;

    // Telling this process's windows from others'.
    xcb_connection_t *xcb = nullptr;
    // Set by open_xcb before xcb itself, so a non-null xcb means both atoms are valid.
    xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
    xcb_atom_t wm_state = XCB_ATOM_NONE;
    std::string host_name;

    ~Impl() { close(); }

    void close()
    {
        if (xcb) {
            xcb_disconnect(xcb);
            xcb = nullptr;
        }
        if (!display)
            return;
        free_shm();
        // Unregistered while the pointer is still ours: after XCloseDisplay a new connection could
        // get the same address, and its errors would be taken for this backend's.
        unregister_display(display);
        XCloseDisplay(display);
        display = nullptr;
    }

    // The server detaches first, and XSync waits until it has, before the memory is unmapped here.
    // shm_info stays filled in but means nothing once shm_image is null.
    void free_shm()
    {
        if (!shm_image)
            return;
        XShmDetach(display, &shm_info);
        XSync(display, False);
        XDestroyImage(shm_image);
        shmdt(shm_info.shmaddr);
        shm_image = nullptr;
    }

    // Opens the display on first use and returns the same connection afterwards. The root size and
    // the primary monitor are read here once, and all later conversions between points and pixels
    // rest on them.
    Display *open()
    {
        if (display)
            return display;
        std::call_once(threads_once, [] { XInitThreads(); });
        display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
        if (!display)
            throw PlatformError("cannot open the X display");
        register_display(display);
        screen = DefaultScreen(display);
        root = RootWindow(display, screen);
        root_width = DisplayWidth(display, screen);
        root_height = DisplayHeight(display, screen);
        // The whole root window stands in for the monitor when RandR is absent or lists none.
        mon_x = 0;
        mon_y = 0;
        mon_w = root_width;
        mon_h = root_height;
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (XRRQueryExtension(display, &event_base, &error_base)) {
            int count = 0;
            // True asks for active monitors only.
            XRRMonitorInfo *monitors = XRRGetMonitors(display, root, True, &count);
            if (monitors && count > 0) {
                // The first monitor is taken when none is marked primary.
                int chosen = 0;
                for (int i = 0; i < count; ++i) {
                    if (monitors[i].primary) {
                        chosen = i;
                        break;
                    }
                }
                mon_x = monitors[chosen].x;
                mon_y = monitors[chosen].y;
                mon_w = monitors[chosen].width;
                mon_h = monitors[chosen].height;
            }
            if (monitors)
                XRRFreeMonitors(monitors);
        }
        have_xtest = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
        shm_available = XShmQueryExtension(display);
        return display;
    }

    // Sends what is queued and waits until the server has handled it, so that errors have reached
    // on_x_error on return. False keeps queued events rather than discarding them.
    void sync() { XSync(display, False); }

    // For calls that post input. A server without XTest fails here, while captures and pointer
    // queries, which use open(), still work.
    Display *input_display()
    {
        open();
        if (!have_xtest)
            throw PlatformError("the X server has no XTest extension");
        return display;
    }

    // Rounds to the nearest pixel, halves away from zero, then shifts to the monitor: at scale 1.5
    // with mon_x 1920, x = 101 gives 151.5, so 152, so 2072.
    int to_pixel_x(double x) const { return mon_x + static_cast<int>(std::lround(x * scale)); }
    int to_pixel_y(double y) const { return mon_y + static_cast<int>(std::lround(y * scale)); }

    // Shared-memory capture into shm_image; false when it cannot be used (then
    // XGetImage is tried).
    bool capture_shm(int x, int y, int w, int h)
    {
        if (!shm_available || !shm_enabled)
            return false;
        // The segment is sized for one image size; another size needs a new one, while captures of
        // the same size go on using it.
        if (shm_image && (shm_image->width != w || shm_image->height != h))
            free_shm();
        if (!shm_image) {
            Visual *visual = DefaultVisual(display, screen);
            const int depth = DefaultDepth(display, screen);
            XImage *image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap,
                                            nullptr, &shm_info, static_cast<unsigned>(w),
                                            static_cast<unsigned>(h));
            if (!image)
                return false;
            // Sized by bytes_per_line, which may exceed the width times the pixel size.
            shm_info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h,
                                    IPC_CREAT | 0600);
            if (shm_info.shmid < 0) {
                XDestroyImage(image);
                return false;
            }
            shm_info.shmaddr = image->data = static_cast<char *>(shmat(shm_info.shmid, nullptr, 0));
            // shmat reports failure as -1, not null. The segment is removed by hand here, since no
            // attachment exists whose end would remove it.
            if (shm_info.shmaddr == reinterpret_cast<char *>(-1)) {
                image->data = nullptr;
                XDestroyImage(image);
                shmctl(shm_info.shmid, IPC_RMID, nullptr);
                return false;
            }
            shm_info.readOnly = False;
            last_x_error = 0;
            const Bool attached = XShmAttach(display, &shm_info);
            // Waits until the server has attached: the segment is marked for removal next, and a
            // refusal has to be in last_x_error before the test below.
            sync();
            // The segment goes away with the last detach, even if we crash.
            shmctl(shm_info.shmid, IPC_RMID, nullptr);
            // A server that refuses to attach, as one on another machine does, will refuse again,
            // so shared memory is given up for this backend and each later capture goes straight
            // to XGetImage. A failed shmget or shmat above leaves it on, to be tried at the next
            // capture.
            if (!attached || last_x_error) {
                XDestroyImage(image);
                shmdt(shm_info.shmaddr);
                shm_available = false;
                return false;
            }
            shm_image = image;
        }
        // Cleared again because a reused segment skips the block above, and an older error would
        // count against this capture.
        last_x_error = 0;
        const Bool ok = XShmGetImage(display, root, shm_image, x, y, AllPlanes);
        sync();
        if (!ok || last_x_error) {
            free_shm();
            shm_available = false;
            return false;
        }
        return true;
    }

    // The pixels of a rectangle in points: the shared image, or one from XGetImage.
    std::unique_ptr<XImage, int (*)(XImage *)> grab(const RectF &rect)
    {
        open();
        const int x = to_pixel_x(rect.x);
        const int y = to_pixel_y(rect.y);
        // The size is rounded by itself, not from the rounded edges. own_window_areas rounds the
        // same way, so its areas fit a capture of the same rectangle.
        const int w = static_cast<int>(std::lround(rect.width * scale));
        const int h = static_cast<int>(std::lround(rect.height * scale));
        // Tested against the root window, not the monitor: with mon_x 1920 at scale 1, rect.x =
        // -100 gives 1820 and is accepted. Beyond the root the server would answer with an error.
        if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > root_width || y + h > root_height)
            throw PlatformError("screen capture: the rectangle is not on the screen");
        last_shm = capture_shm(x, y, w, h);
        // Impl keeps the shared image for the next capture, so the deleter does nothing. Its
        // pixels last until then, which is why callers finish with it under the lock.
        if (last_shm)
            return {shm_image, [](XImage *) { return 0; }};
        last_x_error = 0;
        XImage *image = XGetImage(display, root, x, y, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), AllPlanes, ZPixmap);
        sync();
        if (!image || last_x_error) {
            if (image)
                XDestroyImage(image);
            throw PlatformError("screen capture refused by the X server");
        }
        return {image, [](XImage *owned) { return XDestroyImage(owned); }};
    }

    // --- keyboard map ---------------------------------------------------------------

    void load_keymap()
    {
        // Read once per backend, before any binding of ours, so the spare keycodes are those that
        // were free at the start.
        if (keymap_loaded)
            return;
        int min = 0, max = 0;
        XDisplayKeycodes(display, &min, &max);
        int per = 0;
        KeySym *syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
        if (!syms)
            throw PlatformError("cannot read the keyboard map");
        // Keycodes in the modifier map are kept out of the spares even when they carry no keysym:
        // a character bound to one would act as a modifier when typed.
        std::set<KeyCode> modifier_keys;
        if (XModifierKeymap *mods = XGetModifierMapping(display)) {
            for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
                if (mods->modifiermap[i])
                    modifier_keys.insert(mods->modifiermap[i]);
            }
            XFreeModifiermap(mods);
        }
        min_keycode = min;
        key_of_sym.clear();
        spare_keycodes.clear();
        // The plain level is walked for all keys before the shifted one, and the first entry wins.
        // A keysym found on both levels is therefore typed without Shift, and among equal keys the
        // lowest keycode is taken.
        for (int level = 0; level < 2 && level < per; ++level) {
            for (int kc = min; kc <= max; ++kc) {
                // The table holds per keysyms for each keycode: with min 8 and per 7, level 1 of
                // keycode 38 is at 30 * 7 + 1 = 211.
                const KeySym sym = syms[(kc - min) * per + level];
                if (sym != NoSymbol && !key_of_sym.count(static_cast<std::uint32_t>(sym)))
                    key_of_sym[static_cast<std::uint32_t>(sym)] = {static_cast<KeyCode>(kc), level};
            }
        }
        // A spare has no keysym on any of its levels, not just the two that are searched above.
        for (int kc = max; kc >= min; --kc) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty = empty && syms[(kc - min) * per + i] == NoSymbol;
            if (empty && !modifier_keys.count(static_cast<KeyCode>(kc)))
                spare_keycodes.push_back(static_cast<KeyCode>(kc));
        }
        XFree(syms);
        keymap_loaded = true;
    }

    // Puts the keysym on both levels, so a Shift held at the time does not change what the key
    // produces; NoSymbol clears it. The sync makes the server apply the change before a key event
    // that relies on it.
    void set_mapping(KeyCode keycode, KeySym sym)
    {
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(display, keycode, 2, syms, 1);
        sync();
    }

    // Guards bindings in use: rebinding or clearing a keycode that is down would change its
    // meaning before its release.
    bool keycode_pressed(KeyCode keycode) const
    {
        for (const auto &entry : pressed) {
            if (entry.second == keycode)
                return true;
        }
        return false;
    }

    // Binds a keysym that no key produces to a spare keycode, reusing the least
    // recently used binding when every spare is taken.
    KeyCode bind_spare(KeySym sym)
    {
        for (auto it = bound.begin(); it != bound.end(); ++it) {
            if (it->second == sym) {
                bound.splice(bound.end(), bound, it);
                return bound.back().first;
            }
        }
        // 0 means none found; X keycodes start at 8.
        KeyCode chosen = 0;
        for (KeyCode kc : spare_keycodes) {
            const bool in_use = std::any_of(bound.begin(), bound.end(),
                                            [kc](const auto &b) { return b.first == kc; });
            if (!in_use) {
                chosen = kc;
                break;
            }
        }
        if (!chosen) {
            // Searched from the front of the list, skipping keys that are down. The character that
            // loses its keycode gets a new one when it is next typed.
            for (auto it = bound.begin(); it != bound.end(); ++it) {
                if (!keycode_pressed(it->first)) {
                    chosen = it->first;
                    bound.erase(it);
                    break;
                }
            }
        }
        if (!chosen)
            throw PlatformError("no free key code to type the character");
        // Bound on the server first and recorded after, so a throw in between cannot leave a
        // record of a binding that was not made.
        set_mapping(chosen, sym);
        bound.emplace_back(chosen, sym);
        return chosen;
    }

    // The key and level (0 plain, 1 shifted) that produce a keysym.
    std::pair<KeyCode, int> key_for(std::uint32_t keysym)
    {
        load_keymap();
        // Looked up before the original map, which knows nothing of our bindings. Level 0 is right
        // for them because both levels carry the same keysym.
        for (const auto &b : bound) {
            if (b.second == keysym)
                return {b.first, 0};
        }
        auto it = key_of_sym.find(keysym);
        if (it != key_of_sym.end())
            return it->second;
        // May change the server's keyboard map, which lasts until restore() or until another
        // character takes the keycode.
        return {bind_spare(keysym), 0};
    }

    // --- the focus of a click ---------------------------------------------------------

    // A window manager owns the selection WM_S<screen> while it runs.
    bool window_manager_running()
    {
        // Interned once per backend; on screen 0 the name is WM_S0.
        if (wm_selection == None) {
            const std::string name = "WM_S" + std::to_string(screen);
            wm_selection = XInternAtom(display, name.c_str(), False);
        }
        return XGetSelectionOwner(display, wm_selection) != None;
    }

    // The server's time now, for a message that must carry a real timestamp: the time of
    // a property change on a window of our own.
    Time server_time()
    {
        if (time_window == None) {
            // Never mapped and InputOnly, so nothing shows. An InputOnly window needs depth and
            // border 0, and override_redirect keeps window managers away from it.
            XSetWindowAttributes attributes{};
            attributes.event_mask = PropertyChangeMask;
            attributes.override_redirect = True;
            time_window = XCreateWindow(display, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                        CWEventMask | CWOverrideRedirect, &attributes);
            time_property = XInternAtom(display, "_TAVREL_TIME", False);
        }
        const unsigned char nothing = 0;
        // Appending zero bytes leaves the property as it is but still makes the server send a
        // PropertyNotify, which carries its time.
        XChangeProperty(display, time_window, time_property, XA_STRING, 8, PropModeAppend, &nothing, 0);
        XEvent event;
        // Flushes the request and blocks until the event for this window arrives. Other events
        // stay in the queue.
        XWindowEvent(display, time_window, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    // What a click-to-focus window manager does on a press, where none runs: the window
    // under the pointer gets the keyboard focus as its hints ask. A window that refuses the
    // focus, or that goes away meanwhile, leaves the focus where it was; the press goes on.
    void give_focus_under_pointer()
    {
        // Asked on each press, so a window manager that starts or quits meanwhile is taken into
        // account.
        if (window_manager_running())
            return;
        // With no window manager nothing reparents the top-level windows: the child of
        // the root that holds the pointer is the client's own top-level window.
        Window root_return = None, top = None;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned int mask = 0;
        // Over the bare root top is None, and the focus stays where it is.
        if (!XQueryPointer(display, root, &root_return, &top, &root_x, &root_y, &win_x, &win_y, &mask) ||
            top == None)
            return;
        // From here on the window may vanish at any moment; the errors this causes are collected
        // and dropped at the end.
        last_x_error = 0;
        XWindowAttributes attributes;
        // Menus and other override-redirect windows are no window manager's business.
        if (!XGetWindowAttributes(display, top, &attributes) || last_x_error || attributes.override_redirect ||
            attributes.map_state != IsViewable)
            return;
        // No input hint: the window takes the focus, as window managers read it.
        bool takes_input = true;
        if (XWMHints *hints = XGetWMHints(display, top)) {
            // The flag says whether the hint was given at all; without it the input field means
            // nothing.
            if (hints->flags & InputHint)
                takes_input = hints->input != False;
            XFree(hints);
        }
        if (wm_protocols == None) {
            wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
            wm_take_focus = XInternAtom(display, "WM_TAKE_FOCUS", False);
        }
        // WM_TAKE_FOCUS and the input hint are independent, which gives four cases: a window may
        // be given the focus, be told to take it, both, or neither.
        bool asks_to_be_told = false;
        Atom *protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display, top, &protocols, &count)) {
            asks_to_be_told = std::find(protocols, protocols + count, wm_take_focus) != protocols + count;
            XFree(protocols);
        }
        // RevertToPointerRoot: when the window later disappears, keys go to whatever is under the
        // pointer instead of being lost.
        if (takes_input)
            XSetInputFocus(display, top, RevertToPointerRoot, CurrentTime);
        if (asks_to_be_told) {
            // A window that sets its focus itself, or moves it among its own windows, is
            // told with the server's time of the press.
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = top;
            message.xclient.message_type = wm_protocols;
            message.xclient.format = 32;
            // The first long names the protocol, the second carries the timestamp. Clients pass it
            // on to XSetInputFocus, which is why CurrentTime will not do.
            message.xclient.data.l[0] = static_cast<long>(wm_take_focus);
            message.xclient.data.l[1] = static_cast<long>(server_time());
            XSendEvent(display, top, False, NoEventMask, &message);
        }
        // Waits for late errors, such as the focus refused because the window has gone, before
        // clearing them, so the next call does not take them for its own.
        sync();
        last_x_error = 0;
    }

    // --- this process's windows --------------------------------------------------------
    // Asked over an XCB connection of the backend's own: its requests go out together and
    // their replies are read afterwards, so a walk over hundreds of windows (every module
    // window of a large model is an unmapped window of ours) costs a few round trips, not
    // several per window.

    xcb_connection_t *open_xcb()
    {
        if (xcb)
            return xcb;
        xcb_connection_t *connection = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), nullptr);
        // xcb_connect returns an object even on failure, and that object still has to be given to
        // xcb_disconnect.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            throw PlatformError("cannot open the X display");
        }
        const char *names[] = {"_NET_WM_PID", "WM_STATE"};
        xcb_intern_atom_cookie_t cookies[2];
        // Both requests go out before either reply is read, as in the window queries below.
        for (int i = 0; i < 2; ++i)
            cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
        xcb_atom_t atoms[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
        for (int i = 0; i < 2; ++i) {
            xcb_generic_error_t *error = nullptr;
            const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], &error));
            std::free(error);
            if (reply)
                atoms[i] = reply->atom;
        }
        if (atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE) {
            xcb_disconnect(connection);
            throw PlatformError("cannot read the window properties of the X display");
        }
        net_wm_pid = atoms[0];
        wm_state = atoms[1];
        char name[256] = {};
        // One byte less than the buffer is offered, so a cut-off name still ends in the zero it
        // was filled with.
        if (gethostname(name, sizeof name - 1) == 0)
            host_name = name;
        // Stored last: a throw above leaves xcb null, and the next call starts afresh.
        xcb = connection;
        return xcb;
    }

    // The property of each window, asked all at once; a window without it (or gone) has none.
    std::vector<XcbReply<xcb_get_property_reply_t>> properties(const std::vector<xcb_window_t> &windows,
                                                               xcb_atom_t property, xcb_atom_t type,
                                                               std::uint32_t longs)
    {
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t window : windows)
            cookies.push_back(xcb_get_property(xcb, 0, window, property, type, 0, longs));
        std::vector<XcbReply<xcb_get_property_reply_t>> replies;
        replies.reserve(windows.size());
        for (const xcb_get_property_cookie_t &cookie : cookies) {
            xcb_generic_error_t *error = nullptr;
            XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(xcb, cookie, &error));
            std::free(error);
            // A missing property is answered with type None, and one of another type without its
            // value; both become null here.
            if (reply && reply->type != type)
                reply.reset();
            // Nulls are stored too, so that replies[i] belongs to windows[i]; callers index by
            // position.
            replies.push_back(std::move(reply));
        }
        return replies;
    }

    // The children of each window, asked all at once, bottom of the stack first.
    std::vector<std::vector<xcb_window_t>> children_of(const std::vector<xcb_window_t> &windows)
    {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t window : windows)
            cookies.push_back(xcb_query_tree(xcb, window));
        std::vector<std::vector<xcb_window_t>> children;
        children.reserve(windows.size());
        for (const xcb_query_tree_cookie_t &cookie : cookies) {
            xcb_generic_error_t *error = nullptr;
            const XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(xcb, cookie, &error));
            std::free(error);
            // A window that has gone keeps its place with an empty list, so the result stays
            // aligned with the windows asked for.
            if (!reply) {
                children.emplace_back();
                continue;
            }
            // Points into the reply, which is freed at the end of the pass, so the children are
            // copied out.
            const xcb_window_t *first = xcb_query_tree_children(reply.get());
            children.emplace_back(first, first + xcb_query_tree_children_length(reply.get()));
        }
        return children;
    }

    // The client window that each child of the root shows: itself when it carries
    // WM_STATE, else the nearest window carrying it below it (a window manager's frame
    // holds its client a level or two down), else itself (no window manager runs).
    std::vector<xcb_window_t> clients_of(const std::vector<xcb_window_t> &tops)
    {
        std::vector<xcb_window_t> clients(tops.size(), XCB_WINDOW_NONE);
        // The windows of each top at the level looked at, and whose they are.
        std::vector<xcb_window_t> level(tops);
        std::vector<std::size_t> owner(tops.size());
        for (std::size_t i = 0; i < tops.size(); ++i)
            owner[i] = i;
        // Goes down level by level, all tops at once, so the round trips depend on the depth and
        // not on the number of windows. Depth 0 is the tops themselves. For a frame F around a
        // client C, pass 0 finds no WM_STATE on F and lines up C, pass 1 records C for F, and the
        // search for F ends.
        for (int depth = 0; depth <= 3 && !level.empty(); ++depth) {
            const auto states = properties(level, wm_state, wm_state, 2);
            for (std::size_t k = 0; k < level.size(); ++k) {
                // The first hit of a top wins, which the order of level makes the one higher in
                // the stack.
                if (states[k] && states[k]->format == 32 && clients[owner[k]] == XCB_WINDOW_NONE)
                    clients[owner[k]] = level[k];
            }
            std::vector<xcb_window_t> searched;
            std::vector<std::size_t> searched_owner;
            for (std::size_t k = 0; k < level.size(); ++k) {
                // Tops whose client is known drop out, and nothing below them is asked for.
                if (clients[owner[k]] == XCB_WINDOW_NONE) {
                    searched.push_back(level[k]);
                    searched_owner.push_back(owner[k]);
                }
            }
            const auto below = children_of(searched);
            level.clear();
            owner.clear();
            for (std::size_t k = 0; k < searched.size(); ++k) {
                // Nearest first: the children that a window higher in the stack holds first.
                for (auto it = below[k].rbegin(); it != below[k].rend(); ++it) {
                    level.push_back(*it);
                    owner.push_back(searched_owner[k]);
                }
            }
        }
        // For a top with no WM_STATE within reach, such as a menu or any window without a window
        // manager, the process id is then read from the window itself.
        for (std::size_t i = 0; i < tops.size(); ++i) {
            if (clients[i] == XCB_WINDOW_NONE)
                clients[i] = tops[i];
        }
        return clients;
    }

    // Whether each child of the root shows a window of this process: its client's
    // _NET_WM_PID is our process id, and its WM_CLIENT_MACHINE, when it has one, names this
    // host (a process id means nothing on another machine).
    std::vector<bool> ours(const std::vector<xcb_window_t> &tops)
    {
        const std::vector<xcb_window_t> clients = clients_of(tops);
        const auto pids = properties(clients, net_wm_pid, XCB_ATOM_CARDINAL, 1);
        // The length counts units of four bytes, so up to 256 bytes of the name are fetched.
        const auto machines = properties(clients, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 64);
        const auto self = static_cast<std::uint32_t>(getpid());
        std::vector<bool> result(tops.size(), false);
        for (std::size_t i = 0; i < tops.size(); ++i) {
            const auto &pid = pids[i];
            // Format and length are checked before the value is read as one 32-bit number. A
            // window that states no process id counts as foreign.
            if (!pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) != 4 ||
                *static_cast<const std::uint32_t *>(xcb_get_property_value(pid.get())) != self)
                continue;
            const auto &machine = machines[i];
            // Without a machine name the process id alone decides.
            if (machine && machine->format == 8) {
                const auto *text = static_cast<const char *>(xcb_get_property_value(machine.get()));
                std::string name(text, static_cast<std::size_t>(xcb_get_property_value_length(machine.get())));
                // A text property may end in a NUL.
                while (!name.empty() && name.back() == '\0')
                    name.pop_back();
                if (name != host_name)
                    continue;
            }
            result[i] = true;
        }
        return result;
    }

    // The parts of `asked` (root-window pixels) that this process's windows show, in
    // pixels counted from its top-left corner: the root's children from the top of the
    // stack down, each of ours less what the windows above it cover.
    std::vector<cv::Rect> own_areas(const QRect &asked)
    {
        open_xcb();
        // The root id from the Xlib connection holds here too, since window ids belong to the
        // server and not to a connection.
        const std::vector<std::vector<xcb_window_t>> stack = children_of({static_cast<xcb_window_t>(root)});
        // A broken connection yields null replies that look like windows gone, so without this
        // test the answer would be an empty list instead of an error.
        if (xcb_connection_has_error(xcb))
            throw PlatformError("the X display connection broke");
        const std::vector<xcb_window_t> &all = stack.front();
        // A window that went away meanwhile shows nothing.
        std::vector<xcb_get_window_attributes_cookie_t> attribute_cookies;
        attribute_cookies.reserve(all.size());
        for (xcb_window_t window : all)
            attribute_cookies.push_back(xcb_get_window_attributes(xcb, window));
        std::vector<xcb_window_t> mapped;
        for (std::size_t i = 0; i < all.size(); ++i) {
            xcb_generic_error_t *error = nullptr;
            const XcbReply<xcb_get_window_attributes_reply_t> reply(
                xcb_get_window_attributes_reply(xcb, attribute_cookies[i], &error));
            std::free(error);
            // InputOnly windows have no pixels and hide nothing, so they neither count as ours nor
            // cover others.
            if (reply && reply->map_state == XCB_MAP_STATE_VIEWABLE && reply->_class != XCB_WINDOW_CLASS_INPUT_ONLY)
                mapped.push_back(all[i]);
        }
        std::vector<xcb_get_geometry_cookie_t> geometry_cookies;
        geometry_cookies.reserve(mapped.size());
        for (xcb_window_t window : mapped)
            geometry_cookies.push_back(xcb_get_geometry(xcb, window));
        // Filled in step with places, still bottom of the stack first; the loop over the stack
        // below depends on both.
        std::vector<xcb_window_t> shown;
        std::vector<QRect> places;
        for (std::size_t i = 0; i < mapped.size(); ++i) {
            xcb_generic_error_t *error = nullptr;
            const XcbReply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(xcb, geometry_cookies[i], &error));
            std::free(error);
            if (!reply)
                continue;
            // X gives the position of the border's outer corner but a size without the border, so
            // the border is added twice. A 100 pixel wide window with border 2 takes up 104.
            const QRect place = QRect(reply->x, reply->y, reply->width + 2 * reply->border_width,
                                      reply->height + 2 * reply->border_width) &
                                asked;
            // Windows outside the rectangle are dropped before their owner is looked up, which
            // saves the queries for them.
            if (place.isEmpty())
                continue;
            shown.push_back(mapped[i]);
            places.push_back(place);
        }
        const std::vector<bool> of_ours = ours(shown);
        if (xcb_connection_has_error(xcb))
            throw PlatformError("the X display connection broke");
        QRegion covered;
        QRegion own;
        // From the top of the stack down, so covered holds just the windows above. If ours spans
        // columns 0 to 99 and a foreign window above spans 50 to 149, covered starts with 50 to
        // 149 and ours adds 0 to 49.
        for (std::size_t i = shown.size(); i-- > 0;) {
            if (of_ours[i])
                own += QRegion(places[i]) - covered;
            // Our own windows cover as well: a lower one adds only what the upper one has not
            // given, which keeps the rectangles disjoint.
            covered += places[i];
        }
        std::vector<cv::Rect> areas;
        for (const QRect &r : own)
            areas.emplace_back(r.x() - asked.x(), r.y() - asked.y(), r.width(), r.height());
        return areas;
    }

    // The last argument is a delay in milliseconds, and CurrentTime is 0, so the event is posted
    // at once. The sync makes it reach the server before the caller goes on.
    void post_key(KeyCode keycode, bool down)
    {
        XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
        sync();
    }

    // Clears the temporary bindings except those whose key is still down; these stay in the list
    // for a later call.
    void restore()
    {
        for (auto it = bound.begin(); it != bound.end();) {
            if (keycode_pressed(it->first)) {
                ++it;
                continue;
            }
            set_mapping(it->first, NoSymbol);
            it = bound.erase(it);
        }
    }
};

// Opens nothing: the display is reached by the first call that needs it, and a failure shows
// there. A scale that is zero, negative or not a number becomes 1.
X11Backend::X11Backend(double scale, std::string display_name) : impl_(std::make_unique<Impl>())
{
    impl_->scale = scale > 0 ? scale : 1.0;
    impl_->display_name = std::move(display_name);
}

X11Backend::~X11Backend()
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->display) {
        // Keys still down are let go first, or the server would keep them pressed after the
        // connection closes. The record is emptied before restore(), which leaves pressed keycodes
        // bound.
        for (const auto &entry : impl_->pressed)
            impl_->post_key(entry.second, false);
        impl_->pressed.clear();
        impl_->restore();
    }
}

Size X11Backend::screen_size()
{
    std::lock_guard lock(impl_->mutex);
    impl_->open();
    // The cast truncates: 1366 pixels at scale 1.25 are 1092.8 points and give 1092.
    return {static_cast<int>(impl_->mon_w / impl_->scale),
            static_cast<int>(impl_->mon_h / impl_->scale)};
}

void X11Backend::capture_into(const RectF &rect, cv::Mat &out)
{
    std::lock_guard lock(impl_->mutex);
    // The image lives to the end of this statement, and the lock keeps another thread from
    // overwriting the shared buffer during the copy.
    to_bgra(impl_->grab(rect).get(), out);
}

void X11Backend::capture_grey_into(const RectF &rect, cv::Mat &grey)
{
    std::lock_guard lock(impl_->mutex);
    const auto image = impl_->grab(rect);
    // Holds for XGetImage's image as well as for the shared one.
    if (is_bgrx(image.get())) {
        // Straight from the server's buffer, without a colour copy in between.
        const cv::Mat pixels(image->height, image->width, CV_8UC4, image->data,
                             static_cast<std::size_t>(image->bytes_per_line));
        grey_of_colour(pixels, grey);
        return;
    }
    // Kept per thread, so repeated captures reuse its memory, and the grey image is made from a
    // copy in the layout grey_of_colour takes.
    thread_local cv::Mat bgra;
    to_bgra(image.get(), bgra);
    grey_of_colour(bgra, grey);
}

bool X11Backend::compositing_available()
{
    std::lock_guard lock(impl_->mutex);
    Impl &d = *impl_;
    d.open();
    // A compositing manager owns this selection while it runs; on screen 0 it is _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(d.screen);
    const Atom selection = XInternAtom(d.display, name.c_str(), False);
    return XGetSelectionOwner(d.display, selection) != None;
}

std::vector<cv::Rect> X11Backend::own_window_areas(const RectF &rect)
{
    std::lock_guard lock(impl_->mutex);
    Impl &d = *impl_;
    d.open();
    // Converted with the same rounding as grab. Unlike a capture, the rectangle may reach beyond
    // the screen; the parts outside simply hold no windows.
    const QRect asked(d.to_pixel_x(rect.x), d.to_pixel_y(rect.y), static_cast<int>(std::lround(rect.width * d.scale)),
                      static_cast<int>(std::lround(rect.height * d.scale)));
    if (asked.isEmpty())
        return {};
    return d.own_areas(asked);
}

PointF X11Backend::pointer_position()
{
    std::lock_guard lock(impl_->mutex);
    Impl &d = *impl_;
    d.open();
    Window root_return = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    // Returns False when the pointer is on another screen of the display, where its position has
    // no meaning for this root.
    if (!XQueryPointer(d.display, d.root, &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                       &mask))
        throw PlatformError("the pointer is on another screen");
    // The inverse of to_pixel_x and to_pixel_y without rounding: with mon_x 1920 and scale 2,
    // root_x 2020 gives 50. Left of or above the main monitor the result is negative.
    return {(root_x - d.mon_x) / d.scale, (root_y - d.mon_y) / d.scale};
}

// The held button is not needed: the server knows which buttons are down and marks the motion as a
// drag itself.
void X11Backend::move_pointer(PointF to, std::optional<Button>)
{
    std::lock_guard lock(impl_->mutex);
    Impl &d = *impl_;
    Display *display = d.input_display();
    XTestFakeMotionEvent(display, d.screen, d.to_pixel_x(to.x), d.to_pixel_y(to.y), CurrentTime);
    d.sync();
}

void X11Backend::button_down(Button button)
{
    std::lock_guard lock(impl_->mutex);
    Display *display = impl_->input_display();
    // Before the press and under the same lock, so the focus has changed by the time the press
    // arrives and no other call of this backend comes between.
    impl_->give_focus_under_pointer();
    XTestFakeButtonEvent(display, x_button(button), True, CurrentTime);
    impl_->sync();
}

void X11Backend::button_up(Button button)
{
    std::lock_guard lock(impl_->mutex);
    XTestFakeButtonEvent(impl_->input_display(), x_button(button), False, CurrentTime);
    impl_->sync();
}

void X11Backend::click(Button button, int count)
{
    std::lock_guard lock(impl_->mutex);
    Display *display = impl_->input_display();
    // With a count of 0 or less nothing happens at all, not even a change of focus.
    if (count > 0)
        impl_->give_focus_under_pointer();
    // X button events carry no click number; toolkits recognise a double click by the short time
    // between presses, so no pause is made here.
    for (int k = 0; k < count; ++k) {
        XTestFakeButtonEvent(display, x_button(button), True, CurrentTime);
        impl_->sync();
        XTestFakeButtonEvent(display, x_button(button), False, CurrentTime);
        impl_->sync();
    }
}

void X11Backend::scroll(int dx, int dy)
{
    std::lock_guard lock(impl_->mutex);
    Display *display = impl_->input_display();
    // X has no scroll event in the core protocol: a notch is a press and release of buttons 4 to
    // 7.
    const auto notches = [&](unsigned int button, int count) {
        for (int i = 0; i < count; ++i) {
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            impl_->sync();
            XTestFakeButtonEvent(display, button, False, CurrentTime);
            impl_->sync();
        }
    };
    // 4 is up and 5 is down. For dy = 0 the choice of 5 has no effect, since the count is 0.
    notches(dy > 0 ? 4 : 5, std::abs(dy));
    // 6 is left and 7 is right, so a positive dx scrolls left, as Backend defines it.
    notches(dx > 0 ? 6 : 7, std::abs(dx));
}

// The modifiers are ignored because the server derives them from the modifier keys that are down.
void X11Backend::key_down(std::uint32_t keysym, Modifiers)
{
    std::lock_guard lock(impl_->mutex);
    Impl &d = *impl_;
    d.input_display();
    const KeyCode keycode = d.key_for(keysym).first;
    // Entered before the event is posted, which from then on protects the keycode from being
    // rebound. Pressing the same key twice adds two entries.
    d.pressed.emplace(keysym, keycode);
    d.post_key(keycode, true);
}

void X11Backend::key_up(std::uint32_t keysym, Modifiers)
{
    std::lock_guard lock(impl_->mutex);
    Impl &d = *impl_;
    d.input_display();
    KeyCode keycode = 0;
    // The release uses the keycode of the press rather than a fresh lookup, so it is the same
    // physical key that goes up.
    auto it = d.pressed.find(keysym);
    if (it != d.pressed.end()) {
        keycode = it->second;
        d.pressed.erase(it);
    } else {
        // A key this backend did not press is released all the same, by the keycode the map gives
        // now.
        keycode = d.key_for(keysym).first;
    }
    d.post_key(keycode, false);
}

void X11Backend::tap_char(char32_t ch, Modifiers held)
{
    std::lock_guard lock(impl_->mutex);
    Impl &d = *impl_;
    d.input_display();
    auto [keycode, level] = d.key_for(keysym_for_char(ch));
    KeyCode shift = 0;
    // Shift is supplied when the character sits on the shifted level and the caller does not hold
    // Shift. If 'A' is on level 1, the events are Shift down, key down, key up, Shift up.
    if (level == 1 && !(held & ShiftModifier)) {
        // If the map has no left Shift, the character is bound to a spare keycode instead, where
        // it needs none.
        auto it = d.key_of_sym.find(XK_Shift_L);
        if (it != d.key_of_sym.end())
            shift = it->second.first;
        else
            keycode = d.bind_spare(keysym_for_char(ch));
    }
    if (shift)
        d.post_key(shift, true);
    d.post_key(keycode, true);
    d.post_key(keycode, false);
    if (shift)
        d.post_key(shift, false);
}

void X11Backend::restore_keymap()
{
    std::lock_guard lock(impl_->mutex);
    // A display that was never opened has no bindings to undo, so it is not opened for this.
    if (impl_->display)
        impl_->restore();
}

void X11Backend::pause(double seconds)
{
    // Takes no lock, so other threads can capture or post events during the wait. Zero and
    // negative times return at once.
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void X11Backend::pause_unless(double seconds, const std::function<bool()> &stop)
{
    using clock = std::chrono::steady_clock;
    // The end is fixed before the loop, so time spent in stop counts towards the wait. The steady
    // clock is not moved by changes to the system time.
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                                             seconds > 0 ? seconds : 0.0));
    constexpr auto slice = std::chrono::milliseconds(10);
    for (;;) {
        // Asked before the clock is looked at, so it is called at least once even for a wait of 0.
        // For 25 ms it is asked at about 0, 10, 20 and 25 ms. An empty function makes this a plain
        // pause.
        if (stop && stop())
            return;
        const auto now = clock::now();
        if (now >= deadline)
            return;
        // The last slice is cut to the time left, so a wait does not overrun by up to 10 ms.
        std::this_thread::sleep_for(std::min<clock::duration>(deadline - now, slice));
    }
}

bool X11Backend::last_capture_used_shm() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->last_shm;
}

// Takes effect at the next capture. Switching it off keeps an existing segment, which is used
// again once it is switched on and the size still matches.
void X11Backend::set_shm_enabled(bool enabled)
{
    std::lock_guard lock(impl_->mutex);
    impl_->shm_enabled = enabled;
}

// U+00E9 stays 0xE9, while U+20AC becomes 0x010020AC. Control characters fall into the second
// group too; KeyboardController's type_char turns line ends and tabs into named keys before they
// get here.
std::uint32_t X11Backend::keysym_for_char(char32_t ch)
{
    // Latin-1 characters are their own keysyms; every other character has the
    // Unicode keysym range.
    if ((ch >= 0x20 && ch <= 0x7e) || (ch >= 0xa0 && ch <= 0xff))
        return static_cast<std::uint32_t>(ch);
    return 0x01000000u | static_cast<std::uint32_t>(ch);
}

} // namespace platform
