// The update notice on a real X server (Xvfb, the xcb platform, no window manager): it comes
// up modal over the Home page and takes the keyboard as it shows. Its "Ok" answers the keys
// of any dialog's button; Escape closes nothing. An answer that comes during a run waits
// for the run's end: the keys the run types go where the run clicked.
#include "FocusTarget.h"
#include "MainWindowHolder.h"
#include "TestServers.h"
#include "TreeHelpers.h"

#include "gui/canvas/BotModules.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/Home.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/Loader.h"
#include "model/ModuleType.h"
#include "XUser.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int WAIT_MS = 15000;

class UpdateNoticeOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(user.ok()) << "no X server with XTest";
        ASSERT_TRUE(probe_target.listen(QHostAddress::LocalHost, 0));
        server.answer(200, R"({"version": 1.12})");
        qputenv("TAVREL_UPDATE_URL", server.base_url().toUtf8());
        qputenv("TAVREL_PROBE_HOST", QStringLiteral("127.0.0.1:%1").arg(probe_target.serverPort()).toUtf8());
    }

    void TearDown() override
    {
        close_window();
        qunsetenv("TAVREL_UPDATE_URL");
        qunsetenv("TAVREL_PROBE_HOST");
    }

    void close_window() { close_main_window(window); }

    // Opens the main window as start-up does and waits until the X server shows its notice
    // with the keyboard on it; the notice's dialog, or null.
    CQDialog *open_with_notice()
    {
        window = std::make_unique<MainWindow>(BotModules::instance());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        if (!QTest::qWaitFor([&] { return window->loader != nullptr && window->loader->dialog != nullptr; }, WAIT_MS))
            return nullptr;
        CQDialog *dialog = window->loader->dialog;
        const unsigned long id = dialog->winId();
        if (!QTest::qWaitFor([&] { return user.viewable(id) && user.focus() == id && dialog->isActiveWindow(); }, WAIT_MS))
            return nullptr;
        return dialog;
    }

    // Whether the X server shows the notice's dialog with the keyboard on it.
    bool notice_up()
    {
        if (!window || !window->loader || !window->loader->dialog)
            return false;
        CQDialog *dialog = window->loader->dialog;
        const unsigned long id = dialog->winId();
        return user.viewable(id) && user.focus() == id && dialog->isActiveWindow();
    }

    bool cover_up() const
    {
        for (const DialogsTransparentOverlay *cover : window->home_tab->findChildren<DialogsTransparentOverlay *>())
            if (cover->isVisible())
                return true;
        return false;
    }

    XUser user;
    QTcpServer probe_target;
    TestHttpServer server;
    std::unique_ptr<MainWindow> window;
};

TEST_F(UpdateNoticeOnX, ReturnSpaceAndEnterPressOkEscapeLeavesTheNoticeUp)
{
    const struct {
        const char *key;
        bool closes;
    } rows[] = {{"Escape", false}, {"Return", true}, {"space", true}, {"KP_Enter", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        CQDialog *dialog = open_with_notice();
        ASSERT_NE(dialog, nullptr) << "the notice never came up with the keyboard";
        const unsigned long id = dialog->winId();
        ASSERT_TRUE(cover_up());

        user.key(row.key);
        if (row.closes) {
            // The server no longer shows the dialog, and the Home page is uncovered.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !user.viewable(id); }, 5000)) << "the notice is still up";
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(cover_up());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        } else {
            QTest::qWait(500);
            EXPECT_TRUE(user.viewable(id));
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(cover_up());
        }
        close_window();
    }
}

TEST_F(UpdateNoticeOnX, AnAnswerThatComesDuringARunIsShownOnceTheRunHasEnded)
{
    // The service keeps the check waiting until the run is well on its way.
    server.hold();
    window = std::make_unique<MainWindow>(BotModules::instance());
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    BotModules *tab = window->bot_module;
    window->tab_widget->setCurrentIndex(window->tab_widget->indexOf(tab));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, WAIT_MS)) << "no update check";

    // Another program's window with a text field, away from the main window.
    test_support::FocusTarget target;
    ASSERT_TRUE(target.start("passive", 1300, 760));

    // A click into the field, a nap during which the answer comes, then a Return and words.
    tab->create_new_canvas(true, true);
    tree_helpers::flush_deletions();
    const tree_helpers::Placed click = tree_helpers::root_of(tab);
    click.window->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Coordinates));
    click.window->set_option_value("XCoord_spinbox", target.field.x());
    click.window->set_option_value("YCoord_spinbox", target.field.y());
    const QPointF origin = tree_helpers::at(click);
    const tree_helpers::Placed nap = tree_helpers::attach_child(click, origin.x() + 300, origin.y());
    nap.window->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Sleep));
    nap.window->set_option_value("sleep_spinbox", 5.0);
    const tree_helpers::Placed typing = tree_helpers::attach_child(nap, origin.x() + 600, origin.y());
    typing.window->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Keyboard));
    typing.window->set_option_value("presskey_field", "\nhello tavrel");
    QTest::qWait(300);

    // Whether the notice was up at any moment of the run.
    bool notice_during_run = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (tab->is_busy() && window->loader && window->loader->dialog && window->loader->dialog->isVisible())
            notice_during_run = true;
    });
    watch.start(5);

    const QPoint run = tab->run_btn->mapToGlobal(tab->run_btn->rect().center());
    user.click(run.x(), run.y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->is_busy(); }, 5000)) << "the click started no run";
    QTest::qWait(2000);
    ASSERT_TRUE(tab->is_busy()) << "the run ended before the answer came";
    server.release();
    const bool ended = QTest::qWaitFor([&] { return !tab->is_busy(); }, 30000);
    watch.stop();
    ASSERT_TRUE(ended) << "the run never ended";

    EXPECT_TRUE(target.text_becomes("\nhello tavrel")) << "the field holds \"" << target.last_text.toStdString() << "\"";
    EXPECT_FALSE(notice_during_run) << "the notice came up during the run";
    // Once the run has ended, the notice comes up with the keyboard, and its Return closes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice_up(); }, WAIT_MS)) << "no notice after the run";
    const unsigned long id = window->loader->dialog->winId();
    user.key("Return");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !user.viewable(id); }, 5000)) << "the notice is still up";
}

} // namespace
