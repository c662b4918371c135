#pragma once

#include "gui/canvas/SaveResult.h"
#include "gui/canvas/SaveWorker.h"
#include "format/Gzip.h"
#include "format/ModelKey.h"
#include "format/Result.h"

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class BotModules;
class DialogFolders;
class Loader;
namespace model {
class StagedPictures;
}

// The model-file store of the Models tab: saves the model on a worker thread and loads a
// model file back onto a fresh canvas.
class Storing
{
public:
    // Takes the model-file key from its setting; a missing or malformed key is kept as a
    // reason that every save and load reports.
    Storing();
    ~Storing();
    Storing(const Storing &) = delete;
    Storing &operator=(const Storing &) = delete;

    // Asks for a file with the save dialog when `file_path` is none or empty; false when
    // the dialog is cancelled (nothing else happens then), or, after saying so, when the
    // file would lie directly in the pictures folder or when the model's pictures alone,
    // as their files' sizes tell, would make more content than `max_content_size` (the
    // message is the one of a file found too large while it is written; no picture is
    // read and no file touched). Otherwise shows the progress
    // dialog, waits for the previous save's thread, exports the model on the GUI thread
    // (progress 0 to 75) and starts a SaveWorker, which takes the model's hash from that
    // export; the outcome arrives as one SaveResult.
    bool store(BotModules *bot_modules, std::optional<ModelFilePath> file_path = std::nullopt);

    // The part of store() after the export: starts a worker that writes `record` to
    // `file_path`, `model_hash` being the hash of the model that the record holds.
    void start_save(BotModules *bot_modules, const ModelFilePath &file_path,
                    nlohmann::ordered_json record, const QString &model_hash);

    // Reads `file_path` on a worker thread under the busy overlay and, only once the whole
    // file is read, decrypted and parsed, replaces the model by the file's. Returns
    // `file_path` when the model stands on the canvas; none when the load failed, after
    // telling the user why. A file that cannot be read, decoded or imported, or whose
    // pictures cannot be written or put in place, leaves the current model, its file and its
    // pictures as they were. A load that puts pictures in a folder where the program holds
    // no lock (model::PictureFiles::hold_lock) says so, unless the user has been told for
    // that folder already (model::PictureFiles::lock_failure_to_tell).
    std::optional<ModelFilePath> load(BotModules *bot_modules, const ModelFilePath &file_path);

    // Creates the pictures folder when missing and deletes the picture copies the program
    // wrote directly in it, through the folder when it is a link (regular files and links
    // named as model::PictureFiles::is_copy_name tells; a link itself, never its target;
    // nothing in the folder is followed): this program's own, and those of programs that
    // recorded their marks in the folder's lock folder and have ended
    // (model::PictureFiles::mark_ended); never those of another program that still runs, nor
    // those named in `keep`, nor any file whose mark no program recorded there, whatever its
    // name: that one is the user's. Folders (the lock folder among them) and every other file
    // stay. Fails, saying why, when the folder cannot be made or a copy cannot be deleted.
    Format::Result<bool> delete_images_in_folder(const QStringList &keep = {}) const;

    // Blocks until the last save's thread has ended; its result is then waiting in the
    // GUI thread's queue.
    void wait_for_save();
    // wait_for_save(), then hands its result to the Models tab if it is still queued.
    void finish_save();
    bool save_running() const;

    // The standard file dialog of model files, with no parent: "Save Automation Task" when
    // `saving`, else "Load Automation Task", filter "ZPK (*.zpk)". It opens in the model
    // folder of `folders`, which then remembers the chosen file's folder. Gives the chosen
    // name as the dialog returns it (empty when cancelled) and the selected filter.
    static ModelFilePath ask_for_file(bool saving, DialogFolders &folders);

    // "~/Documents/Tavrel_images/save" under the home folder.
    static QString SOURCE_IMAGES_PATH();

    // The model-file key, or why there is none.
    std::optional<Format::ModelKey> ckey;
    QString key_error;
    // The worker of the last save; the next save replaces it once its thread has ended.
    std::unique_ptr<SaveWorker> save_worker;
    // The busy overlay of the load in progress.
    std::unique_ptr<Loader> loader;
    // Stands in for the standard save dialog when set: the chosen name and the selected
    // filter; an empty name when cancelled. Unset: ask_for_file with the tab's folders.
    std::function<ModelFilePath()> save_file_dialog;
    // Where the pictures of the loaded model are written.
    QString pictures_folder;
    // The most content a model file may hold, what a load takes: a save that would pass
    // it is refused.
    qsizetype max_content_size = Format::Gzip::max_inflated_size;

    // The record of the model file at `path`, read, inflated, decoded, decrypted and parsed
    // on a thread of its own while the GUI thread's event loop turns, then, on that thread
    // too, handed to `check` when one is given (its failure is the result; it may amend
    // the record). Needs the key.
    Format::Result<nlohmann::ordered_json> decode_in_background(
        const QString &path,
        const std::function<Format::Result<bool>(nlohmann::ordered_json &)> &check = {}) const;

    // Puts `staged` in place, all or none (model::StagedPictures::place), on a thread of
    // its own while the GUI thread's event loop turns without user input. Fails when a
    // staged picture cannot be put in place; the pictures folder is then as it was.
    Format::Result<bool> place_pictures(model::StagedPictures &staged) const;
    // Once a loaded model stands: deletes the previous model's copies (as
    // delete_images_in_folder, keeping `keep`, the pictures just put in place; a copy that
    // cannot be deleted is only reported on stderr) and the staging folders left by loads
    // of programs that have ended (model::StagedPictures::remove_left_overs), then the lock
    // files of the ended programs that left nothing more
    // (model::PictureFiles::forget_ended_programs), on a thread of its own while the GUI
    // thread's event loop turns without user input.
    void delete_old_pictures(const QStringList &keep) const;

    // Runs `work` on a thread of its own and returns once it has ended; meanwhile the GUI
    // thread's event loop turns with `flags`. `work` must not wait for the GUI thread.
    static void run_in_background(const std::function<void()> &work,
                                  QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

private:
    // True when `path` names a file directly in the pictures folder.
    bool in_pictures_folder(const QString &path) const;
    // Waits for the previous save, then makes and connects the worker of the next one.
    SaveWorker *prepare_worker(BotModules *bot_modules, const ModelFilePath &file_path);
};
