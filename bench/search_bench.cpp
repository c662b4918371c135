// Times the screen search of an Image module against the pipeline one would write
// without it, on a 1920 x 1080 X server (Xvfb):
//   (a) our search of a template, no pause before capture;
//   (b) XGetImage, grey conversion, one cv::matchTemplate over the whole screen and
//       cv::dnn::NMSBoxes;
//   (c) our search of a flat template on a flat screen, where every position passes;
//   (d) the lookup of where the program's own windows show, which every search makes
//       before and after its capture, with the windows of a large model, and (a) with them.
// Two screens: noise with a 64 x 64 piece of it as the template, and a desktop drawn
// here (windows, text, buttons, flat areas) with one of its buttons as the template.
// The ratio (a) / (b) is taken in rounds that run (a) and (b) one after the other, in
// turn first, so that both meet the same load; the median of the rounds' ratios is
// printed as "search ratio (desktop): R" and, last, "search ratio: R" for the noise.
#include "MedianReporter.h"
#include "screen/FindImage.h"
#include "screen/TemplateSearch.h"
#include "platform/X11Backend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTemplate = 64;
const cv::Point kTemplateAt(900, 500);

// A window over the whole screen whose background shows a picture.
class ScreenPainter {
public:
    ScreenPainter()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            throw std::runtime_error("no X display: run under tests/support/with-xvfb.sh");
        const int screen = DefaultScreen(display_);
        if (DisplayWidth(display_, screen) != kWidth || DisplayHeight(display_, screen) != kHeight)
            throw std::runtime_error("the X screen must be 1920x1080");
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect,
                                &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }

    ~ScreenPainter()
    {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    void show(const cv::Mat &bgr)
    {
        cv::Mat bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        const int screen = DefaultScreen(display_);
        XImage *image = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                                     reinterpret_cast<char *>(bgra.data), kWidth, kHeight, 32, 0);
        Pixmap pixmap = XCreatePixmap(display_, window_, kWidth, kHeight, 24);
        GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, kWidth, kHeight);
        XSetWindowBackgroundPixmap(display_, window_, pixmap);
        XClearWindow(display_, window_);
        XFreeGC(display_, gc);
        XFreePixmap(display_, pixmap);
        image->data = nullptr; // owned by the matrix
        XDestroyImage(image);
        XSync(display_, False);
    }

private:
    Display *display_ = nullptr;
    Window window_ = 0;
};

// The windows a model of 500 modules gives the program: an X window for each module
// window, never mapped (Qt makes one for every widget it embeds in the canvas), and a main
// window over the top-left of the screen, away from the templates, all with this process's
// id. They go when it does.
class OwnWindows {
public:
    static constexpr int kUnmapped = 500;

    OwnWindows()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            throw std::runtime_error("no X display");
        const Window root = DefaultRootWindow(display_);
        const long pid = getpid();
        const Atom net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
        for (int i = 0; i <= kUnmapped; ++i) {
            const bool main = i == kUnmapped;
            const Window window = XCreateSimpleWindow(display_, root, main ? 0 : (i * 37) % 1600, main ? 0 : (i * 53) % 900,
                                                      main ? 800 : 250, main ? 450 : 180, 0, 0, 0x808080);
            XChangeProperty(display_, window, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&pid), 1);
            if (main)
                XMapRaised(display_, window);
        }
        XSync(display_, False);
    }

    ~OwnWindows() { XCloseDisplay(display_); }

private:
    Display *display_ = nullptr;
};

// A desktop: a flat background with icons, a task bar, and overlapping windows with
// title bars, lines of text, fields, lists and buttons. Returns the screen and the
// rectangle of the settings window's default button.
std::pair<cv::Mat, cv::Rect> desktop_screen()
{
    cv::Mat screen(kHeight, kWidth, CV_8UC3, cv::Scalar(112, 84, 40));
    const auto text = [&screen](const std::string &line, cv::Point at, const cv::Scalar &colour,
                                double scale = 0.5) {
        cv::putText(screen, line, at, cv::FONT_HERSHEY_SIMPLEX, scale, colour, 1, cv::LINE_AA);
    };
    // A plain button, or the default one of a dialog: filled with the accent colour.
    const auto button = [&](const std::string &label, cv::Rect r, bool accent) {
        cv::rectangle(screen, r, accent ? cv::Scalar(200, 120, 40) : cv::Scalar(225, 225, 225), cv::FILLED);
        cv::rectangle(screen, r, cv::Scalar(120, 120, 120), 1);
        cv::line(screen, {r.x + 1, r.y + r.height - 2}, {r.x + r.width - 2, r.y + r.height - 2},
                 accent ? cv::Scalar(150, 80, 20) : cv::Scalar(170, 170, 170));
        text(label, {r.x + 10, r.y + r.height / 2 + 5}, accent ? cv::Scalar(255, 255, 255) : cv::Scalar(20, 20, 20));
    };
    // Desktop icons.
    const char *icons[] = {"Home", "Trash", "Documents", "Music", "Pictures", "Network"};
    for (int i = 0; i < 6; ++i) {
        const cv::Rect icon(24, 24 + i * 96, 48, 48);
        cv::rectangle(screen, icon, cv::Scalar(60 + 30 * i, 180, 220 - 20 * i), cv::FILLED);
        cv::rectangle(screen, icon, cv::Scalar(40, 40, 40), 1);
        text(icons[i], {18, icon.y + 66}, cv::Scalar(255, 255, 255), 0.4);
    }
    // Task bar.
    cv::rectangle(screen, cv::Rect(0, kHeight - 40, kWidth, 40), cv::Scalar(48, 48, 48), cv::FILLED);
    const char *tasks[] = {"Start", "Mail - Inbox", "Editor", "Terminal", "Files"};
    for (int i = 0; i < 5; ++i) {
        const cv::Rect task(6 + i * 170, kHeight - 35, 160, 30);
        cv::rectangle(screen, task, cv::Scalar(80, 80, 80), cv::FILLED);
        text(tasks[i], {task.x + 12, task.y + 20}, cv::Scalar(235, 235, 235));
    }
    text("12:34", {kWidth - 70, kHeight - 14}, cv::Scalar(235, 235, 235));

    struct Window {
        cv::Rect frame;
        const char *title;
        cv::Scalar bar;
    };
    const Window windows[] = {
        {{160, 60, 900, 620}, "Mail - Inbox", cv::Scalar(150, 90, 30)},
        {{700, 300, 820, 560}, "Editor - notes.txt", cv::Scalar(60, 110, 40)},
        {{1240, 120, 600, 420}, "Settings", cv::Scalar(90, 60, 130)},
    };
    const char *words[] = {"Meeting moved to Thursday", "Re: quarterly figures", "Invoice 2291 attached",
                           "Lunch?", "Build failed on the test machine", "Holiday photos",
                           "New comment on your document", "Password will expire in 5 days"};
    cv::Rect unique_button;
    for (int w = 0; w < 3; ++w) {
        const Window &win = windows[w];
        cv::rectangle(screen, win.frame, cv::Scalar(242, 242, 242), cv::FILLED);
        cv::rectangle(screen, win.frame, cv::Scalar(90, 90, 90), 1);
        cv::rectangle(screen, cv::Rect(win.frame.x, win.frame.y, win.frame.width, 30), win.bar, cv::FILLED);
        text(win.title, {win.frame.x + 12, win.frame.y + 21}, cv::Scalar(255, 255, 255));
        for (int k = 0; k < 3; ++k)
            cv::circle(screen, {win.frame.x + win.frame.width - 20 - 26 * k, win.frame.y + 15}, 8,
                       cv::Scalar(200, 200, 200), cv::FILLED, cv::LINE_AA);
        // Menu line, a field, lines of text in a list.
        const char *menu[] = {"File", "Edit", "View", "Help"};
        for (int k = 0; k < 4; ++k)
            text(menu[k], {win.frame.x + 12 + 60 * k, win.frame.y + 52}, cv::Scalar(30, 30, 30));
        const cv::Rect field(win.frame.x + 12, win.frame.y + 66, win.frame.width - 24, 26);
        cv::rectangle(screen, field, cv::Scalar(255, 255, 255), cv::FILLED);
        cv::rectangle(screen, field, cv::Scalar(150, 150, 150), 1);
        text("Search", {field.x + 8, field.y + 18}, cv::Scalar(140, 140, 140));
        const int lines = (win.frame.height - 170) / 24;
        for (int k = 0; k < lines; ++k) {
            const int y = win.frame.y + 120 + 24 * k;
            if (k % 2 == 0)
                cv::rectangle(screen, cv::Rect(win.frame.x + 12, y - 17, win.frame.width - 24, 24),
                              cv::Scalar(232, 236, 240), cv::FILLED);
            text(words[(k + 3 * w) % 8], {win.frame.x + 20, y}, cv::Scalar(40, 40, 40));
        }
        // Buttons along the bottom edge, the last one the default; the template is the
        // default button of the settings window. (A plain light button would not do: on
        // light window areas it scores within the accepted difference in many places.)
        const char *defaults[] = {"Send", "Save", "Apply"};
        const char *labels[] = {"Help", "Cancel", defaults[w]};
        for (int k = 0; k < 3; ++k) {
            const cv::Rect r(win.frame.x + win.frame.width - 3 * 104 + 104 * k - 8,
                             win.frame.y + win.frame.height - 40, 96, 28);
            button(labels[k], r, k == 2);
            if (w == 2 && k == 2)
                unique_button = r;
        }
    }
    return {screen, unique_button};
}

// A screen with a template picture cut out of it, and where that picture is.
struct Scene {
    cv::Mat screen;
    QString template_path;
    cv::Rect where;
};

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ScreenPainter> painter = std::make_unique<ScreenPainter>();
    std::shared_ptr<platform::X11Backend> backend = std::make_shared<platform::X11Backend>(1.0);
    std::unique_ptr<FindImage> finder;
    Scene noise;
    Scene desktop;
    cv::Mat flat_screen{kHeight, kWidth, CV_8UC3, cv::Scalar(128, 128, 128)};
    QString flat_template;
    Display *plain_display = nullptr;

    Fixture()
    {
        noise.screen.create(kHeight, kWidth, CV_8UC3);
        cv::RNG rng(2024);
        rng.fill(noise.screen, cv::RNG::UNIFORM, 0, 256);
        noise.where = cv::Rect(kTemplateAt, cv::Size(kTemplate, kTemplate));
        noise.template_path = save(noise.screen(noise.where), "noise.png");
        std::tie(desktop.screen, desktop.where) = desktop_screen();
        desktop.template_path = save(desktop.screen(desktop.where), "button.png");
        flat_template = save(cv::Mat(kTemplate, kTemplate, CV_8UC3, cv::Scalar(128, 128, 128)), "flat.png");
        finder = std::make_unique<FindImage>(backend);
        finder->set_capture_pause([](double) { return 0.0; });
        finder->SOURCE_IMAGES_PATH = dir.path() + "/temp"; // never the user's folder
        plain_display = XOpenDisplay(nullptr);
    }

    ~Fixture() { XCloseDisplay(plain_display); }

    QString save(const cv::Mat &picture, const QString &name)
    {
        const QString path = dir.path() + "/" + name;
        cv::imwrite(QFile::encodeName(path).toStdString(), picture);
        return path;
    }
};

Fixture *fixture = nullptr;
std::size_t flat_kept = 0;

// Whether a search found the template once, where it is.
bool found_where_it_is(const Scene &scene, const std::vector<FindImage::Entry> &found)
{
    const cv::Rect &r = scene.where;
    const FindImage::Entry expected{r.x + r.width / 2, r.y + r.height / 2, r.x + r.width, r.y + r.height};
    return found.size() == 1 && found[0] == expected;
}

// The plain pipeline; returns the top-left corners of the kept boxes.
std::vector<cv::Point> plain_pipeline(const QString &template_path)
{
    Display *display = fixture->plain_display;
    const Window root = DefaultRootWindow(display);
    XImage *image = XGetImage(display, root, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    const cv::Mat bgra(kHeight, kWidth, CV_8UC4, image->data, static_cast<size_t>(image->bytes_per_line));
    cv::Mat screen;
    cv::cvtColor(bgra, screen, cv::COLOR_BGRA2GRAY);
    XDestroyImage(image);
    const cv::Mat templ = cv::imread(QFile::encodeName(template_path).toStdString(), cv::IMREAD_GRAYSCALE);
    cv::Mat scores;
    cv::matchTemplate(screen, templ, scores, cv::TM_SQDIFF_NORMED);
    std::vector<cv::Rect> boxes;
    std::vector<float> confidences;
    for (int y = 0; y < scores.rows; ++y) {
        for (int x = 0; x < scores.cols; ++x) {
            const float score = scores.at<float>(y, x);
            if (score <= 0.04f) {
                boxes.emplace_back(x, y, templ.cols, templ.rows);
                confidences.push_back(1.0f - score);
            }
        }
    }
    std::vector<int> kept;
    cv::dnn::NMSBoxes(boxes, confidences, 0.0f, 0.5f, kept);
    std::vector<cv::Point> corners;
    for (int k : kept)
        corners.push_back(boxes[static_cast<std::size_t>(k)].tl());
    return corners;
}

// The whole search over the noise screen, shown beforehand, which must find the template
// where it is.
void search_noise(benchmark::State &state)
{
    std::vector<FindImage::Entry> found;
    for (auto _ : state) {
        found = fixture->finder->get_subimg_coords(fixture->noise.template_path);
        benchmark::DoNotOptimize(found.data());
    }
    if (!found_where_it_is(fixture->noise, found))
        state.SkipWithError("the search did not find the template where it is");
}

void BM_Search(benchmark::State &state)
{
    fixture->painter->show(fixture->noise.screen);
    search_noise(state);
}

void BM_SearchMatchingOnly(benchmark::State &state)
{
    fixture->painter->show(fixture->noise.screen);
    const cv::Mat screen = fixture->finder->take_screenshot();
    const cv::Mat templ = cv::imread(QFile::encodeName(fixture->noise.template_path).toStdString(),
                                     cv::IMREAD_GRAYSCALE);
    for (auto _ : state) {
        cv::Mat scores = template_search::match_sqdiff_normed(screen, templ);
        benchmark::DoNotOptimize(scores.data);
    }
}

void BM_PlainPipeline(benchmark::State &state)
{
    fixture->painter->show(fixture->noise.screen);
    std::vector<cv::Point> kept;
    for (auto _ : state) {
        kept = plain_pipeline(fixture->noise.template_path);
        benchmark::DoNotOptimize(kept.data());
    }
    if (kept != std::vector<cv::Point>{kTemplateAt})
        state.SkipWithError("the plain pipeline did not find the template where it is");
}

void BM_FlatWorstCase(benchmark::State &state)
{
    fixture->painter->show(fixture->flat_screen);
    std::vector<FindImage::Entry> found;
    for (auto _ : state) {
        found = fixture->finder->get_subimg_coords(fixture->flat_template);
        benchmark::DoNotOptimize(found.data());
    }
    flat_kept = found.size();
}

std::size_t own_areas_found = 0;

void BM_OwnWindowAreas(benchmark::State &state)
{
    fixture->painter->show(fixture->noise.screen);
    const OwnWindows windows;
    std::vector<cv::Rect> areas;
    for (auto _ : state) {
        areas = fixture->backend->own_window_areas({0, 0, kWidth, kHeight});
        benchmark::DoNotOptimize(areas.data());
    }
    own_areas_found = areas.size();
    if (areas != std::vector<cv::Rect>{{0, 0, 800, 450}})
        state.SkipWithError("the lookup did not find the main window alone");
}

void BM_SearchBesideOwnWindows(benchmark::State &state)
{
    fixture->painter->show(fixture->noise.screen);
    const OwnWindows windows;
    search_noise(state);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Medians of the interleaved rounds of one screen.
struct RoundFigures {
    double ratio = 0.0;
    double search_ms = 0.0;
    double plain_ms = 0.0;
};
std::map<std::string, RoundFigures> round_figures;

// One round per iteration: (a) and (b) on the same screen, one right after the other,
// (a) first in even rounds and (b) first in odd ones.
void rounds(benchmark::State &state, const Scene &scene, const std::string &name)
{
    fixture->painter->show(scene.screen);
    std::vector<double> ratios, search_ms, plain_ms;
    bool search_right = true, plain_right = true;
    const auto time_ms = [](const auto &work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        double a = 0.0, b = 0.0;
        const auto run_a = [&] {
            a = time_ms([&] {
                search_right = found_where_it_is(scene, fixture->finder->get_subimg_coords(scene.template_path)) &&
                               search_right;
            });
        };
        const auto run_b = [&] {
            b = time_ms([&] {
                plain_right = plain_pipeline(scene.template_path) == std::vector<cv::Point>{scene.where.tl()} &&
                              plain_right;
            });
        };
        if (ratios.size() % 2 == 0) {
            run_a();
            run_b();
        } else {
            run_b();
            run_a();
        }
        ratios.push_back(a / b);
        search_ms.push_back(a);
        plain_ms.push_back(b);
    }
    if (!search_right)
        state.SkipWithError("the search did not find the template where it is");
    if (!plain_right)
        state.SkipWithError("the plain pipeline did not find the template where it is");
    round_figures[name] = {median(ratios), median(search_ms), median(plain_ms)};
    state.counters["ratio"] = round_figures[name].ratio;
}

void BM_RoundsNoise(benchmark::State &state) { rounds(state, fixture->noise, "noise"); }
void BM_RoundsDesktop(benchmark::State &state) { rounds(state, fixture->desktop, "desktop"); }

constexpr int kRounds = 31;

void register_all()
{
    for (auto [name, function] : std::initializer_list<std::pair<const char *, void (*)(benchmark::State &)>>{
             {"a_search", BM_Search},
             {"a_matching", BM_SearchMatchingOnly},
             {"b_plain_pipeline", BM_PlainPipeline},
             {"c_flat_worst_case", BM_FlatWorstCase},
             {"d_own_window_areas", BM_OwnWindowAreas},
             {"d_search_own_windows", BM_SearchBesideOwnWindows},
         }) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    for (auto [name, function] : std::initializer_list<std::pair<const char *, void (*)(benchmark::State &)>>{
             {"rounds_noise", BM_RoundsNoise},
             {"rounds_desktop", BM_RoundsDesktop},
         }) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(kRounds);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        Fixture f;
        fixture = &f;
        register_all();
        CollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        fixture = nullptr;

        const auto ms = [&](const char *name) {
            auto it = reporter.median_ms.find(name);
            return it == reporter.median_ms.end() ? 0.0 : it->second;
        };
        const double a = ms("a_search"), match = ms("a_matching"), b = ms("b_plain_pipeline"),
                     c = ms("c_flat_worst_case");
        const RoundFigures noise = round_figures["noise"], desktop = round_figures["desktop"];
        std::printf("\ncores: %u, OpenCV threads: %d\n", std::thread::hardware_concurrency(),
                    cv::getNumThreads());
        std::printf("(a) search, 64x64 on noise:        %8.1f ms\n", a);
        std::printf("    of which matching:             %8.1f ms\n", match);
        std::printf("(b) plain pipeline:                %8.1f ms\n", b);
        std::printf("(c) flat worst case:               %8.1f ms (%zu kept of %d candidates), %.2f x (a)'s matching\n",
                    c, flat_kept, (kWidth - kTemplate + 1) * (kHeight - kTemplate + 1),
                    match > 0 ? c / match : 0.0);
        std::printf("(d) own windows' lookup:           %8.2f ms (%d unmapped windows of the process, one shown)\n",
                    ms("d_own_window_areas"), OwnWindows::kUnmapped);
        std::printf("    (a) with those windows:        %8.1f ms\n", ms("d_search_own_windows"));
        std::printf("rounds of (a) then (b), medians of %d:\n", kRounds);
        std::printf("  noise:   (a) %8.1f ms, (b) %8.1f ms\n", noise.search_ms, noise.plain_ms);
        std::printf("  desktop: (a) %8.1f ms, (b) %8.1f ms\n", desktop.search_ms, desktop.plain_ms);
        std::printf("search ratio (desktop): %.3f\n", desktop.ratio);
        std::printf("search ratio: %.3f\n", noise.ratio);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
