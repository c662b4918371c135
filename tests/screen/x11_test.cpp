// Runs on a private Xvfb server: captures and input reach the real display, and a
// helper process that shows a picture reports what it received.
#include "FocusTarget.h"
#include "ReportingProcess.h"
#include "TestSupport.h"
#include "model/StaticWidgetsConf.h"
#include "screen/FindImage.h"
#include "platform/X11Backend.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The helper program that shows the picture, with its report read line by line.
class Helper : public test_support::ReportingProcess {
public:
    bool start(const QString &picture, int x, int y)
    {
        if (!ReportingProcess::start(test_support::bin_dir() + "/screen_helper",
                                     {picture, QString::number(x), QString::number(y)}))
            return false;
        const QString ready = next_line_starting("ready ", 15000);
        if (ready.isEmpty())
            return false;
        const QStringList f = ready.split(' ');
        picture_rect = cv::Rect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        field_centre = cv::Point(f[5].toInt(), f[6].toInt());
        return true;
    }

    // The field's text after the next change that makes it equal `expected`.
    bool text_becomes(const QString &expected, int timeout_ms = 8000)
    {
        const QString wanted = "text " + QString::fromUtf8(expected.toUtf8().toPercentEncoding());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            const QString line = next_line_starting("text ", 500);
            if (line == wanted)
                return true;
        }
        return false;
    }

    void drop_pending() { drain(); }

    cv::Rect picture_rect;
    cv::Point field_centre;
};

QString at(int x, int y) { return QString::number(x) + ' ' + QString::number(y); }

bool wait_for(const std::function<bool()> &condition, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wait_ms(20);
    }
    return true;
}

// The rest of the desktop as a test plays it over a connection of its own: a window that
// holds the keyboard before a click, and a window manager's claim on the screen.
class Desktop {
public:
    Desktop() : display_(XOpenDisplay(nullptr))
    {
        if (display_ == nullptr)
            return;
        const Window root = DefaultRootWindow(display_);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = False;
        holder_ = XCreateWindow(display_, root, 1700, 20, 100, 60, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect, &attributes);
        XMapWindow(display_, holder_);
        claim_ = XCreateWindow(display_, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0,
                               nullptr);
        const std::string selection = "WM_S" + std::to_string(DefaultScreen(display_));
        wm_selection_ = XInternAtom(display_, selection.c_str(), False);
        XSync(display_, False);
    }
    ~Desktop()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    bool ok() const { return display_ != nullptr; }
    // A window of the desktop's, away from the places the tests click, that takes the focus.
    unsigned long holder() const { return holder_; }
    void give_focus_to_holder()
    {
        XSetInputFocus(display_, holder_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }
    unsigned long focus()
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused;
    }
    // Owns the selection that a window manager holds while it runs, or lets it go.
    void set_window_manager(bool running)
    {
        XSetSelectionOwner(display_, wm_selection_, running ? claim_ : None, CurrentTime);
        XSync(display_, False);
    }
    bool window_manager() { return XGetSelectionOwner(display_, wm_selection_) != None; }

private:
    Display *display_;
    Window holder_ = 0;
    Window claim_ = 0;
    Atom wm_selection_ = 0;
};

class X11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty()) << "run under with-xvfb.sh";
        ASSERT_TRUE(dir.isValid());
        backend = std::make_shared<platform::X11Backend>(1.0);
        finder = std::make_unique<FindImage>(backend);
        finder->set_capture_pause([](double) { return 0.0; });
        finder->SOURCE_IMAGES_PATH = dir.path() + "/temp";
        picture = cv::Mat(120, 160, CV_8UC3);
        cv::RNG rng(42);
        rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
        picture_path = dir.path() + "/picture.png";
        ASSERT_TRUE(cv::imwrite(QFile::encodeName(picture_path).toStdString(), picture));
    }

    QTemporaryDir dir;
    std::shared_ptr<platform::X11Backend> backend;
    std::unique_ptr<FindImage> finder;
    cv::Mat picture;
    QString picture_path;
};

TEST_F(X11Test, ScreenSizeAndCaptureWithAndWithoutSharedMemory)
{
    EXPECT_EQ(finder->BBOX_SCREEN, (std::array<int, 4>{0, 0, 1920, 1080}));
    Helper helper;
    ASSERT_TRUE(helper.start(picture_path, 100, 50));

    const cv::Mat shm = backend->capture({0, 0, 1920, 1080});
    EXPECT_TRUE(backend->last_capture_used_shm());
    backend->set_shm_enabled(false);
    const cv::Mat plain = backend->capture({0, 0, 1920, 1080});
    EXPECT_FALSE(backend->last_capture_used_shm());
    backend->set_shm_enabled(true);

    for (const cv::Mat *image : {&shm, &plain}) {
        ASSERT_EQ(image->type(), CV_8UC4);
        ASSERT_EQ(image->size(), cv::Size(1920, 1080));
        EXPECT_TRUE(image->isContinuous());
        cv::Mat bgr;
        cv::cvtColor((*image)(helper.picture_rect), bgr, cv::COLOR_BGRA2BGR);
        EXPECT_EQ(cv::norm(bgr, picture, cv::NORM_INF), 0.0);
    }

    const cv::Mat part = backend->capture({100, 50, 160, 120});
    EXPECT_EQ(part.size(), cv::Size(160, 120));
    EXPECT_THROW(backend->capture({1900, 0, 40, 10}), platform::PlatformError);

    // The grey capture is the colour one converted, whole or in part, with shared memory
    // or without, into a fresh matrix or one of another size that it reuses. The helper's
    // text cursor does not blink; should anything else change the screen meanwhile, the
    // grey capture must still equal the colour one taken just before it or just after.
    const auto grey_of = [this](const cv::Rect &r) {
        cv::Mat grey;
        cv::cvtColor(backend->capture({double(r.x), double(r.y), double(r.width), double(r.height)}), grey,
                     cv::COLOR_BGRA2GRAY);
        return grey;
    };
    const cv::Rect whole(0, 0, 1920, 1080);
    for (const bool use_shm : {true, false}) {
        backend->set_shm_enabled(use_shm);
        cv::Mat grey(7, 9, CV_8UC3);
        for (const cv::Rect &r : {whole, cv::Rect(100, 50, 160, 120), cv::Rect(1, 1, 1919, 3), whole}) {
            SCOPED_TRACE(testing::Message() << "shm " << use_shm << " " << r);
            const cv::Mat before = grey_of(r);
            backend->capture_grey_into({double(r.x), double(r.y), double(r.width), double(r.height)}, grey);
            EXPECT_EQ(backend->last_capture_used_shm(), use_shm);
            const cv::Mat after = grey_of(r);
            ASSERT_EQ(grey.type(), CV_8UC1);
            EXPECT_TRUE(grey.isContinuous());
            ASSERT_EQ(grey.size(), r.size());
            EXPECT_TRUE(cv::norm(grey, before, cv::NORM_INF) == 0 || cv::norm(grey, after, cv::NORM_INF) == 0);
        }
        EXPECT_THROW(backend->capture_grey_into({1900, 0, 40, 10}, grey), platform::PlatformError);
    }
    backend->set_shm_enabled(true);
}

TEST_F(X11Test, PointerMovesWhereAskedAndIsReadBack)
{
    backend->move_pointer({321, 123}, std::nullopt);
    EXPECT_EQ(finder->get_mouse_position(), (std::pair<double, double>{321.0, 123.0}));
    finder->click(10, 20, false);
    EXPECT_EQ(finder->get_mouse_position(), (std::pair<double, double>{10.0, 20.0}));
}

TEST_F(X11Test, APictureShownByAnotherProgramIsFoundClickedScrolledDraggedAndTypedInto)
{
    Helper helper;
    ASSERT_TRUE(helper.start(picture_path, 300, 200));
    const cv::Rect r = helper.picture_rect;
    ASSERT_EQ(r.size(), cv::Size(160, 120));

    const auto found = finder->get_subimg_coords(picture_path);
    ASSERT_EQ(found, (std::vector<FindImage::Entry>{{r.x + 80, r.y + 60, r.x + 160, r.y + 120}}));
    const int cx = found[0][0];
    const int cy = found[0][1];

    finder->click(cx, cy);
    EXPECT_EQ(helper.lines_until("release"), (QStringList{"press left " + at(cx, cy), "release left " + at(cx, cy)}));

    wait_ms(700); // past the double-click interval
    finder->click(cx, cy, true, true);
    EXPECT_EQ(helper.lines_until("dblclick"), (QStringList{"press left " + at(cx, cy), "release left " + at(cx, cy),
                                                           "dblclick left " + at(cx, cy)}));
    EXPECT_EQ(helper.lines_until("release"), QStringList{"release left " + at(cx, cy)});

    wait_ms(700);
    finder->click(cx + 10, cy + 5, true, false, true);
    EXPECT_EQ(helper.lines_until("release"),
              (QStringList{"press right " + at(cx + 10, cy + 5), "release right " + at(cx + 10, cy + 5)}));

    finder->scroll_wheel("up", 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(helper.next_line_starting("wheel"), "wheel 120 " + at(cx + 10, cy + 5));
    finder->scroll_wheel("down", 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(helper.next_line_starting("wheel"), "wheel -120 " + at(cx + 10, cy + 5));

    wait_ms(700);
    finder->dragndrop(r.x + 10, r.y + 15, r.x + 130, r.y + 100);
    const QStringList drag = helper.lines_until("release", 8000);
    ASSERT_GE(drag.size(), 3);
    EXPECT_EQ(drag.first(), "press left " + at(r.x + 10, r.y + 15));
    EXPECT_EQ(drag.last(), "release left " + at(r.x + 130, r.y + 100));
    for (int i = 1; i + 1 < drag.size(); ++i)
        EXPECT_TRUE(drag[i].startsWith("move ")) << drag[i].toStdString();
    EXPECT_GE(drag.size() - 2, 6) << "the glide is seen as moves with the button held";
    EXPECT_FALSE(finder->mouse.held_button());

    // Without a window manager the field's window must be clicked to take keys.
    wait_ms(700);
    finder->click(helper.field_centre.x, helper.field_centre.y);
    wait_ms(200);
    helper.drop_pending();
    finder->kb_write("Hello, World! ~{}|");
    EXPECT_TRUE(helper.text_becomes("Hello, World! ~{}|"));

    finder->key_down("shift");
    finder->press("a");
    finder->key_up("shift");
    EXPECT_TRUE(helper.text_becomes("Hello, World! ~{}|A"));

    // Characters that no key of the layout produces.
    finder->kb_write(QString::fromUtf8("\xc3\xa9\xe2\x82\xac"));
    EXPECT_TRUE(helper.text_becomes(QString::fromUtf8("Hello, World! ~{}|A\xc3\xa9\xe2\x82\xac")));

    finder->key_down("backspace");
    finder->key_up("backspace");
    EXPECT_TRUE(helper.text_becomes(QString::fromUtf8("Hello, World! ~{}|A\xc3\xa9")));

    helper.drop_pending();
    finder->key_down("f5");
    finder->key_up("f5");
    EXPECT_EQ(helper.next_line_starting("key"), "key 0x" + QString::number(XK_F5, 16));
    finder->key_down("media_play_pause");
    finder->key_up("media_play_pause");
    EXPECT_EQ(helper.next_line_starting("key"), "key 0x" + QString::number(XF86XK_AudioPlay, 16));

    finder->release_all();
}

TEST_F(X11Test, APressGivesTheKeyboardToTheWindowUnderThePointerAsAClickToFocusDesktopWould)
{
    struct Case {
        const char *model;   // how the target takes the keyboard (see the helper)
        bool window_manager; // whether a window manager claims the screen
        bool told;           // the target is told to take the focus
        bool focused;        // the target has the focus after the press
    };
    const Case cases[] = {
        {"passive", false, false, true},
        {"local", false, true, true},
        // Refuses the focus from outside and sets it on itself when told.
        {"global", false, true, true},
        // Never takes keys: the focus stays where it was.
        {"none", false, false, false},
        // A menu's window: no desktop gives it the focus.
        {"popup", false, false, false},
        // A window manager moves the focus by its own rules: the press leaves it alone.
        {"passive", true, false, false},
    };
    Desktop desktop;
    ASSERT_TRUE(desktop.ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.window_manager ? " with a window manager" : ""));
        desktop.set_window_manager(c.window_manager);
        ASSERT_EQ(desktop.window_manager(), c.window_manager);
        test_support::FocusTarget target;
        ASSERT_TRUE(target.start(c.model, 600, 400));
        desktop.give_focus_to_holder();
        ASSERT_EQ(desktop.focus(), desktop.holder());

        finder->click(target.field.x(), target.field.y());
        const QStringList seen = target.lines_until("press");
        ASSERT_FALSE(seen.isEmpty()) << "the press never reached the target";
        EXPECT_EQ(seen.last(), "press " + at(target.field.x(), target.field.y()));
        EXPECT_EQ(seen.contains("take-focus"), c.told) << seen.join('|').toStdString();
        if (c.focused) {
            EXPECT_TRUE(wait_for([&] { return desktop.focus() == target.window; }, 3000));
        } else {
            wait_ms(300);
            EXPECT_EQ(desktop.focus(), desktop.holder());
        }

        // The keys typed next go where the focus went.
        finder->kb_write("ok\n");
        if (c.focused) {
            EXPECT_TRUE(target.text_becomes("ok\n")) << "last text: " << target.last_text.toStdString();
        } else {
            EXPECT_FALSE(target.text_becomes("ok\n", 500)) << "the keys reached the target";
            EXPECT_TRUE(target.last_text.isEmpty()) << target.last_text.toStdString();
        }
    }
    desktop.set_window_manager(false);
}

TEST_F(X11Test, ReleaseAllLetsGoOfAHeldButtonAndKeys)
{
    Helper helper;
    ASSERT_TRUE(helper.start(picture_path, 500, 300));
    const cv::Rect r = helper.picture_rect;
    finder->click(helper.field_centre.x, helper.field_centre.y);
    wait_ms(700);
    finder->key_down("ctrl");
    finder->click(r.x + 20, r.y + 20, false);
    finder->mouse.press(platform::Button::Left);
    EXPECT_TRUE(helper.next_line_starting("press").startsWith("press left"));
    finder->release_all();
    EXPECT_EQ(helper.next_line_starting("release"), "release left " + at(r.x + 20, r.y + 20));

    // With Control still down this would be a shortcut, not text.
    finder->kb_write("a");
    EXPECT_TRUE(helper.text_becomes("a"));
}

TEST_F(X11Test, EveryCharacterOfTheKeyListIsTyped)
{
    Helper helper;
    ASSERT_TRUE(helper.start(picture_path, 200, 600));
    finder->click(helper.field_centre.x, helper.field_centre.y);
    wait_ms(200);
    for (const QString &character : StaticWidgetsConf::KEYPRESS_OPTIONS)
        finder->press(character);
    EXPECT_TRUE(helper.text_becomes(StaticWidgetsConf::KEYPRESS_OPTIONS.join(QString())));
}

} // namespace
