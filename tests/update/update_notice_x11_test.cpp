// The update notice on a real X server (Xvfb, the xcb platform, no window manager): it comes
// up modal over the Home page and takes the keyboard as it shows. Its "Ok" answers the keys
// of any dialog's button; Escape closes nothing.
#include "MainWindowHolder.h"
#include "TestServers.h"

#include "gui/canvas/BotModules.h"
#include "gui/shell/Home.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/Loader.h"
#include "XUser.h"

#include <QApplication>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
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

} // namespace
