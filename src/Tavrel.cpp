// Entry point: start-up in a fixed order, then the Qt event loop.

#include "Common.h"
#include "EnvFile.h"
#include "gui/shell/KeyPressFilter.h"
#include "QuitSignals.h"
#include "gui/canvas/BotModules.h"
#include "gui/shell/MainWindow.h"
#include "platform/ScreenInfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

namespace {

// Thrown by a start-up step that cannot go on; main() prints it and exits with 1.
struct StartupError {
    QString message;
};

// Asks the kernel for the running executable, so the answer depends neither on argv[0] nor on the
// working directory. The error_code form lets a failure become a StartupError instead of a
// filesystem exception.
QString program_directory()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw StartupError{QStringLiteral("cannot find the program's own directory")};
    return QString::fromStdString(exe.parent_path().string());
}

void set_working_directory()
{
    const QString dir = program_directory();
    if (!QDir::setCurrent(dir))
        throw StartupError{QStringLiteral("cannot change the working directory to %1").arg(dir)};
}

// Searches upwards from the working directory, so it has to run after set_working_directory. A
// missing .env file is no failure as long as the environment itself holds DEBUG.
int read_debug_setting()
{
    const QString program_dir = QDir::currentPath();
    if (const std::optional<QString> env_path = envfile::find(program_dir)) {
        QString error;
        QStringList warnings;
        const bool ok = envfile::merge_into_environment(*env_path, &error, &warnings);
        for (const QString &warning : warnings)
            std::fprintf(stderr, "warning: %s\n", qPrintable(warning));
        if (!ok)
            throw StartupError{error};
    }
    if (!qEnvironmentVariableIsSet("DEBUG"))
        throw StartupError{QStringLiteral("DEBUG is not set in the environment or in a .env file")};
    const QString raw = qEnvironmentVariable("DEBUG");
    const std::optional<int> value = envfile::parse_debug(raw);
    if (!value)
        throw StartupError{QStringLiteral("DEBUG must be an integer, not \"%1\"").arg(raw)};
    return *value;
}

// Common::init must have run before, since it fills in the path.
QString read_style_sheet()
{
    QFile file(Common::STYLESHEET_PATH);
    if (!file.open(QIODevice::ReadOnly))
        throw StartupError{QStringLiteral("cannot read the style sheet %1: %2")
                               .arg(Common::STYLESHEET_PATH, file.errorString())};
    return QString::fromUtf8(file.readAll());
}

int run(int argc, char **argv)
{
    // Taken before the change of directory, because a relative argv[0] refers to this one: ./bin/x
    // started in /home/u gives the base directory /home/u/bin.
    const QString start_directory = QDir::currentPath();
    set_working_directory();
    Common::init(argc > 0 ? argv[0] : nullptr, start_directory);
    // The .env file is merged before QApplication exists, so Qt variables set in it are in place
    // when Qt reads them.
    const int debug = read_debug_setting();

    platform::prepare_display();
    QApplication app(argc, argv);

    const std::optional<double> factor = platform::scale_factor();
    if (!factor)
        throw StartupError{QStringLiteral("no main screen was found")};
    Common::set_scale_factor(*factor);

    app.setStyleSheet(read_style_sheet());

    Common::set_debug(debug);

    BotModules *bot_modules = BotModules::instance();
    // The locals go in reverse order: the signal handling first, then the filter, the window and
    // the application, so no signal call reaches a window that is gone.
    MainWindow window(bot_modules);
    KeyPressFilter key_press_filter(&window, bot_modules);
    app.installEventFilter(&key_press_filter);
    // A logout or a kill ends the program as cleanly as a close, without the question:
    // nothing a run holds stays pressed. The exit status tells which signal it was.
    QuitSignals quit_signals([&window](int signal) { window.quit_without_asking(128 + signal); });

    window.show();
    const int status = app.exec();
    app.removeEventFilter(&key_press_filter);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // The locals of run() are destroyed before a message is printed. StartupError needs its own
    // handler, as it does not derive from std::exception.
    try {
        return run(argc, argv);
    } catch (const StartupError &error) {
        std::fprintf(stderr, "Tavrel cannot start: %s\n", qPrintable(error.message));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Tavrel cannot start: %s\n", error.what());
    }
    return 1;
}
