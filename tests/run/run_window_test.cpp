// Runs started from the Models tab and the module windows: the copy of the model the run
// walks, the "Running..." overlay, Cancel and the busy state.
#include "TreeHelpers.h"

#include "classes/BotModules.h"
#include "classes/BotModulesClasses/CQDialog.h"
#include "classes/BotModulesClasses/ClickableLabel.h"
#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "model/Node.h"
#include "classes/BotModulesClasses/RunSignals.h"
#include "classes/BotModulesClasses/TitleBar.h"
#include "platform/FakeBackend.h"
#include "run/RunData.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using tree_helpers::Placed;
using model::ModuleType;

namespace {

struct RunWindows : ::testing::Test
{
    std::shared_ptr<platform::FakeBackend> backend = std::make_shared<platform::FakeBackend>();
    BotModules *tab = nullptr;
    Placed root;

    void SetUp() override
    {
        platform::set_shared_backend(backend);
        backend->set_pointer({500, 500});
        tab = tree_helpers::fresh_tab();
        root = tree_helpers::root_of(tab);
        make(root, "A", ModuleType::Keyboard);
    }
    void TearDown() override
    {
        if (root.window != nullptr)
            root.window->stop_run_and_wait();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab->is_busy(); }, 5000));
        tree_helpers::flush_deletions();
        platform::set_shared_backend(nullptr);
    }

    static void make(const Placed &window, const char *title, ModuleType type)
    {
        window.window->type_combo->setCurrentIndex(model::module_type_index(type));
        window.window->title_bar->title_label->setText(QString::fromUtf8(title));
    }
    Placed child_of(const Placed &parent, const char *title, ModuleType type, double x)
    {
        Placed child = tree_helpers::attach_child(parent, x, tree_helpers::at(parent).y() + 200);
        make(child, title, type);
        return child;
    }
    bool wait_for_end() { return QTest::qWaitFor([this] { return !tab->is_busy(); }, 10000); }
    QString overlay_text() const { return root.window->loader->dialog->label->text(); }
};

} // namespace

TEST_F(RunWindows, TheOverlayShowsTheRunsLinesAndClosesWhenTheThreadEnds)
{
    child_of(root, "B", ModuleType::Keyboard, 400);
    QStringList texts;
    tab->run_btn->click();
    ASSERT_TRUE(root.window->loader);
    ASSERT_NE(root.window->loader->dialog, nullptr);
    EXPECT_EQ(root.window->loader->dialog->windowTitle(), "Running...");
    QObject::connect(root.window->run_thread->run_signals, &RunSignals::update_msg, root.window->loader->dialog,
                     [&texts](const QString &text) { texts.append(text); });
    EXPECT_TRUE(tab->is_running());
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(overlay_text(), "B[ID=1]\nRunning...\n");
    EXPECT_FALSE(root.window->loader->dialog->isVisible());
    EXPECT_FALSE(root.window->run_thread->isRunning());
}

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
    EXPECT_FALSE(worker->isRunning());
    EXPECT_FALSE(root.window->loader->dialog->isVisible());

    // A Cancel after the end reaches no later run: the next run goes to its end.
    root.window->terminate_thread();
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

    const run::RunTree tree = keys.window->snapshot_run_tree();
    ASSERT_TRUE(tree.root);
    EXPECT_EQ(tree.root->title, "A");
    EXPECT_EQ(tree.root->type, ModuleType::Keyboard);
    ASSERT_EQ(tree.root->children.size(), 1u);
    const run::RunModule &copy = *tree.root->children[0];
    EXPECT_EQ(copy.id, 1);
    EXPECT_EQ(copy.title, "Keys");
    const run::KeyboardRunData data = run::keyboard_run_data(copy);
    EXPECT_EQ(data.hotkey_selector3, "e");
    EXPECT_EQ(data.hotkey_selector1, "alt");
    EXPECT_TRUE(data.kb_release_checkbox);
    EXPECT_EQ(tree.variables, root.node->record.variables.to_json());

    // Once the panels show the record, the record's own values count.
    keys.node->record.pending.reset();
    EXPECT_EQ(run::keyboard_run_data(*keys.window->snapshot_run_tree().root->children[0]).hotkey_selector3, "");

    // A title wider than its title bar runs as the bar shows it, cut with an ellipsis.
    keys.window->title_bar->title_label->setText(QString(60, QLatin1Char('W')));
    const QString shown = keys.window->title_bar->title_label->text();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_EQ(keys.window->snapshot_run_tree().root->children[0]->title, shown);
}
