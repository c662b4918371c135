#pragma once

#include <QObject>
#include <optional>

class MainWindow;
class BotModules;
class QWidget;

// Application-wide filter for the Models tab's keyboard commands. It sees every event of
// the GUI thread; events it does not use are passed on untouched.
class KeyPressFilter : public QObject
{
    Q_OBJECT
public:
    KeyPressFilter(MainWindow *main_window, BotModules *bot_module);

    enum class Command { Load, SaveAs, Save };
    // The command of a key pressed with exactly `modifiers`: Ctrl+O loads, Ctrl+Shift+S
    // saves with the file dialog, Ctrl+S saves to the current file. Any other modifier
    // held with them (Alt, Meta, the keypad flag, Shift with O) means no command.
    static std::optional<Command> command_for(int key, Qt::KeyboardModifiers modifiers);

    // Whether a window of the program is open over `main_window`: a modal dialog or message
    // box (a dialog's own event loop included), a popup, or any other window of its own that
    // shows, such as the Model Options editor or the coordinates picker's cover. Module
    // windows live on the canvas, not in windows of their own, and tooltips do not count;
    // a menu or a list open on the canvas, such as a module window's context menu or type
    // list, counts.
    static bool something_open_over(const QWidget *main_window);

    // A key press of a command while the Models tab is current and idle, with nothing open
    // over the main window, runs the command and goes no further. A press of a command at
    // any other time starts nothing and is passed on to its receiver, like every other event.
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    MainWindow *main_window;
    BotModules *bot_module;
};
