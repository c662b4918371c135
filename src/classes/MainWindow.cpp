#include "classes/MainWindow.h"

#include "Common.h"
#include "classes/BotModules.h"
#include "classes/Home.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QTabWidget>
#include <cstdio>

MainWindow::MainWindow(BotModules *bot_module) : QMainWindow(nullptr), bot_module(bot_module)
{
    tab_widget = new QTabWidget(this);
    tab_widget->setObjectName(QStringLiteral("TabWidget"));
    tab_widget->setTabPosition(QTabWidget::West);
    tab_widget->setDocumentMode(true);
    tab_widget->setUsesScrollButtons(false);
    setCentralWidget(tab_widget);

    update_available_msg = QStringLiteral("We've tightened the vrell!\nA Tavrel update is available for you. visit ")
                           + Common::setting("TAVREL_SITE_URL");
    display_update_msg();
    setupUI();
}

void MainWindow::setupUI()
{
    setObjectName(QStringLiteral("TabWidget"));
    setMinimumSize(1000, 600);
    home_tab = new Home();
    tab_widget->addTab(home_tab, QStringLiteral("Home"));
    tab_widget->addTab(bot_module, QStringLiteral("Models"));
    connect(tab_widget, &QTabWidget::currentChanged, this, &MainWindow::on_tab_changed);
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

void MainWindow::display_update_msg()
{
    // The update check and its notice are wired in here.
}
