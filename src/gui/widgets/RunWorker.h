#pragma once

#include <QThread>
#include <memory>

class RunnableModule;
class RunSignals;

// The thread that runs a model: its body runs `module` and, however that ends, emits
// `run_signals->result` as its last act. An error of the run goes to standard error and no
// further, so `finished` always follows.
//
// A running thread must not be destroyed: release a worker with RunWorker::Release (or
// hold it in a RunWorker::Owner), which deletes it once its thread has finished.
class RunWorker : public QThread
{
    Q_OBJECT
public:
    explicit RunWorker(RunnableModule *module);
    // The same with a module that the worker owns and deletes with itself.
    explicit RunWorker(std::unique_ptr<RunnableModule> owned_module);
    ~RunWorker() override;

    // Deletes a worker at once when its thread is not running, else as soon as it finishes.
    struct Release {
        void operator()(RunWorker *worker) const;
    };
    using Owner = std::unique_ptr<RunWorker, Release>;

    RunnableModule *module = nullptr;
    // Made with the worker, on the thread that creates it (the GUI thread).
    RunSignals *run_signals = nullptr;

public slots:
    void run() override;

private:
    std::unique_ptr<RunnableModule> owned_module_;
};
