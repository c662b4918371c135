/*
 * Checks which key presses start Load, Save and Save as, and that they start nothing while a
 * dialog is open. The table test asks KeyPressFilter::command_for alone; the others install the
 * filter on the application and send presses to a line edit on the models tab or into an open
 * dialog. Counters in the file dialog functions tell which commands started, and event filters on
 * the target widgets tell which presses went past the application's filter. A modal dialog blocks
 * the code that opens it, so the tests start timers first, which press the keys and close the
 * dialog from inside its event loop.
 */
#include "FilesFixture.h"
#include "FormatTestSupport.h"
#include "gui/shell/KeyPressFilter.h"
#include "gui/canvas/BotModules.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/shell/MainWindow.h"
#include "gui/canvas/Storing.h"
#include "gui/module/ModelOptions.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/CQDialog.h"
#include "gui/module/ModifyVariableDialog.h"
#include "gui/module/ModuleWindow.h"
#include "gui/pictures/DetectionPreview.h"
#include "gui/pictures/MouseCoords.h"
#include "gui/pictures/TransparentOverlay.h"
#include "format/ModelFileCodec.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/StaticWidgetsConf.h"
#include "platform/FakeBackend.h"
#include "TreeHelpers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <opencv2/core.hpp>
#include <optional>

using namespace files_test;
using Command = KeyPressFilter::Command;

namespace {

// Calls the static mapping by itself, without a window or a tab.
TEST(ShortcutTable, ExactModifiersOnly)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Command> command;
    };
    // Three combinations are commands. The other rows leave out a modifier, add one or use another
    // key, and must give nothing: Alt, Meta and the keypad flag count as modifiers too, so Ctrl+S
    // with any of them is no longer Save.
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
        // Key and modifiers joined into one number make a QKeySequence, whose text names the row
        // in a failure.
        SCOPED_TRACE(QKeySequence(row.key | row.modifiers.toInt()).toString().toStdString());
        EXPECT_EQ(KeyPressFilter::command_for(row.key, row.modifiers), row.command);
    }
}

// Counts the presses of one key that reach a widget (the test's modifier keys are
// pressed before it and are not counted).
class PressCounter : public QObject
{
public:
    // Set by the test before each press it wants counted.
    int key = 0;
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type is checked first, as the cast to QKeyEvent holds for key events only.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == key)
            ++presses;
        // Lets the event go on, so that counting does not change where a press ends up.
        return false;
    }
};

// Puts the tab into a real main window with the filter on the application. The window would delete
// the tab as its child, so TearDown takes the tab out again before the window goes.
class Shortcuts : public FilesFixture
{
protected:
    void SetUp() override
    {
        // First, because the window and the filter below are built around the tab it provides.
        FilesFixture::SetUp();
        window = std::make_unique<MainWindow>(tab);
        filter = std::make_unique<KeyPressFilter>(window.get(), tab);
        // Installed on the application, it sees the events of every widget in this thread, those
        // of open dialogs included.
        qApp->installEventFilter(filter.get());
        field = new QLineEdit(tab);
        // Qt asks the application's filters before those of the widget, so a press that
        // KeyPressFilter uses does not get to this counter.
        field->installEventFilter(&counter);
        window->show();
    }
    void TearDown() override
    {
        // Before anything it refers to is taken apart, so that events sent during the teardown do
        // not pass through it.
        qApp->removeEventFilter(filter.get());
        delete field;
        // removeTab does not delete the page but leaves it a child of the tab widget's stack. Only
        // without that parent does the tab outlive the window, and FilesFixture::TearDown still
        // has to deal with it.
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

// Changes one condition at a time: the modifiers, the tab in front and the busy state. A press
// either starts its command and stops there, or starts nothing and reaches the focused field.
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
    // The two numbers at the end are the open and save dialogs expected. As no file is current,
    // Ctrl+S has to ask for one and counts as a save dialog.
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
        // Index 0 is the Home tab.
        window->tab_widget->setCurrentIndex(row.models_tab ? window->tab_widget->indexOf(tab) : 0);
        tab->busy = row.busy;
        // Set back for each row, so that the numbers below belong to one press.
        open_dialogs = save_dialogs = counter.presses = 0;
        counter.key = row.key;
        // A press the filter uses goes no further; any other reaches the focused field.
        const bool used = row.open_dialogs + row.save_dialogs > 0;

        QTest::keyPress(field, Qt::Key(row.key), row.modifiers);
        EXPECT_EQ(open_dialogs, row.open_dialogs);
        EXPECT_EQ(save_dialogs, row.save_dialogs);
        // For Ctrl+O while running no dialog is expected, so `used` is false and the field must
        // get the one press; for Ctrl+O when idle it must get none.
        EXPECT_EQ(counter.presses, used ? 0 : 1);
        // Releases count for nothing.
        QTest::keyRelease(field, Qt::Key(row.key), row.modifiers);
        EXPECT_EQ(open_dialogs, row.open_dialogs);
        EXPECT_EQ(save_dialogs, row.save_dialogs);
    }
    // The rows set the state by hand, so it is cleared by hand too.
    tab->busy = BotModules::Busy::Idle;
}

TEST_F(Shortcuts, EveryRepeatedPressIsOneMoreCommand)
{
    window->tab_widget->setCurrentIndex(window->tab_widget->indexOf(tab));
    // Three presses without a release between them. Each command is over before the next press, so
    // the tab is idle again and none is dropped.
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
    // One press for each command; each of them is sent into every dialog below.
    const Press presses[] = {{Qt::Key_O, ctrl}, {Qt::Key_S, ctrl}, {Qt::Key_S, ctrl | Qt::ShiftModifier}};

    // What the open dialog saw while it was open.
    std::vector<BotModules::Busy> busy_inside;
    // File dialogs opened in the current row. A command started from inside a dialog would raise
    // it past 1.
    int dialogs = 0;
    // Its key is changed before each press, so it adds up the presses of different keys.
    PressCounter reached;
    // Sends every shortcut to the focused widget of `dialog`, then closes it.
    const auto press_all_then = [&](QWidget *dialog, const std::function<void()> &close) {
        // Noted before the presses, so that it shows the state the open dialog itself brought
        // about.
        busy_inside.push_back(tab->busy);
        // Keys go where a user's would, to the focused widget, but only if that lies inside this
        // dialog. The focus may be nowhere or still in the main window, and then the dialog gets
        // them itself.
        QWidget *target = QApplication::focusWidget() != nullptr && dialog->isAncestorOf(QApplication::focusWidget())
                              ? QApplication::focusWidget()
                              : dialog;
        target->installEventFilter(&reached);
        for (const Press &press : presses) {
            reached.key = press.key;
            QTest::keyPress(target, Qt::Key(press.key), press.modifiers);
        }
        // Taken off before the dialog is closed, as its widgets may be gone afterwards.
        target->removeEventFilter(&reached);
        close();
    };
    // The real, non-native file dialog of the command, open while the presses are sent.
    const auto file_dialog = [&](const QString &caption, QFileDialog::AcceptMode mode) {
        ++dialogs;
        QFileDialog dialog(nullptr, caption, dir.path(), QStringLiteral("ZPK (*.zpk)"));
        // A native dialog would not be made of Qt widgets, and the presses could not be sent into
        // it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        // Queued before exec() and run by the event loop inside it, once the dialog is open. The
        // reject at its end is what lets exec() return.
        QTimer::singleShot(0, &dialog, [&] { press_all_then(&dialog, [&] { dialog.reject(); }); });
        dialog.exec();
        // An empty path, as when the user cancels, so that the command ends without loading or
        // saving.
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
        // A text that is no hash of the model makes it count as changed, so the load asks first.
        // The model's true hash makes it count as saved, and the load goes straight to its file
        // dialog.
        tab->model_hash = row.unsaved_changes ? std::optional<QString>("differs from the model")
                                              : std::optional<QString>(tab->get_hash_of_model());
        // The question box is answered No once the presses were sent in it.
        QTimer question_watch;
        // In the rows with a file dialog the active modal widget is no message box, so this does
        // nothing there.
        QObject::connect(&question_watch, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Once busy_inside holds an entry the box has been dealt with. Without this check a
            // tick that comes while the keys are being sent would send them again.
            if (box != nullptr && box->isVisible() && busy_inside.empty())
                press_all_then(box, [box] { box->button(QMessageBox::No)->click(); });
        });
        question_watch.start(5);

        // The filter starts the command from inside this press, so the call returns after the
        // dialog has closed and the checks below see a finished command.
        QTest::keyPress(field, Qt::Key(row.command.key), row.command.modifiers);
        question_watch.stop();
        // The question is answered No, which ends the load before it gets to its file dialog.
        EXPECT_EQ(dialogs, row.unsaved_changes ? 0 : 1) << "one dialog, no second command inside it";
        // One entry means that one dialog was entered. A second command would either have added
        // another or found a state other than Asking.
        EXPECT_EQ(busy_inside, std::vector<BotModules::Busy>{BotModules::Busy::Asking});
        // Every press went on to the dialog.
        EXPECT_EQ(reached.presses, 3);
        EXPECT_FALSE(tab->is_busy());
        // Each dialog was cancelled or answered No, so no save may have taken a number.
        EXPECT_EQ(tab->save_count, saves_before);
    }
    tab->model_hash.reset();
    tab->open_file_dialog = {};
}

// Every dialog, message box, question and picker the program opens, each open for real:
// Ctrl+O, Ctrl+S and Ctrl+Shift+S pressed inside it start no command, go on to the dialog,
// and leave the model and its windows as they were. A load started from inside would tear
// the windows down under the code that waits for the dialog (the picture dialog's chosen
// file was then written into a deleted window).
TEST_F(Shortcuts, StartNothingInsideAnyDialogOfTheProgram)
{
    window->tab_widget->setCurrentIndex(window->tab_widget->indexOf(tab));
    // Stands in for the screen, so that the preview and the picker work on a plain grey picture.
    // cv::Mat takes rows before columns: 1080 high, 1920 wide.
    auto backend = std::make_shared<platform::FakeBackend>();
    backend->set_screen(cv::Mat(1080, 1920, CV_8UC1, cv::Scalar(128)));
    platform::set_shared_backend(backend);
    // Takes the backend away however the test ends, also when an ASSERT leaves it early.
    const auto no_backend = qScopeGuard([] { platform::set_shared_backend(nullptr); });

    const QString picture = dir.filePath("template.png");
    QImage template_picture(24, 16, QImage::Format_RGB32);
    template_picture.fill(Qt::darkCyan);
    ASSERT_TRUE(template_picture.save(picture));
    // What a load started from inside a dialog would read: a model of its own.
    const QString model_file = dir.filePath("other.zpk");
    {
        // In a block of its own, so that the file is closed, and its content written out, before
        // anything could load it.
        QFile file(model_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        Node other;
        model::make_child_node(other, {});
        file.write(Format::ModelFileCodec::encode(model::export_node(other).value(), format_test::test_key()).value());
    }
    const ModelFilePath other_model{model_file, QStringLiteral("ZPK (*.zpk)")};

    // The file dialogs of Load and Save: the real ones while a row opens them itself, a
    // command started otherwise (a load then reads the other model, a save is cancelled).
    bool own_file_dialog = false;
    // File dialogs asked for by a command that the row did not start itself.
    int commands = 0;
    tab->open_file_dialog = [&] {
        // exchange reads the flag and clears it in one step, so the row's own command gets the
        // real dialog and the next request is counted as one started by a shortcut.
        if (std::exchange(own_file_dialog, false))
            return Storing::ask_for_file(false, tab->dialog_folders);
        ++commands;
        // A real model and not a cancel: a load started by mistake runs to its end and shows in
        // the root and the windows compared below.
        return other_model;
    };
    tab->storing_instance->save_file_dialog = [&] {
        if (std::exchange(own_file_dialog, false))
            return Storing::ask_for_file(true, tab->dialog_folders);
        ++commands;
        return ModelFilePath();
    };

    // What must be the same before and after a dialog. The pointers are only compared, so it does
    // no harm if a load has deleted what they point to.
    struct Model {
        Node *root = nullptr;
        std::vector<ModuleWindow *> windows;
        QString hash;
        std::optional<ModelFilePath> file;
    };
    const auto model_now = [&] {
        Model now{tab->root_node, {}, tab->get_hash_of_model(), tab->saved_file_path};
        // Goes through the tree in the same order each time, so the two lists can be compared
        // entry by entry.
        for (Node *node : tab->root_node->subtree())
            now.windows.push_back(NodeModuleMapping::instance().get_module_window(node));
        return now;
    };
    // Looked up at each use, because every row begins with a new canvas and a root kept from an
    // earlier one would be gone.
    const auto root = [&] { return tree_helpers::root_of(tab); };
    const auto child = [&] { return tree_helpers::placed(tab->root_node->children.front()); };
    // A press of a module window's button; its Options or More Actions box is built as
    // its first showing builds it.
    const auto click = [](const tree_helpers::Placed &placed, const char *name) {
        // These boxes are built when first needed, so a button inside them may not exist yet. They
        // are built here if the name is not found.
        if (placed.window->named_widget(QString::fromUtf8(name)) == nullptr) {
            placed.window->init_current_options_box();
            placed.window->init_action_buttons_box();
        }
        auto *button = placed.window->named_widget_as<QAbstractButton>(QString::fromUtf8(name));
        // In a lambda this leaves the lambda and not the test; the row then fails further down
        // because its dialog does not appear.
        ASSERT_NE(button, nullptr) << name;
        button->click();
    };
    const auto choose_type = [](const tree_helpers::Placed &placed, const char *type) {
        // Picks the entry by the position of the name in TYPES_NAMES, so it relies on the list of
        // the combo box having the same order.
        placed.window->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf(QString::fromUtf8(type)));
    };
    // The argument is a null pointer that serves only for its type: modal(static_cast<QInputDialog
    // *>(nullptr)) finds an open QInputDialog. A dialog that is active but not yet visible does
    // not count.
    const auto modal = [](auto *as) -> QWidget * {
        auto *open = qobject_cast<decltype(as)>(QApplication::activeModalWidget());
        return open != nullptr && open->isVisible() ? open : nullptr;
    };
    // Compares the start of the text, so that another message box is not taken for the row's own.
    const auto box_saying = [](const QString &start) -> QWidget * {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        return box != nullptr && box->isVisible() && box->text().startsWith(start) ? box : nullptr;
    };
    const auto file_dialog_titled = [](const QString &title) -> QWidget * {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        return dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == title ? dialog : nullptr;
    };
    // Null until the options have been shown, so the row that opens them checks before it looks
    // inside.
    const auto options_of_root = [&]() -> ModelOptions * { return root().window->model_options_dialog.data(); };
    const auto reject = [](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); };
    const auto answer_no = [](QWidget *box) { qobject_cast<QMessageBox *>(box)->button(QMessageBox::No)->click(); };

    // How one dialog is tested. `prepare` runs before the model is noted, so its changes are not
    // held against the shortcuts; `open` may block until the dialog closes; `shown` is asked again
    // and again from a timer; `close` ends the dialog after the presses.
    struct Row {
        const char *name;
        std::function<void()> prepare;
        std::function<void()> open;
        // The row's dialog once it shows, else none.
        std::function<QWidget *()> shown;
        std::function<void(QWidget *)> close;
        // The tab's state inside the dialog: Asking for a command's own question.
        BotModules::Busy busy_inside = BotModules::Busy::Idle;
        // The picture dialog's file is taken into the Image module.
        bool takes_picture = false;
    };
    // Rows that leave out the last members expect an idle tab and an unchanged model. Asking is
    // expected where the dialog belongs to New, Load or Save as; the others are opened by a module
    // window, not by a command of the tab.
    const Row rows[] = {
        {"Select an Image (Load Image of an Image module)", [&] { root().window->source_images_path = pictures; },
         [&] { click(root(), "load_image_button"); },
         [&] { return file_dialog_titled("Select an Image"); },
         [&](QWidget *dialog) {
             auto *files = qobject_cast<QFileDialog *>(dialog);
             files->selectFile(picture);
             // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the
             // call through the base class still runs the file dialog's own and takes the selected
             // file.
             static_cast<QDialog *>(files)->accept();
         },
         BotModules::Busy::Idle, true},
        {"New Model's question about unsaved changes", [&] { tab->model_hash = QStringLiteral("differs"); },
         [&] { tab->create_btn->click(); },
         [&] { return box_saying("Unsaved changes in the current model."); }, answer_no, BotModules::Busy::Asking},
        {"Load's file dialog", [&] { own_file_dialog = true; }, [&] { tab->load_btn->click(); },
         [&] { return file_dialog_titled("Load Automation Task"); }, reject, BotModules::Busy::Asking},
        {"Save as's file dialog", [&] { own_file_dialog = true; }, [&] { tab->save_as_btn->click(); },
         [&] { return file_dialog_titled("Save Automation Task"); }, reject, BotModules::Busy::Asking},
        {"the detection preview (Show detected image)",
         [&] { root().window->record().image_path = picture.toStdString(); },
         [&] { click(root(), "show_screenshot_button"); }, [&] { return modal(static_cast<DetectionPreview *>(nullptr)); },
         reject},
        {"a message box (Drag'n'Drop over sub modules)", {}, [&] { choose_type(root(), "Drag'n'Drop"); },
         [&] { return box_saying("To activate the drag'n'drop mode"); }, answer_no},
        {"the Parent ID question", {}, [&] { click(child(), "change_position_button"); },
         [&] { return modal(static_cast<QInputDialog *>(nullptr)); }, reject},
        {"Model Options", {}, [&] { root().window->display_options(); },
         [&]() -> QWidget * {
             // Asked of the module window instead of the application, as ModelOptions is not the
             // dialog but holds it.
             ModelOptions *options = options_of_root();
             return options != nullptr && options->dialog && options->dialog->isVisible() ? options->dialog.data()
                                                                                          : nullptr;
         },
         [&](QWidget *) { options_of_root()->save_button->click(); }},
        {"Model Options' Edit Variable",
         [&] {
             // Part of the preparation: Edit Variable is opened from a row of Model Options, so
             // that dialog and a variable to edit must be there first.
             root().window->display_options();
             options_of_root()->add_variable(QStringLiteral("speed"), 2.0);
         },
         [&] {
             // The button is found by its text. One variable was added, so there is one to modify.
             for (QPushButton *button : options_of_root()->dialog->findChildren<QPushButton *>())
                 if (button->text() == QLatin1String("Modify"))
                     button->click();
         },
         [&] { return modal(static_cast<ModifyVariableDialog *>(nullptr)); },
         [&](QWidget *dialog) {
             // Two dialogs are open here: the inner one is rejected, then Model Options, opened by
             // `prepare`, is closed as well.
             reject(dialog);
             options_of_root()->save_button->click();
         }},
        {"the coordinates picker", [&] { choose_type(root(), "Coordinates"); },
         [&] { click(root(), "coords_button"); },
         [&]() -> QWidget * {
             // The picker and its overlay may each be missing until the button has done its work,
             // so both are checked before the overlay is asked.
             MouseCoords *picker = root().window->mouse_coords.get();
             return picker != nullptr && picker->overlay() != nullptr && picker->overlay()->isVisible()
                        ? picker->overlay()
                        : nullptr;
         },
         [](QWidget *cover) { QTest::keyClick(cover, Qt::Key_Escape); }},
        // Popups of a module window's own widgets, shown inside the canvas.
        {"the context menu of the X spin box of a Coordinates window", [&] { choose_type(root(), "Coordinates"); },
         [&] {
             auto *spin = root().window->named_widget_as<QSpinBox>(QStringLiteral("XCoord_spinbox"));
             ASSERT_NE(spin, nullptr);
             // Sent straight to the spin box as a right click in its middle. The position is given
             // twice, within the widget and on the screen, where the menu opens.
             QContextMenuEvent right_click(QContextMenuEvent::Mouse, spin->rect().center(),
                                           spin->mapToGlobal(spin->rect().center()));
             QCoreApplication::sendEvent(spin, &right_click);
         },
         [&]() -> QWidget * {
             auto *spin = root().window->named_widget_as<QSpinBox>(QStringLiteral("XCoord_spinbox"));
             // A menu is a popup and not a modal dialog, so activeModalWidget() would not give it;
             // it is looked for among the children of the spin box.
             for (QMenu *menu : spin->findChildren<QMenu *>())
                 if (menu->isVisible())
                     return menu;
             return nullptr;
         },
         [](QWidget *menu) { menu->close(); }},
        {"the type list of a module window", {}, [&] { root().window->type_combo->showPopup(); },
         [&]() -> QWidget * {
             // The view exists whether the list is open or not, so the window that holds it tells
             // if it shows.
             QWidget *list = root().window->type_combo->view()->window();
             return list->isVisible() ? list : nullptr;
         },
         [&](QWidget *) { root().window->type_combo->hidePopup(); }},
    };

    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const std::pair<Qt::Key, Qt::KeyboardModifiers> presses[] = {
        {Qt::Key_O, ctrl}, {Qt::Key_S, ctrl}, {Qt::Key_S, ctrl | Qt::ShiftModifier}};
    // Counts the presses of a command that reach the dialog.
    struct CommandPresses : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::KeyPress)
                return false;
            const auto *key = static_cast<QKeyEvent *>(event);
            // Asks the filter's own mapping instead of comparing one key, so all three shortcuts
            // count, while the presses of Ctrl and Shift that come with them do not.
            if (KeyPressFilter::command_for(key->key(), key->modifiers()))
                ++count;
            return false;
        }
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh model of a root (an Image module) and one sub module, without unsaved changes.
        tab->create_new_canvas(true, true);
        const tree_helpers::Placed sub = tree_helpers::attach_child(root(), 300, 200);
        sub.window->init_type_widgets();
        sub.window->update_type();
        tab->saved_file_path.reset();
        // With the model's own hash it counts as saved, so no command asks about changes unless
        // the row wants that.
        tab->model_hash = tab->get_hash_of_model();
        // An earlier row may have left it set, and a command started by mistake would then get a
        // real dialog and go uncounted.
        own_file_dialog = false;
        commands = 0;
        if (row.prepare)
            row.prepare();
        // After `prepare`, so that the type, picture or variable it set is part of what must stay.
        const Model before = model_now();
        const int saves_before = tab->save_count;

        // Also tells the two timers apart in time: until it is set only `watch` acts, and after
        // that only `others`.
        QWidget *dialog = nullptr;
        std::optional<BotModules::Busy> busy_inside;
        CommandPresses reached;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The timer goes on ticking while the keys are sent, and these ticks must not start
            // over.
            if (dialog != nullptr)
                return;
            dialog = row.shown();
            if (dialog == nullptr)
                return;
            // Taken before the presses, while the state is still the one the dialog was opened in.
            busy_inside = tab->busy;
            QWidget *focused = QApplication::focusWidget();
            QWidget *target = focused != nullptr && dialog->isAncestorOf(focused) ? focused : dialog;
            target->installEventFilter(&reached);
            for (const auto &[key, modifiers] : presses)
                QTest::keyPress(target, key, modifiers);
            target->removeEventFilter(&reached);
            row.close(dialog);
        });
        // Any other question that opens (that of a command started by mistake) is answered No.
        QTimer others;
        QObject::connect(&others, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The row's own message box is left to its `close`; until that dialog has been seen no
            // box is touched at all.
            if (dialog == nullptr || box == nullptr || box == dialog || !box->isVisible())
                return;
            // A box without a No button is closed with Ok, as otherwise it would keep the test
            // waiting.
            QAbstractButton *button = box->button(QMessageBox::No);
            (button != nullptr ? button : box->button(QMessageBox::Ok))->click();
        });
        watch.start(5);
        others.start(5);
        // For a modal dialog this returns after the timer has closed it; for a popup it returns at
        // once, and the wait below gives the timer its chance.
        row.open();
        // The pointer is only compared with null, as the dialog may already be deleted by now.
        ASSERT_TRUE(wait_until([&] { return dialog != nullptr && QApplication::activeModalWidget() == nullptr; }));
        watch.stop();
        others.stop();
        // Lets a save started by mistake come to its end, so that the count and the busy state
        // below are final.
        wait_for_saves();

        // Holds nothing if the dialog was never reached, and then differs from any expected state.
        EXPECT_EQ(busy_inside, row.busy_inside);
        EXPECT_EQ(reached.count, 3) << "every press went on to the dialog";
        EXPECT_EQ(commands, 0) << "no load or save started";
        EXPECT_EQ(tab->save_count, saves_before);
        EXPECT_FALSE(tab->is_busy());
        const Model after = model_now();
        EXPECT_EQ(after.root, before.root) << "the same model";
        EXPECT_EQ(after.windows, before.windows) << "the same windows";
        EXPECT_EQ(after.file, before.file);
        // This row is meant to change the model, so the hash cannot be compared. Instead the Image
        // module must hold a path in the pictures folder and not the one that was selected, which
        // shows that the chosen file reached a living window.
        if (row.takes_picture) {
            const std::optional<std::string> &taken = root().window->record().image_path;
            ASSERT_TRUE(taken.has_value());
            EXPECT_TRUE(QString::fromStdString(*taken).startsWith(pictures)) << *taken;
        } else {
            EXPECT_EQ(after.hash, before.hash) << "the model as it was";
        }
    }
    tab->model_hash.reset();
    // Both functions refer to variables of this test, so they are dropped before those go out of
    // scope.
    tab->open_file_dialog = {};
    tab->storing_instance->save_file_dialog = {};
}

} // namespace
