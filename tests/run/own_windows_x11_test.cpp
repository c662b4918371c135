// A run's searches on a real X server (Xvfb, the xcb platform, no window manager), with the
// program's own windows on the screen: the main window dimmed by the run's cover and the
// "Running..." dialog. A picture cut from the program's own window is never found there, by
// the run or by the detection preview; the same picture in another program's window is found
// and clicked there, and the preview frames what the run clicks.
#include "ProgramOnX.h"

#include "gui/canvas/CGraphicsProxyWidget.h"

#include <QGraphicsView>
#include <QPushButton>
#include <QRegion>
#include <QTabBar>
#include <QTabWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

using namespace program_on_x;

namespace {

// The rectangle on the screen of a module window on the canvas, in device pixels.
QRect module_on_screen(BotModules *tab, const Placed &module)
{
    const QRect in_view = tab->canvas->mapFromScene(module.proxy->sceneBoundingRect()).boundingRect();
    const QRect global(tab->canvas->viewport()->mapToGlobal(in_view.topLeft()), in_view.size());
    const qreal ratio = tab->devicePixelRatioF();
    return QRect((QPointF(global.topLeft()) * ratio).toPoint(), (QSizeF(global.size()) * ratio).toSize());
}

// Raw X windows made over a connection of the test's own, as a window manager makes them:
// a frame on the root holding a client window that carries the process id and host name
// of a program and WM_STATE.
class Frames
{
public:
    Frames() : display_(XOpenDisplay(nullptr)) {}
    ~Frames()
    {
        if (display_ == nullptr)
            return;
        for (unsigned long frame : frames_)
            XDestroyWindow(display_, frame);
        XCloseDisplay(display_);
    }
    Frames(const Frames &) = delete;
    Frames &operator=(const Frames &) = delete;

    bool ok() const { return display_ != nullptr; }

    void add(const QRect &place, long pid, const QByteArray &machine)
    {
        const Window root = DefaultRootWindow(display_);
        const Window frame = XCreateSimpleWindow(display_, root, place.x(), place.y(), static_cast<unsigned>(place.width()),
                                                 static_cast<unsigned>(place.height()), 0, 0, 0x808080);
        const Window client = XCreateSimpleWindow(display_, frame, 0, 20, static_cast<unsigned>(place.width()),
                                                  static_cast<unsigned>(place.height() - 20), 0, 0, 0xc0c0c0);
        XChangeProperty(display_, client, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
        XChangeProperty(display_, client, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(machine.constData()), static_cast<int>(machine.size()));
        const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
        const long normal[2] = {1, 0};
        XChangeProperty(display_, client, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(normal), 2);
        XMapWindow(display_, client);
        XMapWindow(display_, frame);
        XSync(display_, False);
        frames_.push_back(frame);
    }

    // The top-level window on which a program shows itself, by its process id; empty when none.
    QRect window_of(long pid)
    {
        const Atom net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        QRect found;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned int i = 0; i < count && found.isEmpty(); ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(display_, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data != nullptr && items == 1 && *reinterpret_cast<const long *>(data) == pid)
                found = QRect(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                              attributes.height + 2 * attributes.border_width);
            if (data != nullptr)
                XFree(data);
        }
        XFree(children);
        return found;
    }

private:
    Display *display_;
    std::vector<unsigned long> frames_;
};

// The rectangles as a region, and whether they are disjoint (their areas add up to its area).
QRegion region_of(const std::vector<cv::Rect> &rects, bool *disjoint)
{
    QRegion region;
    long long sum = 0;
    for (const cv::Rect &r : rects) {
        region += QRect(r.x, r.y, r.width, r.height);
        sum += static_cast<long long>(r.width) * r.height;
    }
    long long area = 0;
    for (const QRect &r : region)
        area += static_cast<long long>(r.width()) * r.height();
    *disjoint = area == sum;
    return region;
}

struct OwnWindowsOnX : ProgramOnX
{
    // The screen while a run of the current model shows its dialog (the model's root sleeps
    // meanwhile); null when the run did not start or end.
    QImage screen_during_a_run()
    {
        if (!start_run())
            return {};
        QWidget *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }, 5000) ||
            !user.wait_until_shown(*dialog))
            return {};
        QTest::qWait(300);
        const QImage screen = user.grab(0, 0, 1920, 1080);
        return wait_for_end() ? screen : QImage();
    }

    // A model whose Image module looks for a noise picture that nothing shows, and two pictures
    // of the main window cut from the screen during its run: the tabs, which a run leaves as
    // they are, and the top of the model's root module, dimmed by the run's cover.
    struct Cuts
    {
        Placed image{};
        QImage tabs, dimmed_title;
        QRect tabs_at, dimmed_title_at;
    };
    Cuts model_and_cuts()
    {
        Cuts cuts;
        QImage noise(60, 40, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * 13 + y * 7) % 256, (x * y) % 256));
        const QString nowhere = dir.filePath("nowhere.png");
        if (!noise.save(nowhere))
            return cuts;
        cuts.image = image_model(1.5, nowhere);
        const QTabBar *bar = main_window->tab_widget->tabBar();
        QRect tabs;
        for (int i = 0; i < bar->count(); ++i)
            tabs |= bar->tabRect(i);
        const QRect whole_bar = on_screen(bar);
        const qreal ratio = bar->devicePixelRatioF();
        cuts.tabs_at = QRect(whole_bar.topLeft() + (QPointF(tabs.topLeft()) * ratio).toPoint(),
                             (QSizeF(tabs.size()) * ratio).toSize());
        const QRect root = module_on_screen(tab, tree_helpers::root_of(tab));
        cuts.dimmed_title_at = QRect(root.x() + 4, root.y() + 4, root.width() - 8, 80);
        const QImage screen = screen_during_a_run();
        if (screen.isNull())
            return cuts;
        cuts.tabs = screen.copy(cuts.tabs_at);
        cuts.dimmed_title = screen.copy(cuts.dimmed_title_at);
        return cuts;
    }

    // Makes `picture` the Image module's picture.
    static bool use_picture(const Placed &image, const QImage &picture)
    {
        return !picture.isNull() && picture.save(image.window->picture_path(), "PNG");
    }
};

} // namespace

TEST_F(OwnWindowsOnX, TheDisplayTellsWhereTheProgramsWindowsShowLessWhatCoversThem)
{
    // The main window, and another window of the program on its own.
    const QRect main_at = on_screen(main_window.get());
    QWidget tool(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    tool.setGeometry(1300, 100, 200, 150);
    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
    // A window of the program that was shown and is hidden again shows nothing.
    QWidget hidden(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    hidden.setGeometry(1300, 300, 100, 100);
    hidden.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hidden));
    hidden.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !user.viewable(hidden.winId()); }, 5000));
    // Another program's window over the main window's bottom-right corner.
    QImage shown(200, 100, QImage::Format_RGB32);
    shown.fill(qRgb(40, 160, 90));
    const QString file = dir.filePath("other.png");
    ASSERT_TRUE(shown.save(file, "PNG"));
    OtherProgram other;
    ASSERT_TRUE(other.start(file, main_at.bottomRight() - QPoint(99, 99)));
    Frames frames;
    ASSERT_TRUE(frames.ok());
    const QRect other_at = frames.window_of(other.process_id());
    ASSERT_FALSE(other_at.isEmpty());
    ASSERT_TRUE(other_at.intersects(main_at));
    // Windows in a window manager's frames: the program's, one with the program's process id
    // from another host, and another program's.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const QRect framed(1500, 450, 300, 200);
    frames.add(framed, getpid(), QByteArray(host));
    frames.add(QRect(1500, 700, 300, 150), getpid(), "elsewhere.invalid");
    frames.add(QRect(1100, 850, 300, 150), static_cast<long>(other.process_id()), QByteArray(host));
    const QRegion expected = (QRegion(main_at) + on_screen(&tool) + framed) - other_at;

    platform::X11Backend display(1.0);
    struct Case
    {
        const char *asked;
        platform::RectF rect;
    };
    const Case cases[] = {
        {"the whole screen", {0, 0, 1920, 1080}},
        {"a part of it", {100, 50, 1000, 700}},
        {"a part on none of them", {1000, 950, 400, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        const QRect asked(static_cast<int>(c.rect.x), static_cast<int>(c.rect.y), static_cast<int>(c.rect.width),
                          static_cast<int>(c.rect.height));
        bool disjoint = false;
        const QRegion got = region_of(display.own_window_areas(c.rect), &disjoint);
        EXPECT_TRUE(disjoint);
        const QRegion wanted = (expected & asked).translated(-asked.topLeft());
        EXPECT_TRUE(got == wanted) << "got " << got.boundingRect().x() << "," << got.boundingRect().y() << " "
                               << got.boundingRect().width() << "x" << got.boundingRect().height() << " in "
                               << got.rectCount() << " rectangles; wanted " << wanted.boundingRect().width() << "x"
                               << wanted.boundingRect().height() << " in " << wanted.rectCount();
    }
}

TEST_F(OwnWindowsOnX, ARunNeverFindsAPictureOfTheProgramsOwnWindows)
{
    const Cuts cuts = model_and_cuts();
    ASSERT_FALSE(cuts.tabs.isNull()) << "no screen during the run";
    // Below the main window and its dialog, on nothing of the program.
    const QPoint elsewhere(1300, 720);
    struct Case
    {
        const char *picture;
        const QImage &cut;
        bool other_program_shows_it;
    };
    const Case cases[] = {
        {"the tab bar", cuts.tabs, false},
        {"the tab bar", cuts.tabs, true},
        {"the dimmed root module", cuts.dimmed_title, false},
        {"the dimmed root module", cuts.dimmed_title, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture << (c.other_program_shows_it ? ", also in another program" : ""));
        ASSERT_TRUE(use_picture(cuts.image, c.cut));
        const QString file = dir.filePath("shown.png");
        ASSERT_TRUE(c.cut.save(file, "PNG"));
        OtherProgram other;
        if (c.other_program_shows_it) {
            ASSERT_TRUE(other.start(file, elsewhere));
            ASSERT_EQ(other.shown.size(), c.cut.size());
        }
        ASSERT_TRUE(start_run()) << "RUN started nothing";
        ASSERT_TRUE(wait_for_end()) << "the run never ended";
        if (c.other_program_shows_it) {
            const QString middle = at(centre_of(other.shown));
            EXPECT_EQ(other.lines_until("release").join(" | ").toStdString(),
                  ("press left " + middle + " | release left " + middle).toStdString());
            EXPECT_EQ(pointer_now(), middle.toStdString());
        } else {
            // Nothing found, nothing clicked: the pointer is where the test left it.
            EXPECT_EQ(pointer_now(), at(away).toStdString()) << "the run went to the program's own window";
        }
        user.move_to(away.x(), away.y());
    }
}

TEST_F(OwnWindowsOnX, ThePreviewFramesWhatTheRunClicksAndNothingOfTheProgram)
{
    const Cuts cuts = model_and_cuts();
    ASSERT_FALSE(cuts.tabs.isNull()) << "no screen during the run";
    ASSERT_TRUE(use_picture(cuts.image, cuts.tabs));
    const QString file = dir.filePath("shown.png");
    ASSERT_TRUE(cuts.tabs.save(file, "PNG"));
    const QPoint elsewhere(1300, 720);
    for (const bool other_program_shows_it : {false, true}) {
        SCOPED_TRACE(other_program_shows_it ? "another program shows the picture" : "only the program shows it");
        OtherProgram other;
        if (other_program_shows_it) {
            ASSERT_TRUE(other.start(file, elsewhere));
        }

        // "Show detected image", with the picture the preview draws kept before it closes.
        const QImage drawn = preview_of(cuts.image);
        ASSERT_FALSE(drawn.isNull()) << "no preview opened";

        const QRect own = cuts.tabs_at;
        if (!other_program_shows_it) {
            EXPECT_EQ(count_written(drawn), 0);
            EXPECT_FALSE(is_red(drawn.pixel(own.left(), own.center().y()))) << "the tab bar is framed";
            continue;
        }
        const QRect seen = other.shown;
        EXPECT_EQ(count_written(drawn), 1);
        for (const QPoint &edge : {QPoint(seen.left(), seen.center().y()), QPoint(seen.left() + seen.width(), seen.center().y()),
                                   QPoint(seen.center().x(), seen.top()), QPoint(seen.center().x(), seen.top() + seen.height())})
            EXPECT_TRUE(is_red(drawn.pixel(edge))) << "no frame at " << edge.x() << "," << edge.y();
        EXPECT_FALSE(is_red(drawn.pixel(own.center().x(), own.top() + own.height()))) << "the tab bar is framed";

        // The run clicks the middle of the one place the preview framed.
        ASSERT_TRUE(start_run()) << "RUN started nothing";
        ASSERT_TRUE(wait_for_end()) << "the run never ended";
        const QString middle = at(centre_of(seen));
        EXPECT_EQ(other.lines_until("release").join(" | ").toStdString(),
                  ("press left " + middle + " | release left " + middle).toStdString());
        user.move_to(away.x(), away.y());
    }
}
