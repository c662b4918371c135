#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

// The computing half of the screen search, with no display in it: template matching
// spread over the cores, candidate collection, overlap suppression and the final sort.
namespace template_search {

// Normalised squared difference of `templ` over `image` (both CV_8UC1), as
// cv::matchTemplate with TM_SQDIFF_NORMED computes it, in tiles of the score map matched
// in parallel. Each tile reads the image area it needs (its own positions plus the
// template's size less one), so every score compares the same pixels. A position where the
// image shows exactly the template scores 0, and only such a position: one that the
// matching's rounding gave 0 though it differs scores the least float above 0 instead.
// The template must not be larger than the image.
cv::Mat match_sqdiff_normed(const cv::Mat &image, const cv::Mat &templ);

// Takes out of `scores`, a score map of a width x height template, every position whose
// box shares at least one pixel with one of `areas` (rectangles of the searched image):
// such a position compares pixels of an area, and no threshold accepts it afterwards.
void exclude_boxes_over(cv::Mat &scores, const std::vector<cv::Rect> &areas, int width, int height);

// A position of the score map whose score passed the threshold.
struct Candidate {
    int x = 0;
    int y = 0;
    float score = 0.0f;
};

// Every position with score <= max_score, in row-major order.
std::vector<Candidate> collect_candidates(const cv::Mat &scores, float max_score);

// A box: left, top, width and height.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Greedy overlap suppression: boxes in ascending score order (equal scores keep their
// input order); a box is kept unless its intersection over union with a box already
// kept is greater than `overlap_threshold`. Returns the indices of the kept boxes in
// the order kept. Runs in time near-linear in the number of boxes for boxes of similar
// size, however many overlap.
std::vector<int> suppress_overlaps(const std::vector<Box> &boxes, const std::vector<float> &scores,
                                   double overlap_threshold);

// The same for candidates on a score map that all share one width x height box; equal
// scores go in row-major order. Returns the kept candidates in the order kept.
std::vector<Candidate> suppress_candidates(const std::vector<Candidate> &candidates, int width,
                                           int height, double overlap_threshold);

// collect_candidates followed by suppress_candidates, without the intermediate list.
std::vector<Candidate> best_matches(const cv::Mat &scores, float max_score, int width, int height,
                                    double overlap_threshold);

// The memory that best_matches keeps on the calling thread for its next call, in bytes,
// and its release (the next call allocates anew).
std::size_t thread_buffer_bytes();
void release_thread_buffers();

// Whether two boxes overlap with an intersection over union above the threshold.
bool overlaps_above(const Box &a, const Box &b, double overlap_threshold);

// Indices 0..n-1 ordered by ascending score, equal scores in index order.
std::vector<int> order_by_score(const std::vector<float> &scores);

using Entry = std::array<int, 4>;

// Stable top-down merge sort of entries by element 1: the list is split at
// length / 2 and, on equal keys, the entry of the left half comes first.
std::vector<Entry> sort_recursive(const std::vector<Entry> &entries);
std::vector<Entry> merge(const std::vector<Entry> &left, const std::vector<Entry> &right);

} // namespace template_search
