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
        Result<QString> written = PictureFiles::write_picture(into, name.value(), bytes.value());
        if (!written)
            return Failure{written.error()};
        Result<QString> copied = PictureFiles::copy_into(into, written.value());
        if (!copied)
            return Failure{copied.error()};
        copy = copied.value();
    }
    if (is_text(window, "image_path")) {
        const QString path = QString::fromStdString(window.at("image_path").get<std::string>());
        // Only a picture of the folder itself, never a link: a record cannot make the
        // program read files elsewhere.
        if (PictureFiles::is_own_copy(folder, path)) {
            Result<QString> copied =
                PictureFiles::copy_into(into, QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
            if (!copied)
                return Failure{copied.error()};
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
        auto aside = std::make_unique<QTemporaryDir>(QDir(folder).filePath(QStringLiteral(".loading-XXXXXX")));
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
    for (const QString &name : aside.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // rename() replaces a file or a link of that name itself; it never writes through it.
        if (std::rename(QFile::encodeName(aside.filePath(name)).constData(),
                        QFile::encodeName(QDir(folder_).filePath(name)).constData()) != 0)
            return Failure{QStringLiteral("the picture %1 cannot be put in %2: %3")
                               .arg(name, folder_, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    return true;
}

} // namespace model
