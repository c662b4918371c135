// Starts a run that holds shift and loops until stopped, then closes the main window while
// it runs. Prints "quit" once the event loop has ended, "still running" when the run thread
// outlived the quit and "nothing held" when every key the run pressed was let go.
#include "HeldShiftModel.h"
#include "KeysLeftDown.h"
#include "gui/canvas/BotModules.h"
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
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    auto backend = std::make_shared<platform::FakeBackend>();
    backend->set_pointer({500, 500});
    platform::set_shared_backend(backend);

    BotModules *tab = BotModules::instance();
    int code = 0;
    {
        MainWindow window(tab);
        window.show();
        tab->init_ui();
        ModuleWindow *root = NodeModuleMapping::instance().get_module_window(tab->root_node);
        build_held_shift_model(tab, model::ModuleType::Sleep);
        // Nothing unsaved: the close goes ahead without asking.
        tab->model_hash = tab->get_hash_of_model();
        tab->run_model();
        QTimer::singleShot(300, &window, [&window, root] {
            if (!root->run_thread || !root->run_thread->isRunning())
                std::puts("not running");
            window.close();
        });
        QTimer::singleShot(400, &app, &QCoreApplication::quit);
        code = app.exec();
        std::puts("quit");
        if (root->run_thread && root->run_thread->isRunning())
            std::puts("still running");
    }
    bool pressed = false;
    for (const platform::FakeBackend::Event &event : backend->events())
        pressed = pressed || event.kind == platform::FakeBackend::Kind::KeyDown;
    if (!pressed)
        std::puts("nothing pressed");
    const bool held = !run_fixture::keys_left_down(*backend).empty();
    std::puts(held ? "held" : "nothing held");
    std::fflush(stdout);
    platform::set_shared_backend(nullptr);
    return code;
}
