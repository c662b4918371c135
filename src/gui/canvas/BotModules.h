#pragma once

#include "gui/module/ModuleHost.h"
#include "gui/canvas/SaveResult.h"
#include "format/JsonText.h"
#include "format/Result.h"
#include "model/RecordExport.h"
#include "model/StagedPictures.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

class CGraphicsProxyWidget;
class FindImage;
class ModuleWindow;
class Node;
class QGraphicsScene;
class QGraphicsView;
class QGridLayout;
class QProgressDialog;
class QPushButton;
class Storing;

// The "Models" tab: a row of command buttons above the canvas on which the module windows
// of the current model sit, each in its own canvas proxy. One instance per process; it owns
// the current model (the root node and the FindImage shared by the model's windows).
class BotModules : public QWidget, public ModuleHost
{
    Q_OBJECT
public:
    // The single instance, made on first call.
    static BotModules *instance();
    ~BotModules() override;

    // Builds the buttons, the canvas and the first model on its first call; later calls do
    // nothing.
    void init_ui();
    // True when the model has unsaved changes: the root has children and the model's hash
    // differs from the one taken at the last new model, load or successful save.
    // `in_background`: as get_hash_of_model.
    bool is_dirty(bool in_background = false) const;
    // SHA-256 of the model's record tree (without pictures), as 64 lower-case hex digits;
    // an empty text when the model cannot be exported. `in_background`: the record is
    // digested on a thread of its own while the GUI thread's event loop turns without user
    // input (a large model's pictures take a while).
    QString get_hash_of_model(bool in_background = false) const;
    // "Unsaved changes in the current model. Proceed without saving?"; true for Yes.
    bool show_msg_if_model_not_saved() const;

    // The root window's record tree, with the pictures embedded when `export_bin_img`;
    // `progress` receives 0 to 75 as windows are exported. `replaced`: see
    // model::ExportOptions.
    Format::Result<nlohmann::ordered_json> export_model(bool export_bin_img,
                                                        const std::function<void(int)> &progress = {},
                                                        std::vector<model::ReplacedPicture> *replaced = nullptr) const;
    // Replaces the model by the one that `record` holds, once the record has been found
    // whole and its pictures written aside (`staged`, or here when none are given): a
    // record that cannot be imported or a picture that cannot be written or put in place
    // leaves the current model, its file and its pictures as they were. The new pictures
    // are put in place before the old model goes, and `storing` deletes the old model's
    // picture copies once the new model stands. `checked`:
    // check_model_record already accepted the record, which is not checked again.
    // The old windows go and the new ones are built in slices of load_slice_ms.
    Format::Result<bool> import_model(nlohmann::ordered_json record, const Storing &storing, bool checked = false,
                                      std::unique_ptr<model::StagedPictures> staged = nullptr);
    // Whether import_model can take `record` whole (module count, every value, embedded
    // pictures), its pictures going to `pictures_folder`. Touches no widget and no model:
    // it may run on any thread. Without `decode_pictures` the embedded pictures are only
    // seen to be texts: for a caller that stages them right after (model::StagedPictures),
    // which decodes them and refuses one that is not Base64 with the same message.
    static Format::Result<bool> check_model_record(const nlohmann::ordered_json &record,
                                                   const QString &pictures_folder, bool decode_pictures = true);

    // The longest stretch of GUI-thread work of a load between two turns of the event loop,
    // in milliseconds.
    static constexpr int load_slice_ms = 20;
    // The most modules a loaded file may hold.
    static constexpr int max_loaded_modules = 100000;
    // The bounds within which a model file's text is read: more modules than a load takes
    // are refused while the text is parsed.
    static Format::JsonText::Limits model_text_limits();

    // Tells the user that a command failed, and prints it on standard error. While the
    // program quits without asking, only on standard error: no box waits for an answer.
    void report_failure(const QString &text) const;
    // The program is ending without asking (a logout, a kill).
    bool quitting = false;

    // Replaces the current model by a new one holding only a root window. `manual` marks a
    // model made by hand: the root gets its type at once and the current file is forgotten.
    // The old model goes in one pass; with `slice_ms` >= 0 its windows are deleted in slices
    // of about that many milliseconds, the event loop turning (without user input) between.
    void create_new_canvas(bool force = false, bool manual = false, int slice_ms = -1);
    // Places a window and its proxy at the scene point shown in the view's top-left corner.
    void move_module_to_top_left(ModuleWindow *module, CGraphicsProxyWidget *proxy_widget);
    // Both scroll bars of the view to their minimum.
    void scroll_to_top_left();

    // Digest of the model at the last new model, load or save; none before the first.
    std::optional<QString> model_hash;
    QGridLayout *grid_layout = nullptr;
    // The current model file as (file name, selected filter); none when there is none.
    std::optional<std::pair<QString, QString>> saved_file_path;
    QProgressDialog *progress_dialog = nullptr;
    // The model-file store.
    std::unique_ptr<Storing> storing_instance;
    bool have_been_init = false;
    // Counts the models made (new model or load), so that the result of a save of an
    // earlier model is not taken for the current one.
    int model_generation = 0;
    // Counts the saves started; the latest one's result ends the save.
    int save_count = 0;
    // Stands in for the open dialog when set: the chosen name and the selected filter; an
    // empty name when cancelled. Unset: Storing::ask_for_file with dialog_folders.
    std::function<ModelFilePath()> open_file_dialog;

    QPushButton *create_btn = nullptr;
    QPushButton *save_btn = nullptr;
    QPushButton *save_as_btn = nullptr;
    QPushButton *load_btn = nullptr;
    QPushButton *model_options_btn = nullptr;
    QPushButton *run_btn = nullptr;
    QGraphicsView *canvas = nullptr;
    // The screen search and input of the current model; a new one for every new model.
    std::shared_ptr<FindImage> findImage;

    QWidget *host_widget() override { return this; }
    void run_has_ended() override { emit run_ended(); }

public slots:
    // "New Model".
    void manual_new_canvas();
    // "Model Options": the variables editor of the current model, opened on its root
    // window; nothing while the tab is busy.
    void display_model_options();
    // "Save": to the current file, or asking for one when there is none.
    void manual_save();
    // "Load".
    void manual_load();
    // Saves the model: to the current file with `fast_save` when there is one, else to a
    // file chosen in the save dialog. Does nothing while the tab is busy.
    void save_model(bool fast_save = false);
    // Asks about unsaved changes, lets the user choose a file and loads it. Does nothing
    // while the tab is busy. Ends with load_ended() once it asked or loaded anything.
    void load_model();
    // A save's progress, shown while its progress dialog is open.
    void update_progress(int progress_value);
    // The end of a save: adopts the file and the hash of a written file of the current
    // model, tells the user about a failure, and closes the progress dialog.
    void handle_storing_result(const SaveResult &result);
    // "RUN": a run of the whole model, started on the root window.
    void run_model();
    // Quitting: stops the run in progress, if any, and waits until its thread has ended.
    void stop_run_and_wait();

signals:
    // A load asked for by load_model has ended, whatever its outcome.
    void load_ended();
    // A run has ended, whatever its outcome (see ModuleHost::run_has_ended).
    void run_ended();

private:
    BotModules();
    void create_buttons();
    void create_canvas();
    void link_buttons();
    static void unregister_tree(Node *node);
    // Takes the current model off the canvas and deletes its windows, lines and nodes,
    // leaving no model (see create_new_canvas for `slice_ms`).
    void tear_down_model(int slice_ms);
};
