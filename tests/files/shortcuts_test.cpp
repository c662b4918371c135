#include "FilesFixture.h"
#include "KeyPressFilter.h"
#include "classes/BotModules.h"
#include "classes/MainWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <optional>

using namespace files_test;
using Command = KeyPressFilter::Command;

namespace {

TEST(ShortcutTable, ExactModifiersOnly)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Command> command;
    };
    const Row rows[] = {
        {Qt::Key_O, ctrl, Command::Load},
        {Qt::Key_S, ctrl | shift, Command::SaveAs},
        {Qt::Key_S, ctrl, Command::Save},
        {Qt::Key_O, ctrl | shift, std::nullopt},
        {Qt::Key_S, ctrl | Qt::AltModifier, std::nullopt},
        {Qt::Key_S, Qt::NoModifier, std::nullopt},
        {Qt::Key_O, Qt::NoModifier, std::nullopt},
        {Qt::Key_S, shift, std::nullopt},
        {Qt::Key_S, Qt::MetaModifier, std::nullopt},
        {Qt::Key_O, Qt::MetaModifier, std::nullopt},
        {Qt::Key_S, ctrl | Qt::MetaModifier, std::nullopt},
        {Qt::Key_O, ctrl | Qt::KeypadModifier, std::nullopt},
        {Qt::Key_S, ctrl | Qt::KeypadModifier, std::nullopt},
        {Qt::Key_P, ctrl, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QKeySequence(row.key | row.modifiers.toInt()).toString().toStdString());
        EXPECT_EQ(KeyPressFilter::command_for(row.key, row.modifiers), row.command);
    }
}

// Counts the presses of one key that reach a widget (the test's modifier keys are
// pressed before it and are not counted).
class PressCounter : public QObject
{
public:
    int key = 0;
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == key)
            ++presses;
        return false;
    }
};

class Shortcuts : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        window = std::make_unique<MainWindow>(tab);
        filter = std::make_unique<KeyPressFilter>(window.get(), tab);
        qApp->installEventFilter(filter.get());
        field = new QLineEdit(tab);
        field->installEventFilter(&counter);
        window->show();
    }
    void TearDown() override
    {
        qApp->removeEventFilter(filter.get());
        delete field;
        window->tab_widget->removeTab(window->tab_widget->indexOf(tab));
        tab->setParent(nullptr);
        window.reset();
        FilesFixture::TearDown();
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<KeyPressFilter> filter;
    QLineEdit *field = nullptr;
    PressCounter counter;
};

TEST_F(Shortcuts, ReachTheirCommandOncePerPressOnlyOnTheModelsTabAndWhenIdle)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Row {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool models_tab;
        BotModules::Busy busy;
        int open_dialogs;
        int save_dialogs;
    };
    using B = BotModules::Busy;
    const Row rows[] = {
        {"Ctrl+O loads", Qt::Key_O, ctrl, true, B::Idle, 1, 0},
        {"Ctrl+Shift+S saves as", Qt::Key_S, ctrl | Qt::ShiftModifier, true, B::Idle, 0, 1},
        {"Ctrl+S without a file asks for one", Qt::Key_S, ctrl, true, B::Idle, 0, 1},
        {"Home tab: Ctrl+O", Qt::Key_O, ctrl, false, B::Idle, 0, 0},
        {"Home tab: Ctrl+S", Qt::Key_S, ctrl, false, B::Idle, 0, 0},
        {"Ctrl+Shift+O", Qt::Key_O, ctrl | Qt::ShiftModifier, true, B::Idle, 0, 0},
        {"Ctrl+Alt+S", Qt::Key_S, ctrl | Qt::AltModifier, true, B::Idle, 0, 0},
        {"S alone", Qt::Key_S, Qt::NoModifier, true, B::Idle, 0, 0},
        {"Meta+O", Qt::Key_O, Qt::MetaModifier, true, B::Idle, 0, 0},
        {"keypad Ctrl+S", Qt::Key_S, ctrl | Qt::KeypadModifier, true, B::Idle, 0, 0},
        {"Ctrl+O while running", Qt::Key_O, ctrl, true, B::Running, 0, 0},
        {"Ctrl+S while loading", Qt::Key_S, ctrl, true, B::Loading, 0, 0},
        {"Ctrl+Shift+S while saving", Qt::Key_S, ctrl | Qt::ShiftModifier, true, B::Saving, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        window->tab_widget->setCurrentIndex(row.models_tab ? window->tab_widget->indexOf(tab) : 0);
        tab->busy = row.busy;
        open_dialogs = save_dialogs = counter.presses = 0;
        counter.key = row.key;
        // A press the filter uses goes no further; any other reaches the focused field.
        const bool used = row.open_dialogs + row.save_dialogs > 0;

        QTest::keyPress(field, Qt::Key(row.key), row.modifiers);
        EXPECT_EQ(open_dialogs, row.open_dialogs);
        EXPECT_EQ(save_dialogs, row.save_dialogs);
        EXPECT_EQ(counter.presses, used ? 0 : 1);
        // Releases count for nothing.
        QTest::keyRelease(field, Qt::Key(row.key), row.modifiers);
        EXPECT_EQ(open_dialogs, row.open_dialogs);
        EXPECT_EQ(save_dialogs, row.save_dialogs);
    }
    tab->busy = BotModules::Busy::Idle;
}

TEST_F(Shortcuts, EveryRepeatedPressIsOneMoreCommand)
{
    window->tab_widget->setCurrentIndex(window->tab_widget->indexOf(tab));
    for (int press = 0; press < 3; ++press)
        QTest::keyPress(field, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(open_dialogs, 3);
}

} // namespace
