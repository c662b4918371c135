// A run that types while the program itself has the keyboard, on a real X server (Xvfb, the
// xcb platform, no window manager to move the focus away): after the click that starts it,
// the run's keys reach the program's own "Running..." dialog. None of them may act there:
// the run goes on to its end and no command of the program runs.
#include "TestSupport.h"
#include "TreeHelpers.h"
#include "XUser.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "model/ModuleType.h"

#include <QApplication>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using tree_helpers::Placed;

namespace {

// What the keyboard delivers to the program's windows, in order (Return as a line feed).
struct TypedIntoTheProgram : QObject
{
    QString text;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Each key reaches a window once, then its widgets: the window's copy counts.
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            text += key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? QStringLiteral("\n") : key->text();
        }
        return false;
    }
};

// The centre of `widget`, a widget of a module window on the canvas, in screen pixels.
QPoint on_screen(const Placed &module, const QWidget *widget, const QGraphicsView *canvas)
{
    const QPoint in_window = widget->mapTo(module.window, widget->rect().center());
    const QPoint in_view = canvas->mapFromScene(module.proxy->mapToScene(QPointF(in_window)));
    return canvas->viewport()->mapToGlobal(in_view);
}

struct RunKeysOnX : ::testing::Test
{
    XUser user;
    BotModules *tab = nullptr;
    std::unique_ptr<MainWindow> main_window;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(user.ok()) << "no X server with XTest";
        tab = BotModules::instance();
        main_window = test_support::show_models_tab(QSize(1000, 700));
        ASSERT_NE(main_window, nullptr);
    }
    void TearDown() override
    {
        if (tab != nullptr)
            tab->stop_run_and_wait();
        EXPECT_TRUE(QTest::qWaitFor([this] { return tab == nullptr || !tab->is_busy(); }, 10000));
        tree_helpers::flush_deletions();
    }
};

} // namespace

TEST_F(RunKeysOnX, TheRunsOwnSpacesAndReturnsNeverCancelIt)
{
    struct Case
    {
        const char *start;
        // Where the click that starts the run goes, given the model's windows.
        std::function<QPoint(const Placed &root, const Placed &typing)> press;
    };
    const Case cases[] = {
        {"RUN", [this](const Placed &, const Placed &) { return tab->run_btn->mapToGlobal(tab->run_btn->rect().center()); }},
        {"the typing module's own Run",
         [this](const Placed &, const Placed &typing) { return on_screen(typing, typing.window->run_button, tab->canvas); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        tab->create_new_canvas(true, true);
        tree_helpers::flush_deletions();
        // A root that does nothing, a module typing words with a space and a Return, and a
        // module after it that types one more letter when the run gets that far.
        const Placed root = tree_helpers::root_of(tab);
        root.window->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Keyboard));
        const QPointF origin = tree_helpers::at(root);
        const Placed typing = tree_helpers::attach_child(root, origin.x() + 300, origin.y());
        typing.window->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Keyboard));
        typing.window->set_option_value("presskey_field", "ab cd\n");
        const Placed after = tree_helpers::attach_child(typing, origin.x() + 600, origin.y());
        after.window->type_combo->setCurrentIndex(model::module_type_index(model::ModuleType::Keyboard));
        after.window->set_option_value("presskey_field", "z");
        QTest::qWait(300);
        const QString hash_before = tab->get_hash_of_model();
        const int windows_before = test_support::viewable_windows();

        TypedIntoTheProgram typed;
        qApp->installEventFilter(&typed);
        const QPoint press = c.press(root, typing);
        user.click(press.x(), press.y());
        const bool started = QTest::qWaitFor([this] { return tab->is_busy(); }, 5000);
        const bool ended = started && QTest::qWaitFor([this] { return !tab->is_busy(); }, 30000);
        // The X server shows what it showed before the run: the dialog has gone and no
        // other window of the program came up.
        const bool windows_back = QTest::qWaitFor([&] { return test_support::viewable_windows() == windows_before; }, 5000);
        QTest::qWait(300);
        qApp->removeEventFilter(&typed);

        ASSERT_TRUE(started) << "the click started no run";
        ASSERT_TRUE(ended) << "the run never ended";
        // The run's keys did reach the program, and the module after the typing ran.
        ASSERT_FALSE(typed.text.isEmpty()) << "no key of the run reached the program";
        EXPECT_EQ(typed.text, QStringLiteral("ab cd\nz")) << "the run stopped after its typing";
        EXPECT_TRUE(windows_back) << test_support::viewable_windows() << " windows, " << windows_before << " before";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(tab->get_hash_of_model(), hash_before);
    }
}
