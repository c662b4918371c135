#include "gui/module/InitModuleWindow.h"

#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/canvas/EmbeddedBackingStore.h"
#include "gui/widgets/GuardedCall.h"
#include "gui/widgets/IdQLabel.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/TitleBar.h"
#include "gui/pictures/MouseCoords.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/pictures/TemplatePictures.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

InitModuleWindow::InitModuleWindow(ModuleHost *bot_modules_, std::shared_ptr<FindImage> img_finder_,
                                   bool is_dragndrop_submodule)
    : QDockWidget(),
      bot_modules(bot_modules_),
      img_finder(std::move(img_finder_)),
      type_names(StaticWidgetsConf::TYPES_NAMES),
      mandatory_widget_names(StaticWidgetsConf::MANDATORY_WIDGET_NAMES),
      visibility_widgets(StaticWidgetsConf::VISIBILITY_WIDGET),
      hotkey_options(StaticWidgetsConf::HOTKEY_OPTIONS),
      keypress_options(StaticWidgetsConf::KEYPRESS_OPTIONS),
      condition_options(StaticWidgetsConf::CONDITION_OPTIONS),
      merged_keypress_hotkey(StaticWidgetsConf::make_merged_keypress_hotkey()),
      source_images_path(TemplatePictures::default_folder()),
      made_as_sub_module(is_dragndrop_submodule)
{
    setObjectName(QStringLiteral("ModuleWindow"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setMinimumWidth(min_width);
    setMaximumWidth(min_width);
    // The window paints every pixel of its rectangle; saying so lets the canvas skip the
    // windows it covers.
    CGraphicsProxyWidget::mark_opaque(this);
    // Drawn by its canvas proxy: the window keeps no full-size buffer of its own.
    EmbeddedBackingStore::install(this);
}

InitModuleWindow::~InitModuleWindow()
{
    // A picker outliving its window's widgets must not report to them.
    if (mouse_coords)
        mouse_coords->disconnect(this);
}

ModuleWindow *InitModuleWindow::self()
{
    return static_cast<ModuleWindow *>(this);
}

QWidget *InitModuleWindow::named_widget(const QString &name) const
{
    return named_widgets.value(name).data();
}

void InitModuleWindow::add_named_widget(const QString &name, QWidget *named)
{
    named_widgets.insert(name, named);
}

Node *InitModuleWindow::get_node() const
{
    return NodeModuleMapping::instance().get_node_from_module(static_cast<const ModuleWindow *>(this));
}

model::ModuleRecord &InitModuleWindow::record()
{
    if (Node *node = get_node())
        return node->record;
    if (!own_record)
        own_record = std::make_unique<model::ModuleRecord>();
    return *own_record;
}

const model::ModuleRecord &InitModuleWindow::record() const
{
    return const_cast<InitModuleWindow *>(this)->record();
}

void InitModuleWindow::show_id(const Node &node)
{
    if (id_label != nullptr)
        id_label->setText(QString::number(node.id));
    // Only a GOTO shows another module's id.
    if (node.record.type == model::ModuleType::Goto)
        update_goto_target_id();
}

void InitModuleWindow::init_ui()
{
    if (made_as_sub_module)
        record().is_dragndrop_sub_module = true;
    init_title_bar();
    init_contents_widget();
    set_original_height();
}

void InitModuleWindow::init_contents_widget()
{
    // Made in the window, where it stays: styled once, not again when the window takes it.
    contents_widget = new QWidget(this);
    contents_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    contents_widget->setObjectName(QStringLiteral("ModuleContentFrame"));
    contents_layout = new QVBoxLayout(contents_widget);
    contents_layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    init_mandatory_widgets();
    show_mandatory_widgets();
    setWidget(contents_widget);
    adjustWindowSize();
}

void InitModuleWindow::init_mandatory_widgets()
{
    // The type row, then the buttons every window has. The rows of a type (GOTO, Sleep,
    // Coordinates, Variables Actions, Repeat) stand between them, each built the first time
    // the window has that type (init_type_rows), in that order.
    init_type_layout(contents_layout);
    init_add_child_button(contents_layout);
    init_run_button(contents_layout);
    init_more_actions_button(contents_layout);
    init_show_options_button(contents_layout);
}

void InitModuleWindow::init_title_bar()
{
    if (!Node::renumber_observer) {
        Node::renumber_observer = [](Node &renumbered) {
            if (ModuleWindow *window = NodeModuleMapping::instance().get_module_window(&renumbered))
                window->show_id(renumbered);
        };
    }
    if (!TitleBar::store_node_title)
        TitleBar::store_node_title = [](Node *node, const QString &title) { node->record.title = title.toStdString(); };

    Node *node = get_node();
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ModuleTitleBar"));

    title_bar = new TitleBar(this, node);
    title_bar->title_label->setText(QString::fromStdString(record().shown_title()));

    id_label = new IdQLabel(node != nullptr ? QString::number(node->id) : QStringLiteral("0"), bar);
    id_label->setAlignment(Qt::AlignCenter);
    id_label->setFixedSize(20, 20);
    id_label->setObjectName(QStringLiteral("ChildId"));

    auto *delete_button = new QPushButton(QStringLiteral("\u2715"), bar);
    delete_button->setObjectName(QStringLiteral("DeleteButton"));
    connect(delete_button, &QPushButton::clicked, this,
            [this] { guarded_call("delete_module", [this] { self()->delete_module(false); }); });

    auto *row = new QHBoxLayout(bar);
    row->addWidget(title_bar);
    row->addWidget(id_label);
    row->addStretch(1);
    row->addWidget(delete_button);
    row->setContentsMargins(0, 5, 0, 5);

    auto *frame = new QFrame(bar);
    frame->setObjectName(QStringLiteral("ModuleTitleFrame"));
    frame->setStyleSheet(QStringLiteral("border-bottom: 1px solid black;"));
    row->addWidget(frame);

    setTitleBarWidget(bar);
}

void InitModuleWindow::show_title()
{
    if (title_bar == nullptr)
        return;
    title_bar->editable = record().title_editable();
    title_bar->title_label->setText(QString::fromStdString(record().shown_title()));
}

void InitModuleWindow::set_original_height()
{
    // Closing the box later moves the windows under this one up by what it adds: the record
    // counts it as expanded by that much, so that a save writes them where the closing
    // puts them.
    QWidget *actions = named_widget(QStringLiteral("action_buttons_group_box"));
    if (actions != nullptr && !actions->isHidden()) {
        actions->hide();
        original_height = fitted_height();
        actions->show();
        // Laid out again with the box shown; the window keeps its height.
        (void)fitted_height();
    } else {
        original_height = height();
    }
    keep_extra_height();
}

void InitModuleWindow::keep_extra_height()
{
    record().extra_height = original_height ? height() - *original_height : 0;
}

void InitModuleWindow::adjustWindowSize()
{
    setFixedHeight(fitted_height());
    keep_extra_height();
}

int InitModuleWindow::fitted_height()
{
    // Lay out what was just shown, hidden or filled, without running any other event:
    // user input must not reach the model in the middle of the operation that called us.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (contents_layout != nullptr)
        contents_layout->activate();
    QWidget *bar = titleBarWidget();
    if (bar != nullptr && bar->layout() != nullptr)
        bar->layout()->activate();
    const int contents_height = contents_widget != nullptr ? contents_widget->sizeHint().height() : 0;
    const int title_height = bar != nullptr ? bar->sizeHint().height() : 0;
    // A window of its own (as on the canvas) draws its frame around the title bar and the
    // contents, above and below them: without that share the last rows were squeezed.
    const int frame = isFloating() ? 2 * style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, this) : 0;
    return contents_height + title_height + frame;
}
