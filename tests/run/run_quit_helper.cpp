// Ends the program while a run is on, or about to start, or while a save fails, in the way
// its first argument names:
//   (none)                 the main window closes while a run holds shift and loops
//   close-while-starting   the close comes while the run's overlay comes up, before its
//                          thread has started
//   signal-while-starting  the same with SIGTERM
//   quit-while-save-fails  the quit that SIGTERM makes, asked for as a save starts
//                          that fails
// Prints "stopped before start" when the close or the signal was handled before the run's
// thread started, "save started" once the save is on its way, "box: TEXT" for a message
// box that opened (and is dismissed), "quit" once the event loop has ended, "still
// running" when the run thread outlived the quit, "nothing pressed" when the run pressed
// no key and "nothing held" when every key the run pressed was let go.
#include "HeldShiftModel.h"
#include "KeysLeftDown.h"
#include "QuitSignals.h"
#include "gui/canvas/BotModules.h"
#include "gui/canvas/Storing.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "screen/FindImage.h"
#include "gui/shell/MainWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "platform/FakeBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

void say(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto backend = std::make_shared<platform::FakeBackend>();
    backend->set_pointer({500, 500});
    platform::set_shared_backend(backend);

    BotModules *tab = BotModules::instance();
    int code = 0;
    {
        MainWindow window(tab);
        QuitSignals quit_signals([&window](int signal) { window.quit_without_asking(128 + signal); });
        window.show();
        tab->init_ui();
        ModuleWindow *root = NodeModuleMapping::instance().get_module_window(tab->root_node);
        build_held_shift_model(tab, model::ModuleType::Sleep);
        // Nothing unsaved: the close goes ahead without asking.
        tab->model_hash = tab->get_hash_of_model();
        // A box that opens is told and dismissed: nobody is there to answer it.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                std::printf("box: %s\n", qPrintable(box->text().section(QLatin1Char('\n'), 0, 0)));
                std::fflush(stdout);
                box->done(QMessageBox::Ok);
            }
        });
        boxes.start(50);

        if (mode.isEmpty()) {
            tab->run_model();
            QTimer::singleShot(300, &window, [&window, root] {
                if (!root->run_thread || !root->run_thread->isRunning())
                    say("not running");
                window.close();
            });
        } else if (mode == "close-while-starting" || mode == "signal-while-starting") {
            QTimer::singleShot(0, &window, [&window, tab, root, mode] {
                // Handled by the event loop that turns while the run's overlay comes up.
                QTimer::singleShot(0, &window, [&window, root, mode] {
                    if (root->run_thread && !root->run_thread->isRunning() && !root->run_thread->isFinished())
                        say("stopped before start");
                    if (mode == "close-while-starting")
                        window.close();
                    else
                        std::raise(SIGTERM);
                });
                tab->run_model();
            });
        } else if (mode == "quit-while-save-fails") {
            QTimer::singleShot(0, &window, [&window, tab] {
                // To a folder that does not exist.
                const QString path = QDir::temp().filePath(QStringLiteral("no-such-folder-%1/model.zpk")
                                                               .arg(QCoreApplication::applicationPid()));
                tab->storing_instance->start_save(tab, {path, QStringLiteral("ZPK (*.zpk)")},
                                                  tab->export_model(true).value(), QStringLiteral("hash"));
                say("save started");
                window.quit_without_asking(128 + SIGTERM);
            });
        }
        QTimer::singleShot(mode.isEmpty() ? 400 : 5000, &app, &QCoreApplication::quit);
        code = app.exec();
        say("quit");
        if (root->run_thread && root->run_thread->isRunning())
            say("still running");
    }
    bool pressed = false;
    for (const platform::FakeBackend::Event &event : backend->events())
        pressed = pressed || event.kind == platform::FakeBackend::Kind::KeyDown;
    if (!pressed)
        say("nothing pressed");
    const bool held = !run_fixture::keys_left_down(*backend).empty();
    say(held ? "held" : "nothing held");
    platform::set_shared_backend(nullptr);
    return code;
}
