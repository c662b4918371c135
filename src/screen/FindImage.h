#pragma once

#include "screen/TemplateSearch.h"
#include "platform/KeyboardController.h"
#include "platform/MouseController.h"
#include "platform/Platform.h"

#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Screen search and synthetic input of one canvas. A search captures the main screen,
// finds every place that shows a template picture and returns them as [x, y, x2, y2]
// entries in device pixels (x, y the centre of the match, or its top-left corner;
// x2, y2 one past its right and bottom edges), sorted by y. The input operations take
// device pixels and drive the pointer and keyboard in points.
class FindImage {
    // First member: the controllers below are made with it.
    std::shared_ptr<platform::Backend> backend_;

public:
    using Entry = template_search::Entry;
    // A box as left, top, right, bottom.
    using Box = std::array<int, 4>;

    // The accepted difference when a caller gives none.
    static constexpr double difference_accepted_percentage = 0.04;

    // Takes the scale factor from Common (1.0 when none is set) and the main screen's
    // size from the backend (the process-wide one when none is given).
    explicit FindImage(std::shared_ptr<platform::Backend> backend = nullptr);

    // Device pixels per point, copied at construction.
    double SCALE_FACTOR = 1.0;
    // The searched area in points: left, top, right, bottom (the whole main screen).
    std::array<int, 4> BBOX_SCREEN{0, 0, 0, 0};
    // The scratch folder that every search empties.
    QString SOURCE_IMAGES_PATH;

    // The main screen's size in points (width, height).
    std::pair<int, int> get_screen_size();

    // The random pause before a capture, in seconds, drawn from `sleeping_time`. By
    // default uniform between sleeping_time and sleeping_time + 0.3.
    void set_capture_pause(std::function<double(double sleeping_time)> pause);

    // --- search ---
    // The main screen as an 8-bit grey image in device pixels.
    cv::Mat take_screenshot();
    // Every match of the template picture at `subimg_path` whose normalised squared
    // difference is at most `specific_accepted_diff` (difference_accepted_percentage
    // when absent). A place whose box overlaps a window of this program (its main window,
    // its dialogs, ...) is no match: the search sees other programs' windows only. Throws
    // std::runtime_error for a missing or unreadable picture, one larger than the screen,
    // or a refused capture. The pause before the capture ends early once `should_stop`
    // answers true (the search itself is still made).
    std::vector<Entry> get_subimg_coords(const QString &subimg_path,
                                         std::optional<double> specific_accepted_diff = std::nullopt,
                                         bool center = true, double sleeping_time = 0.5,
                                         const std::function<bool()> &should_stop = {});
    // The memory that searches on the calling thread keep for the next one (the screen's
    // capture, the candidates), in bytes, and its release: a thread that searches only now
    // and then (the GUI thread's previews) gives it back.
    static std::size_t thread_buffer_bytes();
    static void release_thread_buffers();
    // Keeps boxes best score first unless one overlaps a kept box with an intersection
    // over union above overlapThresh; returns the kept boxes and scores in that order.
    static std::pair<std::vector<Box>, std::vector<float>>
    non_max_suppression(const std::vector<Box> &boxes, const std::vector<float> &scores,
                        double overlapThresh = 0.5);
    // Removes the regular files and symbolic links directly in `folder` whose names do
    // not begin with a dot; anything else that is there is reported on stdout.
    static void delete_all_files_in_folder(const QString &folder);

    // --- input (device pixels in, points out) ---
    // `should_stop`, when given, tells that the run is to stop: it is asked through every
    // pause of these operations (which then end early) and before each event that would
    // press, turn or type. Once it answers true nothing more goes down: a click makes no
    // press, a drag makes no press, the wheel no notch, typing no key; a drag whose button
    // is already down goes straight to its drop point and lets go there.
    void click(int x, int y, bool click = true, bool double_click = false, bool right_click = false,
               const std::function<bool()> &should_stop = {});
    void dragndrop(int x1, int y1, int x2, int y2, const std::function<bool()> &should_stop = {});
    void dragndrop_smooth(int x1, int y1, int x2, int y2, double duration = 1.0,
                          const std::function<bool()> &should_stop = {});
    // Target in points. Asks `should_stop` before each step; once it answers true, one move
    // to the target ends the glide.
    void smooth_move(double target_x, double target_y, double duration = 1.0,
                     const std::function<bool()> &should_stop = {});
    // Throws std::invalid_argument for a direction other than "up" or "down".
    void scroll_wheel(const QString &direction, int nb_scroll, const std::function<bool()> &should_stop = {});
    // Types `chars` one character at a time, 0.05 s after each. A key that went down always
    // comes up before the call returns.
    void kb_write(const QString &chars, const std::function<bool()> &should_stop = {});
    // One character (nothing for an empty text).
    void press(const QString &character);
    void key_down(const QString &str_hotkey);
    void key_up(const QString &str_hotkey);
    // The pointer position in points.
    std::pair<double, double> get_mouse_position();

    // Lets go of every button and key that these controllers hold (end of a run). Tries
    // them all; what could not be let go of stays held, and platform::PlatformError then
    // names every failure.
    void release_all();

    platform::MouseController mouse;
    platform::KeyboardController keyboard;

private:
    // A pause that ends early once `should_stop` answers true.
    void wait(double seconds, const std::function<bool()> &should_stop);
    double point_x(int x) const;
    double point_y(int y) const;
    // The picture at `path` in grey; throws std::runtime_error for a missing or unreadable
    // picture and, before decoding it, for one whose header declares it larger than
    // `screen`.
    cv::Mat read_template(const QString &path, const cv::Size &screen) const;
    // The searched area into `grey`, whose memory is reused when it fits.
    void capture_grey(cv::Mat &grey);
    // Where this program's own windows show in the searched area, in device pixels of a
    // capture of it.
    std::vector<cv::Rect> own_window_areas();

    std::function<double(double)> capture_pause_;
};
