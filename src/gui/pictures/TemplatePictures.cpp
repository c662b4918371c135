/*
 * Copies a picture from a source path into the folder this object was built with and points the
 * caller's path at the copy. Both loading calls check that the source exists and then meet in
 * copy_in; they differ in whether the previous copy is deleted. Naming, locking, copying and the
 * ownership test are delegated to model::PictureFiles. The object holds nothing but the folder, so
 * the state that changes is the caller's image_path.
 */
#include "gui/pictures/TemplatePictures.h"

#include "Common.h"
#include "gui/widgets/DialogFolders.h"
#include "model/PictureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <cstdio>

TemplatePictures::TemplatePictures(QString pictures_folder) : folder_(std::move(pictures_folder)) {}

QString TemplatePictures::default_folder()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Documents/Tavrel_images/save"));
}

QString TemplatePictures::extension_of(const QString &file_name)
{
    return model::PictureFiles::extension_of(file_name);
}

QString TemplatePictures::new_copy_name(const QString &source_path)
{
    return model::PictureFiles::new_copy_name(source_path);
}

bool TemplatePictures::is_own_copy(const QString &path) const
{
    return model::PictureFiles::is_own_copy(folder_, path);
}

QPixmap TemplatePictures::preview(const QString &image_path, const QSize &size)
{
    // A width or height of zero or less returns before the file is read.
    if (size.isEmpty())
        return {};
    const QPixmap picture(image_path);
    if (picture.isNull())
        return {};
    // A 400x200 picture asked into 100x100 comes back as 100x50; one smaller than the box is
    // enlarged to fit it.
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString TemplatePictures::choose_with_dialog(DialogFolders &folders)
{
    QFileDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Select an Image"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Image files (*.png *.jpg *.jpeg *.bmp)"));
    dialog.setDirectory(folders.start_folder(DialogFolders::Kind::Pictures));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    const QString chosen = files.isEmpty() ? QString() : files.first();
    folders.remember(DialogFolders::Kind::Pictures, chosen);
    return chosen;
}

PictureLoadResult TemplatePictures::load_image(QString &image_path, const QSize &preview_size,
                                               const FileChooser &choose) const
{
    // A missing chooser counts as a cancelled choice; calling an empty std::function would throw.
    const QString chosen = choose ? choose() : QString();
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return {};
    return copy_in(chosen, image_path, preview_size, true);
}

PictureLoadResult TemplatePictures::load_image_from(const QString &source, QString &image_path,
                                                    const QSize &preview_size) const
{
    if (source.isEmpty() || !QFileInfo::exists(source))
        return {};
    return copy_in(source, image_path, preview_size, false);
}

PictureLoadResult TemplatePictures::copy_in(const QString &source, QString &image_path,
                                            const QSize &preview_size, bool delete_previous) const
{
    PictureLoadResult result;
    // Set up front so that the early return below reports a failure instead of the default
    // Unchanged.
    result.status = PictureLoadResult::Status::Failed;
    // This program's lock in the folder keeps other programs off the copy; without it the
    // copy is made all the same.
    (void)model::PictureFiles::hold_lock(folder_);
    Format::Result<QString> copied = model::PictureFiles::copy_into(folder_, source);
    if (!copied) {
        result.error = copied.error();
        result.error_kind = copied.kind();
        return result;
    }
    const QString copy_path = copied.value();

    // The new copy exists: switch to it, then let the old one go.
    const QString previous = image_path;
    image_path = copy_path;
    if (delete_previous && !previous.isEmpty()) {
        // The ownership test comes first and short-circuits, so a path outside the folder is not
        // removed. A failed deletion leaves the load successful.
        const bool deleted = is_own_copy(previous) && QFile::remove(previous);
        if (!deleted && Common::debug_enabled()) {
            std::printf("Old image file couldn't be deleted.\n");
            std::fflush(stdout);
        }
    }

    result.status = PictureLoadResult::Status::Loaded;
    // The preview can be null although the status is Loaded: a copied file that does not decode as
    // a picture still counts as loaded.
    result.preview = preview(image_path, preview_size);
    return result;
}
