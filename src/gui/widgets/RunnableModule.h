#pragma once

class RunSignals;

// A module window that can run itself and its subtree on the run thread.
class RunnableModule
{
public:
    virtual ~RunnableModule() = default;

    // Runs on the run thread and returns once the module and its subtree have run or a stop
    // was requested; progress texts go out through `thread_signals.update_msg`. May throw:
    // an error ends the run.
    virtual void run(RunSignals *thread_signals) = 0;
};
