// On a real X server: shows the main window and starts a run that holds shift and types a
// long text without end, as the program does, with its signal hand-over in place. Prints
// "window ID" (the main window's X window) and "running" once the run types, "quit" when
// the event loop has ended, and exits with the event loop's status.
//
// With the argument "unsaved" the model has unsaved changes and its text is "y" after "y",
// typed into the focused window (the run's overlay, then whatever takes the focus). It also
// prints "typing" at the first key that reaches the program after "running", "close requested" when the
// window manager's close reaches the main window, "key after close" for every key that
// reaches the program after that, "question, run going" or "question, run ended" when the
// unsaved-changes question opens and "question closed" when it goes.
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
#include <QMessageBox>
#include <QTimer>

namespace {

// Reports the keys that reach the program, the main window's close and the question.
class Watcher : public QObject
{
public:
    Watcher(QWidget *main_window, ModuleWindow *root) : main_window_(main_window), root_(root) {}

    // Set once "running" is out: "typing" comes after it.
    bool after_running = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (close_requested_) {
                helper_report::say("key after close");
            } else if (after_running && !typing_) {
                helper_report::say("typing");
                typing_ = true;
            }
            break;
        case QEvent::Close:
            if (watched == main_window_) {
                close_requested_ = true;
                helper_report::say("close requested");
            }
            break;
        case QEvent::Show:
            if (qobject_cast<QMessageBox *>(watched) != nullptr) {
                const bool going = root_->run_thread && root_->run_thread->isRunning();
                helper_report::say(going ? "question, run going" : "question, run ended");
            }
            break;
        case QEvent::Hide:
            if (qobject_cast<QMessageBox *>(watched) != nullptr)
                helper_report::say("question closed");
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget *main_window_;
    ModuleWindow *root_;
    bool typing_ = false;
    bool close_requested_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool unsaved = argc > 1 && QByteArray(argv[1]) == "unsaved";
    // Typed keys go to the window under the pointer: a corner that no window covers.
    platform::shared_backend()->move_pointer({1900, 1060}, std::nullopt);

    BotModules *tab = BotModules::instance();
    MainWindow window(tab);
    QuitSignals quit_signals([&window](int signal) { window.quit_without_asking(128 + signal); });
    window.move(0, 0);
    window.show();
    tab->init_ui();
    ModuleWindow *root = NodeModuleMapping::instance().get_module_window(tab->root_node);
    // The new model's hash: the model built next is what was changed since.
    tab->model_hash = tab->get_hash_of_model();
    ModuleWindow *keys = build_held_shift_model(tab, model::ModuleType::Keyboard);
    keys->set_option_value("presskey_field", std::string(2000, unsaved ? 'y' : 'x'));
    // Nothing unsaved: a close goes ahead without asking.
    if (!unsaved)
        tab->model_hash = tab->get_hash_of_model();
    Watcher watcher(&window, root);
    if (unsaved)
        app.installEventFilter(&watcher);

    QTimer::singleShot(500, &window, [&window, &watcher, tab, root] {
        tab->run_model();
        QTimer::singleShot(1000, &window, [&window, &watcher, root] {
            helper_report::say("window " + QByteArray::number(static_cast<qulonglong>(window.winId())));
            helper_report::say(root->run_thread && root->run_thread->isRunning() ? "running" : "not running");
            watcher.after_running = true;
        });
    });
    const int status = app.exec();
    app.removeEventFilter(&watcher);
    helper_report::say("quit");
    return status;
}
