/*
 * Records the key, button and motion events of an X server through the RECORD extension and can
 * answer one of them with an action at once. Three connections share the work: one controls the
 * recording and answers state queries, one is blocked by the recording on its own thread, and one
 * is handed to the action. The recording thread appends events while other threads read copies, so
 * the log, the pending action and its result are accessed under one mutex.
 */
#include "XEventLog.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>

#include <algorithm>

struct XEventLogReceiver
{
    static void received(XPointer closure, XRecordInterceptData *data)
    {
        auto *log = reinterpret_cast<XEventLog *>(closure);
        if (data->category == XRecordStartOfData) {
            const std::lock_guard lock(log->mutex_);
            // Start-of-data comes before the events, so it tells the waiting constructor that
            // recording is under way.
            log->listening_ = true;
            // data_len counts 4-byte units: a 32-byte xEvent needs at least 8.
            log->started_.notify_all();
        } else if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
            const auto *event = reinterpret_cast<const xEvent *>(data->data);
            XEventLog::Event e;
            bool wanted = true;
            // The top bit only marks events made with SendEvent, so it is masked off the type.
            switch (event->u.u.type & 0x7f) {
            case KeyPress: e.kind = XEventLog::Event::key_press; break;
            case KeyRelease: e.kind = XEventLog::Event::key_release; break;
            case ButtonPress: e.kind = XEventLog::Event::button_press; break;
            case ButtonRelease: e.kind = XEventLog::Event::button_release; break;
            case MotionNotify: e.kind = XEventLog::Event::motion; break;
            default: wanted = false; break;
            }
            if (wanted) {
                e.detail = event->u.u.detail;
                e.x = event->u.keyButtonPointer.rootX;
                e.y = event->u.keyButtonPointer.rootY;
                // X gives the state just before the event: a first press of button 1 does not yet
                // show Button1Mask.
                e.state = event->u.keyButtonPointer.state;
                e.time = event->u.keyButtonPointer.time;
                log->arrived(e);
            }
        }
        XRecordFreeData(data);
    }
};

XEventLog::XEventLog()
    : control_(XOpenDisplay(nullptr)), data_(XOpenDisplay(nullptr)), acting_(XOpenDisplay(nullptr))
{
    if (!control_ || !data_ || !acting_)
        return;
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control_, &major, &minor))
        return;
    XRecordRange *range = XRecordAllocRange();
    if (!range)
        return;
    range->device_events.first = KeyPress;
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    if (!context_)
        return;
    // The server must know the context before the other connection names it.
    XSync(control_, False);
    thread_ = std::thread([this] {
        // Blocks until the context is disabled, hence the separate thread and connection.
        XRecordEnableContext(data_, context_, XEventLogReceiver::received, reinterpret_cast<XPointer>(this));
    });
    std::unique_lock lock(mutex_);
    started_.wait_for(lock, std::chrono::seconds(10), [this] { return listening_; });
}

XEventLog::~XEventLog()
{
    if (thread_.joinable()) {
        // Disabling over the control connection ends the blocked call; without it the join would
        // hang.
        XRecordDisableContext(control_, context_);
        XSync(control_, False);
        thread_.join();
    }
    if (context_)
        XRecordFreeContext(control_, context_);
    for (Display *display : {control_, data_, acting_}) {
        if (display)
            XCloseDisplay(display);
    }
}

bool XEventLog::ok() const
{
    const std::lock_guard lock(mutex_);
    return listening_;
}

std::vector<XEventLog::Event> XEventLog::events() const
{
    const std::lock_guard lock(mutex_);
    return events_;
}

// Also drops an action still waiting for its event.
void XEventLog::clear()
{
    const std::lock_guard lock(mutex_);
    events_.clear();
    when_ = nullptr;
    act_ = nullptr;
    acted_.reset();
}

void XEventLog::act_on(std::function<bool(const Event &)> when, std::function<void(Display *)> act)
{
    const std::lock_guard lock(mutex_);
    when_ = std::move(when);
    act_ = std::move(act);
    acted_.reset();
}

std::optional<XEventLog::Acted> XEventLog::acted() const
{
    const std::lock_guard lock(mutex_);
    return acted_;
}

// Runs on the recording thread. The condition is tested under the lock, but the action runs after
// its release, so readers are not held up meanwhile. Both functions are cleared first, so the
// action fires once per act_on().
void XEventLog::arrived(const Event &event)
{
    std::function<void(Display *)> act;
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
        if (!act_ || !when_ || !when_(event))
            return;
        act = std::move(act_);
        act_ = nullptr;
        when_ = nullptr;
        // The count includes the triggering event: if that is the third, it is 3, and later events
        // start at index 3.
        acted_ = Acted{events_.size(), std::chrono::steady_clock::now()};
    }
    act(acting_);
}

unsigned XEventLog::held_buttons()
{
    Window root_return = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(control_, DefaultRootWindow(control_), &root_return, &child, &root_x, &root_y, &x, &y, &mask);
    // Drops modifier bits such as Shift; buttons 1 and 3 give 256 + 1024 = 1280.
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

bool XEventLog::any_key_down()
{
    // One bit per keycode: 32 bytes cover 256.
    char keys[32] = {};
    XQueryKeymap(control_, keys);
    return std::any_of(std::begin(keys), std::end(keys), [](char byte) { return byte != 0; });
}

void XEventLog::move(Display *display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

void XEventLog::click(Display *display, int x, int y)
{
    // Moving first puts the press at the given place; the sync returns once the server has handled
    // all three requests.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}
