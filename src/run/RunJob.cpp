#include "run/RunJob.h"

namespace run {

RunJob::RunJob(RunTree tree, int start_id, RunServices services)
    : tree_(std::move(tree)), start_id_(start_id), services_(std::move(services))
{
}

void RunJob::run(std::function<void(const QString &)> send_message)
{
    if (send_message)
        services_.send_message = std::move(send_message);
    RunModule *start = tree_.find(start_id_);
    if (start == nullptr)
        return;
    // Cancelled before it began (a quit while the run was being started): nothing runs.
    if (cancelled())
        return;
    outcome_ = Interpreter(tree_, services_).run(*start);
}

void RunJob::cancel()
{
    if (tree_.root)
        tree_.root->stop_running = true;
}

bool RunJob::cancelled() const
{
    return tree_.root && tree_.root->stop_running;
}

} // namespace run
