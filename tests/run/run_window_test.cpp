// Runs started from the Models tab and the module windows: the copy of the model the run
// walks, the "Running..." overlay, Cancel and the busy state.
#include "TreeHelpers.h"

#include "gui/canvas/BotModules.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/RunSignals.h"
#include "gui/widgets/TitleBar.h"
#include "platform/FakeBackend.h"
#include "run/RunData.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>

using tree_helpers::Placed;
using model::ModuleType;

namespace {

// The recording backend whose pauses can be held: while closed, a pause of the run thread
// waits until the test opens the gate.
struct GatedBackend : platform::FakeBackend
{
    // The arrival is counted and announced before the wait, so wait_for_pause returns while the
    // run thread is still parked here. The lock is dropped before the base class records the
    // pause, so the test thread can go on using the gate meanwhile.
    void pause(double seconds) override
    {
        std::unique_lock lock(mutex);
        ++pauses_reached;
        reached.notify_all();
        // With the gate open the predicate holds at once and the pause goes straight through; the
        // predicate also guards against spurious wake-ups.
        opened.wait(lock, [this] { return open; });
        lock.unlock();
        FakeBackend::pause(seconds);
    }
    // Opening wakes a parked pause. Closing stops only pauses that have yet to pass the wait, so
    // close the gate before starting the run.
    void set_open(bool value)
    {
        const std::lock_guard lock(mutex);
        open = value;
        opened.notify_all();
    }
    // The count runs from the backend's creation and is never reset: with two pauses already
    // reached, wait_for_pause(2) returns at once and wait_for_pause(3) waits for one more. It
    // blocks the calling thread without turning the Qt event loop, so texts queued for the overlay
    // arrive only afterwards. Returns false after ten seconds.
    bool wait_for_pause(int count)
    {
        std::unique_lock lock(mutex);
        return reached.wait_for(lock, std::chrono::seconds(10), [&] { return pauses_reached >= count; });
    }

    // Guards open and pauses_reached, which the test thread and the run thread share.
    std::mutex mutex;
    std::condition_variable opened;
    std::condition_variable reached;
    // Open from the start, so tests that never touch the gate run without being held.
    bool open = true;
    int pauses_reached = 0;
};

// Answers the next message box with OK, noting its text and whether the tab was still busy
// when it came.
struct NextBox
{
    QString text;
    bool tab_busy = false;
    bool overlay_shown = false;

    // Call it before the step that opens the box: a modal box turns its own event loop, and only a
    // timer already running can answer from inside it. The timer goes on until a box comes and
    // writes into this object, so the NextBox must outlive it.
    void answer(BotModules *tab, ModuleWindow *root)
    {
        auto *poll = new QTimer();
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, tab, root] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Everything is read before the click on OK, while the box is still up; afterwards the
            // state at the moment of the message would be lost.
            text = box->text();
            tab_busy = tab->is_busy();
            // A loader or dialog that does not exist counts as an overlay that is not shown.
            overlay_shown = root->loader && root->loader->dialog && root->loader->dialog->isVisible();
            // Deleted later because this code runs inside the timer's own signal.
            poll->deleteLater();
            box->button(QMessageBox::Ok)->click();
        });
        poll->start(5);
    }
};

// Each test starts on a fresh tab whose root is a Keyboard module titled "A", with input going to
// the gated backend. Tests that replace the canvas must assign root again, because TearDown stops
// the run through it.
struct RunWindows : ::testing::Test
{
    std::shared_ptr<GatedBackend> backend = std::make_shared<GatedBackend>();
    BotModules *tab = nullptr;
    Placed root;

    void SetUp() override
    {
        platform::set_shared_backend(backend);
        // Away from the top-left corner, where the pointer would stop a run.
        backend->set_pointer({500, 500});
        tab = tree_helpers::fresh_tab();
        root = tree_helpers::root_of(tab);
        make(root, "A", ModuleType::Keyboard);
    }
    void TearDown() override
    {
        // A run held at its gate must be able to end.
        backend->set_open(true);
        if (root.window != nullptr)
            root.window->stop_run_and_wait();
        // The wait turns the event loop, which the end of the run needs to reach the tab. Only
        // then are the windows deleted and the backend taken away.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy(); }, 5000));
        tree_helpers::flush_deletions();
        platform::set_shared_backend(nullptr);
    }

    static void make(const Placed &window, const char *title, ModuleType type)
    {
        window.window->type_combo->setCurrentIndex(model::module_type_index(type));
        window.window->title_bar->title_label->setText(QString::fromUtf8(title));
    }
    // x is a canvas position, not an offset from the parent; the child lies 200 below it. Ids
    // follow the order of creation, with the root as 0, and the expected "[ID=n]" texts rely on
    // that.
    Placed child_of(const Placed &parent, const char *title, ModuleType type, double x)
    {
        Placed child = tree_helpers::attach_child(parent, x, tree_helpers::at(parent).y() + 200);
        make(child, title, type);
        return child;
    }
    bool wait_for_end() { return QTest::qWaitFor([this] { return !tab->is_busy(); }, 10000); }
    // Reads the root's loader, whichever module started the run; valid only once a run has created
    // it.
    QString overlay_text() const { return root.window->loader->dialog->label->text(); }
};

} // namespace

TEST_F(RunWindows, TheOverlayShowsTheRunsLinesAndClosesWhenTheThreadEnds)
{
    // The root holds the run in its first pause (after its own line) until the texts are
    // watched.
    root.window->set_option_value("hotkey_selector3", 1);
    child_of(root, "B", ModuleType::Keyboard, 400);
    // Closed before the click, or the run could pass A's pause before the test looks.
    backend->set_open(false);
    QStringList texts;
    tab->run_btn->click();
    ASSERT_TRUE(root.window->loader);
    ASSERT_NE(root.window->loader->dialog, nullptr);
    EXPECT_EQ(root.window->loader->dialog->windowTitle(), "Running...");
    ASSERT_TRUE(backend->wait_for_pause(1));
    EXPECT_TRUE(QTest::qWaitFor([this] { return overlay_text() == "A[ID=0]\nRunning...\n"; }, 5000))
        << overlay_text().toStdString();
    // Connected only after A's line has been delivered, so the list can hold nothing but B's. The
    // dialog as receiver makes the handler run in the GUI thread, so texts needs no lock.
    QObject::connect(root.window->run_thread->run_signals, &RunSignals::update_msg, root.window->loader->dialog,
                     [&texts](const QString &text) { texts.append(text); });
    EXPECT_TRUE(tab->is_running());
    backend->set_open(true);
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(texts, QStringList{"B[ID=1]\nRunning...\n"});
    EXPECT_EQ(overlay_text(), "B[ID=1]\nRunning...\n");
    EXPECT_FALSE(root.window->loader->dialog->isVisible());
    EXPECT_FALSE(root.window->run_thread->isRunning());
}

TEST_F(RunWindows, ARunThatEndsOnAnErrorSaysSoAfterTheRunNamingTheModule)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile text_file(dir.filePath("notes.png"));
    ASSERT_TRUE(text_file.open(QIODevice::WriteOnly));
    text_file.write("not a picture\n");
    text_file.close();
    struct Case
    {
        const char *name;
        ModuleType type;
        std::function<void(Placed &)> set_up;
        const char *says;
    };
    // says is the part of the message that points to the cause: the file's name or the missing id.
    // Only ids 0 and 1 exist here, so 77 leads nowhere.
    const Case cases[] = {
        {"a template picture that was deleted", ModuleType::Image,
         [&dir](Placed &module) { module.node->record.image_path = dir.filePath("gone.png").toStdString(); },
         "gone.png"},
        {"a template that is not a picture", ModuleType::Image,
         [&dir](Placed &module) { module.node->record.image_path = dir.filePath("notes.png").toStdString(); },
         "notes.png"},
        {"a GOTO to an id no module has", ModuleType::Goto,
         [](Placed &module) { module.window->set_option_value("goto_spinbox", 77); }, "77"},
    };
    // A screen to search, so that the template itself is what fails.
    backend->set_screen(cv::Mat(1080, 1920, CV_8UC4, cv::Scalar(255, 255, 255, 255)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tab->create_new_canvas(true, true);
        root = tree_helpers::root_of(tab);
        make(root, "A", ModuleType::Keyboard);
        Placed bad = child_of(root, "Bad", c.type, 400);
        c.set_up(bad);
        NextBox box;
        box.answer(tab, root.window);
        tab->run_btn->click();
        // Waits for both: the text is noted while the box is still open, and the loop must not
        // build the next canvas until the tab is idle.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box.text.isEmpty() && !tab->is_busy(); }, 10000));
        EXPECT_TRUE(box.text.contains("Bad[ID=1]")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(c.says)) << box.text.toStdString();
        // After the run: the overlay has gone and the tab takes the next command.
        EXPECT_FALSE(box.tab_busy);
        EXPECT_FALSE(box.overlay_shown);
        // The message kept for after the run must be used up, or it could show again.
        EXPECT_TRUE(root.window->msg_after_thread.isEmpty());
    }
}

TEST_F(RunWindows, ARunWhoseThreadCannotStartLeavesTheTabIdle)
{
    // A stack size the system refuses: the thread does not start.
    const uint stack_size = ModuleWindow::run_thread_stack_size;
    // The size is static and so shared by every module window; it is put back right after the
    // click so that the second run below can start.
    ModuleWindow::run_thread_stack_size = 1;
    NextBox box;
    box.answer(tab, root.window);
    tab->run_btn->click();
    ModuleWindow::run_thread_stack_size = stack_size;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.text.isEmpty(); }, 5000));
    EXPECT_EQ(box.text, ModuleWindow::run_not_started_text);
    EXPECT_FALSE(box.tab_busy);
    EXPECT_FALSE(box.overlay_shown);
    EXPECT_FALSE(tab->is_busy());
    ASSERT_TRUE(root.window->loader);
    EXPECT_FALSE(root.window->loader->transparent_overlay && root.window->loader->transparent_overlay->isVisible());

    // The next run goes ahead.
    tab->run_btn->click();
    EXPECT_TRUE(tab->is_running());
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(overlay_text(), "A[ID=0]\nRunning...\n");
}

// The tree is A, C, G with ids 0, 1, 2. The run starts at C and ends on G's line, yet the worker
// sits in the root's window and C's stays empty.
TEST_F(RunWindows, AModulesOwnRunButtonRunsItsSubtreeAndTheRootHoldsTheRun)
{
    Placed child = child_of(root, "C", ModuleType::Keyboard, 400);
    child_of(child, "G", ModuleType::Keyboard, 700);
    child.window->run_button->click();
    ASSERT_TRUE(wait_for_end());
    ASSERT_TRUE(root.window->run_thread);
    EXPECT_FALSE(child.window->run_thread);
    EXPECT_EQ(overlay_text(), "G[ID=2]\nRunning...\n");
}

TEST_F(RunWindows, WhileARunIsOnTheModelCannotChangeAndCancelEndsIt)
{
    Placed repeat = child_of(root, "Loop", ModuleType::Repeat, 400);
    repeat.window->named_widget_as<QCheckBox>("infinite_checkbox")->setChecked(true);
    child_of(repeat, "Inner", ModuleType::Keyboard, 700);

    tab->run_btn->click();
    ASSERT_TRUE(tab->is_running());
    // Worker, root and child count are noted first, so that the three clicks below, on RUN, create
    // and add child, can be shown to change nothing. The endless loop keeps the run on meanwhile.
    RunWorker *worker = root.window->run_thread.get();
    Node *const model_root = tab->root_node;
    const std::size_t children = root.node->children.size();

    tab->run_btn->click();
    tab->create_btn->click();
    root.window->add_child_button->click();
    EXPECT_EQ(root.window->run_thread.get(), worker);
    EXPECT_EQ(tab->root_node, model_root);
    EXPECT_EQ(root.node->children.size(), children);
    EXPECT_TRUE(worker->isRunning());

    root.window->loader->on_cancel_button_clicked();
    ASSERT_TRUE(wait_for_end());
    // The pointer is still good here: the root's window keeps the ended worker.
    EXPECT_FALSE(worker->isRunning());
    EXPECT_FALSE(root.window->loader->dialog->isVisible());

    // A Cancel after the end reaches no later run: the next run goes to its end.
    root.window->terminate_thread();
    // The loop is made finite, two rounds, so this run can end without a Cancel.
    repeat.window->named_widget_as<QCheckBox>("infinite_checkbox")->setChecked(false);
    repeat.window->named_widget_as<QSpinBox>("repeat_spinbox")->setValue(2);
    tab->run_btn->click();
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(overlay_text(), "Inner[ID=2]\nRunning...\n");
}

TEST_F(RunWindows, TheCopyOfTheModelTakesPendingValuesAndTheShownTitles)
{
    Placed keys = child_of(root, "Keys", ModuleType::Keyboard, 400);
    // A loaded record whose values no panel shows yet.
    keys.node->record.pending = nlohmann::ordered_json{
        {"module_window", {{"type_combo", 5}, {"hotkey_selector3", 5}, {"hotkey_selector1", 1}}}};
    root.node->record.variables.set("v", 2.0);

    // Taken from the child's window, yet the copy starts at the model's root and carries the
    // root's variables.
    const run::RunTree tree = keys.window->snapshot_run_tree();
    ASSERT_TRUE(tree.root);
    EXPECT_EQ(tree.root->title, "A");
    EXPECT_EQ(tree.root->type, ModuleType::Keyboard);
    ASSERT_EQ(tree.root->children.size(), 1u);
    const run::RunModule &copy = *tree.root->children[0];
    EXPECT_EQ(copy.id, 1);
    EXPECT_EQ(copy.title, "Keys");
    const run::KeyboardRunData data = run::keyboard_run_data(copy);
    // Index 0 is the empty choice, so 5 gives the fifth letter, "e". The release checkbox is not
    // among the pending values and comes out with its default, on.
    EXPECT_EQ(data.hotkey_selector3, "e");
    EXPECT_EQ(data.hotkey_selector1, "alt");
    EXPECT_TRUE(data.kb_release_checkbox);
    EXPECT_EQ(tree.variables, root.node->record.variables.to_json());

    // Once the panels show the record, the record's own values count.
    keys.node->record.pending.reset();
    EXPECT_EQ(run::keyboard_run_data(*keys.window->snapshot_run_tree().root->children[0]).hotkey_selector3, "");

    // A title wider than its title bar runs as the bar shows it, cut with an ellipsis.
    keys.window->title_bar->title_label->setText(QString(60, QLatin1Char('W')));
    // The label gives back its text as shown, already cut, so the copy is compared with that and
    // not with the 60 letters set.
    const QString shown = keys.window->title_bar->title_label->text();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_EQ(keys.window->snapshot_run_tree().root->children[0]->title, shown);
}
