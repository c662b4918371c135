/*
 * Supplies the parts of Backend that do not depend on a display, the shared grey conversion, and
 * the process-wide backend. The capture helpers build on the virtual capture_into, and
 * shared_backend creates an X11 backend when none is installed.
 */
#include "platform/Platform.h"

#include "Common.h"
#include "platform/X11Backend.h"

#include <opencv2/imgproc.hpp>

#include <mutex>
#include <stdexcept>

namespace platform {

Backend::~Backend() = default;

cv::Mat Backend::capture(const RectF &rect)
{
    cv::Mat out;
    capture_into(rect, out);
    return out;
}

void Backend::capture_grey_into(const RectF &rect, cv::Mat &grey)
{
    // Kept by the thread between captures: fresh pages for a whole screen cost about as
    // much as the copy itself.
    thread_local cv::Mat bgra;
    capture_into(rect, bgra);
    // Stricter than grey_of_colour, which would also take three channels: capture_into promises
    // four.
    if (bgra.type() != CV_8UC4 || bgra.empty())
        throw PlatformError("screen capture: unexpected image format");
    grey_of_colour(bgra, grey);
}

void grey_of_colour(const cv::Mat &colour, cv::Mat &grey)
{
    if (colour.depth() != CV_8U || (colour.channels() != 3 && colour.channels() != 4))
        throw std::invalid_argument("grey levels are made of 8-bit B, G, R pixels");
    cv::cvtColor(colour, grey, colour.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
}

void Backend::pause_unless(double seconds, const std::function<bool()> &)
{
    pause(seconds);
}

bool Backend::real_time() const
{
    return true;
}

namespace {
std::mutex backend_mutex;
std::shared_ptr<Backend> current_backend;
} // namespace

std::shared_ptr<Backend> shared_backend()
{
    std::lock_guard lock(backend_mutex);
    // Made on first use, so the scale factor is read then and stays fixed for this backend.
    if (!current_backend)
        current_backend = std::make_shared<X11Backend>(Common::get_scale_factor().value_or(1.0));
    return current_backend;
}

void set_shared_backend(std::shared_ptr<Backend> backend)
{
    std::lock_guard lock(backend_mutex);
    // Callers that still hold the old pointer go on using the old backend.
    current_backend = std::move(backend);
}

} // namespace platform
