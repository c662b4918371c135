/*
 * Copies pictures the user picks into one folder, under fresh names, and hands back a scaled
 * preview. The two load functions differ in where the source path comes from and in whether the
 * previous picture goes; both refuse an empty or nonexistent source and then meet in copy_in().
 * The caller's image_path is the shared state: it changes only once the new copy exists, so a
 * failed load leaves the old picture in use. An old file is deleted only if is_own_copy() finds it
 * directly inside the folder.
 */
#include "classes/TemplatePictures.h"

#include "Common.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUuid>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Purely textual, so both sides of a comparison take the same form: "/a/b/../c" becomes "/a/c".
// Symbolic links are not resolved.
QString clean_absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

TemplatePictures::TemplatePictures(QString pictures_folder) : folder_(std::move(pictures_folder)) {}

QString TemplatePictures::default_folder()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Documents/Tavrel_images/save"));
}

// The last dot counts, and it is kept in the result: "a.tar.gz" gives ".gz", and a name without a
// dot gives an empty string.
QString TemplatePictures::extension_of(const QString &file_name)
{
    const QString name = QFileInfo(file_name).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // Leading dots belong to the stem: ".bashrc" and "..x" have no extension.
    for (qsizetype i = 0; i < dot; ++i) {
        if (name[i] != QLatin1Char('.'))
            return name.mid(dot);
    }
    return {};
}

QString TemplatePictures::new_copy_name(const QString &source_path)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + extension_of(source_path);
}

bool TemplatePictures::is_own_copy(const QString &path) const
{
    if (path.isEmpty() || folder_.isEmpty())
        return false;
    const QFileInfo file(clean_absolute(path));
    const QString name = file.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The parent must be the folder itself; a file in a subfolder does not count.
    if (QDir::cleanPath(file.absolutePath()) != clean_absolute(folder_))
        return false;
    std::error_code ec;
    // symlink_status() looks at the entry without following it, so a link in the folder is not
    // taken for a copy, nor is a directory or a missing file.
    const auto status = std::filesystem::symlink_status(QFile::encodeName(file.filePath()).constData(), ec);
    return !ec && status.type() == std::filesystem::file_type::regular;
}

QPixmap TemplatePictures::preview(const QString &image_path, const QSize &size)
{
    if (size.isEmpty())
        return {};
    const QPixmap picture(image_path);
    if (picture.isNull())
        return {};
    // The picture fits inside the size and keeps its shape: 400x200 in a 100x100 box becomes
    // 100x50.
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString TemplatePictures::choose_with_dialog()
{
    QFileDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Select an Image"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Image files (*.png *.jpg *.jpeg *.bmp)"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

PictureLoadResult TemplatePictures::load_image(QString &image_path, const QSize &preview_size,
                                               const FileChooser &choose) const
{
    // Without a chooser the path is empty, which ends like a cancelled dialog: a default result
    // and image_path untouched.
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
    result.status = PictureLoadResult::Status::Failed;
    // The callers only checked that the path exists, which a directory also does.
    if (!QFileInfo(source).isFile()) {
        result.error = QStringLiteral("%1 is not a picture file.").arg(source);
        return result;
    }
    if (!QDir().mkpath(folder_)) {
        result.error = QStringLiteral("The pictures folder %1 could not be created.").arg(folder_);
        return result;
    }
    const QString copy_path = QDir(folder_).filePath(new_copy_name(source));
    QFile file(source);
    // QFile::copy() never overwrites an existing file; the random name keeps copies of the same
    // source apart.
    if (!file.copy(copy_path)) {
        result.error = QStringLiteral("The picture %1 could not be copied to %2: %3")
                           .arg(source, copy_path, file.errorString());
        return result;
    }

    // The new copy exists: switch to it, then let the old one go.
    const QString previous = image_path;
    image_path = copy_path;
    if (delete_previous && !previous.isEmpty()) {
        const bool deleted = is_own_copy(previous) && QFile::remove(previous);
        if (!deleted && Common::debug_enabled()) {
            std::printf("Old image file couldn't be deleted.\n");
            std::fflush(stdout);
        }
    }

    result.status = PictureLoadResult::Status::Loaded;
    result.preview = preview(image_path, preview_size);
    return result;
}
