#pragma once

#include "run/Interpreter.h"
#include "run/RunTree.h"

// One run: the copy of the model, the module it starts on and what it needs from outside.
// Made on the GUI thread; `run` runs on the run thread, `cancel` on any thread; `outcome`
// is read once `run` has returned (after the run thread has finished).
namespace run {

class RunJob
{
public:
    RunJob(RunTree tree, int start_id, RunServices services);

    // Runs the start module with its subtree; never throws. A start id that no module has
    // runs nothing, nor does a job cancelled before it. `send_message`, when given,
    // receives the progress texts in place of the services' own receiver.
    void run(std::function<void(const QString &)> send_message = {});
    // Asks the run to stop at its next stop check; before `run`, it keeps the run from
    // starting.
    void cancel();
    // True once the run is cancelled (cancel(), the fail-safe corner), until its end.
    bool cancelled() const;

    const RunOutcome &outcome() const { return outcome_; }
    const RunTree &tree() const { return tree_; }

private:
    RunTree tree_;
    int start_id_;
    RunServices services_;
    RunOutcome outcome_;
};

} // namespace run
