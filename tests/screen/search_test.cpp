/*
 * Searches for template pictures on made-up grey screens served by a fake backend and compares the
 * exact list of places found. The tests also pin down the order of a search: pause, capture,
 * reading the template, and emptying the scratch folder, which a failed template leaves untouched.
 * Finder and test share one backend, so a test sets the screen first, then searches, and can read
 * the clock and the capture count afterwards. An entry holds the reported x and y, then the right
 * and bottom edge of the place.
 */
#include "Common.h"
#include "screen/FindImage.h"
#include "screen/TemplateSearch.h"
#include "platform/FakeBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <set>
#include <zlib.h>

namespace {

using Entries = std::vector<FindImage::Entry>;

// The same seed repeats the same greys, and a cut-out of them resembles no other place, so a test
// can foretell the one match. The upper bound 256 is exclusive. Mat takes rows first, hence height
// before width.
cv::Mat noise(int width, int height, std::uint64_t seed)
{
    cv::Mat m(height, width, CV_8U);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The same picture with every pixel moved a few grey levels up or down.
cv::Mat perturbed(const cv::Mat &picture, std::uint64_t seed)
{
    // Signed 16-bit values hold negative deltas and sums above 255. The upper bound 7 is
    // exclusive, so a pixel moves by -6 to 6.
    cv::Mat noise_delta(picture.size(), CV_16S);
    cv::RNG rng(seed);
    rng.fill(noise_delta, cv::RNG::UNIFORM, -6, 7);
    cv::Mat wide;
    picture.convertTo(wide, CV_16S);
    wide += noise_delta;
    cv::Mat out;
    // The conversion clamps to 0..255: 252 + 6 = 258 becomes 255, where wrapping would turn a
    // bright pixel almost black.
    wide.convertTo(out, CV_8U);
    return out;
}

// `picture` encoded as `ext` (".png", ".jpg" or ".bmp") with the size that its header
// declares changed to `width` x `height`; the pixel data stays that of the small picture.
QByteArray with_declared_size(const cv::Mat &picture, const std::string &ext, quint32 width,
                              quint32 height)
{
    std::vector<uchar> encoded;
    EXPECT_TRUE(cv::imencode(ext, picture, encoded));
    QByteArray bytes(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size()));
    // Overwrites `size` bytes from `at` on. For 40000 (0x9C40) in four bytes, the big-endian
    // shifts 24, 16, 8, 0 give 00 00 9C 40; little-endian gives 40 9C 00 00.
    const auto put = [&bytes](qsizetype at, quint32 value, int size, bool big_endian) {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (big_endian ? size - 1 - i : i);
            bytes[at + i] = char((value >> shift) & 0xff);
        }
    };
    if (ext == ".png") {
        // IHDR right after the signature; its CRC covers the type and the data.
        put(16, width, 4, true);
        put(20, height, 4, true);
        // Byte 29 follows 8 signature, 4 length, 4 type and 13 data bytes. The checksum has to
        // come after both sizes are written, since it covers them; a stale one would mark the
        // header as damaged.
        put(29, quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData() + 12), 17)), 4,
            true);
    } else if (ext == ".bmp") {
        put(18, width, 4, false);
        put(22, height, 4, false);
    } else {
        // FF C0 marks a baseline JPEG frame. The marker, a two-byte length and one precision byte
        // come before the height, which puts it at 5 and the width at 7.
        const qsizetype frame = bytes.indexOf("\xff\xc0");
        EXPECT_GT(frame, 0);
        put(frame + 5, height, 2, true);
        put(frame + 7, width, 2, true);
    }
    return bytes;
}

// Holds one finder and the fake backend it captures from. Members are destroyed in reverse order,
// so the finder is gone before the directory with its scratch folder is deleted.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        scratch = dir.path() + "/temp";
        ASSERT_TRUE(QDir().mkpath(scratch));
        fake = std::make_shared<platform::FakeBackend>(platform::Size{400, 300});
        finder = std::make_unique<FindImage>(fake);
        finder->set_capture_pause([](double) { return 0.0; });
        finder->SOURCE_IMAGES_PATH = scratch;
    }

    // Saves beside the scratch folder, not in it, so a search does not delete the template. PNG
    // names keep the greys exact, which the tests of perfect copies depend on.
    QString save(const cv::Mat &picture, const QString &name)
    {
        const QString path = dir.path() + "/" + name;
        EXPECT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), picture));
        return path;
    }

    void put_scratch_file(const QString &name)
    {
        QFile file(scratch + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    bool scratch_has(const QString &name) const { return QFile::exists(scratch + "/" + name); }

    QTemporaryDir dir;
    QString scratch;
    std::shared_ptr<platform::FakeBackend> fake;
    std::unique_ptr<FindImage> finder;
};

TEST_F(SearchTest, ReportsTheCentreOrTheCornerOfAnIdenticalCopy)
{
    const cv::Mat screen = noise(400, 300, 7);
    fake->set_screen(screen);
    struct Case {
        int left, top, width, height;
        bool center;
        FindImage::Entry expected;
    };
    // Halves round down: width 51 from 100 gives the centre 100 + 25 = 125 and the right edge 151.
    // The last case ends exactly in the screen corner, 367 + 33 = 400 and 283 + 17 = 300, so the
    // last possible position has to be searched too.
    const Case cases[] = {
        {100, 60, 50, 40, true, {125, 80, 150, 100}},
        {100, 60, 51, 40, true, {125, 80, 151, 100}},
        {100, 60, 51, 41, true, {125, 80, 151, 101}},
        {100, 60, 50, 40, false, {100, 60, 150, 100}},
        {0, 0, 33, 17, true, {16, 8, 33, 17}},
        {367, 283, 33, 17, false, {367, 283, 400, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
        const QString path = save(screen(cv::Rect(c.left, c.top, c.width, c.height)), "t.png");
        EXPECT_EQ(finder->get_subimg_coords(path, std::nullopt, c.center), Entries{c.expected});
    }
}

TEST_F(SearchTest, TemplateAsLargeAsTheScreenHasOnePosition)
{
    const cv::Mat screen = noise(400, 300, 8);
    fake->set_screen(screen);
    const QString path = save(screen, "whole.png");
    EXPECT_EQ(finder->get_subimg_coords(path), (Entries{{200, 150, 400, 300}}));
    EXPECT_EQ(finder->get_subimg_coords(path, std::nullopt, false), (Entries{{0, 0, 400, 300}}));
}

TEST_F(SearchTest, TemplateLargerThanTheScreenIsAnErrorAndClearsNothing)
{
    fake->set_screen(noise(400, 300, 9));
    put_scratch_file("kept.png");
    for (const cv::Size size : {cv::Size(401, 300), cv::Size(400, 301), cv::Size(401, 301)}) {
        SCOPED_TRACE(testing::Message() << size);
        const QString path = save(noise(size.width, size.height, 10), "big.png");
        const int captures = fake->capture_count();
        EXPECT_THROW(finder->get_subimg_coords(path), std::runtime_error);
        // The count goes up although the search fails: the capture comes before the refusal.
        EXPECT_EQ(fake->capture_count(), captures + 1);
    }
    EXPECT_TRUE(scratch_has("kept.png"));
}

TEST_F(SearchTest, APictureDeclaredLargerThanTheScreenIsRefusedBeforeItIsDecoded)
{
    fake->set_screen(noise(400, 300, 9));
    struct Case {
        const char *name;
        std::string ext;
        quint32 width;
        quint32 height;
        const char *reason;
    };
    const Case cases[] = {
        {"PNG of 40000 x 25000", ".png", 40000, 25000, "(40000x25000) is larger than the screen (400x300)"},
        {"JPEG of 40000 x 25000", ".jpg", 40000, 25000, "(40000x25000) is larger than the screen"},
        {"BMP of 20000 x 12500", ".bmp", 20000, 12500, "(20000x12500) is larger than the screen"},
        // Beyond what a picture may be at all: refused as unreadable, undecoded too.
        {"BMP of 40000 x 25000", ".bmp", 40000, 25000, "cannot be read"},
        {"PNG one pixel too wide", ".png", 401, 20, "(401x20) is larger than the screen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.path() + "/declared" + QString::fromStdString(c.ext));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The pixel data is a 20 x 20 picture that would fit on the screen, so a complaint about
        // the size can come from the declared header alone.
        file.write(with_declared_size(noise(20, 20, 12), c.ext, c.width, c.height));
        file.close();
        try {
            finder->get_subimg_coords(file.fileName());
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

TEST_F(SearchTest, AnAcceptedDifferenceOfZeroIsUsedAsGiven)
{
    cv::Mat screen = noise(400, 300, 11);
    const cv::Mat near_copy = perturbed(screen(cv::Rect(120, 80, 60, 50)), 12);
    const QString path = save(near_copy, "near.png");
    fake->set_screen(screen);
    EXPECT_EQ(finder->get_subimg_coords(path), (Entries{{150, 105, 180, 130}}));
    EXPECT_EQ(finder->get_subimg_coords(path, 0.02), (Entries{{150, 105, 180, 130}}));
    // Zero is a given value, not a missing one: were it treated like nullopt, the near copy would
    // be found here as in the first search.
    EXPECT_EQ(finder->get_subimg_coords(path, 0.0), Entries{});
}

TEST_F(SearchTest, NoMatchGivesAnEmptyListAndStillEmptiesTheScratchFolder)
{
    fake->set_screen(noise(400, 300, 13));
    put_scratch_file("crop.png");
    const QString path = save(noise(40, 30, 14), "other.png");
    EXPECT_EQ(finder->get_subimg_coords(path), Entries{});
    EXPECT_FALSE(scratch_has("crop.png"));
}

TEST_F(SearchTest, TwoCopiesOnOneRowComeBestScoreFirstAndLeftFirstOnEqualScores)
{
    // The expected order follows the scores themselves: both copies are exact and score
    // 0, so the left one comes first.
    int equal_scores = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        cv::Mat screen = noise(400, 300, 100 + seed);
        const cv::Mat templ = noise(45, 35, 200 + seed);
        templ.copyTo(screen(cv::Rect(40, 120, 45, 35)));
        templ.copyTo(screen(cv::Rect(250, 120, 45, 35)));
        fake->set_screen(screen);
        const QString path = save(templ, "two.png");
        // The map is indexed by row, then column, and a cell stands for the template's top-left
        // corner, so (120, 40) is the left copy. Reading the scores lets the test follow a
        // rounding difference between the copies instead of assuming a tie.
        const cv::Mat scores = template_search::match_sqdiff_normed(screen, templ);
        const float left = scores.at<float>(120, 40);
        const float right = scores.at<float>(120, 250);
        equal_scores += left == right;
        const FindImage::Entry left_entry{62, 137, 85, 155};
        const FindImage::Entry right_entry{272, 137, 295, 155};
        const Entries expected =
            right < left ? Entries{right_entry, left_entry} : Entries{left_entry, right_entry};
        EXPECT_EQ(finder->get_subimg_coords(path), expected);
    }
    // Notes in the test report how many of the twelve seeds tied; nothing is asserted about it.
    RecordProperty("equal_score_cases", equal_scores);
}

TEST_F(SearchTest, EntriesAreSortedByYAndAWorseCopyOnTheSameRowComesAfter)
{
    cv::Mat screen = noise(400, 300, 21);
    const cv::Mat templ = noise(40, 30, 22);
    perturbed(templ, 23).copyTo(screen(cv::Rect(20, 200, 40, 30))); // worse, left
    templ.copyTo(screen(cv::Rect(300, 200, 40, 30)));                // better, right
    templ.copyTo(screen(cv::Rect(150, 10, 40, 30)));                 // higher up
    fake->set_screen(screen);
    const QString path = save(templ, "t.png");
    // y decides first, so the copy at 25 leads. At y 215 the better score counts, not the
    // position: 320 comes before 40.
    EXPECT_EQ(finder->get_subimg_coords(path),
              (Entries{{170, 25, 190, 40}, {320, 215, 340, 230}, {40, 215, 60, 230}}));
}

TEST_F(SearchTest, APlaceWhoseBoxOverlapsTheProgramsOwnWindowsIsNoMatch)
{
    // Three copies of a 40 x 30 picture on three rows; the program's windows show over
    // some of the screen. A copy is found unless its box shares a pixel with one of them.
    cv::Mat screen = noise(400, 300, 61);
    const cv::Mat templ = noise(40, 30, 62);
    for (const cv::Point at : {cv::Point(20, 20), cv::Point(200, 110), cv::Point(120, 220)})
        templ.copyTo(screen(cv::Rect(at, templ.size())));
    fake->set_screen(screen);
    const QString path = save(templ, "t.png");
    const FindImage::Entry a{40, 35, 60, 50}, b{220, 125, 240, 140}, c{140, 235, 160, 250};
    struct Case {
        const char *name;
        std::vector<cv::Rect> own;
        Entries expected;
    };
    // The second copy covers columns 200 to 239 and rows 110 to 139. A window from x 239 shares
    // its last column and hides it, one from x 240 does not. The window {150, 100, 51, 11} ends at
    // column 200 and row 110 and shares a single pixel, which is enough.
    const Case cases[] = {
        {"no window of the program", {}, {a, b, c}},
        {"a window exactly over the second copy", {{200, 110, 40, 30}}, {a, c}},
        {"a window over its last column", {{239, 0, 100, 300}}, {a, c}},
        {"a window over its last row", {{0, 139, 400, 20}}, {a, c}},
        {"a window over its first column", {{150, 100, 51, 11}}, {a, c}},
        {"a window over its top-left pixel", {{199, 109, 2, 2}}, {a, c}},
        {"a window beside it, on its right", {{240, 0, 160, 300}}, {a, b, c}},
        {"a window under it", {{0, 140, 400, 60}}, {a, b, c}},
        {"a window in the middle of it", {{215, 120, 10, 10}}, {a, c}},
        {"windows over the first and the last", {{0, 0, 100, 60}, {100, 200, 100, 100}}, {b}},
        {"a window over the whole screen", {{0, 0, 400, 300}}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake->set_own_window_areas(k.own);
        EXPECT_EQ(finder->get_subimg_coords(path), k.expected);
        // The corners the preview asks for name the same places.
        Entries corners;
        // Turns a centre entry back into its corner through the edges: for the first copy 60 - 40
        // = 20 and 50 - 30 = 20.
        for (const FindImage::Entry &e : k.expected)
            corners.push_back({e[2] - 40, e[3] - 30, e[2], e[3]});
        EXPECT_EQ(finder->get_subimg_coords(path, std::nullopt, false), corners);
    }
}

TEST_F(SearchTest, APerfectCopyInTheProgramsOwnWindowGivesWayToANearCopyElsewhere)
{
    // A perfect copy in the program's window, above a near copy in another program's
    // window: the near copy is found as it would be with nothing else on the screen, at the
    // same precision; at a precision it does not meet, nothing is found.
    cv::Mat screen = noise(400, 300, 71);
    const cv::Mat templ = noise(60, 40, 72);
    templ.copyTo(screen(cv::Rect(100, 50, 60, 40)));
    perturbed(templ, 73).copyTo(screen(cv::Rect(100, 200, 60, 40)));
    fake->set_screen(screen);
    const QString path = save(templ, "t.png");
    // With no window set both places pass, which shows that the near copy meets the default
    // precision by itself.
    ASSERT_EQ(finder->get_subimg_coords(path), (Entries{{130, 70, 160, 90}, {130, 220, 160, 240}}));
    fake->set_own_window_areas({{0, 0, 400, 100}});
    EXPECT_EQ(finder->get_subimg_coords(path), (Entries{{130, 220, 160, 240}}));
    EXPECT_EQ(finder->get_subimg_coords(path, 0.0), Entries{});
}

TEST_F(SearchTest, NeighboursOfAMatchThatPassTooAreSuppressed)
{
    cv::Mat screen = noise(400, 300, 31);
    // Blurring makes neighbouring pixels alike, so a template shifted by a pixel still scores
    // well; on raw noise just the exact spot would pass. Normalizing then stretches the flattened
    // contrast back to the full range.
    cv::GaussianBlur(screen, screen, cv::Size(9, 9), 3.0);
    cv::normalize(screen, screen, 0, 255, cv::NORM_MINMAX);
    const cv::Mat templ = screen(cv::Rect(150, 100, 64, 48)).clone();
    fake->set_screen(screen);
    const QString path = save(templ, "smooth.png");
    const auto candidates = template_search::collect_candidates(
        template_search::match_sqdiff_normed(screen, templ), 0.04f);
    // Guards the test itself: with a single candidate there would be nothing to suppress.
    ASSERT_GT(candidates.size(), 1u);
    EXPECT_EQ(finder->get_subimg_coords(path), (Entries{{182, 124, 214, 148}}));
}

TEST_F(SearchTest, AMissingOrUnreadableTemplateFailsAfterThePauseAndTheCapture)
{
    fake->set_screen(noise(400, 300, 41));
    finder->set_capture_pause([](double) { return 0.25; });
    put_scratch_file("kept.png");
    QFile text(dir.path() + "/not-a-picture.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    const QString paths[] = {QString(), dir.path() + "/missing.png", dir.path(), text.fileName()};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const double before = fake->now();
        const int captures = fake->capture_count();
        EXPECT_THROW(finder->get_subimg_coords(path), std::runtime_error);
        // The fake clock has moved by the whole pause and one capture is counted, so the template
        // is read after both, even when it cannot be used.
        EXPECT_DOUBLE_EQ(fake->now() - before, 0.25);
        EXPECT_EQ(fake->capture_count(), captures + 1);
    }
    EXPECT_TRUE(scratch_has("kept.png"));
}

TEST_F(SearchTest, ARefusedCaptureIsAnError)
{
    fake->set_screen(noise(400, 300, 42));
    fake->set_capture_refused(true);
    const QString path = save(noise(20, 20, 43), "t.png");
    try {
        finder->get_subimg_coords(path);
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("capture"), std::string::npos) << error.what();
    }
}

TEST_F(SearchTest, ThePauseBeforeTheCaptureIsDrawnFromSleepingTimeToThreeTenthsMore)
{
    fake->set_screen(noise(400, 300, 44));
    // The fixture's finder has its pause replaced by zero, so this one is built anew to keep the
    // default draw.
    FindImage waiting(fake);
    waiting.SOURCE_IMAGES_PATH = scratch;
    const QString path = save(noise(20, 20, 45), "t.png");
    for (const double sleeping_time : {0.5, 1.0, 0.0}) {
        std::set<double> pauses;
        for (int i = 0; i < 10; ++i) {
            const double before = fake->now();
            waiting.get_subimg_coords(path, std::nullopt, true, sleeping_time);
            const double pause = fake->now() - before;
            // For a sleeping time of 0.5 the clock has to advance by 0.5 to 0.8; for 0.0 the draw
            // may still add up to 0.3.
            EXPECT_GE(pause, sleeping_time);
            EXPECT_LE(pause, sleeping_time + 0.3);
            pauses.insert(pause);
        }
        EXPECT_GT(pauses.size(), 1u);
    }
}

TEST_F(SearchTest, APictureWithTransparencyIsMatchedOnItsGreyValues)
{
    const cv::Mat screen = noise(400, 300, 51);
    fake->set_screen(screen);
    cv::Mat bgra;
    cv::cvtColor(screen(cv::Rect(30, 40, 50, 50)), bgra, cv::COLOR_GRAY2BGRA);
    std::vector<cv::Mat> channels;
    cv::split(bgra, channels);
    // Alpha ends up 255 on the left half and 0 on the right. Blending with it would alter the
    // right half and spoil the match, while the colour channels still hold the screen's greys.
    channels[3].setTo(0);
    channels[3](cv::Rect(0, 0, 25, 50)).setTo(255);
    cv::merge(channels, bgra);
    const QString path = save(bgra, "alpha.png");
    EXPECT_EQ(finder->get_subimg_coords(path), (Entries{{55, 65, 80, 90}}));
}

TEST_F(SearchTest, TheCaptureIsGreyInDevicePixelsOfTheScaleFactor)
{
    // The factor is global and the finder keeps the value it was built with, so it is set just
    // before construction and put back right after, before a failed check can leave the test
    // early.
    Common::set_scale_factor(2.0);
    auto retina = std::make_shared<platform::FakeBackend>(platform::Size{200, 150});
    FindImage scaled(retina);
    Common::set_scale_factor(1.0);
    EXPECT_DOUBLE_EQ(scaled.SCALE_FACTOR, 2.0);
    EXPECT_EQ(scaled.BBOX_SCREEN, (std::array<int, 4>{0, 0, 200, 150}));

    cv::Mat colour(300, 400, CV_8UC3, cv::Scalar(10, 200, 50)); // B, G, R
    // 400 x 300 pixels at factor 2 fill the 200 x 150 screen, and the capture has to keep the
    // pixel size.
    retina->set_screen(colour, 2.0);
    const cv::Mat grey = scaled.take_screenshot();
    ASSERT_EQ(grey.type(), CV_8UC1);
    EXPECT_EQ(grey.size(), cv::Size(400, 300));
    // 0.299 x 50 + 0.587 x 200 + 0.114 x 10 = 133.49. With red and blue swapped the sum would be
    // 126.09, so the value also checks the channel order.
    EXPECT_EQ(grey.at<uchar>(0, 0), 133); // 0.299 R + 0.587 G + 0.114 B, rounded
}

} // namespace
