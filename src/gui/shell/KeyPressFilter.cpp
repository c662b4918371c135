#include "gui/shell/KeyPressFilter.h"

#include "gui/canvas/BotModules.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/shell/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <algorithm>

KeyPressFilter::KeyPressFilter(MainWindow *main_window, BotModules *bot_module)
    : QObject(nullptr), main_window(main_window), bot_module(bot_module)
{
}

std::optional<KeyPressFilter::Command> KeyPressFilter::command_for(int key, Qt::KeyboardModifiers modifiers)
{
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        Command command;
    };
    static const Row rows[] = {
        {Qt::Key_O, Qt::ControlModifier, Command::Load},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, Command::SaveAs},
        {Qt::Key_S, Qt::ControlModifier, Command::Save},
    };
    for (const Row &row : rows) {
        if (row.key == key && row.modifiers == modifiers)
            return row.command;
    }
    return std::nullopt;
}

bool KeyPressFilter::something_open_over(const QWidget *main_window)
{
    // A dialog's exec() makes it modal, so a command waiting in one counts here too.
    if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr)
        return true;
    // A module window lives on the canvas in a proxy of its own; a menu or a list that one
    // of its widgets opens is shown there too, in a proxy, and Qt does not count it as the
    // application's popup: it counts here as any other popup does.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [main_window](const QWidget *window) {
        return window != main_window && window->isVisible() && window->windowType() != Qt::ToolTip
               && (window->graphicsProxyWidget() == nullptr || window->windowType() == Qt::Popup);
    });
}

bool KeyPressFilter::eventFilter(QObject *obj, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !main_window->is_bot_modules_tab_active())
        return QObject::eventFilter(obj, event);
    const auto *key_event = static_cast<QKeyEvent *>(event);
    const std::optional<Command> command = command_for(key_event->key(), key_event->modifiers());
    // While a run, a load, a save or a question of theirs is on, or a dialog of any other
    // command is open, the press goes on to its receiver: a command started from there
    // would replace or save the model under the code that waits for that dialog.
    if (!command || bot_module->is_busy() || something_open_over(main_window))
        return QObject::eventFilter(obj, event);
    guarded_call("shortcut", [&] {
        switch (*command) {
        case Command::Load:
            bot_module->load_model();
            break;
        case Command::SaveAs:
            bot_module->save_model(false);
            break;
        case Command::Save:
            bot_module->save_model(true);
            break;
        }
    });
    return true;
}
