#include "Common.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>

namespace Common {

QString STYLESHEET_PATH;

namespace {
QString base_directory;
std::optional<double> scale_factor;
std::atomic<int> debug_value{0};
} // namespace

QString get_base_directory() { return base_directory; }

void init(const char *argv0, const QString &start_directory)
{
    const QString first = argv0 ? QString::fromLocal8Bit(argv0) : QString();
    if (!first.contains(QLatin1Char('/'))) {
        // A bare name was found on the search path: the program lives in the
        // working directory, which start-up has made the program directory.
        base_directory = QDir::currentPath();
    } else {
        const QString absolute = QDir::isAbsolutePath(first) ? first : QDir(start_directory).filePath(first);
        base_directory = QFileInfo(QDir::cleanPath(absolute)).absolutePath();
    }
    STYLESHEET_PATH = QDir(base_directory).filePath(QStringLiteral("style/stylesheet.qss"));
}

void set_scale_factor(double factor) { scale_factor = factor; }
std::optional<double> get_scale_factor() { return scale_factor; }

void set_debug(int value) { debug_value.store(value); }
bool debug_enabled() { return debug_value.load() != 0; }

QString setting(const char *name) { return qEnvironmentVariable(name); }

} // namespace Common
