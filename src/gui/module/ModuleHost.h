#pragma once

#include "gui/widgets/DialogFolders.h"

class Node;
class QGraphicsScene;
class QWidget;

// What a module window learns of the tab that places it on the canvas, handed to it when it
// is placed: the one busy state of the model (a run, a load or a save in progress, or one of
// their questions open), the scene its windows sit in, the root of the current model, the
// widget that a run's overlay and the variables editor cover, and the folders the file
// dialogs open in.
class ModuleHost
{
public:
    // What the tab is busy with. While anything is in progress New Model, Load, Save, Save
    // as and RUN do nothing and the user cannot edit the model; while a run walks the
    // model, no code changes its tree either. Asking: a load or a save waits for the user's
    // answer in a question or a file dialog.
    enum class Busy { Idle, Running, Loading, Saving, Asking };
    Busy busy = Busy::Idle;
    bool is_busy() const { return busy != Busy::Idle; }
    bool is_running() const { return busy == Busy::Running; }

    // The canvas' scene; none before the canvas is made.
    QGraphicsScene *scene = nullptr;
    // Root of the current model's tree; none before the first model.
    Node *root_node = nullptr;

    // Where the model dialogs and the windows' "Load Image" dialogs open, for the
    // program's life.
    DialogFolders dialog_folders;

    // The widget a run's overlay and the variables editor cover and are parented to.
    virtual QWidget *host_widget() = 0;
    // A run has ended: its overlay is gone, the tab is no longer busy with it, and the
    // message it ended with, if any, has been answered.
    virtual void run_has_ended() {}

protected:
    ~ModuleHost() = default;
};
