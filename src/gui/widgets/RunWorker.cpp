/*
 * Runs a module on its own thread in two separately guarded steps, the model and then the result
 * signal, so that a run that throws still reports its end.
 */
#include "gui/widgets/RunWorker.h"

#include "Common.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/widgets/RunSignals.h"
#include "gui/widgets/RunnableModule.h"

#include <iostream>

RunWorker::RunWorker(RunnableModule *module_) : QThread(nullptr)
{
    module = module_;
    run_signals = new RunSignals(this);
}

RunWorker::RunWorker(std::unique_ptr<RunnableModule> owned_module)
    : RunWorker(owned_module.get())
{
    // The delegated constructor has already stored the raw pointer; moving the ownership here
    // leaves `module` valid.
    owned_module_ = std::move(owned_module);
}

RunWorker::~RunWorker() = default;

void RunWorker::run()
{
    if (Common::debug_enabled())
        std::cout << "Running thread" << std::endl;
    guarded_call("model run", [this] {
        if (module)
            module->run(run_signals);
    });
    guarded_call("run result", [this] { emit run_signals->result(QVariantMap()); });
}

void RunWorker::Release::operator()(RunWorker *worker) const
{
    if (!worker)
        return;
    // Connect first, so that a thread finishing right now is not missed.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // A thread that ended before the connection was made emits nothing more, hence this direct
    // call; a second deleteLater is harmless.
    if (!worker->isRunning())
        worker->deleteLater();
}
