// Runs started by a click, on a real X server (Xvfb, the xcb platform) with no window manager
// to move the focus: the click that starts a run leaves the program's own "Running..." dialog
// with the keyboard. A run that types without clicking types into that dialog, where none of
// its keys may act: the run goes on to its end and no command of the program runs. A run
// that clicks a window first types into the window it clicked.
#include "FocusTarget.h"
#include "ModelsTabOnX.h"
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
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using tree_helpers::Placed;
using tree_helpers::set_type;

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

struct RunKeysOnX : ModelsTabOnX
{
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
        // A root that does nothing, a module typing words with a space and a Return, and a
        // module after it that types one more letter when the run gets that far.
        const Placed root = new_model(model::ModuleType::Keyboard);
        const Placed typing = tree_helpers::attach_next(root, model::ModuleType::Keyboard);
        typing.window->set_option_value("presskey_field", "ab cd\n");
        const Placed after = tree_helpers::attach_next(typing, model::ModuleType::Keyboard);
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

TEST_F(RunKeysOnX, AClickOfTheRunGivesTheKeyboardToTheWindowItClicked)
{
    struct Case
    {
        const char *target;
        bool this_program; // a window of this program, else one of another program
        bool own_run;      // started with the first module's own Run, else with RUN
    };
    const Case cases[] = {
        {"another program's window", false, false},
        {"another program's window, the run started with a module's own Run", false, true},
        {"a window of this program", true, false},
    };
    // Away from the main window and from the run's dialog over its canvas.
    const QPoint place(1300, 760);
    const QRect edit_place(20, 40, 400, 30);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // Another program: a plain X client whose field takes keys once the desktop gives
        // its window the focus. This program: a window that the run's dialog opens over
        // itself (the dialog lets no other window of the program take input), with a line
        // edit at a fixed place.
        test_support::FocusTarget other;
        if (!c.this_program) {
            ASSERT_TRUE(other.start("passive", place.x(), place.y()));
        }
        const QPoint field = c.this_program ? place + edit_place.center() : other.field;

        // A nap that leaves time to look at the screen, a click into the field and the typing.
        const Placed root = new_model(model::ModuleType::Keyboard);
        const Placed nap = tree_helpers::attach_next(root, model::ModuleType::Sleep);
        nap.window->set_option_value("sleep_spinbox", 2.0);
        const Placed click = tree_helpers::attach_next(nap, model::ModuleType::Coordinates);
        click.window->set_option_value("XCoord_spinbox", field.x());
        click.window->set_option_value("YCoord_spinbox", field.y());
        const Placed typing = tree_helpers::attach_next(click, model::ModuleType::Keyboard);
        typing.window->set_option_value("presskey_field", "hello tavrel\n");
        QTest::qWait(300);

        const QPoint press = c.own_run ? on_screen(nap, nap.window->run_button, tab->canvas)
                                       : tab->run_btn->mapToGlobal(tab->run_btn->rect().center());
        user.click(press.x(), press.y());
        ASSERT_TRUE(QTest::qWaitFor([this] { return tab->is_busy(); }, 5000)) << "the click started no run";
        QWidget *dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }, 5000));

        QString typed;
        int returns = 0;
        // Gone before what its field writes to, however the row ends.
        QPointer<QWidget> mine;
        const auto drop_mine = qScopeGuard([&mine] { delete mine; });
        if (c.this_program) {
            mine = new QWidget(dialog, Qt::Window);
            mine->setAttribute(Qt::WA_ShowWithoutActivating);
            mine->setGeometry(QRect(place, QSize(460, 120)));
            auto *edit = new QLineEdit(mine);
            edit->setGeometry(edit_place);
            QObject::connect(edit, &QLineEdit::textChanged, [&typed](const QString &text) { typed = text; });
            QObject::connect(edit, &QLineEdit::returnPressed, [&returns] { ++returns; });
            mine->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(mine));
            ASSERT_EQ(edit->mapToGlobal(edit->rect().center()), field);
        }
        const unsigned long target_window = c.this_program ? mine->winId() : other.window;
        // Before the run's click, the dialog has the keyboard and the target has not.
        EXPECT_TRUE(QTest::qWaitFor([&] { return user.focus() == dialog->winId(); }, 1500))
            << "the focus is on " << user.focus() << ", the run's dialog is " << dialog->winId();
        EXPECT_NE(user.focus(), target_window);

        const bool ended = QTest::qWaitFor([this] { return !tab->is_busy(); }, 30000);
        ASSERT_TRUE(ended) << "the run never ended";
        if (c.this_program) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return typed == QStringLiteral("hello tavrel") && returns == 1; }, 3000))
                << "the field holds \"" << typed.toStdString() << "\" after " << returns << " Return(s)";
        } else {
            EXPECT_TRUE(other.text_becomes("hello tavrel\n"))
                << "the field holds \"" << other.last_text.toStdString() << "\"";
        }
    }
}
