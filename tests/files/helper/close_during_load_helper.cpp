// On a real X server: shows the main window and loads a model of a root and one sub module
// through the Models tab, as Load does, with the load held while its "Processing..." dialog
// shows until a line "go" comes on standard input. Prints "window ID" (the main window's X
// window) and "loading" once the load is held, "close requested" when the window manager's
// close of the main window reaches the program, "load ended, loaded" (or "load ended, not
// loaded") when the load has ended, "main window hidden" when the main window goes and
// "quit" when the event loop has ended, and exits with the event loop's status.
#include "HelperReport.h"
#include "gui/canvas/BotModules.h"
#include "gui/canvas/Storing.h"
#include "gui/shell/MainWindow.h"
#include "format/ModelFileCodec.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"
#include "platform/CloseRequestFilter.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Reports the main window's going.
class HideWatcher : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            helper_report::say("main window hidden");
        return false;
    }
};

// Turns the event loop, as the load does while it waits for its reader, until "go" comes.
void hold_until_go()
{
    QEventLoop hold;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &hold, [&hold, &input] {
        char line[64];
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line);
        // "go", or standard input closed by a test that has ended.
        if (got <= 0 || QByteArray(line, int(got)).startsWith("go")) {
            input.setEnabled(false);
            hold.quit();
        }
    });
    hold.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // A key of the helper's own: it writes the model it loads.
    qputenv("TAVREL_MODEL_KEY", QByteArray(32, '\x5a').toBase64(QByteArray::Base64UrlEncoding));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    BotModules *tab = BotModules::instance();
    MainWindow window(tab);
    window.move(0, 0);
    window.show();
    window.tab_widget->setCurrentWidget(tab);
    tab->storing_instance = std::make_unique<Storing>();
    tab->storing_instance->pictures_folder = dir.filePath(QStringLiteral("pictures"));

    const QString file = dir.filePath(QStringLiteral("model.zpk"));
    Node root;
    model::make_child_node(root, {});
    if (!tab->storing_instance->ckey
        || !Format::ModelFileCodec::write_file(file, model::export_node(root).value(), *tab->storing_instance->ckey))
        return 1;
    tab->open_file_dialog = [&file] { return ModelFilePath(file, QStringLiteral("ZPK (*.zpk)")); };

    // Installed after the main window's own filter, so it sees every close request first.
    platform::CloseRequestFilter close_seen([&window](std::uintptr_t x_window) {
        if (x_window == window.internalWinId())
            helper_report::say("close requested");
        return false;
    });
    app.installNativeEventFilter(&close_seen);
    HideWatcher hide_watcher;
    window.installEventFilter(&hide_watcher);
    QObject::connect(tab, &BotModules::load_ended, &window, [tab, &file] {
        const bool loaded = tab->saved_file_path && tab->saved_file_path->first == file;
        helper_report::say(loaded ? "load ended, loaded" : "load ended, not loaded");
    });

    // The load is held once its dialog, which is modal, shows in front of the main window.
    QTimer hold_watch;
    QObject::connect(&hold_watch, &QTimer::timeout, &window, [&hold_watch, &window, tab] {
        if (tab->busy != BotModules::Busy::Loading || QApplication::activeModalWidget() == nullptr)
            return;
        hold_watch.stop();
        helper_report::say("window " + QByteArray::number(static_cast<qulonglong>(window.winId())));
        helper_report::say("loading");
        hold_until_go();
    });
    hold_watch.start(20);
    QTimer::singleShot(500, tab, [tab] { tab->load_model(); });

    const int status = app.exec();
    app.removeNativeEventFilter(&close_seen);
    helper_report::say("quit");
    return status;
}
