// A save that fails, on a real X server (Xvfb, the xcb platform, no window manager): while
// its message is open, and long after, the X server shows the main window and the message,
// never the save's progress dialog again.

#include "FormatTestSupport.h"
#include "TestSupport.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/Storing.h"
#include "gui/shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct FailingSave {
    const char *name;
    // Sets the tab up so that the save fails; the button that starts it.
    std::function<QPushButton *(BotModules *, const QTemporaryDir &)> arrange;
};

class FailedSaveOnX11 : public ::testing::TestWithParam<FailingSave>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(dir.isValid());
        qputenv("TAVREL_MODEL_KEY", format_test::key_text());
        tab = BotModules::instance();
        main_window = test_support::show_models_tab(QSize(1000, 600));
        ASSERT_NE(main_window, nullptr);
        tab->storing_instance = std::make_unique<Storing>();
        tab->storing_instance->pictures_folder = dir.filePath("pictures");
    }

    QTemporaryDir dir;
    BotModules *tab = nullptr;
    std::unique_ptr<MainWindow> main_window;
};

TEST_P(FailedSaveOnX11, ItsProgressDialogNeverShowsAgain)
{
    QPushButton *button = GetParam().arrange(tab, dir);
    ASSERT_NE(button, nullptr);

    // QProgressDialog's own timer shows a dialog four seconds after a slow start: the
    // screen is read well after that, with the failure's message still open.
    constexpr int kLongAfterMs = 6000;
    QPointer<QProgressDialog> progress;
    bool message_seen = false;
    int shown_with_message = -1;
    int shown_long_after = -1;
    bool progress_visible_long_after = false;
    QTimer answering;
    bool answering_now = false;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        if (progress.isNull() && tab->progress_dialog != nullptr)
            progress = tab->progress_dialog;
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || answering_now)
            return;
        answering_now = true;
        message_seen = true;
        QTest::qWait(200);
        shown_with_message = test_support::viewable_windows();
        QTest::qWait(kLongAfterMs);
        shown_long_after = test_support::viewable_windows();
        progress_visible_long_after = !progress.isNull() && progress->isVisible();
        box->button(QMessageBox::Ok)->click();
        answering_now = false;
    });
    answering.start(5);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message_seen && !answering_now && !tab->is_busy(); }, 30000));
    answering.stop();

    EXPECT_EQ(shown_with_message, 2) << "the main window and the failure's message";
    EXPECT_EQ(shown_long_after, 2) << "the progress dialog came back over the window";
    EXPECT_FALSE(progress_visible_long_after);
    QTest::qWait(500);
    EXPECT_EQ(test_support::viewable_windows(), 1) << "no dialog stays on the screen";
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FailedSaveOnX11,
    ::testing::Values(
        FailingSave{"SaveOntoAFolder",
                    [](BotModules *tab, const QTemporaryDir &dir) {
                        // The known file's place is taken by a folder.
                        tab->saved_file_path = ModelFilePath(dir.path(), QStringLiteral("ZPK (*.zpk)"));
                        return tab->save_btn;
                    }},
        FailingSave{"SaveAsIntoAMissingFolder",
                    [](BotModules *tab, const QTemporaryDir &dir) {
                        const QString file = dir.filePath("missing/model.zpk");
                        tab->storing_instance->save_file_dialog = [file] {
                            return ModelFilePath(file, QStringLiteral("ZPK (*.zpk)"));
                        };
                        return tab->save_as_btn;
                    }}),
    [](const ::testing::TestParamInfo<FailingSave> &info) { return std::string(info.param.name); });

} // namespace
