#include "gui/canvas/BotModules.h"

#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/canvas/DockLine.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/module/ModuleWindow.h"
#include "model/ModelHash.h"
#include "model/Node.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"
#include "screen/FindImage.h"
#include "gui/canvas/ModelFileMessages.h"
#include "gui/widgets/SystemMessage.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/canvas/Storing.h"
#include "Common.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegion>
#include <QScopeGuard>
#include <QScrollBar>
#include <cstdio>
#include <utility>
#include <vector>

BotModules *BotModules::instance()
{
    // The main window takes the tab over and destroys it when it closes.
    static QPointer<BotModules> single;
    if (single.isNull())
        single = new BotModules();
    return single.data();
}

BotModules::BotModules() : QWidget(nullptr)
{
    qRegisterMetaType<SaveResult>();
    setObjectName(QStringLiteral("ModelsTab"));
    grid_layout = new QGridLayout();
    setLayout(grid_layout);
    storing_instance = std::make_unique<Storing>();
}

BotModules::~BotModules()
{
    stop_run_and_wait();
    // A save still writing ends before its worker goes.
    if (storing_instance)
        storing_instance->wait_for_save();
    // The windows go with the canvas; their nodes and registry entries go here.
    if (root_node != nullptr) {
        unregister_tree(root_node);
        delete root_node;
    }
}

void BotModules::unregister_tree(Node *node)
{
    NodeModuleMapping::instance().remove_from_node(node);
    for (Node *child : node->children)
        unregister_tree(child);
}

void BotModules::init_ui()
{
    if (have_been_init)
        return;
    create_buttons();
    create_canvas();
    link_buttons();
    have_been_init = true;
}

bool BotModules::is_dirty(bool in_background) const
{
    if (root_node == nullptr || root_node->children.empty())
        return false;
    if (Common::debug_enabled()) {
        std::printf("len ok\n");
        std::fflush(stdout);
    }
    if (!model_hash || model_hash->isEmpty())
        return false;
    return *model_hash != get_hash_of_model(in_background);
}

QString BotModules::get_hash_of_model(bool in_background) const
{
    const Format::Result<nlohmann::ordered_json> record = export_model(false);
    if (!record)
        return QString();
    Format::Result<QString> hash = Format::Failure{QString()};
    const auto digest = [&hash, &record] { hash = model::hash_of_record(record.value()); };
    if (in_background)
        Storing::run_in_background(digest, QEventLoop::ExcludeUserInputEvents);
    else
        digest();
    return hash ? hash.value() : QString();
}

Format::Result<nlohmann::ordered_json> BotModules::export_model(bool export_bin_img,
                                                                const std::function<void(int)> &progress,
                                                                std::vector<model::ReplacedPicture> *replaced) const
{
    ModuleWindow *root = NodeModuleMapping::instance().get_module_window(root_node);
    if (root == nullptr)
        return Format::Failure{QStringLiteral("there is no model")};
    return root->export_node(true, export_bin_img, progress, replaced);
}

static QString too_many_modules()
{
    return QStringLiteral("the file holds more than %1 modules").arg(BotModules::max_loaded_modules);
}

Format::JsonText::Limits BotModules::model_text_limits()
{
    Format::JsonText::Limits limits;
    // Every module but the root is an element of its parent's children.
    limits.counted_key = "children";
    limits.counted_max = max_loaded_modules - 1;
    static const QByteArray refusal = too_many_modules().toUtf8();
    limits.counted_refusal = refusal.constData();
    return limits;
}

Format::Result<bool> BotModules::check_model_record(const nlohmann::ordered_json &record,
                                                   const QString &pictures_folder, bool decode_pictures)
{
    model::ImportOptions options;
    options.load_pictures = true;
    options.decode_pictures = decode_pictures;
    options.fast_load = true;
    options.pictures_folder = pictures_folder;
    if (model::count_records(record) > max_loaded_modules)
        return Format::Failure{too_many_modules(), Format::Failure::Kind::Refused};
    const Node scratch;
    const Format::Result<bool> valid = model::validate_record(scratch, record, options);
    if (!valid)
        return Format::Failure{valid.error(), Format::Failure::Kind::Refused};
    return valid;
}

Format::Result<bool> BotModules::import_model(nlohmann::ordered_json record, const Storing &storing, bool checked,
                                              std::unique_ptr<model::StagedPictures> staged)
{
    // The whole record is checked, and its pictures written aside, before the current
    // model goes: a record that cannot be imported and a picture that cannot be written
    // (a name the system refuses, a full disk) leave the model, its file and its pictures
    // as they were.
    if (!checked) {
        // The pictures are decoded once, by the staging, which refuses one that is not Base64.
        const Format::Result<bool> valid = check_model_record(record, storing.pictures_folder, false);
        if (!valid)
            return valid.failure();
    }
    if (!staged) {
        Format::Result<std::unique_ptr<model::StagedPictures>> pictures =
            model::StagedPictures::stage(record, storing.pictures_folder);
        if (!pictures)
            return pictures.failure();
        staged = std::move(pictures).value();
    }
    // The new pictures stand beside the old model's copies before the old model goes: a
    // picture that cannot be put in place (a folder of its name stands there) leaves the
    // folder, the model and its file as they were.
    const Format::Result<bool> placed = storing.place_pictures(*staged);
    if (!placed)
        return placed.failure();
    const int modules = model::count_records(record);

    // The old windows go in slices, as the new ones are built: the GUI keeps answering.
    create_new_canvas(true, false, load_slice_ms);
    // From here on the previous model is gone.
    ModuleWindow *root = NodeModuleMapping::instance().get_module_window(root_node);
    root->source_images_path = storing.pictures_folder;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // The canvas lies under the busy overlay while the windows are built: it is painted once,
    // whole, when they all stand, not at every turn of the event loop between slices (on a
    // display, each of those repaints sends the canvas' pixels to the X server).
    const QGraphicsView::ViewportUpdateMode update_mode = canvas->viewportUpdateMode();
    canvas->setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
    const auto repaint_whole = qScopeGuard([this, update_mode] {
        // The scene hands its last changes to the views while they still ignore them.
        QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
        canvas->setViewportUpdateMode(update_mode);
        canvas->viewport()->update();
    });
    const Format::Result<bool> loaded = root->load_node(record, true, true, true, true, load_slice_ms, true, true);
    if (!loaded) {
        saved_file_path.reset();
        return Format::Failure{loaded.error()};
    }
    root->nb_windows = modules;
    root->refresh_all_ids_from_root();
    // The previous model's copies go once the new model stands.
    storing.delete_old_pictures(staged->placed());
    return true;
}

bool BotModules::show_msg_if_model_not_saved() const
{
    return SystemMessage().show_msg(
        QStringLiteral("Unsaved changes in the current model. Proceed without saving?"), true);
}

void BotModules::report_failure(const QString &text) const
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    if (!quitting)
        SystemMessage().show_msg(text);
}

void BotModules::manual_save()
{
    save_model(true);
}

void BotModules::manual_load()
{
    load_model();
}

namespace {

// Repaints the frame of a view around its viewport whenever the viewport changes size, as
// it does when the view shows or hides a scroll bar: the view does not repaint the corner
// between its scroll bars then, which keeps what was drawn there before (on a display, the
// rounded edge of the canvas drawn over the tab's background once more).
class FrameRepaint : public QObject
{
public:
    explicit FrameRepaint(QGraphicsView *view)
        : QObject(view), view(view)
    {
        view->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == view->viewport())
            view->update(QRegion(view->rect()).subtracted(view->viewport()->geometry()));
        return false;
    }

private:
    QGraphicsView *view;
};

// The tab is busy asking the user while one lives: a command asked for from inside a
// question or a file dialog does nothing. Then the tab is as before, except that a save
// that started meanwhile keeps its state.
class Asking
{
public:
    explicit Asking(BotModules &tab) : tab_(tab), before_(std::exchange(tab.busy, BotModules::Busy::Asking)) {}
    ~Asking()
    {
        if (tab_.busy == BotModules::Busy::Asking)
            tab_.busy = before_;
    }
    Asking(const Asking &) = delete;
    Asking &operator=(const Asking &) = delete;

private:
    BotModules &tab_;
    BotModules::Busy before_;
};

} // namespace

void BotModules::save_model(bool fast_save)
{
    if (is_busy())
        return;
    const Asking asking(*this);
    if (!storing_instance)
        storing_instance = std::make_unique<Storing>();
    if (fast_save && saved_file_path)
        storing_instance->store(this, saved_file_path);
    else
        storing_instance->store(this);
}

void BotModules::load_model()
{
    if (is_busy())
        return;
    // Told once the tab is idle again.
    const auto ended = qScopeGuard([this] { emit load_ended(); });
    const Asking asking(*this);
    // The digests of a large model take a while: they run on a thread of their own while
    // the tab counts as loading, so that a close asked for meanwhile waits for the end.
    const auto digesting = [this](const auto &digest) {
        const Busy before = std::exchange(busy, Busy::Loading);
        const auto result = digest();
        busy = before;
        return result;
    };
    if (digesting([this] { return is_dirty(true); }) && !show_msg_if_model_not_saved())
        return;
    if (!storing_instance)
        storing_instance = std::make_unique<Storing>();
    const ModelFilePath chosen = open_file_dialog ? open_file_dialog() : Storing::ask_for_file(false, dialog_folders);
    if (chosen.first.isEmpty())
        return;
    const std::optional<ModelFilePath> loaded = storing_instance->load(this, chosen);
    if (!loaded)
        return;
    saved_file_path = *loaded;
    scroll_to_top_left();
    if (ModuleWindow *root = NodeModuleMapping::instance().get_module_window(root_node))
        root->update_node_lines();
    model_hash = digesting([this] { return get_hash_of_model(true); });
}

void BotModules::update_progress(int progress_value)
{
    if (Common::debug_enabled()) {
        std::printf("update_progress(%d)\n", progress_value);
        std::fflush(stdout);
    }
    if (progress_dialog != nullptr)
        progress_dialog->setValue(progress_value);
}

void BotModules::handle_storing_result(const SaveResult &result)
{
    const bool latest = result.save_number == save_count;
    const bool current_model = result.model_generation == model_generation;
    if (!result.error && result.file && !result.file->first.isEmpty() && current_model) {
        saved_file_path = *result.file;
        model_hash = result.model_hash;
        if (progress_dialog != nullptr)
            progress_dialog->setValue(100);
    }
    if (latest) {
        if (progress_dialog != nullptr) {
            // Hidden at once: a message about the result must not open over a dialog that
            // still shows the save in progress.
            progress_dialog->hide();
            progress_dialog->deleteLater();
            progress_dialog = nullptr;
        }
        if (busy == Busy::Saving)
            busy = Busy::Idle;
        if (ModuleWindow *root = NodeModuleMapping::instance().get_module_window(root_node))
            root->computed_windows = 0;
    }
    if (result.error) {
        if (Common::debug_enabled()) {
            std::printf("%s\n", qPrintable(*result.error));
            std::fflush(stdout);
        }
        report_failure(ModelFileMessages::save_failed({*result.error, result.error_kind}));
    }
}

void BotModules::create_buttons()
{
    auto make_button = [this](const QString &text, const QString &object_name) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(object_name);
        return button;
    };
    const QString option_button = QStringLiteral("ModelOptionButton");
    create_btn = make_button(QStringLiteral("New Model"), option_button);
    save_btn = make_button(QStringLiteral("Save"), option_button);
    save_as_btn = make_button(QStringLiteral("Save as"), option_button);
    load_btn = make_button(QStringLiteral("Load"), option_button);
    model_options_btn = make_button(QStringLiteral("Model Options"), option_button);
    run_btn = make_button(QStringLiteral("RUN"), QStringLiteral("RunButton"));

    auto *row_widget = new QWidget(this);
    auto *row = new QHBoxLayout(row_widget);
    row->addStretch(1);
    for (QPushButton *file_button : {save_btn, save_as_btn, load_btn, create_btn})
        row->addWidget(file_button, 0, Qt::AlignTop | Qt::AlignHCenter);
    row->addStretch(1);
    row->addWidget(model_options_btn, 0);
    row->addWidget(run_btn, 0);
    grid_layout->addWidget(row_widget, 0, 0, 1, 3);
}

void BotModules::create_canvas()
{
    canvas = new QGraphicsView(this);
    canvas->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    canvas->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    new FrameRepaint(canvas);
    scene = new QGraphicsScene(canvas);
    canvas->setScene(scene);
    grid_layout->addWidget(canvas, 1, 0, 1, 3);
    create_new_canvas(false, true);
}

void BotModules::link_buttons()
{
    connect(create_btn, &QPushButton::clicked, this,
            [this] { guarded_call("manual_new_canvas", [this] { manual_new_canvas(); }); });
    connect(model_options_btn, &QPushButton::clicked, this,
            [this] { guarded_call("display_model_options", [this] { display_model_options(); }); });
    connect(save_btn, &QPushButton::clicked, this,
            [this] { guarded_call("manual_save", [this] { manual_save(); }); });
    connect(save_as_btn, &QPushButton::clicked, this,
            [this](bool checked) { guarded_call("save_model", [this, checked] { save_model(checked); }); });
    connect(load_btn, &QPushButton::clicked, this,
            [this] { guarded_call("manual_load", [this] { manual_load(); }); });
    connect(run_btn, &QPushButton::clicked, this, [this] { guarded_call("run_model", [this] { run_model(); }); });
}

void BotModules::manual_new_canvas()
{
    if (is_busy())
        return;
    create_new_canvas(false, true);
}

void BotModules::display_model_options()
{
    if (is_busy())
        return;
    if (ModuleWindow *root = NodeModuleMapping::instance().get_module_window(root_node))
        root->display_options();
}

void BotModules::run_model()
{
    if (is_busy())
        return;
    if (ModuleWindow *root = NodeModuleMapping::instance().get_module_window(root_node))
        root->fire_run_thread();
}

void BotModules::stop_run_and_wait()
{
    if (ModuleWindow *root = NodeModuleMapping::instance().get_module_window(root_node))
        root->stop_run_and_wait();
}

void BotModules::create_new_canvas(bool force, bool manual, int slice_ms)
{
    if (root_node != nullptr && !force && !root_node->children.empty() && is_dirty()) {
        // Like the load's question: no command starts from inside it.
        const Asking asking(*this);
        if (!show_msg_if_model_not_saved())
            return;
    }
    NodeModuleMapping &registry = NodeModuleMapping::instance();

    tear_down_model(slice_ms);
    const QList<QGraphicsItem *> left_over = scene->items();
    for (QGraphicsItem *item : left_over) {
        if (item->parentItem() != nullptr)
            continue; // deleted with its parent item
        scene->removeItem(item);
        delete item;
    }
    scene->clear();
    // The canvas reaches as far as this model's windows, not as far as those of the models
    // before it once stood.
    CGraphicsProxyWidget::restart_scene_rect(scene);

    root_node = new Node();
    findImage = std::make_shared<FindImage>();
    ModuleWindow *window = ModuleWindow::place_module(this, findImage, *root_node, manual);
    auto *proxy = registry.get_proxy_widget(root_node);
    if (manual)
        saved_file_path.reset();

    canvas->setObjectName(QStringLiteral("ModelsCanvas"));
    canvas->setScene(scene);
    canvas->setVisible(true);
    canvas->resetTransform();
    move_module_to_top_left(window, proxy);
    // A save of the previous model that ends later is not taken for this one.
    ++model_generation;
    model_hash = get_hash_of_model();
}

void BotModules::tear_down_model(int slice_ms)
{
    if (root_node == nullptr)
        return;
    NodeModuleMapping &registry = NodeModuleMapping::instance();
    Node *old_root = std::exchange(root_node, nullptr);
    // A run of the old model ends before its windows go.
    if (ModuleWindow *old_root_window = registry.get_module_window(old_root))
        old_root_window->stop_run_and_wait();

    // The whole model goes at once, not module by module: no renumbering, no line redraws,
    // no per-window scene bookkeeping. First every item leaves the canvas (the latest first,
    // which is the cheapest order for the scene's lists), then the detached windows are
    // deleted, then the nodes.
    struct Leaving
    {
        Node *node;
        ModuleWindow *window;
        CGraphicsProxyWidget *proxy;
    };
    std::vector<Leaving> leaving;
    std::vector<DockLine *> lines;
    for (Node *node : old_root->subtree()) {
        ModuleWindow *window = registry.get_module_window(node);
        leaving.push_back({node, window, registry.get_proxy_widget(node)});
        if (window != nullptr) {
            if (window->line != nullptr)
                lines.push_back(window->line);
            window->line = nullptr;
            window->child_lines.clear();
        }
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if ((*line)->scene() != nullptr)
            (*line)->scene()->removeItem(*line);
    }
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
        if (it->proxy != nullptr && it->proxy->scene() != nullptr)
            it->proxy->scene()->removeItem(it->proxy);
    }
    for (DockLine *line : lines)
        delete line;

    if (slice_ms < 0) {
        // The windows go once control is back in the event loop, the nodes with the old
        // root's window: code still running for a window of the old model finds it whole.
        ModuleWindow *old_root_window = nullptr;
        for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
            registry.remove_from_node(it->node);
            if (it->window == nullptr)
                continue;
            if (it->node == old_root)
                old_root_window = it->window;
            it->window->close();
            it->window->deleteLater();
            if (it->proxy != nullptr)
                it->proxy->deleteLater();
        }
        if (old_root_window != nullptr)
            connect(old_root_window, &QObject::destroyed, [old_root] { delete old_root; });
        else
            delete old_root;
        return;
    }
    // Deleting widgets is what costs: the event loop turns between slices (without user
    // input, which could reach a half-gone model).
    QElapsedTimer since_turn;
    since_turn.start();
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
        if (it->window != nullptr) {
            it->window->close();
            if (it->proxy != nullptr && it->proxy->widget() == it->window)
                delete it->proxy; // takes its window along
            else
                delete it->window;
        }
        registry.remove_from_node(it->node);
        if (since_turn.elapsed() >= slice_ms) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            since_turn.restart();
        }
    }
    delete old_root;
}

void BotModules::move_module_to_top_left(ModuleWindow *module, CGraphicsProxyWidget *proxy_widget)
{
    scroll_to_top_left();
    // Let the view catch up with the new scene; user input waits until the model is whole.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    const QPointF top_left = canvas->mapToScene(QPoint(0, 0));
    module->move(top_left.toPoint());
    proxy_widget->setPos(top_left);
}

void BotModules::scroll_to_top_left()
{
    canvas->horizontalScrollBar()->setValue(canvas->horizontalScrollBar()->minimum());
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->minimum());
}
