#include "model/PictureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUuid>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace model::PictureFiles {

namespace {

QString clean_absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

QString extension_of(const QString &file_name)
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

QString new_copy_name(const QString &source_path)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + extension_of(source_path);
}

bool is_copy_name(const QString &file_name)
{
    static const QRegularExpression copy_name(QStringLiteral(
        "\\A[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}(\\..*)?\\z"),
                                              QRegularExpression::DotMatchesEverythingOption);
    return copy_name.match(file_name).hasMatch();
}

bool is_own_copy(const QString &folder, const QString &path)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(clean_absolute(path));
    const QString name = file.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (QDir::cleanPath(file.absolutePath()) != clean_absolute(folder))
        return false;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(QFile::encodeName(file.filePath()).constData(), ec);
    return !ec && status.type() == std::filesystem::file_type::regular;
}

Format::Result<QString> safe_picture_name(const QString &image_filename)
{
    const QString name = image_filename.mid(image_filename.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return Format::Failure{QStringLiteral("image_filename names no file")};
    if (name.contains(QChar(u'\0')) || name.toUtf8().size() > 255)
        return Format::Failure{QStringLiteral("image_filename is not a valid file name")};
    return name;
}

Format::Result<QString> write_picture(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (!QDir().mkpath(folder))
        return Format::Failure{QStringLiteral("the pictures folder %1 cannot be created").arg(folder)};
    const QString target = QDir(folder).filePath(name);
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".picture-XXXXXX")));
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush())
        return Format::Failure{QStringLiteral("the picture %1 cannot be written").arg(target)};
    temporary.close();
    // rename() replaces a link of that name itself; it never writes through it.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return Format::Failure{QStringLiteral("the picture %1 cannot be written").arg(target)};
    temporary.setAutoRemove(false);
    return target;
}

Format::Result<QString> copy_into(const QString &folder, const QString &source)
{
    if (!QFileInfo(source).isFile())
        return Format::Failure{QStringLiteral("%1 is not a picture file.").arg(source)};
    if (!QDir().mkpath(folder))
        return Format::Failure{QStringLiteral("The pictures folder %1 could not be created.").arg(folder)};
    const QString copy_path = QDir(folder).filePath(new_copy_name(source));
    QFile file(source);
    if (!file.copy(copy_path))
        return Format::Failure{QStringLiteral("The picture %1 could not be copied to %2: %3")
                                   .arg(source, copy_path, file.errorString())};
    return copy_path;
}

} // namespace model::PictureFiles
