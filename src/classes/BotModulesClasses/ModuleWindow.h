#pragma once

#include "classes/BotModulesClasses/InitModuleWindow.h"

#include <atomic>
#include <functional>

class QWheelEvent;

// One module of the model on the canvas: a dock widget shown through its own canvas proxy
// and registered with its tree node in NodeModuleMapping.
//
// The implementation is split by concern:
//   ModuleWindow.cpp        construction, building, wheel handling, height fitting
//   ModuleWindowTree.cpp    deleting and renumbering
//   ModuleWindowLines.cpp   connector line redraw
//   ModuleWindowChildMoves.cpp  moving the subtrees below a window that changed height
class ModuleWindow : public InitModuleWindow
{
    Q_OBJECT
public:
    ModuleWindow(BotModules *bot_modules, std::shared_ptr<FindImage> img_finder,
                 bool is_dragndrop_submodule = false);

    // ---- Run state ----------------------------------------------------------------------
    // Stop flag of a run; the root window's flag stops every window of the model.
    std::atomic<bool> stop_running{false};
    // On the root window: the number of windows of the model.
    int nb_windows = 1;
    // On the root window: windows already handled by a running save or load.
    int computed_windows = 0;
    bool busyDuplicating = false;
    bool force_rerun = false;
    // The model's variables; only the root window's are used.
    nlohmann::ordered_json model_options = nlohmann::ordered_json::object();
    std::optional<nlohmann::ordered_json> model_options_copy;
    QString msg_after_thread;

    // Builds the window's widgets; the window must be in its proxy and registered first.
    void init();
    void adjustWindowSize() override;

    // ---- Tree ---------------------------------------------------------------------------
    // Deletes this window with its subtree from the tree, the registry and the canvas.
    // Unforced, the root window and Drag From / Drop To sub-modules are kept.
    void delete_module(bool force = false);
    // Renumbers the whole tree holding `node`, or this window's node without one.
    void refresh_all_ids_from_root(Node *node = nullptr);

    // ---- Connector lines ----------------------------------------------------------------
    // Redraws the line from the parent and the lines to the children.
    void update_lines();
    // update_lines of this window and of each child window.
    void update_node_lines();

    // ---- Subtree moves ------------------------------------------------------------------
    // Moves every child that `child_cond_callback` accepts (all without one) by the offsets,
    // each with its whole subtree.
    void move_children_by_offset(int x_offset = 0, int y_offset = 0,
                                 const std::function<bool(ModuleWindow *)> &child_cond_callback = {});
    // True when the child's left edge lies within min_width of this window's left edge.
    bool is_child_directly_under(const ModuleWindow *child) const;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
