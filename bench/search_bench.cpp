// Times the screen search of an Image module against the pipeline one would write
// without it, on a 1920 x 1080 X server (Xvfb):
//   (a) our search of a 64 x 64 template on a noise screen, no pause before capture;
//   (b) XGetImage, grey conversion, one cv::matchTemplate over the whole screen and
//       cv::dnn::NMSBoxes;
//   (c) our search of a flat template on a flat screen, where every position passes.
// The last line printed is "search ratio: R" with R = (a) / (b).
#include "classes/FindImage.h"
#include "classes/TemplateSearch.h"
#include "platform/X11Backend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ScreenPainter> painter = std::make_unique<ScreenPainter>();
    std::shared_ptr<platform::X11Backend> backend = std::make_shared<platform::X11Backend>(1.0);
    std::unique_ptr<FindImage> finder;
    cv::Mat noise_screen;
    cv::Mat flat_screen{kHeight, kWidth, CV_8UC3, cv::Scalar(128, 128, 128)};
    QString noise_template;
    QString flat_template;
    Display *plain_display = nullptr;

    Fixture()
    {
        noise_screen.create(kHeight, kWidth, CV_8UC3);
        cv::RNG rng(2024);
        rng.fill(noise_screen, cv::RNG::UNIFORM, 0, 256);
        noise_template = dir.path() + "/noise.png";
        flat_template = dir.path() + "/flat.png";
        cv::imwrite(QFile::encodeName(noise_template).toStdString(),
                    noise_screen(cv::Rect(kTemplateAt, cv::Size(kTemplate, kTemplate))));
        cv::imwrite(QFile::encodeName(flat_template).toStdString(),
                    cv::Mat(kTemplate, kTemplate, CV_8UC3, cv::Scalar(128, 128, 128)));
        finder = std::make_unique<FindImage>(backend);
        finder->set_capture_pause([](double) { return 0.0; });
        finder->SOURCE_IMAGES_PATH = dir.path() + "/temp"; // never the user's folder
        plain_display = XOpenDisplay(nullptr);
    }

    ~Fixture() { XCloseDisplay(plain_display); }
};

Fixture *fixture = nullptr;
std::size_t flat_kept = 0;

void check_noise_result(benchmark::State &state, const std::vector<FindImage::Entry> &found)
{
    const FindImage::Entry expected{kTemplateAt.x + kTemplate / 2, kTemplateAt.y + kTemplate / 2,
                                    kTemplateAt.x + kTemplate, kTemplateAt.y + kTemplate};
    if (found.size() != 1 || found[0] != expected)
        state.SkipWithError("the search did not find the template where it is");
}

void BM_Search(benchmark::State &state)
{
    fixture->painter->show(fixture->noise_screen);
    std::vector<FindImage::Entry> found;
    for (auto _ : state) {
        found = fixture->finder->get_subimg_coords(fixture->noise_template);
        benchmark::DoNotOptimize(found.data());
    }
    check_noise_result(state, found);
}

void BM_SearchMatchingOnly(benchmark::State &state)
{
    fixture->painter->show(fixture->noise_screen);
    const cv::Mat screen = fixture->finder->take_screenshot();
    const cv::Mat templ = cv::imread(QFile::encodeName(fixture->noise_template).toStdString(),
                                     cv::IMREAD_GRAYSCALE);
    for (auto _ : state) {
        cv::Mat scores = template_search::match_sqdiff_normed(screen, templ);
        benchmark::DoNotOptimize(scores.data);
    }
}

void BM_PlainPipeline(benchmark::State &state)
{
    fixture->painter->show(fixture->noise_screen);
    Display *display = fixture->plain_display;
    const Window root = DefaultRootWindow(display);
    std::vector<int> kept;
    std::vector<cv::Rect> boxes;
    for (auto _ : state) {
        XImage *image = XGetImage(display, root, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        const cv::Mat bgra(kHeight, kWidth, CV_8UC4, image->data, static_cast<size_t>(image->bytes_per_line));
        cv::Mat screen;
        cv::cvtColor(bgra, screen, cv::COLOR_BGRA2GRAY);
        XDestroyImage(image);
        const cv::Mat templ = cv::imread(QFile::encodeName(fixture->noise_template).toStdString(),
                                         cv::IMREAD_GRAYSCALE);
        cv::Mat scores;
        cv::matchTemplate(screen, templ, scores, cv::TM_SQDIFF_NORMED);
        boxes.clear();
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
        cv::dnn::NMSBoxes(boxes, confidences, 0.0f, 0.5f, kept);
        benchmark::DoNotOptimize(kept.data());
    }
    if (kept.size() != 1 || boxes[static_cast<std::size_t>(kept[0])].tl() != kTemplateAt)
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

// Keeps the median of each benchmark's repetitions, in milliseconds.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ms;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void register_all()
{
    for (auto [name, function] : std::initializer_list<std::pair<const char *, void (*)(benchmark::State &)>>{
             {"a_search", BM_Search},
             {"a_matching", BM_SearchMatchingOnly},
             {"b_plain_pipeline", BM_PlainPipeline},
             {"c_flat_worst_case", BM_FlatWorstCase},
         }) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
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
        std::printf("\ncores: %u, OpenCV threads: %d\n", std::thread::hardware_concurrency(),
                    cv::getNumThreads());
        std::printf("(a) search, 64x64 on noise:        %8.1f ms\n", a);
        std::printf("    of which matching:             %8.1f ms\n", match);
        std::printf("(b) plain pipeline:                %8.1f ms\n", b);
        std::printf("(c) flat worst case:               %8.1f ms (%zu kept of %d candidates), %.2f x (a)'s matching\n",
                    c, flat_kept, (kWidth - kTemplate + 1) * (kHeight - kTemplate + 1),
                    match > 0 ? c / match : 0.0);
        std::printf("search ratio: %.3f\n", b > 0 ? a / b : 0.0);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
