// Times what a run's watch for the fail-safe corner costs, on an X server (Xvfb): the watch
// thread looks at the pointer every 50 ms while the run goes on, and the run's input asks
// for a stop before each press, notch and glide step and through its pauses. Each case runs
// without and with that: a search of a 64 x 64 picture (no pause before its capture), a
// click (its 0.2 s pause included), a Sleep tick (a pause of 1 s) and a wheel of 2 000
// notches; and one look of the watch alone. Prints "name: value" lines at the end.
#include "MedianReporter.h"
#include "platform/X11Backend.h"
#include "run/CornerWatch.h"
#include "screen/FindImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

struct Fixture
{
    std::shared_ptr<platform::X11Backend> backend = std::make_shared<platform::X11Backend>(1.0);
    FindImage finder{backend};
    QTemporaryDir dir;
    QString picture;
    std::atomic<bool> cancelled{false};

    Fixture()
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        finder.SOURCE_IMAGES_PATH = dir.path() + "/temp";
        finder.set_capture_pause([](double) { return 0.0; });
        cv::Mat noise(64, 64, CV_8UC3);
        cv::randu(noise, 0, 256);
        picture = dir.path() + "/picture.png";
        if (!cv::imwrite(QFile::encodeName(picture).toStdString(), noise))
            throw std::runtime_error("cannot write the picture");
        finder.mouse.move({900, 500});
    }

    // What the run's watch and its stop checks inside actions do: the cancel flag, then the
    // pointer and where the run last put it.
    bool stop_requested()
    {
        if (cancelled)
            return true;
        const auto [x, y] = finder.get_mouse_position();
        const std::optional<platform::PointF> put = finder.mouse.last_put();
        return x == 0 && y == 0 && !(put && put->x < 1 && put->y < 1);
    }
};

Fixture *fixture = nullptr;

// Runs `step` in each iteration, with the watch and the stop checks when `watched`.
template <class Step> void timed(benchmark::State &state, bool watched, Step step)
{
    std::optional<run::CornerWatch> watch;
    std::function<bool()> should_stop;
    if (watched) {
        watch.emplace([] { fixture->stop_requested(); }, run::CornerWatch::run_interval);
        should_stop = [] { return fixture->stop_requested(); };
    }
    for (auto _ : state)
        step(should_stop);
}

void BM_Search(benchmark::State &state, bool watched)
{
    timed(state, watched, [](const std::function<bool()> &should_stop) {
        benchmark::DoNotOptimize(fixture->finder.get_subimg_coords(fixture->picture, 0.04, true, 0.0, should_stop));
    });
}

void BM_Click(benchmark::State &state, bool watched)
{
    timed(state, watched, [](const std::function<bool()> &should_stop) {
        fixture->finder.click(900, 500, true, false, false, should_stop);
    });
}

void BM_Pause(benchmark::State &state, bool watched)
{
    timed(state, watched, [watched](const std::function<bool()> &) {
        if (watched)
            fixture->backend->pause_unless(1.0, [] { return fixture->cancelled.load(); });
        else
            fixture->backend->pause(1.0);
    });
}

void BM_Wheel(benchmark::State &state, bool watched)
{
    timed(state, watched, [](const std::function<bool()> &should_stop) {
        fixture->finder.scroll_wheel(QStringLiteral("down"), 2000, should_stop);
    });
}

void BM_Look(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture->stop_requested());
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        Fixture made;
        fixture = &made;
        const auto add = [](const char *name, void (*bench)(benchmark::State &, bool), bool watched, int iterations,
                            int repetitions) {
            benchmark::RegisterBenchmark(name, bench, watched)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(iterations)
                ->Repetitions(repetitions)
                ->ReportAggregatesOnly(true);
        };
        add("search", BM_Search, false, 10, 7);
        add("search_watched", BM_Search, true, 10, 7);
        add("click", BM_Click, false, 5, 5);
        add("click_watched", BM_Click, true, 5, 5);
        add("pause", BM_Pause, false, 1, 5);
        add("pause_watched", BM_Pause, true, 1, 5);
        add("wheel", BM_Wheel, false, 1, 5);
        add("wheel_watched", BM_Wheel, true, 1, 5);
        benchmark::RegisterBenchmark("look", BM_Look)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2000)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        CollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const auto ms = [&](const char *name) { return reporter.median_ms[name]; };
        std::printf("\nsearch: %.1f ms\n", ms("search"));
        std::printf("search with the watch: %.1f ms\n", ms("search_watched"));
        std::printf("click: %.1f ms\n", ms("click"));
        std::printf("click with the watch: %.1f ms\n", ms("click_watched"));
        std::printf("pause of 1 s: %.1f ms\n", ms("pause"));
        std::printf("pause of 1 s with the watch: %.1f ms\n", ms("pause_watched"));
        std::printf("wheel of 2000 notches: %.1f ms\n", ms("wheel"));
        std::printf("wheel of 2000 notches with the watch: %.1f ms\n", ms("wheel_watched"));
        std::printf("one look of the watch: %.3f ms\n", ms("look"));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
