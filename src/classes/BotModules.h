#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

class CGraphicsProxyWidget;
class FindImage;
class ModuleWindow;
class Node;
class QGraphicsScene;
class QGraphicsView;
class QGridLayout;
class QProgressDialog;
class QPushButton;

// The "Models" tab: a row of command buttons above the canvas on which the module windows
// of the current model sit, each in its own canvas proxy. One instance per process; it owns
// the current model (the root node and the FindImage shared by the model's windows).
class BotModules : public QWidget
{
    Q_OBJECT
public:
    // The single instance, made on first call.
    static BotModules *instance();
    ~BotModules() override;

    // Builds the buttons, the canvas and the first model on its first call; later calls do
    // nothing.
    void init_ui();
    // True when the model has unsaved changes.
    bool is_dirty() const;

    // Replaces the current model by a new one holding only a root window. `manual` marks a
    // model made by hand: the root gets its type at once and the current file is forgotten.
    void create_new_canvas(bool force = false, bool manual = false);
    // Places a window and its proxy at the scene point shown in the view's top-left corner.
    void move_module_to_top_left(ModuleWindow *module, CGraphicsProxyWidget *proxy_widget);
    // Both scroll bars of the view to their minimum.
    void scroll_to_top_left();

    // Digest of the model at the last new model, load or save; none before the first.
    std::optional<QString> model_hash;
    QGridLayout *grid_layout = nullptr;
    // Root of the current model's tree; none before the first model.
    Node *root_node = nullptr;
    // The current model file as (file name, selected filter); none when there is none.
    std::optional<std::pair<QString, QString>> saved_file_path;
    QProgressDialog *progress_dialog = nullptr;
    bool have_been_init = false;

    QPushButton *create_btn = nullptr;
    QPushButton *save_btn = nullptr;
    QPushButton *save_as_btn = nullptr;
    QPushButton *load_btn = nullptr;
    QPushButton *model_options_btn = nullptr;
    QPushButton *run_btn = nullptr;
    QGraphicsView *canvas = nullptr;
    QGraphicsScene *scene = nullptr;
    // The screen search and input of the current model; a new one for every new model.
    std::shared_ptr<FindImage> findImage;

    // ---- Busy state ---------------------------------------------------------------------
    // What the tab is busy with. While anything is in progress New Model, Load, Save, Save
    // as and RUN do nothing and the user cannot edit the model; while a run walks the
    // model, no code changes its tree either.
    enum class Busy { Idle, Running, Loading, Saving };
    Busy busy = Busy::Idle;
    bool is_busy() const { return busy != Busy::Idle; }
    bool is_running() const { return busy == Busy::Running; }

public slots:
    // "New Model".
    void manual_new_canvas();
    // "Model Options": the variables editor of the current model, opened on its root
    // window; nothing while the tab is busy.
    void display_model_options();
    // "RUN": a run of the whole model, started on the root window.
    void run_model();
    // Quitting: stops the run in progress, if any, and waits until its thread has ended.
    void stop_run_and_wait();

private:
    BotModules();
    void create_buttons();
    void create_canvas();
    void link_buttons();
    static void unregister_tree(Node *node);
};
