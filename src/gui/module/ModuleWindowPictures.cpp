/*
 * Ties the picture path in a module's record to the image container that previews it. loadImage
 * takes a new picture and updates record and container together, while show_picture fills the
 * container from the record alone. show_screenshot passes the recorded path and precision to the
 * detection preview, with the window's finder doing both the search and the capture.
 */
#include "gui/module/ModuleWindow.h"
#include "gui/module/ModuleHost.h"
#include "gui/canvas/ModelFileMessages.h"
#include "model/PictureFiles.h"
#include "gui/widgets/SystemMessage.h"
#include "gui/pictures/DetectionPreview.h"
#include "screen/FindImage.h"
#include "gui/pictures/TemplatePictures.h"

#include <QLabel>

void ModuleWindow::loadImage(const QString &img_path)
{
    const TemplatePictures pictures(source_images_path);
    const QSize preview_size = image_container->size();
    // Starts as the recorded path and goes back into the record only on Loaded, so a failed or
    // unchanged load leaves the record alone.
    QString image_path = picture_path();
    // A window placed by no tab has no folder to come back to: its dialog opens in the
    // documents folder.
    DialogFolders unplaced;
    DialogFolders &folders = bot_modules != nullptr ? bot_modules->dialog_folders : unplaced;
    const auto choose = [&folders] { return TemplatePictures::choose_with_dialog(folders); };
    // An empty img_path goes through the dialog callback; any other path is loaded directly.
    const PictureLoadResult loaded = img_path.isEmpty()
                                         ? pictures.load_image(image_path, preview_size, choose)
                                         : pictures.load_image_from(img_path, image_path, preview_size);
    switch (loaded.status) {
    case PictureLoadResult::Status::Loaded:
        record().image_path = image_path.toStdString();
        image_container->setPixmap(loaded.preview);
        tell_if_pictures_unprotected();
        break;
    case PictureLoadResult::Status::Failed:
        SystemMessage().show_msg(ModelFileMessages::picture_failed({loaded.error, loaded.error_kind}));
        break;
    case PictureLoadResult::Status::Unchanged:
        break;
    }
}

void ModuleWindow::tell_if_pictures_unprotected() const
{
    const QString reason = model::PictureFiles::lock_failure_to_tell(source_images_path);
    if (!reason.isEmpty())
        SystemMessage().show_msg(ModelFileMessages::no_lock(source_images_path, reason));
}

QString ModuleWindow::picture_path() const
{
    // No recorded path reads as an empty string, which show_detected_image answers with "the
    // module has no picture".
    return QString::fromStdString(record().image_path.value_or(std::string()));
}

void ModuleWindow::show_picture()
{
    if (image_container == nullptr || !record().image_path)
        return;
    const QPixmap preview =
        TemplatePictures::preview(QString::fromStdString(*record().image_path), image_container->size());
    // A null preview leaves the container showing what it had.
    if (!preview.isNull())
        image_container->setPixmap(preview);
}

void ModuleWindow::show_screenshot()
{
    if (img_finder == nullptr)
        return;
    // The callbacks may hold a reference because show_detected_image calls them before it returns.
    FindImage &finder = *img_finder;
    // Boxes by their corners (no centring), as the preview frames them.
    DetectionPreview::show_detected_image(
        picture_path(), record().precision(),
        [&finder](const QString &picture, double accepted_diff) {
            return finder.get_subimg_coords(picture, accepted_diff, false);
        },
        [&finder] { return finder.take_screenshot(); });
}
