#include "gui/canvas/Storing.h"

#include "gui/canvas/BotModules.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/widgets/Loader.h"
#include "gui/canvas/ModelFileMessages.h"
#include "gui/pictures/TemplatePictures.h"
#include "gui/widgets/DialogFolders.h"
#include "format/ModelFileEncoder.h"
#include "format/ModelFileIO.h"
#include "model/Node.h"
#include "model/PictureFiles.h"
#include "model/RecordExport.h"
#include "model/StagedPictures.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A save's progress. The save cannot be stopped once it runs: the dialog offers no Cancel,
// and neither Escape nor its window's close control hides it while the file is still
// written. It goes when the save's result comes, and never shows again.
class SaveProgressDialog : public QProgressDialog
{
public:
    explicit SaveProgressDialog(QWidget *parent)
        : QProgressDialog(QStringLiteral("Processing..."), QString(), 0, 100, parent)
    {
        setCancelButton(nullptr);
    }

    // QProgressDialog arms a timer of its own when its value is set to the minimum, and
    // shows the dialog when it fires, seconds later: after the result has hidden it, and
    // while the result's message is open. Once hidden, the dialog stays hidden.
    void setVisible(bool visible) override
    {
        if (visible && ended)
            return;
        if (!visible && isVisible())
            ended = true;
        QProgressDialog::setVisible(visible);
    }

protected:
    void reject() override {}
    void closeEvent(QCloseEvent *event) override { event->ignore(); }

private:
    bool ended = false;
};

} // namespace

ModelFilePath Storing::ask_for_file(bool saving, DialogFolders &folders)
{
    QString filter;
    const QString zpk = QStringLiteral("ZPK (*.zpk)");
    const QString start = folders.start_folder(DialogFolders::Kind::Models);
    const QString name =
        saving ? QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save Automation Task"), start, zpk, &filter)
               : QFileDialog::getOpenFileName(nullptr, QStringLiteral("Load Automation Task"), start, zpk, &filter);
    folders.remember(DialogFolders::Kind::Models, name);
    return {name, filter};
}

Storing::Storing()
    : pictures_folder(SOURCE_IMAGES_PATH())
{
    Format::Result<Format::ModelKey> key = Format::ModelKey::from_setting();
    if (key)
        ckey = key.value();
    else
        key_error = key.error();
}

Storing::~Storing() = default;

QString Storing::SOURCE_IMAGES_PATH()
{
    return TemplatePictures::default_folder();
}

bool Storing::save_running() const
{
    return save_worker != nullptr && save_worker->isRunning();
}

void Storing::wait_for_save()
{
    if (save_worker)
        save_worker->wait();
}

bool Storing::store(BotModules *bot_modules, std::optional<ModelFilePath> file_path)
{
    if (!ckey) {
        bot_modules->report_failure(ModelFileMessages::no_key(true, key_error));
        return false;
    }
    if (!file_path || file_path->first.isEmpty())
        file_path = save_file_dialog ? save_file_dialog() : ask_for_file(true, bot_modules->dialog_folders);
    if (file_path->first.isEmpty())
        return false;
    if (in_pictures_folder(file_path->first)) {
        bot_modules->report_failure(
            QStringLiteral("The model cannot be saved in the pictures folder %1, which holds the program's own "
                           "pictures. Choose another folder.")
                .arg(pictures_folder));
        return false;
    }
    // The pictures go into the file whole, each Base64 in the record and again in the two
    // layers around its token: their sizes alone can show at once what the writing would
    // find after minutes.
    if (bot_modules->root_node != nullptr
        && Format::ModelFileEncoder::least_content_size(model::embedded_picture_sizes(*bot_modules->root_node))
               > max_content_size) {
        bot_modules->report_failure(
            ModelFileMessages::save_failed(Format::ModelFileEncoder::too_large(max_content_size)));
        return false;
    }

    finish_save();
    // Busy before any event is let through: a second save, a load, a new model or a run
    // asked for meanwhile does nothing.
    bot_modules->busy = BotModules::Busy::Saving;
    if (bot_modules->progress_dialog == nullptr) {
        auto *dialog = new SaveProgressDialog(bot_modules);
        dialog->setAutoClose(true);
        dialog->show();
        bot_modules->progress_dialog = dialog;
    }
    QCoreApplication::processEvents();

    SaveWorker *worker = prepare_worker(bot_modules, *file_path);
    emit worker->save_signals->progress(0);
    // The export reads every picture on the GUI thread: between windows the event loop
    // turns (without user input, which could change the model), so the GUI keeps painting.
    QElapsedTimer since_events;
    since_events.start();
    std::vector<model::ReplacedPicture> replaced;
    Format::Result<nlohmann::ordered_json> record = bot_modules->export_model(
        true,
        [worker, &since_events](int value) {
            emit worker->save_signals->progress(value);
            if (since_events.elapsed() >= 20) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                since_events.restart();
            }
        },
        &replaced);
    if (!record) {
        SaveResult failed = worker->identity;
        failed.error = record.error();
        failed.error_kind = record.kind();
        emit worker->save_signals->result(failed);
        return true;
    }
    // The hash is that of this export, taken by the worker: edits made while the file is
    // written stay unsaved.
    worker->replaced_pictures = std::move(replaced);
    worker->data = std::move(record).value();
    worker->start();
    return true;
}

bool Storing::in_pictures_folder(const QString &path) const
{
    // Judged on the folders as they are on the disk, links and ".." resolved.
    const QString folder = QFileInfo(pictures_folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !folder.isEmpty() && parent == folder;
}

void Storing::start_save(BotModules *bot_modules, const ModelFilePath &file_path,
                         nlohmann::ordered_json record, const QString &model_hash)
{
    if (!ckey) {
        bot_modules->report_failure(ModelFileMessages::no_key(true, key_error));
        return;
    }
    finish_save();
    SaveWorker *worker = prepare_worker(bot_modules, file_path);
    worker->identity.model_hash = model_hash;
    worker->data = std::move(record);
    worker->start();
}

void Storing::finish_save()
{
    // Two saves never write at once. The last save's result may still be queued: it is
    // delivered now, so that it is never taken for a later save's.
    wait_for_save();
    if (save_worker)
        QCoreApplication::sendPostedEvents(save_worker->save_signals.get(), QEvent::MetaCall);
}

SaveWorker *Storing::prepare_worker(BotModules *bot_modules, const ModelFilePath &file_path)
{
    wait_for_save();
    save_worker = std::make_unique<SaveWorker>(*ckey, file_path);
    save_worker->max_content_size = max_content_size;
    save_worker->identity.save_number = ++bot_modules->save_count;
    save_worker->identity.model_generation = bot_modules->model_generation;
    bot_modules->busy = BotModules::Busy::Saving;
    // Received in the context of the signals object, which lives on the GUI thread: what
    // the worker emits waits there, and finish_save() can deliver it without delivering
    // anything else.
    SaveSignals *save_signals = save_worker->save_signals.get();
    QObject::connect(save_signals, &SaveSignals::progress, save_signals,
                     [bot_modules](int value) {
                         guarded_call("update_progress", [&] { bot_modules->update_progress(value); });
                     });
    QObject::connect(save_signals, &SaveSignals::result, save_signals,
                     [bot_modules](const SaveResult &result) {
                         guarded_call("handle_storing_result", [&] { bot_modules->handle_storing_result(result); });
                     });
    return save_worker.get();
}

void Storing::run_in_background(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags)
{
    std::unique_ptr<QThread> worker(QThread::create([&work] { work(); }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    if (!worker->isFinished())
        loop.exec(flags);
    // The loop also ends when the application quits: the work never waits for the GUI
    // thread, so waiting for it here always ends.
    worker->wait();
}

Format::Result<nlohmann::ordered_json> Storing::decode_in_background(
    const QString &path, const std::function<Format::Result<bool>(nlohmann::ordered_json &)> &check) const
{
    Format::Result<nlohmann::ordered_json> decoded =
        Format::Failure{QStringLiteral("the file was not read")};
    const Format::ModelKey key = *ckey;
    // The GUI keeps turning while the file is decoded; the overlay keeps the user off the
    // model and the commands refuse to start while the tab is busy.
    run_in_background([&decoded, &check, key, path] {
        try {
            decoded = Format::ModelFileIO::read(path, key, BotModules::model_text_limits());
            if (decoded && check) {
                const Format::Result<bool> accepted = check(decoded.value());
                if (!accepted)
                    decoded = accepted.failure();
            }
        } catch (const std::exception &error) {
            decoded = Format::Failure{QString::fromUtf8(error.what())};
        }
    });
    return decoded;
}

Format::Result<bool> Storing::place_pictures(model::StagedPictures &staged) const
{
    Format::Result<bool> placed = Format::Failure{QStringLiteral("the pictures were not put in place")};
    // Moving files waits on the disk: on a thread of its own, while the GUI turns without
    // user input, which could reach the model.
    run_in_background(
        [&staged, &placed] {
            try {
                placed = staged.place();
            } catch (const std::exception &error) {
                placed = Format::Failure{QString::fromUtf8(error.what())};
            }
        },
        QEventLoop::ExcludeUserInputEvents);
    return placed;
}

void Storing::delete_old_pictures(const QStringList &keep) const
{
    // Deleting files waits on the disk too. Copies that cannot be deleted stay behind,
    // which harms no model.
    run_in_background(
        [this, &keep] {
            try {
                const Format::Result<bool> emptied = delete_images_in_folder(keep);
                if (!emptied)
                    std::fprintf(stderr, "%s\n", qPrintable(emptied.error()));
                model::StagedPictures::remove_left_overs(pictures_folder);
                // The programs whose leftovers are gone now are forgotten.
                model::PictureFiles::forget_ended_programs(pictures_folder);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "%s\n", error.what());
            }
        },
        QEventLoop::ExcludeUserInputEvents);
}

std::optional<ModelFilePath> Storing::load(BotModules *bot_modules, const ModelFilePath &file_path)
{
    if (!ckey) {
        bot_modules->report_failure(ModelFileMessages::no_key(false, key_error));
        return std::nullopt;
    }
    const BotModules::Busy busy_before = bot_modules->busy;
    bot_modules->busy = BotModules::Busy::Loading;
    loader = std::make_unique<Loader>(bot_modules, QStringLiteral("Processing..."));
    // Nothing stops a load once it runs: its dialog offers no Cancel.
    loader->display_loader(QString());
    for (int pass = 0; pass < 2; ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

    std::optional<Format::Failure> failure;
    // The whole record is checked, and its pictures written aside, on the reader thread
    // too: the GUI thread only builds, and nothing of the current model is touched before
    // the new one is known to stand.
    const QString folder = pictures_folder;
    std::unique_ptr<model::StagedPictures> staged;
    std::optional<Format::Result<bool>> locked;
    Format::Result<nlohmann::ordered_json> record = decode_in_background(
        file_path.first, [&folder, &staged, &locked](nlohmann::ordered_json &read) -> Format::Result<bool> {
            // Each picture is decoded once, by the staging, which refuses one that is not Base64.
            const Format::Result<bool> valid = BotModules::check_model_record(read, folder, false);
            if (!valid)
                return valid;
            // The pictures go into the folder only under this program's lock there, which
            // keeps the loads of other programs off them; without it they go all the same.
            locked = model::PictureFiles::hold_lock(folder);
            Format::Result<std::unique_ptr<model::StagedPictures>> pictures = model::StagedPictures::stage(read, folder);
            if (!pictures)
                return pictures.failure();
            staged = std::move(pictures).value();
            return true;
        });
    if (!record) {
        failure = record.failure();
    } else {
        const Format::Result<bool> built =
            bot_modules->import_model(std::move(record).value(), *this, true, std::move(staged));
        if (!built)
            failure = built.failure();
    }
    loader->handle_run_result();
    bot_modules->busy = busy_before;
    if (failure) {
        // A lock taken for pictures that never came leaves the folder as it was.
        if (locked)
            model::PictureFiles::release_unused_lock(folder);
        bot_modules->report_failure(ModelFileMessages::load_failed(file_path.first, *failure));
        return std::nullopt;
    }
    // Said once for the folder, whatever put a picture there first.
    if (const QString unlocked = model::PictureFiles::lock_failure_to_tell(folder); !unlocked.isEmpty())
        bot_modules->report_failure(ModelFileMessages::no_lock(folder, unlocked));
    return file_path;
}

Format::Result<bool> Storing::delete_images_in_folder(const QStringList &keep) const
{
    if (Format::Result<bool> made = model::PictureFiles::make_pictures_folder(pictures_folder); !made)
        return made.failure();
    const QByteArray folder = QFile::encodeName(pictures_folder);
    // The folder is opened once and every entry handled relative to it, never following a
    // link: only what lies directly in the folder can be deleted. The folder itself may be
    // a link (to another disk): it is followed.
    const int dir_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return Format::Failure{QStringLiteral("cannot open the pictures folder %1: %2")
                                   .arg(pictures_folder, QString::fromLocal8Bit(std::strerror(errno)))};
    DIR *dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        ::close(dir_fd);
        return Format::Failure{QStringLiteral("cannot list the pictures folder %1").arg(pictures_folder)};
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    QString failure;
    for (const std::string &name : names) {
        struct stat status{};
        if (::fstatat(dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
            continue; // folders and anything else stay
        const QString decoded = QFile::decodeName(name.c_str());
        if (!model::PictureFiles::is_copy_name(decoded))
            continue; // not a picture the program wrote
        if (keep.contains(decoded))
            continue;
        // Only this program's copies and the leftovers of a program that recorded its mark
        // here and has ended: a name no program recorded is the user's, whatever it looks
        // like, and a program that still runs keeps its copies.
        const QString mark = model::PictureFiles::mark_of(decoded);
        if (mark != model::PictureFiles::own_mark() && !model::PictureFiles::mark_ended(pictures_folder, mark))
            continue;
        if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT && failure.isEmpty())
            failure = QStringLiteral("cannot delete %1/%2: %3")
                          .arg(pictures_folder, QFile::decodeName(name.c_str()),
                               QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::closedir(dir);
    if (!failure.isEmpty())
        return Format::Failure{failure};
    return true;
}
