#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Every key, button and pointer-motion event that the X server named by DISPLAY delivers,
// whichever client made it, as the RECORD extension hands them out, with the server's
// time. A test may have the log act on the server the moment a chosen event arrives (the
// log's own thread acts, over a connection of its own), so that what it does lands at a
// known point of what another program is doing, without sleeping on a guess.
class XEventLog
{
public:
    struct Event
    {
        enum Kind { key_press, key_release, button_press, button_release, motion };
        Kind kind = motion;
        // The keycode or the button number (4 and 5 are the wheel's notches).
        int detail = 0;
        // Where the pointer stood, in root-window pixels.
        int x = 0;
        int y = 0;
        // The buttons and modifiers held when the event came (X's state mask).
        unsigned state = 0;
        // The server's time of the event, in milliseconds.
        unsigned long time = 0;
    };
    // What the log did on the server, and when.
    struct Acted
    {
        // The events that had arrived when it acted (the one that set it off is the last).
        std::size_t after_events = 0;
        std::chrono::steady_clock::time_point at;
    };

    XEventLog();
    ~XEventLog();
    XEventLog(const XEventLog &) = delete;
    XEventLog &operator=(const XEventLog &) = delete;

    // True when the server records and the log is listening.
    bool ok() const;

    std::vector<Event> events() const;
    // Forgets what was logged and any action not taken yet.
    void clear();

    // Once an event arrives for which `when` holds (asked for each new event in turn), runs
    // `act` on the log's thread with a display connection of its own, once. `when` may keep
    // state (it is called on one thread).
    void act_on(std::function<bool(const Event &)> when, std::function<void(struct _XDisplay *)> act);
    // When the action was taken; none yet when it was not.
    std::optional<Acted> acted() const;

    // The buttons held on the server (X's button mask bits) and whether any key is down.
    unsigned held_buttons();
    bool any_key_down();

    // Moves the pointer, and presses and releases a button where it stands, through XTest on
    // `display` (for actions).
    static void move(struct _XDisplay *display, int x, int y);
    static void click(struct _XDisplay *display, int x, int y);

private:
    friend struct XEventLogReceiver;
    void arrived(const Event &event);

    struct _XDisplay *control_ = nullptr;
    struct _XDisplay *data_ = nullptr;
    struct _XDisplay *acting_ = nullptr;
    unsigned long context_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable started_;
    bool listening_ = false;
    std::vector<Event> events_;
    std::function<bool(const Event &)> when_;
    std::function<void(struct _XDisplay *)> act_;
    std::optional<Acted> acted_;
};
