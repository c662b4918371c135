// A stop given while a run searches the screen, on a real X server (Xvfb, the xcb platform,
// no window manager): the user throws the pointer into the top-left corner, or presses
// Cancel on the "Running..." dialog, while a module looks for its picture in another
// program's window. That program reports every press it receives; after the stop none may
// come, neither a click on the picture nor the press of a drag from it.
#include "PicturesProgram.h"
#include "TestSupport.h"
#include "TreeHelpers.h"
#include "XUser.h"

#include "gui/canvas/BotModules.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/Loader.h"
#include "model/ModuleType.h"
#include "model/Node.h"
#include "screen/FindImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

using tree_helpers::Placed;
using tree_helpers::set_type;

namespace {

struct StopOnX : ::testing::Test
{
    XUser user;
    QTemporaryDir dir;
    std::map<std::string, QString> pictures;
    PicturesProgram other;
    BotModules *tab = nullptr;
    std::unique_ptr<MainWindow> main_window;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(user.ok()) << "no X server with XTest";
        ASSERT_TRUE(dir.isValid());
        int seed = 11;
        for (const char *name : {"target", "from", "to"})
            pictures[name] = noise_picture(dir.path(), name, seed++);
        // The other program first, so that the main window shows over it; its pictures lie
        // to the right of the main window, in sight.
        ASSERT_TRUE(other.start({"target=" + pictures["target"] + "@1250,300", "from=" + pictures["from"] + "@1150,500",
                                 "to=" + pictures["to"] + "@1300,700"}));
        tab = BotModules::instance();
        main_window = test_support::show_models_tab(QSize(1000, 700));
        ASSERT_NE(main_window, nullptr);
        for (const auto &[name, rect] : other.rects)
            ASSERT_FALSE(main_window->frameGeometry().intersects(rect)) << name.toStdString() << " lies under the main window";
        // Away from the corner, the pictures and the run's dialog.
        user.move_to(1700, 1000);
    }
    void TearDown() override
    {
        user.move_to(1700, 1000);
        if (tab != nullptr)
            tab->stop_run_and_wait();
        EXPECT_TRUE(QTest::qWaitFor([this] { return tab == nullptr || !tab->is_busy(); }, 10000));
        tree_helpers::flush_deletions();
    }
};

} // namespace

TEST_F(StopOnX, NoPressReachesTheOtherProgramAfterAStopDuringASearch)
{
    struct Model
    {
        const char *name;
        // Builds the model on the new canvas's root.
        std::function<void(StopOnX &, const Placed &root)> build;
        // The press that the run makes when nothing stops it.
        std::function<QString(StopOnX &)> press;
    };
    const Model models[] = {
        {"an Image module that clicks its picture",
         [](StopOnX &t, const Placed &root) {
             set_type(root, model::ModuleType::Image);
             root.node->record.image_path = t.pictures["target"].toStdString();
         },
         [](StopOnX &t) { return "press left target " + centre_of(t.other.rects["target"]); }},
        {"a Drag'n'Drop from one picture to another",
         [](StopOnX &t, const Placed &root) {
             set_type(root, model::ModuleType::DragnDrop);
             ASSERT_EQ(root.node->children.size(), 2u);
             const char *ends[] = {"from", "to"};
             for (std::size_t i = 0; i < 2; ++i) {
                 const Placed end = tree_helpers::placed(root.node->children[i]);
                 set_type(end, model::ModuleType::Image);
                 end.node->record.image_path = t.pictures[ends[i]].toStdString();
             }
         },
         [](StopOnX &t) { return "press left from " + centre_of(t.other.rects["from"]); }},
    };
    struct Stop
    {
        const char *name;
        // Gives the stop while the run's dialog shows; empty: no stop.
        std::function<void(StopOnX &, QWidget *dialog)> stop;
    };
    const Stop stops[] = {
        {"no stop", {}},
        {"the pointer thrown into the corner", [](StopOnX &t, QWidget *) { t.user.move_to(0, 0); }},
        {"Cancel",
         [](StopOnX &t, QWidget *) {
             Loader *loader = tree_helpers::root_of(t.tab).window->loader.get();
             ASSERT_NE(loader, nullptr);
             ASSERT_NE(loader->cancel_button, nullptr);
             const QPoint at = loader->cancel_button->mapToGlobal(loader->cancel_button->rect().center());
             t.user.click(at.x(), at.y());
         }},
    };
    for (const Model &m : models) {
        for (const Stop &s : stops) {
            SCOPED_TRACE(std::string(m.name) + ", " + s.name);
            tab->create_new_canvas(true, true);
            tree_helpers::flush_deletions();
            const Placed root = tree_helpers::root_of(tab);
            m.build(*this, root);
            if (HasFatalFailure())
                return;
            // The first search waits three seconds before it looks at the screen: the stop
            // lands while it waits. Later searches wait as a run's searches do.
            auto searches = std::make_shared<std::atomic<int>>(0);
            tab->findImage->set_capture_pause([searches](double sleeping_time) {
                return searches->fetch_add(1) == 0 ? 3.0 : sleeping_time;
            });
            QTest::qWait(300);
            other.presses();

            const QPoint run = tab->run_btn->mapToGlobal(tab->run_btn->rect().center());
            user.click(run.x(), run.y());
            ASSERT_TRUE(QTest::qWaitFor([this] { return tab->is_busy(); }, 5000)) << "the click started no run";
            QWidget *dialog = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }, 5000));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            if (s.stop) {
                QElapsedTimer shown;
                shown.start();
                ASSERT_TRUE(QTest::qWaitFor([&] { return searches->load() > 0; }, 5000)) << "the run never searched";
                QTest::qWait(static_cast<int>(std::max<qint64>(0, 300 - shown.elapsed())));
                ASSERT_EQ(searches->load(), 1) << "the stop came after the first search";
                s.stop(*this, dialog);
                if (HasFatalFailure())
                    return;
            }
            ASSERT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy(); }, 30000)) << "the run never ended";
            const QStringList pressed = other.presses();
            if (s.stop) {
                EXPECT_TRUE(pressed.isEmpty()) << "a press came after the stop: " << pressed.join(" | ").toStdString();
            } else {
                ASSERT_FALSE(pressed.isEmpty()) << "the run pressed nothing: its picture was not found";
                EXPECT_EQ(pressed.first().toStdString(), m.press(*this).toStdString());
            }
            user.move_to(1700, 1000);
        }
    }
}
