#pragma once

#include "gui/shell/APIResponse.h"

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>

class BotModules;
class Home;
class Loader;
class QTabWidget;
namespace platform {
class CloseRequestFilter;
}

// The main window: a tab widget with "Home" and "Models" on its left side.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(BotModules *bot_module);
    ~MainWindow() override;

    // True when the Models tab is the current tab.
    bool is_bot_modules_tab_active() const;

    // Starts the update check (its answer arrives through the event loop).
    void display_update_msg();
    // The check's answer: a version newer than update_notice::VERSION shows the notice, at
    // once or, during a run, once the run has ended.
    void verify_version(const APIResponse &response_json);
    // Shows the notice's cover over the Home page and its dialog.
    void display_loader();
    // Ends the program without asking about unsaved changes (a logout, a kill): a run in
    // progress stops and its thread ends, so that nothing it held stays pressed, a save
    // being written ends (a failure of it is told on standard error, in no box), then the
    // event loop ends with `exit_code`.
    void quit_without_asking(int exit_code);

    BotModules *bot_module = nullptr;
    QTabWidget *tab_widget = nullptr;
    QString update_available_msg;
    Home *home_tab = nullptr;
    // The busy overlay of the last update notice.
    std::unique_ptr<Loader> loader;
    // An answer announcing a newer version that came during a run: its notice is shown once
    // the run has ended, since a notice that takes the keyboard mid-run would take the keys
    // the run types (its Return would close the notice unseen).
    std::optional<APIResponse> answer_after_run;
    // A close asked for during a load: the window closes once the load has ended.
    bool close_after_load = false;

public slots:
    void on_tab_changed(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUI();
    // The least size, 1000 x 600 where the screen has room for it; on a smaller screen the
    // screen's available area, which the window then opens on.
    void fit_to_screen();

    // Lets the window manager's close reach the window while the modal overlay of a run or
    // of a load is up.
    std::unique_ptr<platform::CloseRequestFilter> close_requests_;
};
