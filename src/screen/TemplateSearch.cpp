#include "screen/TemplateSearch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace template_search {

namespace {

// Score-map positions per tile, from the template's size alone, so that the scores do
// not depend on the number of cores. A tile reads the template's size less one beyond
// its own edges, so that thin tiles pay again for the rows they share (a strip as tall
// as the template costs about 1.5 times as much as three template heights); at least
// 32 rows keeps the calls few for small templates, and columns split a screen in two
// halves or more, so that a large template still makes tiles for several cores.
cv::Size tile_size(const cv::Mat &templ)
{
    return {std::max(960, 3 * templ.cols), std::max(32, 3 * templ.rows)};
}

// Runs body(i) for i in [0, count) on OpenCV's worker threads; the first exception that
// a call throws is passed on once all have ended.
template <class Body>
void parallel_run(int count, const Body &body)
{
    std::exception_ptr error;
    std::mutex error_mutex;
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range &range) {
        for (int i = range.start; i < range.end; ++i) {
            try {
                body(i);
            } catch (...) {
                std::lock_guard lock(error_mutex);
                if (!error)
                    error = std::current_exception();
            }
        }
    });
    if (error)
        std::rethrow_exception(error);
}

// Maps a score to an unsigned key with the same order (0 and -0 alike).
std::uint32_t score_key(float score)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &score, sizeof bits);
    if (bits == 0x80000000u)
        bits = 0;
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Maps a key back to its score.
float key_score(std::uint32_t key)
{
    const std::uint32_t bits = (key & 0x80000000u) ? (key & 0x7fffffffu) : ~key;
    float score = 0.0f;
    std::memcpy(&score, &bits, sizeof score);
    return score;
}

// Stable sort of n (key << 32 | payload) values by their key: a least-significant-digit
// radix sort over the 32 key bits, skipping digits that all values share. `spare` has
// room for n values; returns where the sorted values are (`items` or `spare`).
std::uint64_t *sort_by_key(std::uint64_t *items, std::uint64_t *spare, std::size_t n)
{
    const auto by_key = [](std::uint64_t a, std::uint64_t b) { return (a >> 32) < (b >> 32); };
    if (n < 2048) {
        std::stable_sort(items, items + n, by_key);
        return items;
    }
    constexpr int kDigits = 3;
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    constexpr std::uint64_t kMask = kBuckets - 1;
    std::vector<std::size_t> count(kDigits * kBuckets, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = items[i] >> 32;
        ++count[key & kMask];
        ++count[kBuckets + ((key >> kDigitBits) & kMask)];
        ++count[2 * kBuckets + ((key >> (2 * kDigitBits)) & kMask)];
    }
    for (int digit = 0; digit < kDigits; ++digit) {
        std::size_t *c = count.data() + digit * kBuckets;
        if (std::any_of(c, c + kBuckets, [n](std::size_t k) { return k == n; }))
            continue; // every value has this digit
        std::size_t sum = 0;
        for (std::size_t b = 0; b < kBuckets; ++b)
            sum += std::exchange(c[b], sum);
        const int shift = 32 + digit * kDigitBits;
        for (std::size_t i = 0; i < n; ++i)
            spare[c[(items[i] >> shift) & kMask]++] = items[i];
        std::swap(items, spare);
    }
    return items;
}

// A packed value (see collect_packed) of a score map `cols` wide as a candidate.
Candidate unpack(std::uint64_t value, std::uint32_t cols)
{
    const auto pos = static_cast<std::uint32_t>(value & 0xffffffffu);
    return Candidate{static_cast<int>(pos % cols), static_cast<int>(pos / cols),
                     key_score(static_cast<std::uint32_t>(value >> 32))};
}

// Room for packed values. A search on a flat screen packs millions of them; each
// searching thread keeps its room between searches, since fresh pages for it cost more
// than the sorting itself.
struct PackedRoom {
    std::unique_ptr<std::uint64_t[]> items;
    std::unique_ptr<std::uint64_t[]> spare;
    std::size_t capacity = 0;
    // One byte per score-map position for the suppression.
    std::unique_ptr<unsigned char[]> marks;
    std::size_t marks_capacity = 0;

    void reserve(std::size_t n)
    {
        if (n <= capacity)
            return;
        items.reset(new std::uint64_t[n]);
        spare.reset(new std::uint64_t[n]);
        capacity = n;
    }

    void reserve_marks(std::size_t n)
    {
        if (n <= marks_capacity)
            return;
        marks.reset(new unsigned char[n]);
        marks_capacity = n;
    }
};

// Kept by the thread between searches: a loose search can fill it with millions of
// candidates, and fresh pages for them cost more than the search.
PackedRoom &thread_room()
{
    thread_local PackedRoom room;
    return room;
}

// Greedy suppression over boxes visited in `order`, with a grid of kept boxes so that
// each box is compared only with kept boxes that could touch it.
template <class BoxAt>
std::vector<int> suppress_in_order(const std::vector<int> &order, const BoxAt &box_at,
                                   double overlap_threshold)
{
    std::vector<int> kept;
    if (order.empty())
        return kept;
    if (std::isnan(overlap_threshold))
        return order; // no overlap is ever above it
    if (overlap_threshold < 0) {
        // Every pair is above it, touching or not: only the best box stays.
        kept.push_back(order.front());
        return kept;
    }
    // A box can only be dropped by a kept box it intersects (intersection > 0).
    std::int64_t cell_w = 1, cell_h = 1;
    std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), min_y = min_x;
    std::int64_t max_x = std::numeric_limits<std::int64_t>::min(), max_y = max_x;
    for (int i : order) {
        const Box b = box_at(i);
        cell_w = std::max<std::int64_t>(cell_w, b.width);
        cell_h = std::max<std::int64_t>(cell_h, b.height);
        min_x = std::min<std::int64_t>(min_x, b.x);
        min_y = std::min<std::int64_t>(min_y, b.y);
        max_x = std::max<std::int64_t>(max_x, b.x);
        max_y = std::max<std::int64_t>(max_y, b.y);
    }
    // Cells at least as large as the largest box: a box meets only kept boxes whose
    // corner lies in its own cell or one of the eight around it. Cells grow further
    // when the boxes are spread thin, to bound the grid's memory.
    const std::int64_t limit = std::max<std::int64_t>(4096, 4 * static_cast<std::int64_t>(order.size()));
    std::int64_t cols = 0, rows = 0;
    for (;;) {
        cols = (max_x - min_x) / cell_w + 1;
        rows = (max_y - min_y) / cell_h + 1;
        if (cols * rows <= limit)
            break;
        if (cols >= rows)
            cell_w *= 2;
        else
            cell_h *= 2;
    }
    std::vector<int> head(static_cast<std::size_t>(cols * rows), -1);
    std::vector<int> next;
    std::vector<Box> kept_boxes;
    static constexpr int kNeighbours[9][2] = {{0, 0},  {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                              {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i : order) {
        const Box b = box_at(i);
        const std::int64_t cx = (b.x - min_x) / cell_w;
        const std::int64_t cy = (b.y - min_y) / cell_h;
        bool dropped = false;
        for (const auto &n : kNeighbours) {
            const std::int64_t x = cx + n[0], y = cy + n[1];
            if (x < 0 || y < 0 || x >= cols || y >= rows)
                continue;
            for (int k = head[static_cast<std::size_t>(y * cols + x)]; k != -1; k = next[k]) {
                if (overlaps_above(b, kept_boxes[static_cast<std::size_t>(k)], overlap_threshold)) {
                    dropped = true;
                    break;
                }
            }
            if (dropped)
                break;
        }
        if (dropped)
            continue;
        const std::size_t cell = static_cast<std::size_t>(cy * cols + cx);
        next.push_back(head[cell]);
        head[cell] = static_cast<int>(kept_boxes.size());
        kept_boxes.push_back(b);
        kept.push_back(i);
    }
    return kept;
}

// What tells the places that show a template exactly: for a flat template (one grey level
// all over) its sums of grey levels and of their squares, for any other two of its pixels
// whose levels differ, the first pixel and the first one (in row-major order) unlike it.
struct TemplateSums {
    bool flat = true;
    std::int64_t sum = 0;
    std::int64_t squares = 0;
    cv::Point unlike_first;
};

TemplateSums sums_of(const cv::Mat &templ)
{
    TemplateSums t;
    const uchar first = templ.at<uchar>(0, 0);
    for (int y = 0; y < templ.rows; ++y) {
        const uchar *row = templ.ptr(y);
        for (int x = 0; x < templ.cols; ++x) {
            t.sum += row[x];
            t.squares += row[x] * row[x];
            if (t.flat && row[x] != first) {
                t.flat = false;
                t.unlike_first = {x, y};
            }
        }
    }
    return t;
}

// Whether `image` shows `templ` pixel for pixel with its top-left corner at (x, y).
bool shows_template(const cv::Mat &image, const cv::Mat &templ, int x, int y)
{
    for (int r = 0; r < templ.rows; ++r) {
        if (std::memcmp(image.ptr(y + r) + x, templ.ptr(r), static_cast<std::size_t>(templ.cols)) != 0)
            return false;
    }
    return true;
}

// The least score above 0 for a place that the matching rounded to 0 though it differs
// from the template: every accepted difference above 0 still takes it, 0 does not.
constexpr float kLeastScore = std::numeric_limits<float>::min();

// Settles the places of a template that is not flat: only a place whose image shows the
// template's first pixel and the first pixel unlike it at their offsets can show the
// template (a flat area never does), and those few are compared pixel for pixel.
void settle_by_two_pixels(const cv::Mat &image, const cv::Mat &templ, const TemplateSums &t, cv::Mat &scores)
{
    const uchar first = templ.at<uchar>(0, 0);
    const uchar unlike = templ.at<uchar>(t.unlike_first);
    const int places = scores.cols;
    for (int y = 0; y < scores.rows; ++y) {
        float *out = scores.ptr<float>(y);
        const uchar *at_first = image.ptr(y);
        const uchar *at_unlike = image.ptr(y + t.unlike_first.y) + t.unlike_first.x;
        for (int x = 0; x < places; ++x) {
            if (at_first[x] == first && at_unlike[x] == unlike && shows_template(image, templ, x, y))
                out[x] = 0.0f;
            else if (out[x] == 0.0f)
                out[x] = kLeastScore;
        }
    }
}

// Settles the places of a flat template: a place shows it exactly where its sums of grey
// levels and of their squares are the template's (the sum of squared differences from the
// one level is then 0). The sums of every place come from one sweep of the image, with each
// column's sums over the template's height kept as the sweep goes down; `Square` holds
// those of the squares.
template <class Square>
void settle_flat(const cv::Mat &image, const cv::Mat &templ, const TemplateSums &t, cv::Mat &scores)
{
    const int w = templ.cols;
    const int h = templ.rows;
    const int cols = image.cols;
    std::vector<std::int32_t> column_sums(static_cast<std::size_t>(cols), 0);
    std::vector<Square> column_squares(static_cast<std::size_t>(cols), 0);
    std::int32_t *sums = column_sums.data();
    Square *squares = column_squares.data();
    for (int y = 0; y < h; ++y) {
        const uchar *row = image.ptr(y);
        for (int x = 0; x < cols; ++x) {
            sums[x] += row[x];
            squares[x] += row[x] * row[x];
        }
    }
    const int places = scores.cols;
    for (int y = 0; y < scores.rows; ++y) {
        float *out = scores.ptr<float>(y);
        std::int64_t sum = 0, sum_of_squares = 0;
        for (int x = 0; x < w - 1; ++x) {
            sum += sums[x];
            sum_of_squares += squares[x];
        }
        for (int x = 0; x < places; ++x) {
            sum += sums[x + w - 1];
            sum_of_squares += squares[x + w - 1];
            if (sum == t.sum && sum_of_squares == t.squares)
                out[x] = 0.0f;
            else if (out[x] == 0.0f)
                out[x] = kLeastScore;
            sum -= sums[x];
            sum_of_squares -= squares[x];
        }
        if (y + 1 == scores.rows)
            break;
        // Down one row: the top row leaves the columns' sums, the next one below enters.
        const uchar *leaving = image.ptr(y);
        const uchar *entering = image.ptr(y + h);
        for (int x = 0; x < cols; ++x) {
            sums[x] += entering[x] - leaving[x];
            squares[x] += entering[x] * entering[x] - leaving[x] * leaving[x];
        }
    }
}

// The matching's scores, in 32-bit reals, keep a rounding residue at a place that shows
// exactly the template (the larger the brighter its surroundings are than the template; 1
// for a black template), and can round to 0 a place that differs by a grey level here and
// there. The exact comparison decides there: a place that shows exactly the template scores
// 0, and one that differs but was rounded to 0 scores kLeastScore; every other score stays
// as the matching gave it. `scores` is the score map of `templ` over `image`.
void settle_exact_places(const cv::Mat &image, const cv::Mat &templ, const TemplateSums &t, cv::Mat &scores)
{
    if (!t.flat)
        settle_by_two_pixels(image, templ, t, scores);
    else if (templ.rows <= std::numeric_limits<std::int32_t>::max() / (255 * 255))
        settle_flat<std::int32_t>(image, templ, t, scores);
    else
        settle_flat<std::int64_t>(image, templ, t, scores);
}

constexpr int kRowsPerChunk = 64;

// Puts every position with score <= max_score into room.items as
// (score key << 32 | y * cols + x), in row-major order, counted, then filled, in
// parallel row chunks. Returns how many there are.
std::size_t collect_packed(const cv::Mat &scores, float max_score, PackedRoom &room)
{
    CV_Assert(scores.type() == CV_32F);
    const int chunks = (scores.rows + kRowsPerChunk - 1) / kRowsPerChunk;
    std::vector<std::size_t> offset(static_cast<std::size_t>(chunks) + 1, 0);
    parallel_run(chunks, [&](int c) {
        std::size_t n = 0;
        const int y1 = std::min(scores.rows, (c + 1) * kRowsPerChunk);
        for (int y = c * kRowsPerChunk; y < y1; ++y) {
            const float *row = scores.ptr<float>(y);
            for (int x = 0; x < scores.cols; ++x)
                n += row[x] <= max_score;
        }
        offset[static_cast<std::size_t>(c) + 1] = n;
    });
    for (std::size_t c = 1; c < offset.size(); ++c)
        offset[c] += offset[c - 1];
    room.reserve(offset.back());
    parallel_run(chunks, [&](int c) {
        std::uint64_t *out = room.items.get() + offset[static_cast<std::size_t>(c)];
        const int y1 = std::min(scores.rows, (c + 1) * kRowsPerChunk);
        for (int y = c * kRowsPerChunk; y < y1; ++y) {
            const float *row = scores.ptr<float>(y);
            const std::uint64_t base = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(scores.cols);
            for (int x = 0; x < scores.cols; ++x) {
                if (row[x] <= max_score)
                    *out++ = (std::uint64_t{score_key(row[x])} << 32) | (base + static_cast<std::uint64_t>(x));
            }
        }
    });
    return offset.back();
}

// Greedy suppression of packed positions (see collect_packed) that all carry a
// width x height box, in time linear in the positions and the score map.
std::vector<Candidate> suppress_packed(PackedRoom &room, std::size_t n, std::uint32_t cols,
                                       std::uint32_t rows, int width, int height, double overlap_threshold)
{
    std::vector<Candidate> kept;
    if (n == 0)
        return kept;
    const std::uint64_t *items = sort_by_key(room.items.get(), room.spare.get(), n);
    if (std::isnan(overlap_threshold) || overlap_threshold < 0) {
        // No overlap is above NaN; every pair is above a negative threshold.
        const std::size_t count = overlap_threshold < 0 ? 1 : n;
        for (std::size_t i = 0; i < count; ++i)
            kept.push_back(unpack(items[i], cols));
        return kept;
    }
    // The smallest shared area that suppresses, by the comparison of overlaps_above
    // (for two w x h boxes the union is 2 w h less the shared area; the comparison
    // only grows more true as the shared area grows).
    const std::int64_t area = static_cast<std::int64_t>(width) * height;
    const auto suppresses = [&](std::int64_t inter) {
        return static_cast<double>(inter) > overlap_threshold * static_cast<double>(2 * area - inter);
    };
    std::int64_t lo = 1, hi = area + 1;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (suppresses(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    const std::int64_t min_inter = lo; // area + 1: nothing suppresses
    // A kept box marks every position whose box it suppresses; a position is dropped
    // when a box kept before it marked it. Each position is then looked at once, and
    // each kept box marks a region a fraction of its own size.
    room.reserve_marks(static_cast<std::size_t>(cols) * rows);
    unsigned char *marks = room.marks.get();
    std::memset(marks, 0, static_cast<std::size_t>(cols) * rows);
    const std::int64_t dy_reach = height - (min_inter + width - 1) / width;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t pos = items[i] & 0xffffffffu;
        if (marks[pos])
            continue;
        const Candidate c = unpack(items[i], cols);
        kept.push_back(c);
        for (std::int64_t dy = -dy_reach; dy <= dy_reach; ++dy) {
            const std::int64_t y = c.y + dy;
            if (y < 0 || y >= rows)
                continue;
            const std::int64_t shared_rows = height - std::abs(dy);
            const std::int64_t dx_reach = width - (min_inter + shared_rows - 1) / shared_rows;
            if (dx_reach < 0)
                continue;
            const std::int64_t x0 = std::max<std::int64_t>(0, c.x - dx_reach);
            const std::int64_t x1 = std::min<std::int64_t>(cols - 1, c.x + dx_reach);
            std::memset(marks + y * cols + x0, 1, static_cast<std::size_t>(x1 - x0 + 1));
        }
    }
    return kept;
}

} // namespace

cv::Mat match_sqdiff_normed(const cv::Mat &image, const cv::Mat &templ)
{
    if (image.type() != CV_8UC1 || templ.type() != CV_8UC1)
        throw std::invalid_argument("template matching needs 8-bit grey images");
    if (templ.empty() || templ.cols > image.cols || templ.rows > image.rows)
        throw std::invalid_argument("the template must not be larger than the searched image");
    const int rows = image.rows - templ.rows + 1;
    const int cols = image.cols - templ.cols + 1;
    cv::Mat result(rows, cols, CV_32F);
    const cv::Size tile = tile_size(templ);
    const TemplateSums sums = sums_of(templ);
    const int across = (cols + tile.width - 1) / tile.width;
    const int down = (rows + tile.height - 1) / tile.height;
    parallel_run(across * down, [&](int i) {
        const int x0 = (i % across) * tile.width;
        const int y0 = (i / across) * tile.height;
        const int x1 = std::min(cols, x0 + tile.width);
        const int y1 = std::min(rows, y0 + tile.height);
        cv::Mat out = result(cv::Range(y0, y1), cv::Range(x0, x1));
        const cv::Mat area = image(cv::Range(y0, y1 + templ.rows - 1), cv::Range(x0, x1 + templ.cols - 1));
        cv::matchTemplate(area, templ, out, cv::TM_SQDIFF_NORMED);
        if (out.data != result.ptr(y0, x0))
            throw std::logic_error("template matching did not write in place");
        settle_exact_places(area, templ, sums, out);
    });
    return result;
}

void exclude_boxes_over(cv::Mat &scores, const std::vector<cv::Rect> &areas, int width, int height)
{
    CV_Assert(scores.type() == CV_32F);
    // NaN: every comparison with a threshold is false, so no candidate is taken there.
    const float excluded = std::numeric_limits<float>::quiet_NaN();
    for (const cv::Rect &area : areas) {
        if (area.width <= 0 || area.height <= 0)
            continue;
        // The box at (x, y) spans x .. x + width - 1: it meets the area from the position
        // width - 1 left of it to its last column.
        const int x0 = std::max(0, area.x - width + 1);
        const int y0 = std::max(0, area.y - height + 1);
        const int x1 = std::min(scores.cols, area.x + area.width);
        const int y1 = std::min(scores.rows, area.y + area.height);
        if (x0 < x1 && y0 < y1)
            scores(cv::Range(y0, y1), cv::Range(x0, x1)).setTo(excluded);
    }
}

std::vector<Candidate> collect_candidates(const cv::Mat &scores, float max_score)
{
    PackedRoom room;
    const std::size_t n = collect_packed(scores, max_score, room);
    std::vector<Candidate> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(unpack(room.items[i], static_cast<std::uint32_t>(scores.cols)));
    return out;
}

std::vector<Candidate> best_matches(const cv::Mat &scores, float max_score, int width, int height,
                                    double overlap_threshold)
{
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("a match box needs a width and a height");
    if (scores.empty())
        return {};
    PackedRoom &room = thread_room();
    const std::size_t n = collect_packed(scores, max_score, room);
    return suppress_packed(room, n, static_cast<std::uint32_t>(scores.cols),
                           static_cast<std::uint32_t>(scores.rows), width, height, overlap_threshold);
}

bool overlaps_above(const Box &a, const Box &b, double overlap_threshold)
{
    const std::int64_t aw = std::max(0, a.width), ah = std::max(0, a.height);
    const std::int64_t bw = std::max(0, b.width), bh = std::max(0, b.height);
    const std::int64_t iw = std::min<std::int64_t>(a.x + aw, b.x + bw) - std::max(a.x, b.x);
    const std::int64_t ih = std::min<std::int64_t>(a.y + ah, b.y + bh) - std::max(a.y, b.y);
    const std::int64_t inter = (iw > 0 && ih > 0) ? iw * ih : 0;
    const std::int64_t uni = aw * ah + bw * bh - inter;
    if (uni <= 0)
        return 0.0 > overlap_threshold;
    return static_cast<double>(inter) > overlap_threshold * static_cast<double>(uni);
}

std::vector<int> order_by_score(const std::vector<float> &scores)
{
    std::vector<std::uint64_t> items(scores.size()), spare(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i)
        items[i] = (std::uint64_t{score_key(scores[i])} << 32) | i;
    const std::uint64_t *sorted = sort_by_key(items.data(), spare.data(), items.size());
    std::vector<int> order(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        order[i] = static_cast<int>(sorted[i] & 0xffffffffu);
    return order;
}

std::vector<int> suppress_overlaps(const std::vector<Box> &boxes, const std::vector<float> &scores,
                                   double overlap_threshold)
{
    if (boxes.size() != scores.size())
        throw std::invalid_argument("boxes and scores differ in number");
    return suppress_in_order(order_by_score(scores),
                             [&boxes](int i) { return boxes[static_cast<std::size_t>(i)]; },
                             overlap_threshold);
}

std::vector<Candidate> suppress_candidates(const std::vector<Candidate> &candidates, int width,
                                           int height, double overlap_threshold)
{
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("a match box needs a width and a height");
    if (candidates.empty())
        return {};
    std::int64_t cols = 1, rows = 1;
    for (const Candidate &c : candidates) {
        if (c.x < 0 || c.y < 0)
            throw std::invalid_argument("candidates lie on a score map");
        cols = std::max<std::int64_t>(cols, c.x + 1);
        rows = std::max<std::int64_t>(rows, c.y + 1);
    }
    if (cols * rows > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("score map too large");
    PackedRoom room;
    room.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i)
        room.items[i] = (std::uint64_t{score_key(candidates[i].score)} << 32) |
                        static_cast<std::uint64_t>(candidates[i].y * cols + candidates[i].x);
    return suppress_packed(room, candidates.size(), static_cast<std::uint32_t>(cols),
                           static_cast<std::uint32_t>(rows), width, height, overlap_threshold);
}

std::vector<Entry> merge(const std::vector<Entry> &left, const std::vector<Entry> &right)
{
    std::vector<Entry> out;
    out.reserve(left.size() + right.size());
    std::size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (right[j][1] < left[i][1])
            out.push_back(right[j++]);
        else
            out.push_back(left[i++]);
    }
    out.insert(out.end(), left.begin() + static_cast<std::ptrdiff_t>(i), left.end());
    out.insert(out.end(), right.begin() + static_cast<std::ptrdiff_t>(j), right.end());
    return out;
}

std::vector<Entry> sort_recursive(const std::vector<Entry> &entries)
{
    if (entries.size() <= 1)
        return entries;
    const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2);
    return merge(sort_recursive(std::vector<Entry>(entries.begin(), middle)),
                 sort_recursive(std::vector<Entry>(middle, entries.end())));
}

std::size_t thread_buffer_bytes()
{
    const PackedRoom &room = thread_room();
    return room.capacity * 2 * sizeof(std::uint64_t) + room.marks_capacity;
}

void release_thread_buffers() { thread_room() = PackedRoom(); }

} // namespace template_search
