#pragma once

#include <QMainWindow>
#include <QString>

class BotModules;
class Home;
class Loader;
class QTabWidget;

// The main window: a tab widget with "Home" and "Models" on its left side.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(BotModules *bot_module);

    // True when the Models tab is the current tab.
    bool is_bot_modules_tab_active() const;

    // Starts the update check (its answer arrives through the event loop).
    void display_update_msg();

    BotModules *bot_module = nullptr;
    QTabWidget *tab_widget = nullptr;
    QString update_available_msg;
    Home *home_tab = nullptr;
    Loader *loader = nullptr;

public slots:
    void on_tab_changed(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUI();
};
