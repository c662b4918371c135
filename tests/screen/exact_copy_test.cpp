// A template file that holds exactly the pixels a window shows is found there at every
// precision, 1 included, whatever its encoding and colour chunks; a copy that differs in a
// few pixels is not found at precision 1. Over the recording backend, whose captures turn
// colour into grey as the display's do.
#include "TemplateFiles.h"

#include "screen/FindImage.h"
#include "screen/TemplateSearch.h"
#include "platform/FakeBackend.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

using Entries = std::vector<FindImage::Entry>;
using template_files::Encoding;

cv::Mat colour_noise(int width, int height, std::uint64_t seed)
{
    cv::Mat m(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Whether the picture at `path`, read by another decoder than the search's, holds exactly
// `pixels` (B, G, R).
bool file_holds(const QString &path, const cv::Mat &pixels)
{
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (image.width() != pixels.cols || image.height() != pixels.rows)
        return false;
    for (int y = 0; y < pixels.rows; ++y) {
        for (int x = 0; x < pixels.cols; ++x) {
            const cv::Vec3b p = pixels.at<cv::Vec3b>(y, x);
            if (image.pixel(x, y) != qRgb(p[2], p[1], p[0]))
                return false;
        }
    }
    return true;
}

class ExactCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fake = std::make_shared<platform::FakeBackend>(platform::Size{400, 300});
        finder = std::make_unique<FindImage>(fake);
        finder->set_capture_pause([](double) { return 0.0; });
        finder->SOURCE_IMAGES_PATH = dir.path() + "/temp";
    }

    // Shows `pixels` at each of `places` on a screen of colour noise.
    void show(const cv::Mat &pixels, const std::vector<cv::Point> &places)
    {
        cv::Mat screen = colour_noise(400, 300, 99);
        for (const cv::Point at : places)
            pixels.copyTo(screen(cv::Rect(at, pixels.size())));
        fake->set_screen(screen);
    }

    // The run's entry for a match of a w x h picture at `at`.
    static FindImage::Entry entry_at(cv::Point at, cv::Size size)
    {
        return {at.x + size.width / 2, at.y + size.height / 2, at.x + size.width, at.y + size.height};
    }

    // What the search finds at a precision, as the run and the preview ask it.
    Entries found(const QString &path, double precision) { return finder->get_subimg_coords(path, 1.0 - precision); }

    QTemporaryDir dir;
    std::shared_ptr<platform::FakeBackend> fake;
    std::unique_ptr<FindImage> finder;
};

} // namespace

TEST_F(ExactCopies, EveryTemplateFileHoldingTheShownPixelsIsFoundAtPrecisionOneAndBelow)
{
    // Three copies: the matching's rounding leaves each a residue of its own.
    const std::vector<cv::Point> places{{20, 20}, {130, 95}, {260, 200}};
    int file = 0;
    for (const Encoding &encoding : template_files::encodings()) {
        const struct {
            const char *name;
            cv::Mat picture;
        } pictures[] = {{"textured picture", template_files::textured_picture(encoding.grey)},
                        {"flat button", template_files::flat_button(encoding.grey)}};
        for (const auto &p : pictures) {
            SCOPED_TRACE(testing::Message() << p.name << " as " << encoding.name);
            const cv::Mat shown = template_files::pixels_shown(encoding, p.picture);
            const QString path = dir.filePath(QString::number(++file) + encoding.ext);
            ASSERT_TRUE(template_files::write_file(path, encoding.encode(p.picture)));
            EXPECT_TRUE(file_holds(path, shown)) << "the file does not hold the pixels shown";
            show(shown, places);
            Entries expected;
            for (const cv::Point at : places)
                expected.push_back(entry_at(at, shown.size()));
            for (const double precision : {1.0, 0.99, 0.97}) {
                SCOPED_TRACE(testing::Message() << "precision " << precision);
                EXPECT_EQ(found(path, precision), expected);
            }
        }
    }
}

TEST_F(ExactCopies, TheProfileInTheFilesIsOneThatColourManagementWouldApply)
{
    const QColorSpace space = QColorSpace::fromIccProfile(template_files::display_profile());
    ASSERT_TRUE(space.isValid());
    EXPECT_NE(space, QColorSpace(QColorSpace::SRgb));
}

TEST_F(ExactCopies, ACopyWithSixChangedPixelsIsNotFoundAtPrecisionOne)
{
    const cv::Point at(60, 150);
    const cv::Point changed[] = {{0, 0}, {5, 3}, {17, 11}, {30, 20}, {41, 7}, {63 - 2, 31}};
    const struct {
        const char *name;
        cv::Mat picture;
    } pictures[] = {{"textured picture", template_files::textured_picture(false)},
                    {"flat button", template_files::flat_button(false)}};
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.name);
        const QString path = dir.filePath(QString(p.name) + ".png");
        ASSERT_TRUE(template_files::write_file(path, template_files::encoding("PNG").encode(p.picture)));
        // Six pixels one grey level lighter (or darker, where they are white).
        cv::Mat near_copy = p.picture.clone();
        for (const cv::Point c : changed) {
            cv::Vec3b &pixel = near_copy.at<cv::Vec3b>(c);
            const bool up = pixel[0] < 255 && pixel[1] < 255 && pixel[2] < 255;
            for (int k = 0; k < 3; ++k)
                pixel[k] = static_cast<uchar>(up ? pixel[k] + 1 : pixel[k] - 1);
        }
        show(near_copy, {at});
        EXPECT_EQ(found(path, 1.0), Entries{});
        EXPECT_EQ(found(path, 0.99), (Entries{entry_at(at, p.picture.size())}));
        show(p.picture, {at});
        EXPECT_EQ(found(path, 1.0), (Entries{entry_at(at, p.picture.size())}));
    }
}

TEST(ExactScores, IdenticalPlacesScoreZeroAndEveryOtherPlaceKeepsTheMatchingsScore)
{
    // Images of one tile of the matching (at most 960 positions across and three template
    // heights down), whose scores are then those of one matching over the whole image,
    // except where the image shows exactly the template.
    const auto noise = [](cv::Size size, int low, int high, std::uint64_t seed) {
        cv::Mat m(size, CV_8U);
        cv::RNG rng(seed);
        rng.fill(m, cv::RNG::UNIFORM, low, high);
        return m;
    };
    const auto one_tile = [](const cv::Mat &templ) { return cv::Size(500, 4 * templ.rows - 1); };
    struct Case {
        const char *name;
        cv::Mat image;
        cv::Mat templ;
    };
    std::vector<Case> cases;
    {
        const cv::Mat templ = noise({40, 30}, 0, 256, 2);
        cv::Mat image = noise(one_tile(templ), 0, 256, 1);
        templ.copyTo(image(cv::Rect(20, 10, 40, 30)));
        templ.copyTo(image(cv::Rect(300, 80, 40, 30)));
        cases.push_back({"noise, two copies", image, templ});
    }
    {
        const cv::Mat templ = noise({40, 30}, 200, 250, 4);
        cv::Mat image = noise(one_tile(templ), 200, 256, 3);
        for (int k = 0; k < 8; ++k) {
            // Near copies: one pixel one level off, which the matching can round to 0.
            cv::Mat near_copy = templ.clone();
            near_copy.at<uchar>(k % 30, (7 * k) % 40) += 1;
            near_copy.copyTo(image(cv::Rect(10 + 55 * k, 5 + 25 * (k % 3), 40, 30)));
        }
        templ.copyTo(image(cv::Rect(450, 85, 40, 30)));
        cases.push_back({"bright copy among near copies", image, templ});
    }
    {
        const cv::Mat templ = noise({40, 30}, 0, 20, 5);
        cv::Mat image(one_tile(templ), CV_8U, cv::Scalar(255));
        templ.copyTo(image(cv::Rect(200, 60, 40, 30)));
        cases.push_back({"dark picture on white", image, templ});
    }
    {
        const cv::Mat templ = noise({24, 16}, 0, 2, 6);
        cv::Mat image(one_tile(templ), CV_8U, cv::Scalar(255));
        templ.copyTo(image(cv::Rect(100, 30, 24, 16)));
        cases.push_back({"nearly black picture on white", image, templ});
    }
    {
        const cv::Mat templ(20, 30, CV_8U, cv::Scalar(0));
        cv::Mat image = noise(one_tile(templ), 0, 256, 7);
        image(cv::Rect(50, 20, 100, 50)).setTo(0);
        cases.push_back({"black picture, black area", image, templ});
    }
    {
        const cv::Mat templ(30, 40, CV_8U, cv::Scalar(93));
        cv::Mat image = noise(one_tile(templ), 0, 256, 8);
        image(cv::Rect(200, 10, 250, 100)).setTo(93);
        cases.push_back({"flat picture, wide area of its grey", image, templ});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat whole;
        cv::matchTemplate(c.image, c.templ, whole, cv::TM_SQDIFF_NORMED);
        const cv::Mat scores = template_search::match_sqdiff_normed(c.image, c.templ);
        ASSERT_EQ(scores.size(), whole.size());
        int identical = 0, misplaced = 0, changed = 0, rounded_to_zero = 0;
        for (int y = 0; y < scores.rows; ++y) {
            for (int x = 0; x < scores.cols; ++x) {
                bool same = true;
                for (int r = 0; r < c.templ.rows && same; ++r)
                    same = std::memcmp(c.image.ptr(y + r) + x, c.templ.ptr(r), static_cast<std::size_t>(c.templ.cols)) == 0;
                const float score = scores.at<float>(y, x);
                const float matched = whole.at<float>(y, x);
                if (same) {
                    ++identical;
                    misplaced += score != 0.0f;
                } else if (matched == 0.0f) {
                    // Rounded to 0, though the place differs: a little above 0.
                    ++rounded_to_zero;
                    misplaced += !(score > 0.0f && score < 1e-5f);
                } else {
                    changed += score != matched;
                }
            }
        }
        RecordProperty(std::string(c.name) + " rounded to zero", rounded_to_zero);
        EXPECT_GT(identical, 0);
        EXPECT_EQ(misplaced, 0) << identical << " identical places";
        EXPECT_EQ(changed, 0);
    }
}
