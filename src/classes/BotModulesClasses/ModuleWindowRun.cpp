#include "classes/BotModules.h"
#include "classes/BotModulesClasses/ClickableLabel.h"
#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/GuardedCall.h"
#include "classes/BotModulesClasses/Loader.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "model/Node.h"
#include "classes/BotModulesClasses/RunSignals.h"
#include "classes/BotModulesClasses/RunnableModule.h"
#include "classes/BotModulesClasses/SystemMessage.h"
#include "classes/BotModulesClasses/TitleBar.h"
#include "classes/NodeModuleMapping.h"
#include "platform/Platform.h"
#include "run/RunJob.h"

#include <atomic>
#include <iostream>
#include <mutex>

namespace {

// Room for the deepest nesting of module runs that the interpreter allows.
constexpr uint run_thread_stack_size = 256u * 1024u * 1024u;

// The latest progress text of a run. The run thread may send texts far faster than the
// GUI shows them: only the newest counts (each replaces the one before), so one queued
// notice at a time carries whatever is newest when the GUI thread gets to it.
class LatestMessage
{
public:
    // Run thread. True when the GUI thread must be told.
    bool store(const QString &text)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            text_ = text;
        }
        return !pending_.exchange(true);
    }
    // GUI thread.
    QString take()
    {
        pending_ = false;
        const std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    QString text_;
    std::atomic<bool> pending_{false};
};

// A run as the worker thread runs it: the interpreter's progress texts go out as the run's
// update_msg signal, which Qt delivers queued on the GUI thread.
class JobRun : public RunnableModule
{
public:
    JobRun(std::shared_ptr<run::RunJob> job, std::shared_ptr<FindImage> finder, std::shared_ptr<LatestMessage> latest)
        : job_(std::move(job)), finder_(std::move(finder)), latest_(std::move(latest))
    {
    }

    void run(RunSignals *thread_signals) override
    {
        job_->run([this, thread_signals](const QString &msg) {
            if (latest_->store(msg))
                emit thread_signals->update_msg(msg);
        });
        if (!job_->outcome().error.isEmpty())
            std::cerr << "Error in model run: " << job_->outcome().error.toStdString() << std::endl;
    }

private:
    std::shared_ptr<run::RunJob> job_;
    // The canvas's search and input, kept for as long as the run may use it.
    std::shared_ptr<FindImage> finder_;
    std::shared_ptr<LatestMessage> latest_;
};

// The option values of a window as its run reads them: a value of a loaded record that no
// option panel shows yet wins over the widget, which gives its default while not built.
nlohmann::ordered_json option_values_of(const ModuleWindow &window)
{
    const nlohmann::ordered_json *pending = nullptr;
    if (!window.temp_data_loaded && window.temp_data_node && window.temp_data_node->is_object()) {
        const auto found = window.temp_data_node->find("module_window");
        if (found != window.temp_data_node->end() && found->is_object())
            pending = &*found;
    }
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const StaticWidgetsConf::OptionWidget &entry : StaticWidgetsConf::option_widgets()) {
        const std::string key = entry.name.toStdString();
        if (pending != nullptr && entry.panel == StaticWidgetsConf::WidgetPanel::Options && pending->contains(key))
            values[key] = pending->at(key);
        else
            values[key] = window.option_value(entry.name);
    }
    return values;
}

std::unique_ptr<run::RunModule> run_module_of(const Node &node)
{
    auto module = std::make_unique<run::RunModule>();
    module->id = node.id;
    const ModuleWindow *window = NodeModuleMapping::instance().get_module_window(&node);
    if (window != nullptr) {
        if (window->title_bar != nullptr && window->title_bar->title_label != nullptr)
            module->title = window->title_bar->title_label->text();
        if (window->type_combo != nullptr)
            module->type = model::module_type_from_index(window->type_combo->currentIndex());
        module->values = option_values_of(*window);
        module->image_path = window->image_path;
    }
    for (const Node *child : node.children)
        module->add_child(run_module_of(*child));
    return module;
}

} // namespace

ModuleWindow::~ModuleWindow()
{
    // No run thread outlives the window that holds it.
    stop_run_and_wait();
}

run::RunTree ModuleWindow::snapshot_run_tree() const
{
    run::RunTree tree;
    Node *node = get_node();
    if (node == nullptr)
        return tree;
    Node *root = node->get_root();
    tree.root = run_module_of(*root);
    if (const ModuleWindow *root_window = NodeModuleMapping::instance().get_module_window(root))
        tree.variables = root_window->model_options;
    return tree;
}

void ModuleWindow::fire_run_thread()
{
    // One thing at a time: no run starts while a run, a load or a save is in progress.
    if (user_edits_blocked())
        return;
    Node *node = get_node();
    if (node == nullptr)
        return;
    ModuleWindow *root_window = NodeModuleMapping::instance().get_module_window(node->get_root());
    if (root_window == nullptr)
        return;

    run::RunServices services;
    services.finder = img_finder.get();
    services.clock = platform::shared_backend();
    auto job = std::make_shared<run::RunJob>(snapshot_run_tree(), node->id, std::move(services));
    auto latest = std::make_shared<LatestMessage>();
    auto *worker = new RunWorker(std::make_unique<JobRun>(job, img_finder, latest));
    worker->setStackSize(run_thread_stack_size);

    root_window->run_job = job;
    root_window->run_thread.reset(worker);
    connect(worker, &QThread::finished, this,
            [this, job] {
                guarded_call("thread_finished", [this, &job] {
                    if (!job->outcome().message.isEmpty())
                        msg_after_thread = job->outcome().message;
                    if (bot_modules != nullptr && bot_modules->busy == BotModules::Busy::Running)
                        bot_modules->busy = BotModules::Busy::Idle;
                    thread_finished();
                });
            },
            Qt::QueuedConnection);
    connect(worker->run_signals, &RunSignals::update_msg, this,
            [this, latest] { guarded_call("update_msg", [this, &latest] { update_msg(latest->take()); }); },
            Qt::QueuedConnection);

    if (bot_modules != nullptr)
        bot_modules->busy = BotModules::Busy::Running;
    QPointer<ModuleWindow> root_guard(root_window);
    root_window->loader = std::make_unique<Loader>(
        bot_modules, QStringLiteral("Running..."),
        [root_guard] {
            if (root_guard)
                root_guard->terminate_thread();
        },
        worker);
    root_window->loader->display_loader();
}

void ModuleWindow::update_msg(const QString &msg)
{
    Node *node = get_node();
    ModuleWindow *root_window = node != nullptr ? NodeModuleMapping::instance().get_module_window(node->get_root()) : this;
    if (root_window != nullptr && root_window->loader)
        root_window->loader->modify_dialog_desc(msg);
}

void ModuleWindow::terminate_thread()
{
    if (run_job)
        run_job->cancel();
}

void ModuleWindow::stop_run_and_wait()
{
    if (!run_thread || !run_thread->isRunning())
        return;
    terminate_thread();
    run_thread->wait();
}

void ModuleWindow::thread_finished()
{
    if (msg_after_thread.isEmpty())
        return;
    SystemMessage().show_msg(msg_after_thread);
    msg_after_thread.clear();
}
