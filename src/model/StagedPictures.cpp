#include "model/StagedPictures.h"

#include "format/Base64.h"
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
        auto aside = std::make_unique<QTemporaryDir>(staging_template(folder));
        if (!aside->isValid())
            return Failure{QStringLiteral("cannot write in the pictures folder %1: %2").arg(folder, aside->errorString())};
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
    struct Moved
    {
        QString name;
        bool replaced;
    };
    std::vector<Moved> moved;
    const auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            bool back = rename_file(folder.filePath(it->name), aside.filePath(it->name));
            if (it->replaced)
                back = rename_file(QDir(replaced->path()).filePath(it->name), folder.filePath(it->name)) && back;
            if (!back)
                std::fprintf(stderr, "%s cannot be brought back in %s\n", qPrintable(it->name), qPrintable(folder_));
        }
    };
    for (const QString &name : names) {
        const QString target = folder.filePath(name);
        struct stat standing{};
        const bool occupied = ::lstat(QFile::encodeName(target).constData(), &standing) == 0;
        QString reason;
        if (occupied && S_ISDIR(standing.st_mode)) {
            reason = QStringLiteral("a folder of that name stands there");
        } else if (occupied) {
            if (!replaced) {
                replaced = std::make_unique<QTemporaryDir>(staging_template(folder_));
                if (!replaced->isValid())
                    reason = replaced->errorString();
            }
            if (reason.isEmpty() && !rename_file(target, QDir(replaced->path()).filePath(name)))
                reason = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (reason.isEmpty() && !rename_file(aside.filePath(name), target)) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            if (occupied)
                rename_file(QDir(replaced->path()).filePath(name), target);
        }
        if (!reason.isEmpty()) {
            undo();
            return Failure{QStringLiteral("the picture %1 cannot be put in %2: %3").arg(name, folder_, reason)};
        }
        moved.push_back({name, occupied});
    }
    placed_ = names;
    return true;
}

void StagedPictures::remove_left_overs(const QString &folder)
{
    const int folder_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
