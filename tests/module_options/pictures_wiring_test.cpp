// The module window's picture buttons: "Load Image" copies the chosen picture into the
// window's pictures folder and previews it, "Show detected image" searches it on the
// screen and shows the preview window.

#include "ModuleOptionsFixture.h"

#include "screen/DetectionDrawing.h"
#include "gui/pictures/DetectionPreview.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace module_options;

namespace {

// Eight, four, four, four and twelve lower-case hex digits, with a 4 opening the third group and
// 8, 9, a or b opening the fourth: the text form of a random UUID without braces. The suffix is
// optional and may hold capitals, so copies of "a.PNG" and "noext" both fit, and the anchors
// refuse anything extra around the name.
const QRegularExpression COPY_NAME(
    "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}(\\.[A-Za-z]+)?$");

// Points both the window's pictures folder and the finder's folder into a temporary directory of
// the test's own, so that copies() counts nothing but what the test itself caused.
struct PictureButtons : ModuleOptions
{
    QTemporaryDir dir;
    QString folder;

    void SetUp() override
    {
        // Has to come first: root and finder, used below, belong to the base fixture.
        ModuleOptions::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Only a path: nothing here creates the folder, and until a picture is copied copies()
        // simply lists nothing.
        folder = dir.filePath("save");
        root.window->source_images_path = folder;
        finder->SOURCE_IMAGES_PATH = dir.filePath("temp");
        finder->set_capture_pause([](double) { return 0.0; });
    }

    // The PNG format is given explicitly, so the name may carry any suffix or none. A failed save
    // is reported but does not stop the test, as a helper that returns a value cannot use ASSERT.
    QString picture(const char *name, QSize size, Qt::GlobalColor colour)
    {
        QPixmap made(size);
        made.fill(colour);
        const QString path = dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(made.save(path, "PNG"));
        return path;
    }

    QStringList copies() const { return QDir(folder).entryList(QDir::Files); }

    // Clicks "Load Image" and picks `chosen` in its dialog (cancels it for an empty text).
    // Returns the dialog's title and filters.
    QStringList load_with_dialog(const QString &chosen)
    {
        QStringList seen;
        // Set up before the click, because the click does not return until the modal dialog has
        // been closed.
        ModalWatch watch([&](QWidget *modal) {
            // Other modal windows are left alone, so a test can keep a second watch for them, as
            // the failed copy does for its message box.
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (dialog == nullptr)
                return;
            seen << dialog->windowTitle() << dialog->nameFilters();
            if (chosen.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(chosen);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
            // through the base still runs the file dialog's own version.
            static_cast<QDialog *>(dialog)->accept();
        });
        click(root, "load_image_button");
        return seen;
    }
};

TEST_F(PictureButtons, LoadImageCopiesTheChosenPictureAndPreviewsIt)
{
    const QString wide = picture("a.PNG", {400, 100}, Qt::red);
    EXPECT_EQ(load_with_dialog(wide), (QStringList{"Select an Image", "Image files (*.png *.jpg *.jpeg *.bmp)"}));

    const QString first = root.window->picture_path();
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(COPY_NAME.match(QFileInfo(first).fileName()).hasMatch()) << first.toStdString();
    EXPECT_TRUE(first.endsWith(".PNG"));
    EXPECT_EQ(copies(), QStringList{QFileInfo(first).fileName()});
    // Scaled into 190 x 100 with its proportions kept.
    EXPECT_EQ(root.window->image_container->pixmap().size(), QSize(190, 47));
    EXPECT_TRUE(shows(root.window, "image_container"));

    // A second choice replaces the first copy.
    const QString tall = picture("noext", {50, 200}, Qt::blue);
    load_with_dialog(tall);
    const QString second = root.window->picture_path();
    EXPECT_NE(second, first);
    EXPECT_TRUE(COPY_NAME.match(QFileInfo(second).fileName()).hasMatch()) << second.toStdString();
    EXPECT_FALSE(QFileInfo(second).fileName().contains('.'));
    EXPECT_EQ(copies(), QStringList{QFileInfo(second).fileName()});
    // Here the height is the limit: 200 shrinks to 100 and the width from 50 to 25.
    EXPECT_EQ(root.window->image_container->pixmap().size(), QSize(25, 100));

    // Cancelling changes nothing.
    load_with_dialog(QString());
    EXPECT_EQ(root.window->picture_path(), second);
    EXPECT_EQ(copies(), QStringList{QFileInfo(second).fileName()});
}

// Unlike a choice made in the dialog, a path handed to loadImage leaves the earlier copy in the
// folder. A path to a missing file changes neither the current picture nor the folder.
TEST_F(PictureButtons, GivenPathAddsACopyWithoutADialog)
{
    root.window->loadImage(picture("first.png", {20, 10}, Qt::red));
    const QString first = root.window->picture_path();
    bool dialog_opened = false;
    ModalWatch watch([&](QWidget *modal) {
        dialog_opened = true;
        qobject_cast<QDialog *>(modal)->reject();
    });
    root.window->loadImage(picture("second.png", {20, 10}, Qt::blue));
    EXPECT_FALSE(dialog_opened);
    EXPECT_NE(root.window->picture_path(), first);
    EXPECT_EQ(copies().size(), 2) << "the earlier copy stays";

    const QString kept = root.window->picture_path();
    root.window->loadImage(dir.filePath("missing.png"));
    EXPECT_EQ(root.window->picture_path(), kept);
    EXPECT_EQ(copies().size(), 2);
}

TEST_F(PictureButtons, FailedCopyKeepsThePictureAndSaysSo)
{
    root.window->loadImage(picture("kept.png", {40, 20}, Qt::green));
    const QString kept = root.window->picture_path();
    // Kept as an image because QImage compares pixel by pixel, which QPixmap does not offer.
    const QImage kept_preview = root.window->image_container->pixmap().toImage();

    // A file where the pictures folder should be: nothing can be copied into it.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder cannot be created beneath a regular file, so the copy fails whatever rights the
    // user running the test has.
    root.window->source_images_path = dir.filePath("blocker/save");

    QString said;
    ModalWatch answer([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            said = box->text();
            box->accept();
        }
    });
    load_with_dialog(picture("new.png", {40, 20}, Qt::blue));
    EXPECT_FALSE(said.isEmpty());
    EXPECT_EQ(root.window->picture_path(), kept);
    // The dialog's choice normally replaces the old copy, so this holds only if the old file is
    // not removed before the new one is in place.
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(root.window->image_container->pixmap().toImage(), kept_preview);
}

// A screen of noise with a distinctive picture at (400, 300); the picture is saved as a
// template file.
cv::Mat screen_with_picture(const QString &template_path)
{
    // The background is an even dark grey; only the pattern is noise, so it matches in one place.
    cv::Mat screen(1080, 1920, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::Mat pattern(80, 120, CV_8UC3);
    // The fixed seed gives the same pattern on every run.
    cv::RNG rng(8);
    // The upper bound is exclusive: values run from 0 to 255.
    rng.fill(pattern, cv::RNG::UNIFORM, 0, 256);
    // The rectangle is a view into the screen's own pixels, so copying into it changes the screen.
    // Its size must equal the pattern's, or copyTo would allocate a new matrix and leave the
    // screen untouched.
    pattern.copyTo(screen(cv::Rect(400, 300, 120, 80)));
    EXPECT_TRUE(cv::imwrite(template_path.toStdString(), pattern));
    return screen;
}

TEST_F(PictureButtons, ShowDetectedImageFramesTheMatchInThePreviewWindow)
{
    const QString template_path = dir.filePath("pattern.png");
    const cv::Mat screen = screen_with_picture(template_path);
    backend->set_screen(screen);
    root.window->loadImage(template_path);

    QImage shown;
    QString title;
    ModalWatch watch([&](QWidget *modal) {
        if (auto *preview = qobject_cast<DetectionPreview *>(modal)) {
            // Read while the preview is still open; rejecting it then lets the click below return.
            shown = preview->picture();
            title = preview->windowTitle();
            preview->reject();
        }
    });
    click(root, "show_screenshot_button");
    EXPECT_EQ(title, "output");

    cv::Mat grey;
    cv::cvtColor(screen, grey, cv::COLOR_BGR2GRAY);
    // The match is given by its corners, not its size: 400 + 120 = 520 and 300 + 80 = 380. It is
    // drawn on the grey screen because the preview shows the search's grey picture.
    EXPECT_EQ(shown, bgr_to_qimage(draw_detections(grey, {{400, 300, 520, 380}})));
}

TEST_F(PictureButtons, ShowDetectedImageWithoutAPictureShowsNothing)
{
    const int captures_before = backend->capture_count();
    bool opened = false;
    ModalWatch watch([&](QWidget *modal) {
        opened = true;
        qobject_cast<QDialog *>(modal)->reject();
    });
    ASSERT_TRUE(root.window->picture_path().isEmpty());
    click(root, "show_screenshot_button");
    EXPECT_FALSE(opened);
    // With no picture chosen, the button must stop before it captures the screen at all.
    EXPECT_EQ(backend->capture_count(), captures_before);

    // A picture file that has gone: the search fails and nothing opens either.
    root.window->record().image_path = dir.filePath("gone.png").toStdString();
    click(root, "show_screenshot_button");
    EXPECT_FALSE(opened);
}

} // namespace
