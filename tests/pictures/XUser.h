#pragma once

#include <QImage>
#include <QRect>

#include <vector>

class QWidget;

// Plays the user at the X server named by DISPLAY over a connection of its own, with the
// XTest extension: real presses and keys, as opposed to events made inside Qt.
class XUser {
public:
    XUser();
    ~XUser();
    XUser(const XUser &) = delete;
    XUser &operator=(const XUser &) = delete;

    // True when the server is there and offers XTest.
    bool ok() const;

    // Presses and releases a button at a point of the screen in device pixels.
    void click(int x, int y, unsigned button = 1);
    // Moves the pointer to a point of the screen in device pixels.
    void move_to(int x, int y);
    // Presses or releases a button where the pointer is.
    void press(unsigned button = 1);
    void release(unsigned button = 1);
    // Resizes a top-level window from outside the program, as a tool does on a desktop
    // without a window manager (the program's own least size does not hold it back).
    void resize_window(unsigned long window, int width, int height);
    // Presses and releases the key of an X key name such as "Escape".
    void key(const char *keysym_name);
    // Presses the keys of X key names in turn and releases them in reverse order: a chord
    // such as Alt+Down.
    void chord(const std::vector<const char *> &keysym_names);
    // The X window that has the keyboard focus (0 for none, 1 for the window under the
    // pointer).
    unsigned long focus();
    // Whether the server shows the window `window` (mapped, and every ancestor mapped).
    bool viewable(unsigned long window);
    // Where the server shows `window` on the screen; empty when it does not show it.
    QRect on_screen(unsigned long window);
    // The child of the root that holds `window`: the frame that a window manager put
    // around it, or the window itself where none did.
    unsigned long top_level_of(unsigned long window);
    // Where the close box of the frame around `window` shows: with openbox's stock title
    // layout (icon, label, iconify, maximize, close) the rightmost of the small square
    // buttons above the window. Empty without a frame.
    QRect close_box_of(unsigned long window);
    // Asks the window manager to close `window` (_NET_CLOSE_WINDOW), as a task bar does.
    void ask_window_manager_to_close(unsigned long window);
    // Whether the server holds any key down.
    bool any_key_down();
    // What the screen shows in a rectangle, in device pixels.
    QImage grab(int x, int y, int width, int height);
    // Whether the screen shows `part` of the top-level `window` (in the window's points; the
    // whole window when null) pixel for pixel as the window paints itself, as far as it lies
    // on the screen.
    bool shows(QWidget &window, const QRect &part = {});
    // Waits until the screen shows `part` of `window` (see shows()): a window is drawn on the
    // server some time after it is exposed or changed, later still on a busy machine. False
    // when it never is.
    bool wait_until_shown(QWidget &window, const QRect &part = {}, int timeout_ms = 30000);

private:
    struct _XDisplay *display;
};
