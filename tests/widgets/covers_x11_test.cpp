// The translucent covers of the Models tab on a real X server (Xvfb, the xcb platform, no
// window manager), while the main window is made larger from outside, as a user does with
// the window manager: the cover behind Model Options and the cover of a run keep covering
// the whole of what they cover, the newly shown part included. What the X server shows is
// read back from it, and the clicks are real presses made with XTest.
#include "ModelsTabOnX.h"
#include "TestSupport.h"
#include "TreeHelpers.h"
#include "XUser.h"

#include "gui/canvas/BotModules.h"
#include "gui/module/ModelOptions.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/Loader.h"
#include "model/ModuleType.h"

#include <algorithm>

#include <QGraphicsView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

using tree_helpers::Placed;

namespace {

struct CoversOnX : ModelsTabOnX
{
    Placed root{};

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(show_models_tab());
        // A model that runs as soon as RUN is pressed.
        root = new_model(model::ModuleType::Keyboard);
    }

    // Makes the main window 1300 x 800 through the X server, as a window manager or
    // `xdotool windowsize` does, and waits until the program has laid it out anew.
    bool grow_the_window()
    {
        Display *display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        XResizeWindow(display, main_window->winId(), 1300, 800);
        XSync(display, False);
        XCloseDisplay(display);
        const bool grown = QTest::qWaitFor([this] { return main_window->size() == QSize(1300, 800); }, 5000);
        QTest::qWait(500);
        return grown;
    }

    // Moves the pointer as a user does, without pressing anything.
    static void move_pointer(QPoint global)
    {
        Display *display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, global.x(), global.y());
        XSync(display, False);
        XCloseDisplay(display);
        QTest::qWait(300);
    }

    // The grey level of a pixel the X server shows.
    int brightness(QPoint global)
    {
        const QColor c = user.grab(global.x(), global.y(), 1, 1).pixelColor(0, 0);
        return (c.red() + c.green() + c.blue()) / 3;
    }

    // Waits until the screen shows the main window around a point of the screen as the
    // window paints itself: what the program has drawn has reached the X server.
    bool drawn_around(QPoint global)
    {
        return user.wait_until_shown(*main_window, QRect(main_window->mapFromGlobal(global) - QPoint(2, 2), QSize(5, 5)));
    }

    // Whether a translucent cover still lies over part of the main window.
    bool a_cover_is_up() const
    {
        const auto covers = main_window->findChildren<DialogsTransparentOverlay *>();
        return std::any_of(covers.begin(), covers.end(), [](const QWidget *c) { return c->isVisible(); });
    }

    // A point of the canvas near its bottom-right corner, on the screen.
    QPoint canvas_corner() const
    {
        const QWidget *viewport = tab->canvas->viewport();
        return viewport->mapToGlobal(QPoint(viewport->width() - 25, viewport->height() - 25));
    }
};

} // namespace

TEST_F(CoversOnX, RunAtItsNewPlaceStartsNothingWhileModelOptionsIsOpen)
{
    const QPoint options = tab->model_options_btn->mapToGlobal(tab->model_options_btn->rect().center());
    user.click(options.x(), options.y());
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return root.window->model_options_dialog != nullptr && root.window->model_options_dialog->is_open();
    }, 5000));
    CQDialog *editor = root.window->model_options_dialog->dialog;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    const QPoint run_before = tab->run_btn->mapToGlobal(tab->run_btn->rect().center());

    ASSERT_TRUE(grow_the_window());
    const QPoint run = tab->run_btn->mapToGlobal(tab->run_btn->rect().center());
    // RUN has moved out of the window's old area, and the editor is not over it.
    ASSERT_GT(run.x(), main_window->mapToGlobal(QPoint(1000, 0)).x()) << run_before.x() << " -> " << run.x();
    ASSERT_FALSE(editor->frameGeometry().contains(run));
    // The cover darkens RUN at its new place by half.
    ASSERT_TRUE(drawn_around(run));
    const int covered = user.grab(run.x(), run.y(), 1, 1).pixelColor(0, 0).red();

    user.click(run.x(), run.y());
    QTest::qWait(1000);
    EXPECT_FALSE(tab->is_busy());
    EXPECT_FALSE(root.window->run_thread) << "a run started while the variables were being edited";

    // Once the editor is closed, RUN shows its own colour again (the pointer away from it)
    // and runs.
    root.window->model_options_dialog->save_options();
    move_pointer(canvas_corner());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !a_cover_is_up() && !tab->run_btn->underMouse(); }, 5000));
    ASSERT_TRUE(drawn_around(run));
    const int lit = user.grab(run.x(), run.y(), 1, 1).pixelColor(0, 0).red();
    EXPECT_NEAR(covered, lit / 2, 8) << lit << " under the cover: " << covered;
    user.click(run.x(), run.y());
    EXPECT_TRUE(QTest::qWaitFor([this] { return static_cast<bool>(root.window->run_thread); }, 5000));
}

TEST_F(CoversOnX, TheRunsCoverSpansTheCanvasGrownDuringTheRun)
{
    // A run that stays on until the test stops it.
    const Placed nap = tree_helpers::attach_child(root, tree_helpers::at(root).x(), tree_helpers::at(root).y() + 300);
    nap.window->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Sleep));
    nap.window->set_option_value("sleep_spinbox", 60.0);
    const QPoint old_corner = canvas_corner();
    tab->run_model();
    ASSERT_TRUE(tab->is_busy());
    ASSERT_TRUE(root.window->loader && root.window->loader->dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.window->loader->dialog));

    ASSERT_TRUE(grow_the_window());
    const QPoint new_corner = canvas_corner();
    ASSERT_GT(new_corner.x(), old_corner.x());
    ASSERT_GT(new_corner.y(), old_corner.y());
    const QRect dialog_area = root.window->loader->dialog->frameGeometry();
    ASSERT_FALSE(dialog_area.contains(new_corner) || dialog_area.contains(old_corner));
    // The canvas's background, once in its old area and once in the part the window grew
    // by: darkened alike.
    ASSERT_TRUE(drawn_around(old_corner));
    ASSERT_TRUE(drawn_around(new_corner));
    const int dark_old = brightness(old_corner);
    const int dark_new = brightness(new_corner);

    tab->stop_run_and_wait();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy() && !a_cover_is_up(); }, 10000));
    ASSERT_TRUE(drawn_around(new_corner));
    const int lit = brightness(new_corner);
    EXPECT_GT(lit, 30);
    EXPECT_NEAR(dark_new, lit / 2, 4) << lit << " under the cover: " << dark_new;
    EXPECT_NEAR(dark_new, dark_old, 2);
}
