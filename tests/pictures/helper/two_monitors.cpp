// Splits the X screen named by DISPLAY into two monitors, the primary one on the right:
//
//   two_monitors LEFT_WIDTH
//
// "left" covers x 0 to LEFT_WIDTH - 1, "right" (primary, holding the screen's output) the
// rest. Exits 1 when the server cannot do it.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstdlib>

// Redefines the RandR monitors of one X screen, so that its primary monitor no longer has to begin
// at x 0. Both definitions are sent and the output is marked primary; then the list is read back
// from the server. The exit code rests on that readback: 0 only when it holds exactly two
// monitors.
int main(int argc, char **argv)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr || argc < 2) {
        std::fprintf(stderr, "usage: two_monitors LEFT_WIDTH (with DISPLAY set)\n");
        return 1;
    }
    const int left_width = std::atoi(argv[1]);
    const Window root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XRRScreenResources *resources = XRRGetScreenResources(display, root);
    if (resources == nullptr || resources->noutput < 1) {
        std::fprintf(stderr, "the screen has no output\n");
        return 1;
    }
    XRRMonitorInfo *left = XRRAllocateMonitor(display, 0);
    left->name = XInternAtom(display, "left", False);
    left->primary = False;
    left->x = 0;
    left->y = 0;
    left->width = left_width;
    left->height = height;
    // Millimetres at 4 pixels each, about 100 dots per inch: 800 pixels give 200.
    left->mwidth = left_width / 4;
    left->mheight = height / 4;
    XRRSetMonitor(display, root, left);

    XRRMonitorInfo *right = XRRAllocateMonitor(display, 1);
    right->name = XInternAtom(display, "right", False);
    right->primary = True;
    right->x = left_width;
    right->y = 0;
    // With a screen 1920 wide and LEFT_WIDTH 800 this is 1120, so the two monitors meet without
    // gap or overlap.
    right->width = width - left_width;
    right->height = height;
    right->mwidth = (width - left_width) / 4;
    right->mheight = height / 4;
    // Fills the one output slot asked for in XRRAllocateMonitor; the left monitor was allocated
    // with 0 slots and names no output.
    right->outputs[0] = resources->outputs[0];
    XRRSetMonitor(display, root, right);
    XRRSetOutputPrimary(display, root, resources->outputs[0]);
    XSync(display, False);

    int count = 0;
    XRRMonitorInfo *monitors = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; i < count; ++i)
        std::printf("monitor %d,%d %dx%d%s\n", monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height,
                    monitors[i].primary ? " primary" : "");
    XRRFreeMonitors(monitors);
    XRRFreeScreenResources(resources);
    XFree(left);
    XFree(right);
    XCloseDisplay(display);
    return count == 2 ? 0 : 1;
}
