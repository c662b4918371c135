/*
 * Builds the tab that shows the current model and carries out its button commands. Set-up makes
 * the buttons, then the canvas with a first model, then the connections. Connected clicks reach
 * their slots through guarded_call, and those slots return at once while the tab is busy. Opening
 * the options, starting a run and stopping one are passed on to the root node's window, found
 * through NodeModuleMapping. A new model first clears away the old window and scene items, then
 * places a fresh root window in the view's top-left corner.
 */
#include "classes/BotModules.h"

#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/GuardedCall.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "model/Node.h"
#include "classes/FindImage.h"
#include "classes/NodeModuleMapping.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

BotModules *BotModules::instance()
{
    // The main window takes the tab over and destroys it when it closes.
    static QPointer<BotModules> single;
    // QPointer turns null when the widget is destroyed, so a later call makes a new tab instead of
    // returning a dead pointer.
    if (single.isNull())
        single = new BotModules();
    return single.data();
}

BotModules::BotModules() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("ModelsTab"));
    grid_layout = new QGridLayout();
    setLayout(grid_layout);
}

BotModules::~BotModules()
{
    // The run has to end first, because it walks the nodes that are freed below.
    stop_run_and_wait();
    // The windows go with the canvas; their nodes and registry entries go here.
    if (root_node != nullptr) {
        // Done while the tree is whole: the walk needs each node's children, and the registry must
        // not keep entries for freed nodes.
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

bool BotModules::is_dirty() const
{
    if (root_node == nullptr || root_node->children.empty())
        return false;
    // Without a reference digest there is nothing to compare against.
    return false;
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
    // The stretches on both sides centre these four and push the options and RUN buttons to the
    // right edge.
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
    scene = new QGraphicsScene(canvas);
    canvas->setScene(scene);
    grid_layout->addWidget(canvas, 1, 0, 1, 3);
    // Comes last, as it uses both the view and the scene.
    create_new_canvas(false, true);
}

void BotModules::link_buttons()
{
    connect(create_btn, &QPushButton::clicked, this,
            [this] { guarded_call("manual_new_canvas", [this] { manual_new_canvas(); }); });
    connect(model_options_btn, &QPushButton::clicked, this,
            [this] { guarded_call("display_model_options", [this] { display_model_options(); }); });
    connect(run_btn, &QPushButton::clicked, this, [this] { guarded_call("run_model", [this] { run_model(); }); });
}

void BotModules::manual_new_canvas()
{
    // Tested here because create_new_canvas does not look at the busy state itself.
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
    // No busy test here, unlike the button commands: this must work while a run is in progress.
    if (ModuleWindow *root = NodeModuleMapping::instance().get_module_window(root_node))
        root->stop_run_and_wait();
}

void BotModules::create_new_canvas(bool force, bool manual)
{
    (void)force;
    NodeModuleMapping &registry = NodeModuleMapping::instance();

    if (root_node != nullptr) {
        // The old root node is freed together with its window.
        if (ModuleWindow *old_root = registry.get_module_window(root_node))
            old_root->delete_module(true);
        root_node = nullptr;
    }
    const QList<QGraphicsItem *> left_over = scene->items();
    for (QGraphicsItem *item : left_over) {
        if (item->parentItem() != nullptr)
            continue; // deleted with its parent item
        // removeItem hands the item over to the caller, who then has to delete it.
        scene->removeItem(item);
        delete item;
    }
    scene->clear();

    root_node = new Node();
    findImage = std::make_shared<FindImage>();
    ModuleWindow *window = ModuleWindow::place_module(this, findImage, *root_node, manual);
    // Looked up after place_module and used below without a null test, so placing must have
    // registered a proxy for this node.
    auto *proxy = registry.get_proxy_widget(root_node);
    if (manual)
        saved_file_path.reset();

    canvas->setObjectName(QStringLiteral("ModelsCanvas"));
    canvas->setScene(scene);
    canvas->setVisible(true);
    // Drops any zoom left from the old model before the corner is mapped to scene coordinates.
    canvas->resetTransform();
    move_module_to_top_left(window, proxy);
}

void BotModules::move_module_to_top_left(ModuleWindow *module, CGraphicsProxyWidget *proxy_widget)
{
    scroll_to_top_left();
    // Let the view catch up with the new scene; user input waits until the model is whole.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    // Mapped after the events have run, since they can change the scroll range and with it the
    // corner.
    const QPointF top_left = canvas->mapToScene(QPoint(0, 0));
    // The window takes whole coordinates, so 12.4 becomes 12; the proxy is set last and gets the
    // exact point.
    module->move(top_left.toPoint());
    proxy_widget->setPos(top_left);
}

void BotModules::scroll_to_top_left()
{
    // The minimum follows the scene's extent and need not be 0.
    canvas->horizontalScrollBar()->setValue(canvas->horizontalScrollBar()->minimum());
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->minimum());
}
