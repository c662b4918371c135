#pragma once

#include "format/Result.h"

#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>

class DialogFolders;

// What loading a module's template picture did.
struct PictureLoadResult {
    enum class Status {
        Loaded,    // image_path now names a fresh copy; preview shows it
        Unchanged, // cancelled, or nothing at the chosen path: nothing was touched
        Failed,    // the copy could not be made: image_path and the old copy are as they were
    };
    Status status = Status::Unchanged;
    QPixmap preview;
    QString error;
    // What kind of failure `error` tells (a full disk above all).
    Format::Failure::Kind error_kind = Format::Failure::Kind::Other;
};

// A module's template pictures: every picture the user gives a module is copied into the
// pictures folder under a fresh name, and the module only ever uses its copy.
class TemplatePictures {
public:
    // Returns the chosen file, or an empty text when the choice was cancelled.
    using FileChooser = std::function<QString()>;

    explicit TemplatePictures(QString pictures_folder = default_folder());

    // ~/Documents/Tavrel_images/save under the current home folder.
    static QString default_folder();
    const QString &folder() const { return folder_; }

    // The part of a file name from its last dot on (".PNG" for "a.PNG"); empty for a name
    // without a dot or whose dots all lead (".bashrc").
    static QString extension_of(const QString &file_name);
    // A random version-4 UUID in canonical form followed by the source's extension.
    static QString new_copy_name(const QString &source_path);

    // True for a regular file (not a link) directly inside the pictures folder, judged on
    // the cleaned absolute path: the only files this class ever deletes.
    bool is_own_copy(const QString &path) const;

    // The picture scaled into `size`, proportions kept, smoothly; empty for a file that is
    // no readable picture.
    static QPixmap preview(const QString &image_path, const QSize &size);

    // The modal "Select an Image" dialog for one existing picture file. It opens in the
    // picture folder of `folders`, which then remembers the chosen file's folder.
    static QString choose_with_dialog(DialogFolders &folders);

    // The "Load Image" button: lets the user choose a picture with `choose`, copies it into
    // the folder, points image_path at the copy and only then deletes the module's previous
    // copy.
    PictureLoadResult load_image(QString &image_path, const QSize &preview_size, const FileChooser &choose) const;

    // A picture named by an imported record: copies `source` and points image_path at the
    // copy; the previous copy stays. A path where nothing exists changes nothing.
    PictureLoadResult load_image_from(const QString &source, QString &image_path,
                                      const QSize &preview_size) const;

private:
    PictureLoadResult copy_in(const QString &source, QString &image_path, const QSize &preview_size,
                              bool delete_previous) const;

    QString folder_;
};
