#include "gui/module/ModuleHost.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/widgets/Loader.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/RunSignals.h"
#include "gui/widgets/RunnableModule.h"
#include "gui/widgets/SystemMessage.h"
#include "gui/widgets/TitleBar.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "platform/Platform.h"
#include "run/RunJob.h"
#include "run/RunTreeFromRecords.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <vector>

namespace {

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

// The text shown after a run that ended on an error: what went wrong, starting with the
// module where it did.
QString error_text(const QString &error)
{
    return QStringLiteral("The run stopped on an error.\n\n%1").arg(error);
}

} // namespace

const QString ModuleWindow::run_not_started_text =
    QStringLiteral("The run could not be started.");

ModuleWindow::~ModuleWindow()
{
    // No run thread outlives the window that holds it.
    stop_run_and_wait();
}

run::RunTree ModuleWindow::snapshot_run_tree() const
{
    Node *node = get_node();
    if (node == nullptr)
        return {};
    run::RunTree tree = run::run_tree_from_records(*node);
    // Progress lines name each module as its title bar shows it (cut to the bar's width).
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    std::vector<std::pair<const Node *, run::RunModule *>> pending{{node->get_root(), tree.root.get()}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        const ModuleWindow *window = registry.get_module_window(from);
        if (window != nullptr && window->title_bar != nullptr && window->title_bar->title_label != nullptr)
            to->title = window->title_bar->title_label->text();
        for (std::size_t i = 0; i < from->children.size() && i < to->children.size(); ++i)
            pending.emplace_back(from->children[i], to->children[i].get());
    }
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
                    else if (!job->outcome().error.isEmpty())
                        msg_after_thread = error_text(job->outcome().error);
                    if (bot_modules != nullptr && bot_modules->busy == ModuleHost::Busy::Running)
                        bot_modules->busy = ModuleHost::Busy::Idle;
                    thread_finished();
                    if (bot_modules != nullptr)
                        bot_modules->run_has_ended();
                });
            },
            Qt::QueuedConnection);
    connect(worker->run_signals, &RunSignals::update_msg, this,
            [this, latest] { guarded_call("update_msg", [this, &latest] { update_msg(latest->take()); }); },
            Qt::QueuedConnection);

    if (bot_modules != nullptr)
        bot_modules->busy = ModuleHost::Busy::Running;
    QPointer<ModuleWindow> root_guard(root_window);
    root_window->loader = std::make_unique<Loader>(
        bot_modules != nullptr ? bot_modules->host_widget() : nullptr, QStringLiteral("Running..."),
        [root_guard] {
            if (root_guard)
                root_guard->terminate_thread();
        },
        worker);
    // The run types into whatever window has the keyboard, its own dialog included: no key
    // of the run may press its Cancel.
    root_window->loader->refuse_keys();
    // A window manager's close box on the dialog is read as Cancel: it is one.
    root_window->loader->close_box_presses_button();
    root_window->loader->display_loader();
    if (!worker->isRunning() && !worker->isFinished()) {
        // The thread never started (the system refused it, the canvas went away or a quit
        // stopped the run while the overlay came up): no end of the run will come to close
        // the overlay.
        root_window->loader->handle_run_result();
        if (bot_modules != nullptr && bot_modules->busy == ModuleHost::Busy::Running)
            bot_modules->busy = ModuleHost::Busy::Idle;
        if (!job->cancelled())
            SystemMessage().show_msg(run_not_started_text);
        if (bot_modules != nullptr)
            bot_modules->run_has_ended();
    }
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
    if (!run_thread)
        return;
    terminate_thread();
    if (run_thread->isRunning()) {
        run_thread->wait();
    } else if (!run_thread->isFinished() && loader) {
        // The run's overlay is still coming up: the stop holds for that run, whose thread
        // is then never started.
        loader->drop_thread();
    }
}

void ModuleWindow::thread_finished()
{
    if (msg_after_thread.isEmpty())
        return;
    SystemMessage().show_msg(msg_after_thread);
    msg_after_thread.clear();
}
