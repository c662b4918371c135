#include "gui/shell/WorkerThread.h"

#include "gui/widgets/GuardedCall.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>

WorkerThread::WorkerThread(Func f)
    : QThread(nullptr), func(std::move(f)), worker_signals(new WorkerSignals(this))
{
    // A worker may still wait on the network when the event loop ends: it is asked to
    // stop, and waited for, so that no thread outlives the application while running.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WorkerThread::stop_for_quit);
}

void WorkerThread::run()
{
    // A failing callable emits nothing; the failure goes to standard error.
    guarded_call("web request worker", [this] {
        const APIResponse response = func();
        emit worker_signals->result(response);
    });
}

void WorkerThread::stop_for_quit()
{
    requestInterruption();
    // Network waits notice the request within a poll interval and the answer's work is
    // bounded by its limits; should the worker still run after this, it is left to end
    // with the process rather than hold quitting without a bound.
    if (!wait(QDeadlineTimer(QUIT_WAIT_MS)))
        std::fputs("web request worker still running at quit; not waited for\n", stderr);
}
