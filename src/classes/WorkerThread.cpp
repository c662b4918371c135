#include "classes/WorkerThread.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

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
    try {
        APIResponse response = func();
        emit worker_signals->result(response);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "worker failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "worker failed\n");
    }
}

void WorkerThread::stop_for_quit()
{
    requestInterruption();
    wait();
}
