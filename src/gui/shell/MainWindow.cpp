#include "gui/shell/MainWindow.h"

#include "Common.h"
#include "gui/canvas/BotModules.h"
#include "gui/shell/APIManager.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/widgets/Loader.h"
#include "gui/shell/Home.h"
#include "gui/canvas/Storing.h"
#include "gui/shell/UpdateNotice.h"
#include "platform/CloseRequestFilter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <utility>

MainWindow::MainWindow(BotModules *bot_module) : QMainWindow(nullptr), bot_module(bot_module)
{
    tab_widget = new QTabWidget(this);
    tab_widget->setObjectName(QStringLiteral("TabWidget"));
    tab_widget->setTabPosition(QTabWidget::West);
    tab_widget->setDocumentMode(true);
    tab_widget->setUsesScrollButtons(false);
    setCentralWidget(tab_widget);

    update_available_msg = update_notice::update_available_message(Common::setting("TAVREL_SITE_URL"));
    display_update_msg();
    setupUI();
    // Queued: the window closes from the event loop, once the load's caller is done.
    connect(bot_module, &BotModules::load_ended, this, [this] {
        if (std::exchange(close_after_load, false))
            close();
    }, Qt::QueuedConnection);
    // Queued: the notice comes up from the event loop, not from inside the end of the run.
    connect(bot_module, &BotModules::run_ended, this, [this] {
        guarded_call("update notice", [this] {
            // Another run may have started meanwhile: the notice then waits for its end.
            if (!answer_after_run || this->bot_module->is_running())
                return;
            const APIResponse answer = *std::exchange(answer_after_run, std::nullopt);
            verify_version(answer);
        });
    }, Qt::QueuedConnection);

    // The run's "Running..." dialog and the load's "Processing..." dialog are modal, and Qt
    // drops a close from the window manager for a window behind a modal dialog: during a run
    // or a load the close is taken here instead (a load's then waits for the load's end).
    close_requests_ = std::make_unique<platform::CloseRequestFilter>([this](std::uintptr_t window) {
        const BotModules::Busy busy = this->bot_module->busy;
        if (window != internalWinId() || (busy != BotModules::Busy::Running && busy != BotModules::Busy::Loading))
            return false;
        QTimer::singleShot(0, this, [this] { close(); });
        return true;
    });
    QCoreApplication::instance()->installNativeEventFilter(close_requests_.get());
}

void MainWindow::setupUI()
{
    setObjectName(QStringLiteral("TabWidget"));
    fit_to_screen();
    home_tab = new Home();
    tab_widget->addTab(home_tab, QStringLiteral("Home"));
    tab_widget->addTab(bot_module, QStringLiteral("Models"));
    connect(tab_widget, &QTabWidget::currentChanged, this, &MainWindow::on_tab_changed);
}

void MainWindow::fit_to_screen()
{
    const QSize least(1000, 600);
    const QScreen *screen = this->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    if (available.isEmpty() || (available.width() >= least.width() && available.height() >= least.height())) {
        setMinimumSize(least);
        return;
    }
    // The screen holds less than that (at a large scale factor, for one): the window takes
    // the screen's available area and opens on it. A larger one would reach past the
    // screen's edge, where no window manager may be there to bring it back.
    setMinimumSize(least.boundedTo(available.size()));
    setGeometry(available);
}

void MainWindow::on_tab_changed(int index)
{
    if (tab_widget->tabText(index) == QStringLiteral("Models"))
        bot_module->init_ui();
}

bool MainWindow::is_bot_modules_tab_active() const
{
    return tab_widget->currentIndex() == tab_widget->indexOf(bot_module);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (Common::debug_enabled())
        std::printf("close event\n");
    if (bot_module->busy == BotModules::Busy::Loading) {
        // The load lets events through while it reads the file; the window closes once
        // the model stands (or the load failed).
        close_after_load = true;
        event->ignore();
        return;
    }
    if (bot_module->busy == BotModules::Busy::Asking) {
        // A question or a file dialog of a load or a save is open in front of the window.
        event->ignore();
        return;
    }
    // A run in progress stops, and its thread ends, before anything is asked: the question
    // must not open while the run types and clicks, and its answer is the user's alone.
    bot_module->stop_run_and_wait();
    if (bot_module->storing_instance && bot_module->storing_instance->save_running()) {
        // A save being written ends first, and its result counts for the question below.
        bot_module->storing_instance->finish_save();
    }
    if (bot_module->is_dirty()) {
        if (Common::debug_enabled())
            std::printf("dirty\n");
        std::fflush(stdout);
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Unsaved Changes"),
            QStringLiteral("You have unsaved changes. Are you sure you want to close without saving?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    std::fflush(stdout);
    event->accept();
}

MainWindow::~MainWindow() = default;

void MainWindow::quit_without_asking(int exit_code)
{
    // Nobody may be there to answer: a save that fails now says so on standard error.
    bot_module->quitting = true;
    bot_module->stop_run_and_wait();
    // A save being written ends; its result, or that of a save that has just ended, is
    // handled before the event loop stops, so that a failure is never lost.
    if (bot_module->storing_instance)
        bot_module->storing_instance->finish_save();
    QCoreApplication::exit(exit_code);
}

void MainWindow::display_update_msg()
{
    // The client and its worker keep themselves alive until the answer is delivered; the
    // answer is dropped when the window has gone by then.
    APIManager client;
    client.get_current_version([window = QPointer<MainWindow>(this)](const APIResponse &response) {
        if (window)
            guarded_call("update notice", [&] { window->verify_version(response); });
    });
}

void MainWindow::verify_version(const APIResponse &response_json)
{
    // Error records carry no version; an unreadable version shows nothing either.
    if (!update_notice::is_newer(response_json))
        return;
    if (bot_module->is_running()) {
        answer_after_run = response_json;
        return;
    }
    display_loader();
    loader->modify_dialog_desc(update_notice::notice_text(update_available_msg, response_json));
    loader->modify_button_title(QStringLiteral("Ok"));
}

void MainWindow::display_loader()
{
    loader = std::make_unique<Loader>(home_tab, QStringLiteral("Update Notice"), nullptr, nullptr,
                                      QSize(200, 100), QColor(0, 0, 0, 128), false);
    loader->display_loader();
}
