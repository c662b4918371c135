#pragma once

#include <QObject>
#include <optional>

class MainWindow;
class BotModules;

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

    // A key press of a command while the Models tab is current runs the command and goes
    // no further, also when the command does nothing because the tab is busy. Everything
    // else is passed on.
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    MainWindow *main_window;
    BotModules *bot_module;
};
