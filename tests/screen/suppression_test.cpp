/*
 * Checks the steps a search is made of: scoring in tiles, collecting candidates, suppressing
 * overlaps and sorting. The routines are held against plain ones on the same input, such as a
 * greedy loop, std::stable_sort or one whole cv::matchTemplate. A low score is a good one, and
 * ties keep their input order, so results are compared as ordered lists. Two box layouts occur:
 * template_search::Box holds x, y, width and height, while FindImage::Box holds left, top, right
 * and bottom.
 */
#include "screen/FindImage.h"
#include "screen/TemplateSearch.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

using template_search::Box;

// The plain greedy suppression: sort by score (stable), compare with every kept box.
std::vector<int> reference_suppression(const std::vector<Box> &boxes, const std::vector<float> &scores,
                                       double threshold)
{
    // The sort moves indices, not boxes, so the result names places in the input and can be
    // compared with suppress_overlaps directly.
    std::vector<int> order(boxes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return scores[static_cast<std::size_t>(a)] < scores[static_cast<std::size_t>(b)]; });
    std::vector<int> kept;
    for (int i : order) {
        bool keep = true;
        // A dropped box suppresses nothing: if the best overlaps the second and the second the
        // third, the third stays unless it overlaps the best. The nested loops take quadratic time
        // at worst, which limits the sizes used below.
        for (int k : kept) {
            if (template_search::overlaps_above(boxes[static_cast<std::size_t>(i)],
                                                boxes[static_cast<std::size_t>(k)], threshold)) {
                keep = false;
                break;
            }
        }
        if (keep)
            kept.push_back(i);
    }
    return kept;
}

TEST(Overlap, IntersectionOverUnionAboveTheThresholdOnly)
{
    struct Case {
        Box a, b;
        double threshold;
        bool above;
    };
    // The second case shares 21 x 10 = 210 of 300 + 300 - 210 = 390, about 0.54. In the nested
    // case the union is the larger box, so the ratio is 0.25. Empty boxes have a union of zero and
    // must not count as overlapping. At -0.1 even boxes far apart count, since their overlap of 0
    // lies above it.
    const Case cases[] = {
        {{0, 0, 30, 10}, {10, 0, 30, 10}, 0.5, false}, // 200 / 400: exactly one half
        {{0, 0, 30, 10}, {9, 0, 30, 10}, 0.5, true},   // 210 / 390
        {{0, 0, 30, 10}, {30, 0, 30, 10}, 0.5, false}, // edges touch
        {{0, 0, 30, 10}, {30, 0, 30, 10}, 0.0, false},
        {{0, 0, 30, 10}, {29, 0, 30, 10}, 0.0, true},
        {{0, 0, 40, 40}, {10, 10, 20, 20}, 0.5, false}, // inside: 400 / 1600
        {{0, 0, 40, 40}, {0, 0, 40, 40}, 0.99, true},
        {{5, 5, 0, 0}, {5, 5, 0, 0}, 0.5, false},      // empty boxes
        {{0, 0, 10, 10}, {100, 100, 10, 10}, -0.1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.b.x << "," << c.b.y << " t=" << c.threshold);
        EXPECT_EQ(template_search::overlaps_above(c.a, c.b, c.threshold), c.above);
        EXPECT_EQ(template_search::overlaps_above(c.b, c.a, c.threshold), c.above);
    }
}

TEST(NonMaxSuppression, ExactlyOneHalfKeepsBothAndMoreDropsTheWorse)
{
    using Boxes = std::vector<FindImage::Box>;
    // Left, top, right, bottom; the second box scores better.
    auto [kept, scores] = FindImage::non_max_suppression({{0, 0, 30, 10}, {10, 0, 40, 10}}, {0.2f, 0.1f});
    // Survivors come back best first, so the second input box leads.
    EXPECT_EQ(kept, (Boxes{{10, 0, 40, 10}, {0, 0, 30, 10}}));
    EXPECT_EQ(scores, (std::vector<float>{0.1f, 0.2f}));

    std::tie(kept, scores) = FindImage::non_max_suppression({{0, 0, 30, 10}, {9, 0, 39, 10}}, {0.2f, 0.1f});
    EXPECT_EQ(kept, (Boxes{{9, 0, 39, 10}}));
    EXPECT_EQ(scores, (std::vector<float>{0.1f}));
}

TEST(NonMaxSuppression, EqualScoresKeepTheirOrderAndNoBoxesGiveEmptyLists)
{
    using Boxes = std::vector<FindImage::Box>;
    // The first two boxes share 25 x 10 = 250 of 350, about 0.71, and tie on score, so the earlier
    // one wins. The other two overlap nothing and follow in input order.
    const auto [kept, scores] = FindImage::non_max_suppression(
        {{50, 0, 80, 10}, {55, 0, 85, 10}, {0, 0, 30, 10}, {0, 20, 30, 30}}, {0.f, 0.f, 0.f, 0.f});
    EXPECT_EQ(kept, (Boxes{{50, 0, 80, 10}, {0, 0, 30, 10}, {0, 20, 30, 30}}));
    EXPECT_EQ(scores.size(), 3u);

    const auto [none, no_scores] = FindImage::non_max_suppression({}, {});
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(no_scores.empty());
}

// Recipe for one random set: many boxes in a small area overlap heavily, few in a large one
// hardly, and few score levels force ties.
struct RandomCase {
    const char *name;
    int count;
    int area;         // positions drawn in [0, area)
    int min_size;     // box sides drawn in [min_size, max_size]
    int max_size;
    int score_levels; // 0: continuous scores; else that many distinct values (ties)
};

TEST(Suppression, MatchesThePlainGreedySuppressionOnRandomCases)
{
    const RandomCase cases[] = {
        {"dense, one size, ties", 3000, 60, 12, 12, 4},
        {"dense, one size", 3000, 80, 16, 16, 0},
        {"varied sizes", 2000, 200, 1, 40, 0},
        {"varied sizes, ties", 2000, 120, 3, 30, 3},
        {"sparse", 500, 5000, 5, 50, 0},
        {"all equal", 2500, 50, 10, 10, 1},
    };
    // The fixed seed repeats the same numbers on each run. One generator serves all the cases, so
    // inserting a case changes the input of those after it.
    std::mt19937 rng(1234);
    for (const RandomCase &c : cases) {
        // At 0.0 any shared area suppresses; at -1.0 even separate boxes lie above the threshold,
        // and just the best one is left.
        for (const double threshold : {0.5, 0.3, 0.0, 0.8, -1.0}) {
            SCOPED_TRACE(testing::Message() << c.name << " t=" << threshold);
            std::uniform_int_distribution<int> pos(0, c.area - 1);
            std::uniform_int_distribution<int> side(c.min_size, c.max_size);
            std::uniform_real_distribution<float> score(0.0f, 0.04f);
            // With 0 levels the upper bound would be -1, below the lower bound 0, which the
            // distribution does not permit. max keeps it valid, though nothing is drawn from it
            // then.
            std::uniform_int_distribution<int> level(0, std::max(0, c.score_levels - 1));
            std::vector<Box> boxes;
            std::vector<float> scores;
            for (int i = 0; i < c.count; ++i) {
                boxes.push_back({pos(rng), pos(rng), side(rng), side(rng)});
                scores.push_back(c.score_levels ? 0.01f * static_cast<float>(level(rng)) : score(rng));
            }
            EXPECT_EQ(template_search::suppress_overlaps(boxes, scores, threshold),
                      reference_suppression(boxes, scores, threshold));
        }
    }
}

TEST(Suppression, CandidatesOfAScoreMapMatchThePlainSuppression)
{
    // Every position of a score map passes, or about half of them: the worst case of a
    // loose precision, on a size the plain suppression can still check.
    for (const cv::Size templ : {cv::Size(9, 7), cv::Size(1, 1), cv::Size(20, 3)}) {
        for (const float max_score : {1.0f, 5e-7f}) {
            SCOPED_TRACE(testing::Message() << templ << " max " << max_score);
            cv::Mat scores(60, 70, CV_32F);
            cv::RNG rng(static_cast<std::uint64_t>(templ.area()));
            // The map has 70 x 60 = 4200 cells with scores below 1e-6, so a limit of 1.0 passes
            // them all and 5e-7 about half.
            rng.fill(scores, cv::RNG::UNIFORM, 0.0, 1e-6);
            scores(cv::Rect(10, 10, 25, 25)).setTo(0.0f); // a block of ties
            const auto candidates = template_search::collect_candidates(scores, max_score);
            // The 25 x 25 = 625 zeros pass either limit, so fewer candidates would mean that some
            // were lost.
            ASSERT_GE(candidates.size(), 625u);
            std::vector<Box> boxes;
            std::vector<float> values;
            for (const auto &c : candidates) {
                boxes.push_back({c.x, c.y, templ.width, templ.height});
                values.push_back(c.score);
            }
            for (const double threshold : {0.5, 0.2, 0.0, 0.9, -1.0}) {
                SCOPED_TRACE(threshold);
                const auto kept = template_search::suppress_candidates(candidates, templ.width, templ.height, threshold);
                const auto expected = reference_suppression(boxes, values, threshold);
                ASSERT_EQ(kept.size(), expected.size());
                for (std::size_t i = 0; i < kept.size(); ++i) {
                    // The boxes were filled in the order of the candidates, so an index from the
                    // reference names the same candidate.
                    const auto &want = candidates[static_cast<std::size_t>(expected[i])];
                    ASSERT_EQ(std::tie(kept[i].x, kept[i].y, kept[i].score), std::tie(want.x, want.y, want.score)) << i;
                }
                // best_matches starts from the score map itself and has to reach the same places,
                // in the same order, as collecting and suppressing in two steps.
                const auto direct = template_search::best_matches(scores, max_score, templ.width, templ.height, threshold);
                ASSERT_EQ(direct.size(), kept.size());
                for (std::size_t i = 0; i < kept.size(); ++i)
                    ASSERT_EQ(std::tie(direct[i].x, direct[i].y), std::tie(kept[i].x, kept[i].y)) << i;
            }
        }
    }
}

TEST(Suppression, OrderByScoreIsAStableSortForLargeInputs)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> level(0, 50);
    // 200000 scores on 51 levels give nearly 4000 ties a level, and the range from -0.01 to 0.04
    // brings in negative values.
    std::vector<float> scores(200000);
    for (float &s : scores)
        s = static_cast<float>(level(rng)) * 1e-3f - 0.01f;
    // Negative and positive zero compare equal but differ in their bits, so a sort by raw bits
    // would tear these three apart. They have to keep the order 5, 6, 7.
    scores[5] = -0.0f;
    scores[6] = 0.0f;
    scores[7] = -0.0f;
    std::vector<int> expected(scores.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return scores[static_cast<std::size_t>(a)] < scores[static_cast<std::size_t>(b)]; });
    EXPECT_EQ(template_search::order_by_score(scores), expected);
}

TEST(Candidates, ComeInRowMajorOrderWithTheThresholdIncluded)
{
    cv::Mat scores = (cv::Mat_<float>(2, 3) << 0.5f, 0.04f, 0.0f, 0.04000001f, 0.1f, 0.03f);
    // The limit is inclusive: 0.04 passes, while 0.04000001, a few float steps above, does not.
    // Reading row by row gives (1, 0), (2, 0) and (2, 1).
    const auto candidates = template_search::collect_candidates(scores, static_cast<float>(0.04));
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].x, 1);
    EXPECT_EQ(candidates[1].x, 2);
    EXPECT_EQ(candidates[2].x, 2);
    EXPECT_EQ(candidates[2].y, 1);
}

TEST(Matching, TilesGiveTheScoresOfOneWholeMatch)
{
    // Templates from one pixel to the whole image; the wide image is split into tiles
    // across as well as down, with a narrow last column of tiles.
    const struct {
        cv::Size image;
        cv::Size templ;
    } cases[] = {
        {{900, 700}, {64, 64}},  {{900, 700}, {8, 200}},  {{900, 700}, {150, 20}},
        {{900, 700}, {900, 700}}, {{2000, 260}, {8, 8}},  {{2000, 260}, {400, 30}},
        {{2000, 260}, {1, 1}},   {{2000, 260}, {1000, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " " << c.templ);
        cv::Mat image(c.image, CV_8U);
        cv::RNG rng(5);
        rng.fill(image, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat templ = image(cv::Rect(cv::Point(0, 0), c.templ)).clone();
        cv::Mat whole;
        cv::matchTemplate(image, templ, whole, cv::TM_SQDIFF_NORMED);
        const cv::Mat tiles = template_search::match_sqdiff_normed(image, templ);
        // The map has image - template + 1 cells a side: 837 x 637 for 64 x 64 in 900 x 700, and a
        // single cell when both sizes are equal.
        ASSERT_EQ(tiles.size(), whole.size());
        // Work in tiles may round differently from one whole pass, so the scores are compared
        // within 1e-5 and not for equality.
        EXPECT_LE(cv::norm(tiles, whole, cv::NORM_INF), 1e-5);
        EXPECT_LE(tiles.at<float>(0, 0), 1e-5f);
    }
    const cv::Mat image(700, 900, CV_8U, cv::Scalar(1));
    EXPECT_THROW(template_search::match_sqdiff_normed(image, cv::Mat(701, 10, CV_8U)), std::invalid_argument);
}

TEST(Sorting, SortRecursiveIsStableByY)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> y(0, 5);
    for (int n : {0, 1, 2, 3, 17, 100}) {
        std::vector<template_search::Entry> entries;
        // The first element holds the original index and y takes just six values, so longer lists
        // are full of ties and a swapped pair shows up.
        for (int i = 0; i < n; ++i)
            entries.push_back({i, y(rng), 0, 0});
        std::vector<template_search::Entry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto &a, const auto &b) { return a[1] < b[1]; });
        EXPECT_EQ(template_search::sort_recursive(entries), expected);
    }
}

} // namespace
