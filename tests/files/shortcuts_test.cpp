#include "FilesFixture.h"
#include "gui/shell/KeyPressFilter.h"
#include "gui/canvas/BotModules.h"
#include "gui/shell/MainWindow.h"
#include "gui/canvas/Storing.h"
#include "TreeHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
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

// A command's own question or file dialog is open while a shortcut is pressed in it: the
// tab is busy asking, so no second command starts, and the press reaches the dialog.
TEST_F(Shortcuts, DoNothingInsideTheQuestionOrFileDialogOfACommand)
{
    window->tab_widget->setCurrentIndex(window->tab_widget->indexOf(tab));
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Press {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Press presses[] = {{Qt::Key_O, ctrl}, {Qt::Key_S, ctrl}, {Qt::Key_S, ctrl | Qt::ShiftModifier}};

    // What the open dialog saw while it was open.
    std::vector<BotModules::Busy> busy_inside;
    int dialogs = 0;
    PressCounter reached;
    // Sends every shortcut to the focused widget of `dialog`, then closes it.
    const auto press_all_then = [&](QWidget *dialog, const std::function<void()> &close) {
        busy_inside.push_back(tab->busy);
        QWidget *target = QApplication::focusWidget() != nullptr && dialog->isAncestorOf(QApplication::focusWidget())
                              ? QApplication::focusWidget()
                              : dialog;
        target->installEventFilter(&reached);
        for (const Press &press : presses) {
            reached.key = press.key;
            QTest::keyPress(target, Qt::Key(press.key), press.modifiers);
        }
        target->removeEventFilter(&reached);
        close();
    };
    // The real, non-native file dialog of the command, open while the presses are sent.
    const auto file_dialog = [&](const QString &caption, QFileDialog::AcceptMode mode) {
        ++dialogs;
        QFileDialog dialog(nullptr, caption, dir.path(), QStringLiteral("ZPK (*.zpk)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        QTimer::singleShot(0, &dialog, [&] { press_all_then(&dialog, [&] { dialog.reject(); }); });
        dialog.exec();
        return ModelFilePath();
    };
    tab->open_file_dialog = [&] { return file_dialog("Load Automation Task", QFileDialog::AcceptOpen); };
    tab->storing_instance->save_file_dialog = [&] {
        return file_dialog("Save Automation Task", QFileDialog::AcceptSave);
    };

    struct Row {
        const char *name;
        Press command;
        bool unsaved_changes; // the load asks first
    };
    const Row rows[] = {
        {"Ctrl+O: the load's file dialog", presses[0], false},
        {"Ctrl+S: the save's file dialog", presses[1], false},
        {"Ctrl+Shift+S: the save's file dialog", presses[2], false},
        {"Ctrl+O: the question about unsaved changes", presses[0], true},
    };
    tree_helpers::attach_child(tree_helpers::root_of(tab), 300, 200);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dialogs = 0;
        reached.presses = 0;
        busy_inside.clear();
        const int saves_before = tab->save_count;
        tab->model_hash = row.unsaved_changes ? std::optional<QString>("differs from the model")
                                              : std::optional<QString>(tab->get_hash_of_model());
        // The question box is answered No once the presses were sent in it.
        QTimer question_watch;
        QObject::connect(&question_watch, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible() && busy_inside.empty())
                press_all_then(box, [box] { box->button(QMessageBox::No)->click(); });
        });
        question_watch.start(5);

        QTest::keyPress(field, Qt::Key(row.command.key), row.command.modifiers);
        question_watch.stop();
        EXPECT_EQ(dialogs, row.unsaved_changes ? 0 : 1) << "one dialog, no second command inside it";
        EXPECT_EQ(busy_inside, std::vector<BotModules::Busy>{BotModules::Busy::Asking});
        // Every press went on to the dialog.
        EXPECT_EQ(reached.presses, 3);
        EXPECT_FALSE(tab->is_busy());
        EXPECT_EQ(tab->save_count, saves_before);
    }
    tab->model_hash.reset();
    tab->open_file_dialog = {};
}

} // namespace
