/*
 * Drives a whole MainWindow against a local HTTP server and checks when the update notice comes
 * up, what it says and what it covers. The fixture puts the service, probe and site addresses into
 * the environment before a window is built. Some tests let the window fetch its answer from the
 * server and wait on the event loop for `loader` to appear; others take the update address away
 * and hand parsed answers straight to verify_version(). The notice is read through `loader`, which
 * stays null as long as nothing is shown.
 */
#include "MainWindowHolder.h"
#include "TestServers.h"

#include "Common.h"

#include "gui/canvas/BotModules.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/Loader.h"
#include "gui/shell/Home.h"
#include "gui/shell/MainWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// An upper bound, not a delay: qWaitFor() returns as soon as its condition holds.
constexpr int WAIT_MS = 15000;
const char *const SITE = "https://tavrel.example";

class UpdateNoticeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so listening has to come before serverPort() is
        // read for the probe address.
        ASSERT_TRUE(probe_target.listen(QHostAddress::LocalHost, 0));
        qputenv("TAVREL_UPDATE_URL", server.base_url().toUtf8());
        qputenv("TAVREL_PROBE_HOST", QStringLiteral("127.0.0.1:%1").arg(probe_target.serverPort()).toUtf8());
        qputenv("TAVREL_SITE_URL", SITE);
    }

    void TearDown() override
    {
        close_window();
        qunsetenv("TAVREL_UPDATE_URL");
        qunsetenv("TAVREL_PROBE_HOST");
        qunsetenv("TAVREL_SITE_URL");
    }

    // The fixture owns the window. An assignment over an open one would build the second
    // MainWindow before destroying the first, so tests that open several call close_window() in
    // between.
    MainWindow &open_window()
    {
        window = std::make_unique<MainWindow>(BotModules::instance());
        window->show();
        return *window;
    }

    void close_window() { close_main_window(window); }

    static std::string expected_text(const std::string &version)
    {
        return std::string("We've tightened the vrell!\nA Tavrel update is available for you. visit ")
            + SITE + " (v" + version + ")";
    }

    QTcpServer probe_target;
    TestHttpServer server;
    // Declared last, so it is destroyed before the server and the probe target should a test leave
    // it open.
    std::unique_ptr<MainWindow> window;
};

TEST_F(UpdateNoticeWindow, NewerVersionShowsTheNoticeOverHomeUntilOk)
{
    // The service may send the version as a number or as a string; both have to give the same
    // notice.
    for (const QByteArray &body : {QByteArray(R"({"version": 1.12})"), QByteArray(R"({"version": "1.12"})")}) {
        SCOPED_TRACE(body.toStdString());
        server.answer(200, body);
        MainWindow &main = open_window();
        // The stored message has no version; the "(v1.12)" suffix is only found in the dialog's
        // label below.
        EXPECT_EQ(main.update_available_msg.toStdString(),
                  "We've tightened the vrell!\nA Tavrel update is available for you. visit " + std::string(SITE));
        ASSERT_TRUE(QTest::qWaitFor([&] { return main.loader != nullptr; }, WAIT_MS));

        Loader &loader = *main.loader;
        EXPECT_EQ(loader.widget_to_block, main.home_tab);
        ASSERT_NE(loader.transparent_overlay, nullptr);
        EXPECT_EQ(loader.transparent_overlay->parentWidget(), main.home_tab);
        // A child's geometry is in its parent's coordinates, so equality with rect() means the
        // whole page is covered.
        EXPECT_EQ(loader.transparent_overlay->geometry(), main.home_tab->rect());
        EXPECT_TRUE(loader.transparent_overlay->isVisible());
        ASSERT_NE(loader.dialog, nullptr);
        EXPECT_EQ(loader.dialog->windowTitle(), "Update Notice");
        EXPECT_TRUE(loader.dialog->isVisible());
        EXPECT_TRUE(loader.dialog->isModal());
        EXPECT_EQ(loader.dialog->label->text().toStdString(), expected_text("1.12"));
        ASSERT_NE(loader.cancel_button, nullptr);
        EXPECT_EQ(loader.cancel_button->text(), "Ok");

        QTest::mouseClick(loader.cancel_button, Qt::LeftButton);
        EXPECT_FALSE(loader.dialog->isVisible());
        // Objects given to deleteLater() stay children until their DeferredDelete event is
        // handled, so the events are sent by hand before looking for leftover overlays.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(main.home_tab->findChildren<DialogsTransparentOverlay *>().isEmpty());
        close_window();
    }
    // One check for each window opened: two bodies, two requests.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(UpdateNoticeWindow, NoticeCoversHomeWhileModelsIsCurrent)
{
    // A whole number has to read "v2", not "v2.0".
    server.answer(200, R"({"version": 2})");
    MainWindow &main = open_window();
    main.tab_widget->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.loader != nullptr; }, WAIT_MS));
    EXPECT_TRUE(main.is_bot_modules_tab_active());
    EXPECT_EQ(main.loader->widget_to_block, main.home_tab);
    ASSERT_NE(main.loader->dialog, nullptr);
    EXPECT_TRUE(main.loader->dialog->isVisible());
    EXPECT_EQ(main.loader->dialog->label->text().toStdString(), expected_text("2"));
}

TEST_F(UpdateNoticeWindow, AnswersWithoutANewerVersionShowNothing)
{
    qunsetenv("TAVREL_UPDATE_URL");
    MainWindow &main = open_window();
    // Versions compare as decimal numbers, not part by part: 1.110 equals 1.11 and 1.100 is 1.1,
    // so neither is newer, while 1.2 further down is newer than 1.11. Comparing the parts would
    // turn these results round.
    const std::vector<std::string> answers = {
        R"({"status": "error", "message": "An error occured"})",
        R"({"version": 1.11})",
        R"({"version": "1.110"})",
        R"({"version": 1.100})",
        R"({"version": "soon"})",
    };
    for (const std::string &answer : answers) {
        SCOPED_TRACE(answer);
        main.verify_version(APIResponse::parse(answer));
        EXPECT_EQ(main.loader, nullptr);
    }
    main.verify_version(APIResponse::parse(R"({"version": "1.2"})"));
    ASSERT_NE(main.loader, nullptr);
    EXPECT_EQ(main.loader->dialog->label->text().toStdString(), expected_text("1.2"));
}

TEST_F(UpdateNoticeWindow, AnAnswerDuringARunWaitsUntilNoRunIsOn)
{
    qunsetenv("TAVREL_UPDATE_URL");
    MainWindow &main = open_window();
    BotModules *tab = main.bot_module;
    // Plays the end of a run without running a module. `busy` goes to Idle before the end is
    // announced, because an announcement made while still Running leaves the notice waiting; the
    // short wait lets the event loop deliver it.
    const auto end_run = [tab] {
        tab->busy = BotModules::Busy::Idle;
        tab->run_has_ended();
        QTest::qWait(50);
    };
    tab->busy = BotModules::Busy::Running;
    main.verify_version(APIResponse::parse(R"({"version": 1.12})"));
    QTest::qWait(50);
    EXPECT_TRUE(main.loader == nullptr) << "the notice came up during the run";

    // A second run starts before the end of the first reaches the window: the notice waits
    // for the second one's end too.
    tab->run_has_ended();
    // `busy` is still Running when the first run's end is delivered, as if another run had begun.
    QTest::qWait(50);
    EXPECT_TRUE(main.loader == nullptr) << "the notice came up during the second run";
    end_run();
    ASSERT_NE(main.loader, nullptr) << "no notice after the run";
    ASSERT_NE(main.loader->dialog, nullptr);
    EXPECT_TRUE(main.loader->dialog->isVisible());
    EXPECT_EQ(main.loader->dialog->label->text().toStdString(), expected_text("1.12"));

    // It is shown once: the end of a later run brings no second notice.
    QTest::mouseClick(main.loader->cancel_button, Qt::LeftButton);
    // Dropping the old loader makes a null pointer at the end mean that no new notice was built.
    main.loader.reset();
    tab->busy = BotModules::Busy::Running;
    end_run();
    EXPECT_EQ(main.loader, nullptr);
}

TEST_F(UpdateNoticeWindow, ServiceErrorsShowNothing)
{
    // Status 200 comes with valid JSON of the wrong shape, an array instead of an object; 503
    // comes with an empty body.
    for (int status : {200, 503}) {
        SCOPED_TRACE(status);
        server.answer(status, status == 200 ? QByteArray("[1.12]") : QByteArray());
        testing::internal::CaptureStdout();
        MainWindow &main = open_window();
        // The server's request list grows across both passes, so arrival is judged against the
        // count at this point.
        const auto before = server.requests().size();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > before; }, WAIT_MS));
        // There is no event to wait for when nothing should happen, so the reply gets a fixed time
        // to be handled.
        QTest::qWait(300);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(main.loader, nullptr);
        EXPECT_TRUE(main.home_tab->findChildren<CQDialog *>().isEmpty());
        close_window();
    }
}

TEST_F(UpdateNoticeWindow, AnswerAfterTheWindowHasGoneIsDropped)
{
    server.answer(200, R"({"version": 1.12})");
    // The answer's diagnostic line shows that it arrived.
    const int debug = Common::debug_level();
    Common::set_debug(1);
    open_window();
    close_window();
    // Capturing starts after the window has closed, so the exact comparison below covers just what
    // is printed from then on: the answer's one line and nothing more.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, WAIT_MS));
    QTest::qWait(300);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "response: {\"version\": 1.12}\n");
    // Puts the saved debug level back for the tests that follow.
    Common::set_debug(debug);
}

} // namespace
