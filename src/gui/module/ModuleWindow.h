#pragma once

#include "gui/module/InitModuleWindow.h"
#include "gui/widgets/Loader.h"
#include "gui/widgets/RunWorker.h"
#include "run/RunJob.h"

#include <QPoint>
#include <functional>

class ModelOptions;
class QMouseEvent;
class QWheelEvent;

// One module of the model on the canvas: a dock widget shown through its own canvas proxy
// and registered with its tree node in NodeModuleMapping.
//
// The implementation is split by concern:
//   ModuleWindow.cpp        construction, building, wheel handling, height fitting
//   ModuleWindowTree.cpp    adding children, deleting and renumbering
//   ModuleWindowDrag.cpp    dragging, clamping and moving subtrees
//   ModuleWindowLines.cpp   connector line redraw
//   ModuleWindowRun.cpp     starting a run
//   ModuleWindowPictures.cpp  template picture loading and the detection preview
//   ModuleWindowVariables.cpp the variables editor and the refresh of variable selectors
//   ModuleWindowDuplicate.cpp duplicating and re-parenting
class ModuleWindow : public InitModuleWindow
{
    Q_OBJECT
public:
    ModuleWindow(ModuleHost *bot_modules, std::shared_ptr<FindImage> img_finder,
                 bool is_dragndrop_submodule = false);
    ~ModuleWindow() override;

    // ---- Run state ----------------------------------------------------------------------
    // On the root window: the number of windows of the model.
    int nb_windows = 1;
    // On the root window: windows already handled by a running save or load.
    int computed_windows = 0;
    bool busyDuplicating = false;
    QString msg_after_thread;

    // Builds the window's widgets; the window must be in its proxy and registered first.
    void init();

    // The one way a module comes onto the canvas (a new model's root, "Add Sub Module", a
    // load, a duplication): makes the window for `node` in its own canvas proxy, registers
    // both, builds the window, places the proxy at the record's position and adds it to the
    // tab's scene. `manual`: made by the user, so its panels and type are applied at once.
    static ModuleWindow *place_module(ModuleHost *bot_modules, std::shared_ptr<FindImage> img_finder, Node &node,
                                      bool manual);
    void adjustWindowSize() override;

    // ---- Tree ---------------------------------------------------------------------------
    // Makes a child window under this one, 200 below it and shifted right by its slot
    // (x_offset per provisional id plus child_offset, plus min_width - 50), joined by a
    // connector line, then renumbers the tree. `manual`: the user made it, so its type is
    // applied at once. Returns the child's node; none while a run walks the model.
    Node *add_child(const QString &title = QString(), bool editable = true, bool is_dragndrop_submodule = false,
                    int x_offset = 5, int child_offset = 0, bool manual = false);
    // Deletes this window with its subtree from the tree, the registry and the canvas.
    // Unforced, the root window and Drag From / Drop To sub-modules are kept.
    void delete_module(bool force = false);
    // Renumbers the whole tree holding `node`, or this window's node without one; nothing
    // while a RenumberingHeld lives.
    void refresh_all_ids_from_root(Node *node = nullptr);
    // While one lives, the tree is not renumbered: an import renumbers once, when every
    // module of the record stands where the file puts it. (Renumbering after each module
    // made a load quadratic, and sorted a module in at the place it stood before its
    // position was read, so that siblings at one x came out in another order.)
    class RenumberingHeld
    {
    public:
        RenumberingHeld() { ++held; }
        ~RenumberingHeld() { --held; }
        RenumberingHeld(const RenumberingHeld &) = delete;
        RenumberingHeld &operator=(const RenumberingHeld &) = delete;

    private:
        friend class ModuleWindow;
        static inline int held = 0;
    };

    // ---- Duplicating and re-parenting ---------------------------------------------------
    // Copies this module (with its subtree when `duplicate_rec`) under `parent_node` (this
    // module's parent without one) through its exported record, pictures included: a new
    // child made by add_child, loaded with a fast load, so its panels wait for their first
    // opening. `keep_coords` puts the copy where this module stands (its y as if the parent
    // were closed), and then, unless `little_offset` is 0, shifts it right by min_width +
    // 10 x the parent's number of children. A copied GOTO follows this module's target.
    // Returns the copy's node; none for the root, while a duplication of this window is
    // under way, while the Models tab is busy, or when the copy failed: a copy that failed
    // (its pictures on a full disk, say) goes again with its pictures and says why in the
    // words "Load Image" uses. A copy whose pictures went where the program holds no lock
    // says so (tell_if_pictures_unprotected).
    Node *duplicate_module(Node *parent_node = nullptr, bool duplicate_rec = true, bool keep_coords = false,
                           int little_offset = 10);
    // Re-hangs this module with its subtree under `target_node`: a copy there, then this
    // module deleted. A target below this module first sees this module's children move up
    // to its level (re-hung under its parent at this module's y), then this module alone
    // goes under the target's copy at the default child placement. Nothing for the root, a
    // Drag From / Drop To target, this module itself, or while the Models tab is busy.
    // Returns the node of this module's copy, or none when nothing moved.
    Node *change_parent(Node *target_node, bool keep_coords = true);

    // ---- Template picture ---------------------------------------------------------------
    // Gives the window a copy of a picture: chosen in a dialog without `img_path` (the old
    // copy is deleted once the new one is in place), else copied from `img_path` (a record's
    // picture; the old copy stays). A failed copy keeps the window's picture and says so;
    // a copy where the program holds no lock says that (tell_if_pictures_unprotected).
    void loadImage(const QString &img_path = QString());
    // Shows the record's picture in the preview (nothing without one).
    void show_picture();
    // The record's picture path; empty when the module has none.
    QString picture_path() const;
    // Once a picture has been put in the window's pictures folder: says in a message box
    // that this program holds no lock there, when it could not take one and the user has
    // not been told for that folder yet.
    void tell_if_pictures_unprotected() const;
    // Searches the window's picture on the screen at its precision and shows the matches
    // framed in the preview window until it is closed; nothing without a picture.
    void show_screenshot();

    // ---- Connector lines ----------------------------------------------------------------
    // Redraws the line from the parent and the lines to the children.
    void update_lines();
    // update_lines of this window and of each child window.
    void update_node_lines();

    // ---- Dragging and subtree moves -----------------------------------------------------
    // A left-button drag of this window is in progress.
    bool dragging = false;
    // Pointer position (screen) at the press, then after each handled move of the drag.
    QPoint last_global_pos;

    // Installed on this window's own proxy: a move keeps the window in the positive
    // quadrant; a mouse release over the window also renumbers the tree. Never consumes.
    bool eventFilter(QObject *obj, QEvent *event) override;
    // Moves the window back to x, y >= 0 (alone, without its subtree) and redraws lines.
    void manage_module_position();
    // Moves the window (and so its record and pending record) by (dx, dy); the subtree
    // follows when the window stood in the positive quadrant before the move. True when
    // every window moved by exactly (dx, dy).
    bool move_by_offset(int dx, int dy);
    // Shifts the subtrees of the children that `child_cond_callback` accepts (all without
    // one). Redraws no line itself.
    void move_children_by_offset(int x_offset = 0, int y_offset = 0,
                                 const std::function<bool(ModuleWindow *)> &child_cond_callback = {});
    // True when the child's left edge lies within min_width of this window's left edge (see
    // model::panels_move_child).
    bool is_child_directly_under(const ModuleWindow *child) const;
    // The window's position on the canvas (its proxy's scene position).
    QPoint canvas_pos() const;

    // ---- Variables ----------------------------------------------------------------------
    // On the root window, while the Models tab is not busy: opens the variables editor
    // ("Model Options") on this window's variables, or brings the open one forward. Other
    // windows do nothing.
    void display_options();
    // The editor this window opened last; it goes with the window or at the next opening.
    QPointer<ModelOptions> model_options_dialog;
    // Refills the variable selector of every Repeat and Variables Actions module of the
    // subtree of `node` (the whole tree of this window without one), in pre-order, each
    // keeping its position in the list.
    void refresh_option_combo_for_variable_modules(Node *node = nullptr);

    // ---- Run ----------------------------------------------------------------------------
    // Starts a run of this window and its subtree on a copy of the whole model; does nothing
    // while the Models tab is busy. The root window keeps the run's worker and its
    // "Running..." overlay, whichever window started it.
    void fire_run_thread();
    // Once a run has ended: shows the text of this window's run (a refusal, a run that
    // ended on an error), if any, and clears it.
    void thread_finished();
    // A progress text of the run: replaces the text of the root window's overlay.
    void update_msg(const QString &msg);
    // Cancel: asks the running model to stop; the overlay stays until the run has ended.
    // Called on the root window.
    void terminate_thread();
    // On the root window: stops the run in progress, if any, and waits until its thread has
    // ended (quitting). A run whose thread has not started yet runs nothing once it does.
    void stop_run_and_wait();
    // The copy of the whole model that a run walks, taken from the windows of this window's
    // tree.
    run::RunTree snapshot_run_tree() const;
    // On the root window: the worker and the overlay of the last run.
    RunWorker::Owner run_thread;
    std::unique_ptr<Loader> loader;
    // On the root window: the run of `run_thread`.
    std::shared_ptr<run::RunJob> run_job;
    // The stack of each run thread: room for the deepest nesting of module runs that the
    // interpreter allows.
    static inline uint run_thread_stack_size = 256u * 1024u * 1024u;
    // The text shown when a run's thread cannot be started.
    static const QString run_not_started_text;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The user may not change the model now (a run, a load or a save is in progress).
    bool user_edits_blocked() const;
    // No code may change the tree now: a run walks it.
    bool tree_edits_blocked() const;
};
