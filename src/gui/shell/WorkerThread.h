#pragma once

#include "gui/shell/APIResponse.h"
#include "gui/shell/WorkerSignals.h"

#include <QThread>
#include <functional>
#include <utility>

// A short-lived thread that runs one callable and emits its result through
// worker_signals. Made and started on the GUI thread; asked to stop, and waited for at
// most QUIT_WAIT_MS, when the application is about to quit.
class WorkerThread : public QThread {
    Q_OBJECT
public:
    using Func = std::function<APIResponse()>;

    static constexpr int QUIT_WAIT_MS = 1000;

    explicit WorkerThread(Func func);

    // The callable with its positional arguments bound.
    template <class F, class... Args>
    WorkerThread(F &&f, Args &&...args)
        requires(sizeof...(Args) > 0)
        : WorkerThread(Func(std::bind_front(std::forward<F>(f), std::forward<Args>(args)...)))
    {
    }

    Func func;
    WorkerSignals *const worker_signals;

protected:
    void run() override;

private:
    void stop_for_quit();
};
