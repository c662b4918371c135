#include "KeyPressFilter.h"

#include <QEvent>

KeyPressFilter::KeyPressFilter(MainWindow *main_window, BotModules *bot_module)
    : QObject(nullptr), main_window(main_window), bot_module(bot_module)
{
}

bool KeyPressFilter::eventFilter(QObject *obj, QEvent *event)
{
    // The load and save commands arrive with the model file commands; until then every
    // event goes on to its receiver.
    return QObject::eventFilter(obj, event);
}
