/*
 * Finds a template picture on the screen and sends mouse and keyboard input through the platform
 * backend. A search waits, captures the screen in grey, loads the template, scores it against the
 * capture, leaves out the program's own windows and returns boxes in capture pixels. The click and
 * drag functions take such pixels and turn them into pointer coordinates with point_x and point_y.
 * Captures cover BBOX_SCREEN, which the constructor fills, and searches reuse a buffer that
 * belongs to the calling thread. The longer actions ask should_stop between steps, so that a run
 * can end midway.
 */
#include "screen/FindImage.h"

#include "Common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The capture's memory is kept by the thread between searches: fresh pages for a whole
// screen cost about as much as the copy itself.
cv::Mat &thread_screen()
{
    thread_local cv::Mat screen;
    return screen;
}

// Draws a random time between sleeping_time and 0.3 seconds more, so 0.5 gives 0.5 to 0.8. The
// generator belongs to the thread, so no lock is needed.
double uniform_pause(double sleeping_time)
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<double> draw(sleeping_time, sleeping_time + 0.3);
    return draw(generator);
}

std::shared_ptr<platform::Backend> backend_or_default(std::shared_ptr<platform::Backend> backend)
{
    return backend ? std::move(backend) : platform::shared_backend();
}

std::runtime_error larger_than_screen(const cv::Size &picture, const cv::Size &screen)
{
    return std::runtime_error("The template picture (" + std::to_string(picture.width) + "x" +
                              std::to_string(picture.height) + ") is larger than the screen (" +
                              std::to_string(screen.width) + "x" + std::to_string(screen.height) + ")");
}

void report_entry_error(const QByteArray &path, const std::string &reason)
{
    std::printf("Error: %s : %s\n", path.constData(), reason.c_str());
    std::fflush(stdout);
}

} // namespace

FindImage::FindImage(std::shared_ptr<platform::Backend> backend)
    : backend_(backend_or_default(std::move(backend))),
      SCALE_FACTOR(Common::get_scale_factor().value_or(1.0)),
      SOURCE_IMAGES_PATH(QDir::homePath() + QStringLiteral("/Documents/Tavrel_images/temp")),
      mouse(backend_), keyboard(backend_), capture_pause_(uniform_pause)
{
    // Negated so that NaN, which fails every comparison, is replaced along with zero and negative
    // factors; point_x and point_y divide by this value.
    if (!(SCALE_FACTOR > 0))
        SCALE_FACTOR = 1.0;
    // A display that cannot be reached leaves an empty searched area: searches then
    // fail with a clear error instead of the whole program.
    try {
        const auto [width, height] = get_screen_size();
        BBOX_SCREEN = {0, 0, width, height};
    } catch (const platform::PlatformError &error) {
        if (Common::debug_enabled())
            std::printf("FindImage: no screen size: %s\n", error.what());
    }
}

std::pair<int, int> FindImage::get_screen_size()
{
    const platform::Size size = backend_->screen_size();
    return {size.width, size.height};
}

void FindImage::set_capture_pause(std::function<double(double)> pause)
{
    // An empty function brings back the random default, since calling an empty std::function would
    // throw.
    capture_pause_ = pause ? std::move(pause) : uniform_pause;
}

void FindImage::capture_grey(cv::Mat &grey)
{
    const double width = BBOX_SCREEN[2] - BBOX_SCREEN[0];
    const double height = BBOX_SCREEN[3] - BBOX_SCREEN[1];
    if (width <= 0 || height <= 0)
        throw std::runtime_error("Screen capture failed: the screen size is unknown");
    try {
        backend_->capture_grey_into({static_cast<double>(BBOX_SCREEN[0]),
                                     static_cast<double>(BBOX_SCREEN[1]), width, height},
                                    grey);
    } catch (const platform::PlatformError &error) {
        throw std::runtime_error(std::string("Screen capture failed: ") + error.what());
    }
    // read_template brings the template to one 8-bit channel, and the capture has to have the same
    // form.
    if (grey.type() != CV_8UC1 || grey.empty())
        throw std::runtime_error("Screen capture failed: unexpected image format");
}

std::vector<cv::Rect> FindImage::own_window_areas()
{
    const double width = BBOX_SCREEN[2] - BBOX_SCREEN[0];
    const double height = BBOX_SCREEN[3] - BBOX_SCREEN[1];
    if (width <= 0 || height <= 0)
        throw std::runtime_error("Screen capture failed: the screen size is unknown");
    try {
        return backend_->own_window_areas({static_cast<double>(BBOX_SCREEN[0]),
                                           static_cast<double>(BBOX_SCREEN[1]), width, height});
    } catch (const platform::PlatformError &error) {
        throw std::runtime_error(std::string("Screen capture failed: ") + error.what());
    }
}

cv::Mat FindImage::take_screenshot()
{
    cv::Mat grey;
    capture_grey(grey);
    return grey;
}

// Loads the template as one 8-bit grey channel no larger than the capture. The checks run from
// cheap to costly: path, kind of file, declared size, and only then the decoding.
cv::Mat FindImage::read_template(const QString &path, const cv::Size &screen) const
{
    if (path.isEmpty())
        throw std::runtime_error("No template picture given");
    // Only a regular file is read: a pipe or device would block or never end.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw std::runtime_error("Template picture not found: " + path.toStdString());
    // The size comes from the header first: a small file can declare a picture of
    // gigabytes, which is refused before anything is decoded.
    QImageReader header(path);
    const QSize declared = header.size();
    if (!declared.isValid())
        throw std::runtime_error("Template picture cannot be read: " + path.toStdString());
    if (declared.width() > screen.width || declared.height() > screen.height)
        throw larger_than_screen(cv::Size(declared.width(), declared.height()), screen);
    // The stored values, in colour where the file holds colour, turned grey as a capture
    // turns the screen grey. A decoder's own grey applies the file's gamma (gAMA, sRGB) and
    // rounds otherwise; the screen's pixels are the display's own values, and a picture cut
    // from a screenshot holds those values whatever colour chunks its file carries.
    const std::string name = QFile::encodeName(path).toStdString();
    cv::Mat stored = cv::imread(name, cv::IMREAD_ANYCOLOR | cv::IMREAD_ANYDEPTH);
    if (!stored.empty() && stored.depth() != CV_8U && stored.depth() != CV_16U)
        stored = cv::imread(name, cv::IMREAD_ANYCOLOR); // other depths in the decoder's 8 bits
    if (stored.empty() || (stored.channels() != 1 && stored.channels() != 3 && stored.channels() != 4))
        throw std::runtime_error("Template picture cannot be read: " + path.toStdString());
    // 16-bit values to the nearest 8-bit level.
    if (stored.depth() == CV_16U)
        stored.convertTo(stored, CV_8U, 1.0 / 257.0);
    cv::Mat templ;
    if (stored.channels() == 1)
        templ = stored;
    else
        platform::grey_of_colour(stored, templ);
    // The decoded size can differ from the header's, because imread applies the EXIF orientation:
    // a header of 1800x1000 may decode to 1000x1800, which is too tall for a 1920x1080 screen.
    if (templ.cols > screen.width || templ.rows > screen.height)
        throw larger_than_screen(templ.size(), screen);
    return templ;
}

// Counts the calling thread's buffers only. A 1920x1080 grey capture adds 2073600 bytes, one per
// pixel, to what template_search reports.
std::size_t FindImage::thread_buffer_bytes()
{
    const cv::Mat &screen = thread_screen();
    return screen.total() * screen.elemSize() + template_search::thread_buffer_bytes();
}

// Frees the calling thread's buffers only, so it has to be called on the thread that searched. The
// next search there allocates the capture again.
void FindImage::release_thread_buffers()
{
    thread_screen().release();
    template_search::release_thread_buffers();
}

std::vector<FindImage::Entry> FindImage::get_subimg_coords(const QString &subimg_path,
                                                           std::optional<double> specific_accepted_diff,
                                                           bool center, double sleeping_time,
                                                           const std::function<bool()> &should_stop)
{
    // should_stop is handed to this wait alone; once it returns, the search runs through to its
    // end.
    wait(capture_pause_(sleeping_time), should_stop);
    const auto started = std::chrono::steady_clock::now();
    // Has to be a reference: a copied Mat header would get the new memory on the first capture and
    // leave the thread's own buffer empty.
    cv::Mat &screen = thread_screen();
    // The program's own windows are never searched: a window that opens or closes around
    // the capture counts as there.
    std::vector<cv::Rect> own = own_window_areas();
    capture_grey(screen);
    for (const cv::Rect &area : own_window_areas())
        own.push_back(area);
    const cv::Mat templ = read_template(subimg_path, screen.size());

    cv::Mat scores = template_search::match_sqdiff_normed(screen, templ);
    // Comes before the best matches are picked, so that a position over an own window cannot win
    // against a real match that overlaps it.
    template_search::exclude_boxes_over(scores, own, templ.cols, templ.rows);
    // The limit is a difference, not a likeness: a precision of 0.94 corresponds to 0.06 here.
    const float accepted =
        static_cast<float>(specific_accepted_diff.value_or(difference_accepted_percentage));
    const std::vector<template_search::Candidate> kept =
        template_search::best_matches(scores, accepted, templ.cols, templ.rows, 0.5);

    std::vector<Entry> final_boxes;
    final_boxes.reserve(kept.size());
    for (const template_search::Candidate &c : kept) {
        const int right = c.x + templ.cols;
        const int bottom = c.y + templ.rows;
        // Only the first two numbers depend on center. A match at x = 100 with a template 40 wide
        // gives 120 with center and 100 without; the third number is the right edge, 140, in both
        // cases.
        if (center)
            final_boxes.push_back({(c.x + right) / 2, (c.y + bottom) / 2, right, bottom});
        else
            final_boxes.push_back({c.x, c.y, right, bottom});
    }

    // Reached once the search has got through without an error, whether or not anything matched,
    // so files left in this folder do not outlast a finished search.
    delete_all_files_in_folder(SOURCE_IMAGES_PATH);
    std::vector<Entry> sorted = template_search::sort_recursive(final_boxes);
    if (Common::debug_enabled()) {
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - started).count();
        std::printf("FindImage: %zu match(es) for %s in %.1f ms\n", sorted.size(),
                    QFile::encodeName(subimg_path).constData(), ms);
        std::fflush(stdout);
    }
    return sorted;
}

// Boxes come in as left, top, right, bottom, while template_search takes left, top, width, height:
// {10, 20, 50, 80} becomes {10, 20, 40, 60}. The indexes it returns pick from both lists, so
// scores needs an entry for each box.
std::pair<std::vector<FindImage::Box>, std::vector<float>>
FindImage::non_max_suppression(const std::vector<Box> &boxes, const std::vector<float> &scores,
                               double overlapThresh)
{
    std::vector<template_search::Box> plain;
    plain.reserve(boxes.size());
    for (const Box &b : boxes)
        plain.push_back({b[0], b[1], b[2] - b[0], b[3] - b[1]});
    std::pair<std::vector<Box>, std::vector<float>> result;
    for (int i : template_search::suppress_overlaps(plain, scores, overlapThresh)) {
        result.first.push_back(boxes[static_cast<std::size_t>(i)]);
        result.second.push_back(scores[static_cast<std::size_t>(i)]);
    }
    return result;
}

// Removes the regular files and links directly inside folder; what it cannot remove is reported
// and the loop goes on. Checks and removals go through dir_fd, so they stay in the folder that was
// opened even if its path is replaced meanwhile.
void FindImage::delete_all_files_in_folder(const QString &folder)
{
    const QByteArray folder_path = QFile::encodeName(folder);
    // The folder itself is not followed when it is a link; a missing one lists nothing.
    const int dir_fd = ::open(folder_path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0)
        return;
    DIR *dir = ::fdopendir(dir_fd);
    // fdopendir takes over dir_fd only when it succeeds, so on failure it is closed here.
    if (!dir) {
        ::close(dir_fd);
        return;
    }
    std::vector<std::string> names;
    // The names are gathered before anything is deleted, so that removals cannot disturb the
    // listing. Names starting with a dot are skipped, which covers the entries . and .. but also
    // keeps hidden files.
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    for (const std::string &name : names) {
        const QByteArray path = folder_path + '/' + QByteArray::fromStdString(name);
        struct stat st{};
        // Looks at a link itself and not at its target; unlinkat below likewise removes the link
        // and leaves the target.
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            report_entry_error(path, std::generic_category().message(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            report_entry_error(path, std::generic_category().message(EISDIR));
        } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            report_entry_error(path, "Not a regular file or link");
        } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0) {
            // A directory put in its place meanwhile fails here too: unlink never
            // removes one.
            report_entry_error(path, std::generic_category().message(errno));
        }
    }
    ::closedir(dir); // closes dir_fd
}

// Turns a capture column into a pointer coordinate: with a factor of 2 and the area starting at 0,
// column 301 gives floor(150.5) = 150. point_y does the same for rows.
double FindImage::point_x(int x) const { return BBOX_SCREEN[0] + std::floor(x / SCALE_FACTOR); }

double FindImage::point_y(int y) const { return BBOX_SCREEN[1] + std::floor(y / SCALE_FACTOR); }

// Does not tell whether a stop came, so a caller that must not go on asks should_stop again
// afterwards.
void FindImage::wait(double seconds, const std::function<bool()> &should_stop)
{
    if (should_stop)
        backend_->pause_unless(seconds, should_stop);
    else
        backend_->pause(seconds);
}

// Moves first and presses afterwards; with click false it only moves. A double click is one call
// with a count of 2.
void FindImage::click(int x, int y, bool click, bool double_click, bool right_click,
                      const std::function<bool()> &should_stop)
{
    mouse.move({point_x(x), point_y(y)});
    wait(0.2, should_stop);
    // A stop during the pause: the pointer may stand anywhere now (in the corner, on the
    // run's Cancel button), so nothing is pressed.
    if (!click || (should_stop && should_stop()))
        return;
    mouse.click(right_click ? platform::Button::Right : platform::Button::Left, double_click ? 2 : 1);
}

void FindImage::dragndrop(int x1, int y1, int x2, int y2, const std::function<bool()> &should_stop)
{
    dragndrop_smooth(x1, y1, x2, y2, 0.2, should_stop);
}

void FindImage::dragndrop_smooth(int x1, int y1, int x2, int y2, double duration,
                                 const std::function<bool()> &should_stop)
{
    const platform::PointF from{point_x(x1), point_y(y1)};
    const platform::PointF to{point_x(x2), point_y(y2)};
    mouse.move(from);
    wait(0.3, should_stop);
    if (should_stop && should_stop())
        return;
    mouse.press(platform::Button::Left);
    wait(0.3, should_stop);
    // There is no return between press and release: on a stop, smooth_move jumps to the target and
    // comes back, so the button is still released and the drop lands at its intended place.
    smooth_move(to.x, to.y, duration, should_stop);
    mouse.release(platform::Button::Left);
    wait(0.3, should_stop);
}

// Moves in equal steps from the pointer's position, which is read once at the start. A move of 120
// in 0.2 seconds takes 0.2 * 60 = 12 steps of 10, with a pause of a sixtieth of a second after
// each.
void FindImage::smooth_move(double target_x, double target_y, double duration,
                            const std::function<bool()> &should_stop)
{
    const platform::PointF start = mouse.position();
    double x = start.x;
    double y = start.y;
    const double distance_x = target_x - x;
    const double distance_y = target_y - y;
    const double framerate = 60.0;
    const int num_steps = static_cast<int>(duration * framerate);
    // Returning here also keeps the divisions below from dividing by zero.
    if (num_steps <= 0) {
        // Shorter than one frame: go there at once.
        mouse.move({target_x, target_y});
        return;
    }
    const double step_x = distance_x / num_steps;
    const double step_y = distance_y / num_steps;
    for (int i = 0; i < num_steps; ++i) {
        // Each step looks first: a pointer thrown into the corner meanwhile is seen before
        // the next step takes it out again.
        if (should_stop && should_stop()) {
            mouse.move({target_x, target_y});
            return;
        }
        x += step_x;
        y += step_y;
        mouse.move({x, y});
        wait(1.0 / framerate, should_stop);
    }
}

void FindImage::scroll_wheel(const QString &direction, int nb_scroll, const std::function<bool()> &should_stop)
{
    const bool up = direction == QLatin1String("up");
    // Checked before the loop, so a wrong direction throws even when nb_scroll is 0. A count of 0
    // or less scrolls nothing.
    if (!up && direction != QLatin1String("down"))
        throw std::invalid_argument("Invalid direction. Choose either 'up' or 'down'.");
    for (int counter = 0; counter < nb_scroll; ++counter) {
        if (should_stop && should_stop())
            return;
        mouse.scroll(0, up ? 1 : -1);
    }
}

void FindImage::kb_write(const QString &chars, const std::function<bool()> &should_stop)
{
    // Goes by whole code points, so an emoji that QString stores as two units is typed as one
    // character. With 0.05 seconds after each, 20 characters take about a second.
    for (char32_t ch : chars.toUcs4()) {
        if (should_stop && should_stop())
            return;
        keyboard.type_char(ch);
        wait(0.05, should_stop);
    }
}

// An empty text presses nothing, and more than one code point throws. A character stored as two
// QString units still counts as one.
void FindImage::press(const QString &character)
{
    const QList<uint> code_points = character.toUcs4();
    if (code_points.isEmpty())
        return;
    if (code_points.size() > 1)
        throw std::invalid_argument("press takes a single character");
    keyboard.press_char(code_points.front());
}

void FindImage::key_down(const QString &str_hotkey) { keyboard.key_down(str_hotkey.toStdString()); }

void FindImage::key_up(const QString &str_hotkey) { keyboard.key_up(str_hotkey.toStdString()); }

// Gives pointer coordinates as mouse.move takes them, not the capture pixels that click expects;
// with a scale factor of 2 the two differ.
std::pair<double, double> FindImage::get_mouse_position()
{
    const platform::PointF p = mouse.position();
    return {p.x, p.y};
}

void FindImage::release_all()
{
    // The keyboard is let go of even when the mouse cannot be, and both failures are told.
    std::string failures;
    try {
        mouse.release_all();
    } catch (const std::exception &error) {
        failures = std::string("mouse: ") + error.what();
    }
    try {
        keyboard.release_all();
    } catch (const std::exception &error) {
        // The separator is added only when the mouse failed too, as in "mouse: a; keyboard: b".
        failures += (failures.empty() ? "keyboard: " : "; keyboard: ") + std::string(error.what());
    }
    // Thrown after both devices were tried, as a single PlatformError whatever the types of the
    // caught errors.
    if (!failures.empty())
        throw platform::PlatformError("Releasing held input failed: " + failures);
}
