// On a real X server: shows the main window and starts a run that holds shift and types a
// long text without end, as the program does, with its signal hand-over in place. Prints
// "window ID" (the main window's X window) and "running" once the run types, "quit" when
// the event loop has ended, and exits with the event loop's status.
#include "../HeldShiftModel.h"
#include "HelperReport.h"
#include "QuitSignals.h"
#include "gui/canvas/BotModules.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "model/Node.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Typed keys go to the window under the pointer: a corner that no window covers.
    platform::shared_backend()->move_pointer({1900, 1060}, std::nullopt);

    BotModules *tab = BotModules::instance();
    MainWindow window(tab);
    QuitSignals quit_signals([&window](int signal) { window.quit_without_asking(128 + signal); });
    window.move(0, 0);
    window.show();
    tab->init_ui();
    ModuleWindow *root = NodeModuleMapping::instance().get_module_window(tab->root_node);
    ModuleWindow *keys = build_held_shift_model(tab, model::ModuleType::Keyboard);
    keys->set_option_value("presskey_field", std::string(2000, 'x'));
    // Nothing unsaved: a close goes ahead without asking.
    tab->model_hash = tab->get_hash_of_model();

    QTimer::singleShot(500, &window, [&window, tab, root] {
        tab->run_model();
        QTimer::singleShot(1000, &window, [&window, root] {
            helper_report::say("window " + QByteArray::number(static_cast<qulonglong>(window.winId())));
            helper_report::say(root->run_thread && root->run_thread->isRunning() ? "running" : "not running");
        });
    });
    const int status = app.exec();
    helper_report::say("quit");
    return status;
}
