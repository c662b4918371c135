#include "model/StagedPictures.h"

#include "format/Base64.h"
#include "format/FileWrites.h"
#include "model/PictureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace model {

using nlohmann::ordered_json;
using Format::Failure;
using Format::Result;

namespace {

bool is_text(const ordered_json &object, const char *key)
{
    return object.is_object() && object.contains(key) && object.at(key).is_string();
}

// "<folder>/.loading-<mark>-XXXXXX", for the staging folders of this program.
QString staging_template(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".loading-%1-XXXXXX").arg(PictureFiles::own_mark()));
}

bool rename_file(const QString &from, const QString &to)
{
    // rename() replaces a file or a link of that name itself; it never writes through it.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Who a file is, whatever its name: a rename keeps it.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId &) const = default;
};

std::optional<FileId> file_id(const QString &path)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

bool is_folder(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

enum class Renamed { Done, Refused, NotTaken };

// rename() with the `flags` of renameat2 (RENAME_NOREPLACE: only where nothing stands;
// RENAME_EXCHANGE: the two swap, both must stand). NotTaken where the file system or the
// system does not take them; Refused with errno telling why otherwise.
Renamed rename_flagged(const QString &from, const QString &to, unsigned int flags)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(), flags)
        == 0)
        return Renamed::Done;
    return errno == EINVAL || errno == ENOSYS ? Renamed::NotTaken : Renamed::Refused;
}

// Moves `from` to `to` where nothing stands there; the plain rename where the file system
// cannot tell (it then replaces what may have come meanwhile). EEXIST when something stands.
bool rename_where_free(const QString &from, const QString &to)
{
    const Renamed moved = rename_flagged(from, to, RENAME_NOREPLACE);
    return moved == Renamed::Done || (moved == Renamed::NotTaken && rename_file(from, to));
}

enum class Swapped { Done, Vanished, Folder, Failed };

// Puts `staged` under `target`, where a file has just been seen, in one step where the file
// system can, and the file that stood there (whichever it is by then) goes to `keep`.
// Vanished when the name holds nothing any more; Folder when a folder stands there by now,
// which stays; Failed with errno.
Swapped swap_in(const QString &staged, const QString &target, const QString &keep)
{
    const Renamed swapped = rename_flagged(staged, target, RENAME_EXCHANGE);
    if (swapped == Renamed::Refused)
        return errno == ENOENT ? Swapped::Vanished : Swapped::Failed;
    if (swapped == Renamed::NotTaken) {
        // What stands there aside first, then ours in its place.
        if (!rename_file(target, keep))
            return errno == ENOENT ? Swapped::Vanished : Swapped::Failed;
        if (is_folder(keep)) {
            rename_file(keep, target);
            return Swapped::Folder;
        }
        if (!rename_file(staged, target)) {
            const int error = errno;
            rename_file(keep, target);
            errno = error;
            return Swapped::Failed;
        }
        return Swapped::Done;
    }
    // `staged` holds what stood there now; a folder goes back, and ours out, at once.
    if (is_folder(staged)) {
        rename_flagged(staged, target, RENAME_EXCHANGE);
        return Swapped::Folder;
    }
    if (!rename_file(staged, keep)) {
        const int error = errno;
        rename_flagged(staged, target, RENAME_EXCHANGE);
        errno = error;
        return Swapped::Failed;
    }
    return Swapped::Done;
}

// Undoes the placing of the file `id` under `target`: takes it back to `home` (where it was
// staged) and returns the file it replaced, kept at `kept` (empty when none), where nothing
// stands. A name that holds another file by now (another load put its own there since)
// keeps it: the one this load replaced has then been replaced in turn and stays aside.
// False when ours cannot be taken back.
bool take_back(const QString &target, const FileId &id, const QString &home, const QString &kept)
{
    if (file_id(target) != id)
        return true;
    if (!rename_file(target, home))
        return errno == ENOENT;
    if (file_id(home) != id) {
        // Another load's file, put there in the blink between the look and the move: it
        // goes back unless yet another stands there by now.
        rename_where_free(home, target);
        return true;
    }
    if (!kept.isEmpty() && !rename_where_free(kept, target) && errno != EEXIST)
        return false;
    return true;
}

// How often place() looks at one name again when other loads change it between its look
// and its move: each change is another load's step, so this is never reached in practice.
constexpr int max_looks = 64;

bool is_sub_module(const ordered_json &record)
{
    if (!record.is_object() || !record.contains("module_window") || !record.at("module_window").is_object())
        return false;
    const ordered_json &window = record.at("module_window");
    const auto flag = window.find("is_dragndrop_sub_module");
    return flag != window.end() && flag->is_boolean() && flag->get<bool>();
}

} // namespace

Result<QByteArray> decode_record_picture(const std::string &bin_img)
{
    Result<QByteArray> bytes = Format::Base64::decode_strict(
        QByteArray::fromRawData(bin_img.data(), qsizetype(bin_img.size())), Format::Base64::Alphabet::Standard);
    if (!bytes)
        return Failure{QStringLiteral("bin_img is not Base64"), Failure::Kind::Refused};
    return bytes;
}

Result<QString> write_record_picture(const ordered_json &window, const QString &into, const QString &folder)
{
    QString copy;
    if (is_text(window, "bin_img") && is_text(window, "image_filename")) {
        Result<QByteArray> bytes = decode_record_picture(window.at("bin_img").get_ref<const std::string &>());
        Result<QString> name =
            PictureFiles::safe_picture_name(QString::fromStdString(window.at("image_filename").get<std::string>()));
        if (!bytes)
            return bytes.failure();
        if (!name)
            return Failure{name.error()};
        // A full disk is told as the pictures folder's, whatever folder inside it is written.
        Result<QString> written = PictureFiles::write_picture(into, name.value(), bytes.value(), folder);
        if (!written)
            return written.failure();
        Result<QString> copied = PictureFiles::copy_into(into, written.value(), folder);
        if (!copied)
            return copied.failure();
        copy = copied.value();
    }
    if (is_text(window, "image_path")) {
        const QString path = QDir::cleanPath(
            QFileInfo(QString::fromStdString(window.at("image_path").get<std::string>())).absoluteFilePath());
        // Only a picture of the folder itself, never a link: a record cannot make the
        // program read files elsewhere. The picture is the one this import wrote, not a
        // file of the same name that stands in the folder already (another model's).
        const QString written = QDir(into).filePath(QFileInfo(path).fileName());
        if (QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
            && PictureFiles::is_own_copy(into, written)) {
            Result<QString> copied = PictureFiles::copy_into(into, written, folder);
            if (!copied)
                return copied.failure();
            copy = copied.value();
        }
    }
    return copy;
}

StagedPictures::StagedPictures(QString folder, std::unique_ptr<QTemporaryDir> aside)
    : folder_(std::move(folder)), aside_(std::move(aside))
{
}

StagedPictures::~StagedPictures() = default;

Result<std::unique_ptr<StagedPictures>> StagedPictures::stage(ordered_json &record, const QString &folder)
{
    return Format::guarded([&]() -> Result<std::unique_ptr<StagedPictures>> {
        if (!QDir().mkpath(folder))
            return Failure{QStringLiteral("the pictures folder %1 cannot be created").arg(folder)};
        // Held before the staging folder is made, so that no other program takes it for a
        // leftover. A program that cannot take it goes on: its load says so.
        (void)PictureFiles::hold_lock(folder);
        // The folder object says why the folder cannot be made only in words; the system's
        // code is read at once after the call.
        errno = 0;
        auto aside = std::make_unique<QTemporaryDir>(staging_template(folder));
        if (!aside->isValid())
            return Format::FileWrites::create_failure(QStringLiteral("cannot write in the pictures folder %1").arg(folder),
                                                      folder, errno, aside->errorString());
        const QString aside_path = aside->path();
        // The records the import builds, without recursion: a Drag'n'Drop's flagged records
        // after its pair are skipped there, so here too.
        std::vector<ordered_json *> pending{&record};
        while (!pending.empty()) {
            ordered_json &data = *pending.back();
            pending.pop_back();
            ordered_json &window = data.at("module_window");
            if (QString::fromStdString(window.at("module_name").get<std::string>()).toLower() == QLatin1String("image")) {
                Result<QString> staged = write_record_picture(window, aside_path, folder);
                if (!staged)
                    return staged.failure();
                // Where the copy will stand once the pictures are placed.
                window["image_path"] = staged.value().isEmpty()
                    ? ordered_json(nullptr)
                    : ordered_json(QDir(folder).filePath(QFileInfo(staged.value()).fileName()).toStdString());
            }
            const auto children = data.find("children");
            if (children == data.end() || !children->is_array())
                continue;
            for (std::size_t i = children->size(); i-- > 0;) {
                if (i >= 2 && is_sub_module((*children)[i]))
                    continue;
                pending.push_back(&(*children)[i]);
            }
        }
        return std::unique_ptr<StagedPictures>(new StagedPictures(folder, std::move(aside)));
    });
}

Result<bool> StagedPictures::place()
{
    const QDir aside(aside_->path());
    const QDir folder(folder_);
    const QStringList names = aside.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The files of the folder that the pictures replace wait here until every picture
    // stands, so that a failure can bring them back.
    std::unique_ptr<QTemporaryDir> replaced;
    const auto keep_path = [&](const QString &name) { return QDir(replaced->path()).filePath(name); };
    struct Moved
    {
        QString name;
        FileId id;
        bool replaced;
    };
    std::vector<Moved> moved;
    const auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            const QString kept = it->replaced ? keep_path(it->name) : QString();
            if (!take_back(folder.filePath(it->name), it->id, aside.filePath(it->name), kept))
                std::fprintf(stderr, "%s cannot be brought back in %s\n", qPrintable(it->name), qPrintable(folder_));
        }
    };
    for (const QString &name : names) {
        const QString staged = aside.filePath(name);
        const QString target = folder.filePath(name);
        const std::optional<FileId> id = file_id(staged);
        QString reason = id ? QString() : QString::fromLocal8Bit(std::strerror(errno));
        bool occupied = false;
        // Another program's load may put its file under the same name, or move one away,
        // between this look and the move: ours goes in only where the name is still free, or
        // in one swap with the file standing there by then; when the name has changed
        // meanwhile, it is looked at again.
        for (int look = 0; reason.isEmpty(); ++look) {
            if (look == max_looks) {
                reason = QStringLiteral("other loads keep changing that name");
                break;
            }
            struct stat standing{};
            occupied = ::lstat(QFile::encodeName(target).constData(), &standing) == 0;
            if (meeting_for_tests)
                meeting_for_tests(*this, Meeting::Looked, name);
            if (occupied && S_ISDIR(standing.st_mode)) {
                reason = QStringLiteral("a folder of that name stands there");
                break;
            }
            if (!occupied) {
                if (rename_where_free(staged, target))
                    break;
                if (errno == EEXIST)
                    continue; // placed meanwhile
                reason = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (!replaced) {
                errno = 0;
                replaced = std::make_unique<QTemporaryDir>(staging_template(folder_));
                if (!replaced->isValid()) {
                    // A disk without room for the folder is told as a full one.
                    const Failure refused = Format::FileWrites::create_failure(
                        QStringLiteral("the picture %1 cannot be put in %2").arg(name, folder_), folder_, errno,
                        replaced->errorString());
                    undo();
                    return refused;
                }
            }
            const Swapped swapped = swap_in(staged, target, keep_path(name));
            if (swapped == Swapped::Done)
                break;
            if (swapped == Swapped::Vanished)
                continue; // moved away meanwhile
            reason = swapped == Swapped::Folder ? QStringLiteral("a folder of that name stands there")
                                                : QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!reason.isEmpty()) {
            undo();
            return Failure{QStringLiteral("the picture %1 cannot be put in %2: %3").arg(name, folder_, reason)};
        }
        moved.push_back({name, *id, occupied});
    }
    placed_ = names;
    return true;
}

void StagedPictures::remove_left_overs(const QString &folder)
{
    // The pictures folder itself may be a link (to another disk): it is followed. What lies
    // in it never is.
    const int folder_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return;
    const QString prefix = QStringLiteral(".loading-");
    const QStringList names = QDir(folder).entryList({prefix + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // ".loading-<mark>-XXXXXX"; a folder named otherwise is not one of these.
        const QString mark = name.mid(prefix.size(), 8);
        if (name.size() != prefix.size() + 15 || name.at(prefix.size() + 8) != QLatin1Char('-')
            || !PictureFiles::is_mark(mark) || PictureFiles::mark_in_use(folder, mark))
            continue;
        const std::string entry = QFile::encodeName(name).toStdString();
        const int fd = ::openat(folder_fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR *staging = ::fdopendir(fd);
        if (staging == nullptr) {
            ::close(fd);
            continue;
        }
        std::vector<std::string> files;
        while (const dirent *file = ::readdir(staging)) {
            const std::string file_name = file->d_name;
            if (file_name != "." && file_name != "..")
                files.push_back(file_name);
        }
        for (const std::string &file : files) {
            struct stat status{};
            if (::fstatat(fd, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode))
                ::unlinkat(fd, file.c_str(), 0);
        }
        ::closedir(staging);
        ::unlinkat(folder_fd, entry.c_str(), AT_REMOVEDIR);
    }
    ::close(folder_fd);
}

} // namespace model
