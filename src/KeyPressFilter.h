#pragma once

#include <QObject>

class MainWindow;
class BotModules;

// Application-wide filter for the Models tab's keyboard commands. It sees every event of
// the GUI thread; events it does not use are passed on untouched.
class KeyPressFilter : public QObject
{
    Q_OBJECT
public:
    KeyPressFilter(MainWindow *main_window, BotModules *bot_module);

    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    MainWindow *main_window;
    BotModules *bot_module;
};
