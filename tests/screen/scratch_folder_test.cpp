/*
 * Runs the emptying of the scratch folder on a real temporary directory and reads the outcome from
 * disk and from captured standard output. Plain files and links have to go, while link targets,
 * hidden files, sub-folders and pipes stay. The emptying is first called directly, then set off by
 * a template search, which does it as part of its work. The fixture builds a new tree for each
 * test.
 */
#include "screen/FindImage.h"
#include "platform/FakeBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = root.path() + "/temp";
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    void touch(const QString &path)
    {
        // The file closes when it goes out of scope, so it is complete on disk before the test
        // goes on.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("x");
    }

    static bool exists_no_follow(const QString &path)
    {
        // lstat looks at the link itself. QFile::exists follows links and would call a dangling
        // one missing even while it is still there.
        struct stat st{};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }

    QTemporaryDir root;
    QString folder;
};

TEST_F(ScratchFolderTest, RemovesFilesAndLinksOnlyAndReportsTheRest)
{
    touch(folder + "/crop.png");
    touch(folder + "/.hidden");
    touch(root.path() + "/outside.png");
    ASSERT_TRUE(QFile::link(root.path() + "/outside.png", folder + "/link.png"));
    ASSERT_TRUE(QFile::link(root.path() + "/nowhere", folder + "/dangling"));
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    touch(folder + "/sub/inner.png");
    ASSERT_TRUE(QFile::link(folder + "/sub", folder + "/dirlink"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);

    testing::internal::CaptureStdout();
    FindImage::delete_all_files_in_folder(folder);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(exists_no_follow(folder + "/crop.png"));
    EXPECT_FALSE(exists_no_follow(folder + "/link.png"));
    EXPECT_FALSE(exists_no_follow(folder + "/dangling"));
    EXPECT_FALSE(exists_no_follow(folder + "/dirlink"));
    EXPECT_TRUE(QFile::exists(root.path() + "/outside.png"));
    EXPECT_TRUE(QFile::exists(folder + "/.hidden"));
    EXPECT_TRUE(QFile::exists(folder + "/sub/inner.png"));
    EXPECT_TRUE(exists_no_follow(folder + "/pipe"));

    const std::string dir = QFile::encodeName(folder).toStdString();
    EXPECT_NE(out.find("Error: " + dir + "/sub : Is a directory\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error: " + dir + "/pipe : "), std::string::npos) << out;
    // One line each for sub and pipe: the hidden file stays without being reported.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST_F(ScratchFolderTest, AMissingFolderOrALinkedFolderIsLeftAlone)
{
    testing::internal::CaptureStdout();
    FindImage::delete_all_files_in_folder(root.path() + "/missing");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    touch(folder + "/keep.png");
    // The first argument is the target, so alias points at the folder, and keep.png would be lost
    // if the link were followed.
    ASSERT_TRUE(QFile::link(folder, root.path() + "/alias"));
    FindImage::delete_all_files_in_folder(root.path() + "/alias");
    EXPECT_TRUE(QFile::exists(folder + "/keep.png"));
}

TEST_F(ScratchFolderTest, ASubFolderIsReportedAtEverySearchWhichStillAnswers)
{
    auto fake = std::make_shared<platform::FakeBackend>(platform::Size{64, 48});
    cv::Mat screen(48, 64, CV_8U);
    cv::randu(screen, 0, 256);
    fake->set_screen(screen);
    FindImage finder(fake);
    finder.set_capture_pause([](double) { return 0.0; });
    finder.SOURCE_IMAGES_PATH = folder;
    // The template lies beside the scratch folder, since the search empties that folder.
    const QString templ = root.path() + "/t.png";
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(templ).toStdString(), screen(cv::Rect(10, 10, 16, 16))));
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));

    // The second round meets the sub-folder that the first one left behind and must report it
    // again.
    for (int i = 0; i < 2; ++i) {
        touch(folder + "/crop.png");
        testing::internal::CaptureStdout();
        const auto found = finder.get_subimg_coords(templ);
        const std::string out = testing::internal::GetCapturedStdout();
        // The 16 x 16 cut starts at 10,10: centre 10 + 16 / 2 = 18, right and bottom edge 10 + 16
        // = 26.
        EXPECT_EQ(found, (std::vector<FindImage::Entry>{{18, 18, 26, 26}}));
        EXPECT_NE(out.find("/sub : Is a directory"), std::string::npos) << out;
        EXPECT_FALSE(QFile::exists(folder + "/crop.png"));
        EXPECT_TRUE(QDir(folder + "/sub").exists());
    }
}

TEST(ScratchFolder, DefaultsToTheTempFolderUnderTheHomeDocuments)
{
    FindImage finder(std::make_shared<platform::FakeBackend>());
    EXPECT_EQ(finder.SOURCE_IMAGES_PATH, QDir::homePath() + "/Documents/Tavrel_images/temp");
}

} // namespace
