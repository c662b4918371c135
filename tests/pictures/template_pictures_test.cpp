// Loading a module's template picture: copies under fresh names in the pictures folder,
// the order copy - switch - delete, and what is never deleted.

#include "Common.h"
#include "FullDisk.h"
#include "gui/pictures/TemplatePictures.h"
#include "gui/widgets/DialogFolders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

using Status = PictureLoadResult::Status;

// Exercises the loading of a template picture against real files in a temporary tree. Most tests
// hand load_image a chooser that returns a fixed path in place of the dialog, then compare three
// things: the returned status, the caller's image_path, which is rewritten only on success, and
// the files left in the pictures folder. Failures are provoked with a blocked folder, simulated
// full disks and removed permissions, and each must leave the earlier copy and its path as they
// were. The last test drives the real file dialog from a timer.
const QSize PREVIEW_SIZE(190, 100);

// A file that cannot be opened reads as empty, just like one without content, so a comparison
// proves something only when the expected side is known to hold bytes.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are included so that a leftover partial copy cannot escape the checks,
// whatever its name. Subfolders are not listed, and sorting by name makes the list comparable.
QStringList files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// googletest builds a new fixture for each test, so each one starts from its own temporary tree,
// which is removed when the fixture goes.
class TemplatePicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Only the path is set; the folder itself is not created. Tests can thus check that
        // loading makes it, parents included, or that nothing was made.
        folder = root.filePath("home/Documents/Tavrel_images/save");
        ASSERT_TRUE(QDir().mkpath(root.filePath("user")));
        wide = root.filePath("user/shot.png");
        // Four times as wide as high, so the width limits its preview; the small picture below is
        // taller than wide, so there the height does.
        QImage picture(400, 100, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(wide));
        // The capital extension lets a test see that the copy keeps the case of the original.
        other = root.filePath("user/other.JPG");
        QImage small(30, 60, QImage::Format_RGB32);
        small.fill(Qt::yellow);
        ASSERT_TRUE(small.save(other, "JPG"));
    }

    // Stands in for the file dialog. The path is captured by value, so the chooser stays valid
    // after a temporary argument is gone; an empty path plays the cancelled dialog.
    TemplatePictures::FileChooser choosing(const QString &path) const
    {
        return [path] { return path; };
    }

    QTemporaryDir root;
    QString folder;
    QString wide;
    QString other;
};

TEST(TemplatePictureNames, ExtensionKeepsItsCaseAndLeadingDotsAreNoExtension)
{
    const struct {
        const char *name;
        const char *extension;
    } cases[] = {
        {"a.PNG", ".PNG"},
        {"shot.png", ".png"},
        {".bashrc", ""},
        {"noext", ""},
        {"..double", ""},
        {"archive.tar.gz", ".gz"},
        {"trailing.", "."},
        {"/some/dir.with.dots/noext", ""},
        {"/some/dir/.hidden.jpeg", ".jpeg"},
    };
    // The extension starts at the last dot of the file name, once leading dots are set aside, and
    // dots in folder names do not count: ".hidden.jpeg" gives ".jpeg", while ".bashrc" gives
    // nothing.
    for (const auto &c : cases) {
        EXPECT_EQ(TemplatePictures::extension_of(c.name), QString(c.extension)) << c.name;
        const QString copy = TemplatePictures::new_copy_name(c.name);
        // A UUID written with its hyphens takes 36 characters, so "a.PNG" leads to a name of 40.
        EXPECT_EQ(copy.size(), 36 + qsizetype(qstrlen(c.extension))) << c.name;
        EXPECT_TRUE(copy.endsWith(c.extension)) << c.name;
    }
}

TEST(TemplatePictureNames, CopyNamesAreFreshVersion4Uuids)
{
    // The fixed 4 opening the third group is the UUID version, and 8, 9, a or b opening the fourth
    // is the variant. The pattern is anchored at both ends, so no part of the original name can
    // slip in.
    static const QRegularExpression uuid4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.PNG$"));
    const QString first = TemplatePictures::new_copy_name("/x/a.PNG");
    const QString second = TemplatePictures::new_copy_name("/x/a.PNG");
    EXPECT_TRUE(uuid4.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(uuid4.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second);
}

TEST(TemplatePictureNames, DefaultFolderIsUnderTheHomeFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // HOME belongs to the whole process, so it is put back at the end for the tests that follow.
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    EXPECT_EQ(TemplatePictures::default_folder(), home.path() + "/Documents/Tavrel_images/save");
    EXPECT_EQ(TemplatePictures().folder(), home.path() + "/Documents/Tavrel_images/save");
    qputenv("HOME", saved);
}

TEST_F(TemplatePicturesTest, ChosenPictureIsCopiedIntoANewFolderAndPreviewedInProportion)
{
    const TemplatePictures pictures(folder);
    QString image_path;
    const PictureLoadResult result = pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide));

    ASSERT_EQ(result.status, Status::Loaded) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    const QFileInfo copy(image_path);
    EXPECT_EQ(copy.absolutePath(), QDir(folder).absolutePath());
    EXPECT_EQ(copy.fileName().size(), 36 + 4);
    EXPECT_TRUE(copy.fileName().endsWith(".png"));
    EXPECT_EQ(read_all(image_path), read_all(wide));
    EXPECT_TRUE(QFile::exists(wide)) << "the user's own file stays where it is";
    // 400 x 100 scaled to a width of 190 is 47.5 high, which ends up as 47.
    EXPECT_EQ(result.preview.size(), QSize(190, 47));
    // The folder holds the copy and nothing else, so no temporary file stays behind.
    EXPECT_EQ(files_in(folder), QStringList{copy.fileName()});
}

TEST_F(TemplatePicturesTest, SecondChoiceReplacesTheFirstCopyEvenWhenItIsAlreadyGone)
{
    const TemplatePictures pictures(folder);
    QString image_path;
    ASSERT_EQ(pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide)).status, Status::Loaded);
    const QString first = image_path;

    const PictureLoadResult second = pictures.load_image(image_path, PREVIEW_SIZE, choosing(other));
    ASSERT_EQ(second.status, Status::Loaded);
    EXPECT_NE(image_path, first);
    EXPECT_TRUE(image_path.endsWith(".JPG"));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(files_in(folder), QStringList{QFileInfo(image_path).fileName()});
    // 30 x 60 grows until its height reaches 100, which makes it 50 wide: small pictures are
    // enlarged too.
    EXPECT_EQ(second.preview.size(), QSize(50, 100));

    // The copy removed by hand: the next choice still succeeds, with a diagnostic under DEBUG.
    ASSERT_TRUE(QFile::remove(image_path));
    // Debug output is switched on for this one call only, so the exact comparison of the printed
    // text holds and later tests stay quiet.
    Common::set_debug(1);
    testing::internal::CaptureStdout();
    const PictureLoadResult third = pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide));
    const std::string printed = testing::internal::GetCapturedStdout();
    Common::set_debug(0);
    EXPECT_EQ(third.status, Status::Loaded);
    EXPECT_EQ(printed, "Old image file couldn't be deleted.\n");
    EXPECT_EQ(files_in(folder), QStringList{QFileInfo(image_path).fileName()});
}

TEST_F(TemplatePicturesTest, CancelledOrMissingChoiceChangesNothing)
{
    const TemplatePictures pictures(folder);
    QString image_path;
    ASSERT_EQ(pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide)).status, Status::Loaded);
    const QString before = image_path;

    // An empty path and a path to nothing are treated alike: neither is an error, and neither
    // costs the module its current picture.
    for (const QString &chosen : {QString(), root.filePath("user/missing.png")}) {
        const PictureLoadResult result = pictures.load_image(image_path, PREVIEW_SIZE, choosing(chosen));
        EXPECT_EQ(result.status, Status::Unchanged) << chosen.toStdString();
        EXPECT_TRUE(result.preview.isNull());
        EXPECT_EQ(image_path, before);
        EXPECT_TRUE(QFile::exists(before));
    }
    EXPECT_EQ(files_in(folder).size(), 1);
}

TEST_F(TemplatePicturesTest, GivenPathAddsACopyAndKeepsTheEarlierOne)
{
    // Unlike load_image, load_image_from leaves the file that image_path named before in place, so
    // copies add up in the folder.
    const TemplatePictures pictures(folder);
    QString image_path;
    EXPECT_EQ(pictures.load_image_from(root.filePath("user/missing.png"), image_path, PREVIEW_SIZE).status,
              Status::Unchanged);
    EXPECT_TRUE(image_path.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is created for a missing picture";

    ASSERT_EQ(pictures.load_image_from(wide, image_path, PREVIEW_SIZE).status, Status::Loaded);
    const QString first = image_path;
    ASSERT_EQ(pictures.load_image_from(wide, image_path, PREVIEW_SIZE).status, Status::Loaded);
    EXPECT_NE(image_path, first) << "the same file twice gives two copies";
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(files_in(folder).size(), 2);
}

TEST_F(TemplatePicturesTest, ChoosingTheCurrentCopyItselfKeepsThePicture)
{
    // Copy first, delete after: choosing the module's own copy must not lose it.
    const TemplatePictures pictures(folder);
    QString image_path;
    ASSERT_EQ(pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide)).status, Status::Loaded);
    const QString first = image_path;
    ASSERT_EQ(pictures.load_image(image_path, PREVIEW_SIZE, choosing(first)).status, Status::Loaded);
    EXPECT_NE(image_path, first);
    // The chosen file is also the old copy, so it still goes, but only after its content has been
    // taken over under the new name.
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(read_all(image_path), read_all(wide));
}

TEST_F(TemplatePicturesTest, OnlyARegularFileDirectlyInThePicturesFolderIsEverDeleted)
{
    const TemplatePictures pictures(folder);
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    const QString outside = root.filePath("user/keep.png");
    ASSERT_TRUE(QFile::copy(wide, outside));
    // Lies below the pictures folder but not directly in it, which is enough to protect it.
    const QString deeper = folder + "/sub/keep.png";
    ASSERT_TRUE(QFile::copy(wide, deeper));
    // The link sits directly in the folder but is no regular file, so neither it nor its target
    // may be removed.
    const QString link = folder + "/link.png";
    ASSERT_TRUE(QFile::link(outside, link));
    const QString own = folder + "/own.png";
    ASSERT_TRUE(QFile::copy(wide, own));

    const struct {
        QString old_path;
        bool own_copy;
    } cases[] = {
        {outside, false},
        {folder + "/../../../../user/keep.png", false},
        {deeper, false},
        {link, false},
        {folder, false},
        {folder + "/sub", false},
        {folder + "/.", false},
        {folder + "/sub/../own.png", true},
    };
    // The paths are judged by where they lead, not by how they are spelled: four steps up from the
    // folder reach the temporary root, so that entry is the user's file, while "/sub/../own.png"
    // comes back to a real copy.
    for (const auto &c : cases) {
        EXPECT_EQ(pictures.is_own_copy(c.old_path), c.own_copy) << c.old_path.toStdString();
        // The one path that may be deleted is left for the end, since loading over it would remove
        // the file.
        if (c.own_copy)
            continue;
        QString image_path = c.old_path;
        EXPECT_EQ(pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide)).status, Status::Loaded);
        EXPECT_TRUE(QFileInfo::exists(c.old_path)) << c.old_path.toStdString();
        // Removes the new copy, not the old path, so that copies do not pile up from one case to
        // the next.
        EXPECT_TRUE(QFile::remove(image_path));
    }
    EXPECT_TRUE(QFile::exists(outside));
    // The exists check in the loop follows links and so speaks of the target; this one asks about
    // the link itself.
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    QString image_path = folder + "/sub/../own.png";
    EXPECT_EQ(pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide)).status, Status::Loaded);
    EXPECT_FALSE(QFile::exists(own));
}

TEST_F(TemplatePicturesTest, FolderThatCannotBeMadeKeepsThePicture)
{
    const QString blocker = root.filePath("blocker");
    // A plain file stands where a parent folder is needed. Creating a folder beneath it fails even
    // for root, which permissions alone would not ensure.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const TemplatePictures pictures(blocker + "/save");
    QString image_path = "/kept/as/it/was.png";
    const PictureLoadResult result = pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide));
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(image_path, "/kept/as/it/was.png");
}

TEST_F(TemplatePicturesTest, SomethingThatIsNoFileIsNotCopied)
{
    const TemplatePictures pictures(folder);
    QString image_path;
    const PictureLoadResult result = pictures.load_image_from(root.filePath("user"), image_path, PREVIEW_SIZE);
    // A folder does exist, so this is a failure and not the Unchanged given for a missing path.
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_TRUE(image_path.isEmpty());
}

TEST_F(TemplatePicturesTest, UnreadablePictureIsCopiedWithAnEmptyPreview)
{
    const QString text = root.filePath("user/notes.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const TemplatePictures pictures(folder);
    QString image_path;
    const PictureLoadResult result = pictures.load_image(image_path, PREVIEW_SIZE, choosing(text));
    // Success depends on the copy alone: a file that cannot be decoded still becomes the module's
    // picture, and only its preview is null.
    EXPECT_EQ(result.status, Status::Loaded);
    EXPECT_TRUE(result.preview.isNull());
    EXPECT_EQ(read_all(image_path), "not a picture");
}

TEST_F(TemplatePicturesTest, ADiskTooFullForTheCopySaysSoAndKeepsThePicture)
{
    const TemplatePictures pictures(folder);
    QString image_path;
    ASSERT_EQ(pictures.load_image(image_path, PREVIEW_SIZE, choosing(wide)).status, Status::Loaded);
    const QString old_copy = image_path;
    // Kept in memory so that each row can compare the old copy byte for byte.
    const QByteArray old_content = read_all(old_copy);
    // A disk that takes part of the copy, then refuses; one that cannot make the file.
    const QString large = root.filePath("user/large.png");
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(100000, 'p')), 100000);
    file.close();
    const struct {
        const char *name;
        int error;
        bool no_inodes;
        const char *said; // %1: the pictures folder
    } rows[] = {
        {"a nearly full disk", ENOSPC, false, "the disk that holds %1 is full"},
        {"a nearly used-up quota", EDQUOT, false, "your disk quota on the disk that holds %1 is used up"},
        {"a disk without inodes", ENOSPC, true, "the disk that holds %1 is full"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared outside the inner block so that it outlives the simulated disk. Both optionals
        // are destroyed when that block ends, and the checks below run after that.
        PictureLoadResult result;
        {
            std::optional<files_test::FullDisk> full;
            std::optional<files_test::NoInodes> no_inodes;
            if (row.no_inodes)
                no_inodes.emplace(folder, row.error);
            else
                full.emplace(folder, row.error, 69632);
            result = pictures.load_image(image_path, PREVIEW_SIZE, choosing(large));
        }
        EXPECT_EQ(result.status, Status::Failed);
        // Only the end of the message is compared, so its beginning may vary while the reason and
        // the folder must be named.
        EXPECT_TRUE(result.error.endsWith(QString::fromUtf8(row.said).arg(folder))) << result.error.toStdString();
        // A failed load leaves the path alone, so the next row starts from the same state without
        // any reset.
        EXPECT_EQ(image_path, old_copy);
        EXPECT_EQ(read_all(old_copy), old_content);
        EXPECT_EQ(files_in(folder), QStringList{QFileInfo(old_copy).fileName()}) << "no part of the copy is left";
    }
}

// Root writes into read-only folders, so as root this test runs again in a child process
// that has become an ordinary user.
TEST(TemplatePicturesReadOnly, FailedCopyKeepsTheModulesPicture)
{
    // The child no longer has user id 0, so it passes over this branch and runs the body below
    // instead of starting another process.
    if (geteuid() == 0) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        // Limits the child to this one test; without the filter it would run the whole program
        // again.
        child.setArguments({"--gtest_filter=TemplatePicturesReadOnly.FailedCopyKeepsTheModulesPicture"});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits root's environment, and an ordinary user may be unable to enter
        // root's home folder.
        env.insert("HOME", QDir::tempPath());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        // Runs in the child process before the program is started. The group has to change first,
        // because after setuid the process no longer has the right to change it. _exit leaves at
        // once, without running the exit handlers inherited from the parent, and 77 tells the
        // parent to skip.
        child.setChildProcessModifier([] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(77);
        });
        child.start();
        // An ordinary user cannot run this program when it lies in a folder only root may
        // enter (a checkout in a private temporary folder): nothing to test then.
        if (!child.waitForStarted(60000) && child.error() == QProcess::FailedToStart)
            GTEST_SKIP() << "an ordinary user cannot run " << child.program().toStdString();
        ASSERT_TRUE(child.waitForFinished(60000));
        if (child.exitCode() == 77)
            GTEST_SKIP() << "cannot become an ordinary user";
        // The child's own test results arrive only as its exit code, so its output is attached to
        // explain a failure.
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                       << child.readAllStandardError().toStdString();
        return;
    }

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("save");
    const QString source = root.filePath("new.png");
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(source));
    const TemplatePictures pictures(folder);
    QString image_path;
    ASSERT_EQ(pictures.load_image(image_path, PREVIEW_SIZE, [&] { return source; }).status, Status::Loaded);
    const QString old_copy = image_path;
    const QByteArray old_content = read_all(old_copy);

    // Without write permission the folder can still be entered and listed, but no file can be
    // created or removed in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const PictureLoadResult result = pictures.load_image(image_path, PREVIEW_SIZE, [&] { return source; });
    // Restored before any check, so that the part below has a writable folder and the temporary
    // tree can be removed at the end.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(result.preview.isNull());
    EXPECT_EQ(image_path, old_copy);
    EXPECT_EQ(read_all(old_copy), old_content);
    EXPECT_EQ(files_in(folder), QStringList{QFileInfo(old_copy).fileName()});

    // A source that cannot be read, in a folder where deleting would work: the old copy
    // must still be there, since it only goes once the new one exists.
    ASSERT_TRUE(QFile::setPermissions(source, QFileDevice::Permissions()));
    const PictureLoadResult unreadable = pictures.load_image(image_path, PREVIEW_SIZE, [&] { return source; });
    EXPECT_EQ(unreadable.status, Status::Failed);
    EXPECT_EQ(image_path, old_copy);
    EXPECT_EQ(read_all(old_copy), old_content);
    EXPECT_EQ(files_in(folder), QStringList{QFileInfo(old_copy).fileName()});
}

TEST_F(TemplatePicturesTest, DialogOffersOneExistingPicture)
{
    // The variables checked below start with values that differ from the expected ones, so a timer
    // that finds no dialog cannot let the test pass.
    QString title;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool had_parent = true;
    // The dialog blocks its caller, so the timer has to be set beforehand; it fires inside the
    // dialog's own event loop, once the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        had_parent = dialog->parent() != nullptr;
        dialog->selectFile(wide);
        // accept is protected in QFileDialog but public in QDialog, hence the cast; the call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    DialogFolders folders;
    const QString chosen = TemplatePictures::choose_with_dialog(folders);
    EXPECT_EQ(title, "Select an Image");
    EXPECT_EQ(filters, QStringList{"Image files (*.png *.jpg *.jpeg *.bmp)"});
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_FALSE(had_parent);
    // Canonical paths resolve symbolic links, so a temporary folder reached through one still
    // compares equal.
    EXPECT_EQ(QFileInfo(chosen).canonicalFilePath(), QFileInfo(wide).canonicalFilePath());

    QTimer::singleShot(0, [] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            qobject_cast<QDialog *>(dialog)->reject();
    });
    // Rejecting the dialog gives an empty path, the same value that load_image answers with
    // Unchanged.
    EXPECT_TRUE(TemplatePictures::choose_with_dialog(folders).isEmpty());
}

} // namespace
