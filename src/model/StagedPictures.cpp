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

// Moves `from` to `to` where nothing stands there (EEXIST when something does). Where the
// file system does not take renameat2's flag, the plain rename serves once the name has been
// found free: the names moved are fresh copy names, which nothing else takes.
bool rename_where_free(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat status{};
    if (::lstat(target.constData(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(source.constData(), target.constData()) == 0;
}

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

RecordPictures::RecordPictures(QString into, QString folder) : into_(std::move(into)), folder_(std::move(folder)) {}

Result<QString> RecordPictures::write(const ordered_json &window)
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
        // This program's lock in the folder, before its copy goes there, keeps other programs
        // off it; without it the copy is made all the same.
        (void)PictureFiles::hold_lock(folder_);
        // A full disk is told as the pictures folder's, whatever folder inside it is written.
        Result<QString> written = PictureFiles::write_copy(into_, name.value(), bytes.value(), folder_);
        if (!written)
            return written.failure();
        copy = written.value();
        written_.insert(copy);
        embedded_[name.value()] = copy;
    }
    if (is_text(window, "image_path")) {
        const QFileInfo path(QDir::cleanPath(
            QFileInfo(QString::fromStdString(window.at("image_path").get<std::string>())).absoluteFilePath()));
        // Only a picture of the folder itself, and only one this import wrote: not a file of
        // that name that stands in the folder (the user's, or another model's).
        const auto named = embedded_.find(path.fileName());
        if (QDir::cleanPath(path.absolutePath()) == QDir::cleanPath(QFileInfo(folder_).absoluteFilePath())
            && named != embedded_.end() && named->second != copy) {
            Result<QString> copied = PictureFiles::copy_into(into_, named->second, folder_);
            if (!copied)
                return copied.failure();
            copy = copied.value();
            written_.insert(copy);
        }
    }
    if (!copy.isEmpty())
        used_.insert(copy);
    return copy;
}

void RecordPictures::drop_unused()
{
    for (const QString &copy : written_) {
        if (used_.count(copy) == 0)
            QFile::remove(copy);
    }
}

void RecordPictures::drop_all()
{
    for (const QString &copy : written_)
        QFile::remove(copy);
    written_.clear();
    used_.clear();
    embedded_.clear();
}

StagedPictures::StagedPictures(QString folder, std::unique_ptr<QTemporaryDir> aside)
    : folder_(std::move(folder)), aside_(std::move(aside))
{
}

StagedPictures::~StagedPictures() = default;

Result<std::unique_ptr<StagedPictures>> StagedPictures::stage(ordered_json &record, const QString &folder)
{
    return Format::guarded([&]() -> Result<std::unique_ptr<StagedPictures>> {
        if (Result<bool> made = PictureFiles::make_pictures_folder(folder); !made)
            return made.failure();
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
        RecordPictures pictures(aside_path, folder);
        // The records the import builds, without recursion: a Drag'n'Drop's flagged records
        // after its pair are skipped there, so here too.
        std::vector<ordered_json *> pending{&record};
        while (!pending.empty()) {
            ordered_json &data = *pending.back();
            pending.pop_back();
            ordered_json &window = data.at("module_window");
            if (QString::fromStdString(window.at("module_name").get<std::string>()).toLower() == QLatin1String("image")) {
                Result<QString> staged = pictures.write(window);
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
        pictures.drop_unused();
        return std::unique_ptr<StagedPictures>(new StagedPictures(folder, std::move(aside)));
    });
}

Result<bool> StagedPictures::place()
{
    const QDir aside(aside_->path());
    const QDir folder(folder_);
    const QStringList names = aside.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList moved;
    for (const QString &name : names) {
        if (rename_where_free(aside.filePath(name), folder.filePath(name))) {
            moved << name;
            continue;
        }
        const QString reason = errno == EEXIST ? QStringLiteral("something of that name stands there")
                                               : QString::fromLocal8Bit(std::strerror(errno));
        // The copies bear this program's mark under fresh names: nothing else moves them
        // meanwhile.
        for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
            if (std::rename(QFile::encodeName(folder.filePath(*it)).constData(),
                            QFile::encodeName(aside.filePath(*it)).constData())
                != 0)
                std::fprintf(stderr, "%s cannot be taken back from %s\n", qPrintable(*it), qPrintable(folder_));
        }
        return Failure{QStringLiteral("the picture %1 cannot be put in %2: %3").arg(name, folder_, reason)};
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
            || !PictureFiles::mark_ended(folder, mark))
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
