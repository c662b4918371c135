#include "model/PictureFiles.h"

#include "format/FileWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace model::PictureFiles {

namespace {

QString clean_absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// True when the lock on the file at `path` is free (its program has ended), judged by
// taking it for a moment. A file that cannot be opened counts as held: it is left alone.
bool lock_is_free(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Deletes the lock files of programs that have ended.
void remove_ended_locks(const QString &folder)
{
    const QDir running(folder);
    for (const QString &name : running.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (is_mark(name) && lock_is_free(running.filePath(name)))
            QFile::remove(running.filePath(name));
    }
}

QString take_mark()
{
    const QString folder = running_folder();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "the folder %s cannot be created: other programs may take this one's pictures for "
                             "leftovers\n", qPrintable(folder));
        return QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    }
    remove_ended_locks(folder);
    QString mark;
    for (int attempt = 0; attempt < 16; ++attempt) {
        mark = QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(mark);
        if (QFileInfo::exists(path))
            continue; // another program's, running or not
        // Locked before it takes its name: no other program ever sees it free while this
        // one runs.
        const QString taking = QDir(folder).filePath(QStringLiteral(".%1-%2").arg(mark).arg(::getpid()));
        const int fd = ::open(QFile::encodeName(taking).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0
            || std::rename(QFile::encodeName(taking).constData(), QFile::encodeName(path).constData()) != 0) {
            ::close(fd);
            QFile::remove(taking);
            break;
        }
        // The descriptor stays open, and the lock held, until the program ends.
        return mark;
    }
    std::fprintf(stderr, "no lock can be taken in %s (%s): other programs may take this one's pictures for "
                         "leftovers\n", qPrintable(folder), std::strerror(errno));
    return mark;
}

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
    return own_mark() + QUuid::createUuid().toString(QUuid::WithoutBraces).mid(8) + extension_of(source_path);
}

QString own_mark()
{
    static const QString mark = take_mark();
    return mark;
}

bool is_mark(const QString &text)
{
    static const QRegularExpression mark(QStringLiteral("\\A[0-9a-f]{8}\\z"));
    return mark.match(text).hasMatch();
}

QString mark_of(const QString &file_name)
{
    return is_copy_name(file_name) ? file_name.left(8) : QString();
}

bool mark_in_use(const QString &mark)
{
    if (!is_mark(mark))
        return false;
    if (mark == own_mark())
        return true;
    const QString path = QDir(running_folder()).filePath(mark);
    return QFileInfo::exists(path) && !lock_is_free(path);
}

QString running_folder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || QDir::isRelativePath(cache))
        cache = QDir(QDir::homePath()).filePath(QStringLiteral(".cache"));
    return QDir(cache).filePath(QStringLiteral("tavrel/running"));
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

Format::Result<QString> write_picture(const QString &folder, const QString &name, const QByteArray &bytes,
                                      const QString &place)
{
    const QString disk = place.isEmpty() ? folder : place;
    if (!QDir().mkpath(folder))
        return Format::Failure{QStringLiteral("the pictures folder %1 cannot be created").arg(folder)};
    const QString target = QDir(folder).filePath(name);
    const QString what = QStringLiteral("the picture %1 cannot be written").arg(target);
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".picture-XXXXXX")));
    if (!temporary.open())
        return Format::Failure{QStringLiteral("%1: %2").arg(what, temporary.errorString()), Format::Failure::Kind::Unwritable};
    // Written through the system's own call, so that a refusal keeps its cause.
    if (const int error = Format::FileWrites::write_all(int(temporary.handle()), bytes.constData(), bytes.size()))
        return Format::FileWrites::write_failure(what, disk, error);
    temporary.close();
    // rename() replaces a link of that name itself; it never writes through it.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return Format::FileWrites::write_failure(what, disk, errno);
    temporary.setAutoRemove(false);
    return target;
}

Format::Result<QString> copy_into(const QString &folder, const QString &source, const QString &place)
{
    if (!QFileInfo(source).isFile())
        return Format::Failure{QStringLiteral("%1 is not a picture file.").arg(source)};
    if (!QDir().mkpath(folder))
        return Format::Failure{QStringLiteral("The pictures folder %1 could not be created.").arg(folder)};
    const QString copy_path = QDir(folder).filePath(new_copy_name(source));
    const std::filesystem::path copy = QFile::encodeName(copy_path).toStdString();
    std::error_code error;
    // A fresh name: an existing file is never replaced. The copy takes the source's
    // permissions.
    if (!std::filesystem::copy_file(QFile::encodeName(source).toStdString(), copy, error)) {
        if (!error)
            error = std::make_error_code(std::errc::file_exists);
        std::error_code ignored;
        if (error != std::errc::file_exists)
            std::filesystem::remove(copy, ignored);
        return Format::FileWrites::write_failure(
            QStringLiteral("The picture %1 could not be copied to %2").arg(source, copy_path),
            place.isEmpty() ? folder : place, error.value());
    }
    return copy_path;
}

} // namespace model::PictureFiles
