#include "gui/widgets/DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool is_folder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QString DialogFolders::start_folder(Kind kind) const
{
    const QString &last = kind == Kind::Models ? models_ : pictures_;
    return is_folder(last) ? last : documents_folder();
}

void DialogFolders::remember(Kind kind, const QString &chosen_file)
{
    if (chosen_file.isEmpty())
        return;
    (kind == Kind::Models ? models_ : pictures_) = QFileInfo(chosen_file).absolutePath();
}

QString DialogFolders::documents_folder()
{
    // Read at every call: the documents folder may be made, or renamed in the user's
    // folder settings, while the program runs.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (is_folder(documents))
        return QDir::cleanPath(documents);
    const QString home = QDir::homePath();
    return is_folder(home) ? QDir::cleanPath(home) : QDir::rootPath();
}
