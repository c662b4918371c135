#include "classes/BotModules.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "classes/BotModulesClasses/SystemMessage.h"

void ModuleWindow::fire_run_thread()
{
    // One thing at a time: no run starts while a run, a load or a save is in progress.
    if (user_edits_blocked())
        return;
    // Without an interpreter a run consists of its validity check: a refused run shows its
    // text once it has ended, an accepted one ends at once.
    const RunValidity validity = InitModuleWindow::run();
    if (!validity.valid)
        msg_after_thread = validity.msg;
    thread_finished();
}

void ModuleWindow::thread_finished()
{
    if (msg_after_thread.isEmpty())
        return;
    SystemMessage().show_msg(msg_after_thread);
    msg_after_thread.clear();
}
