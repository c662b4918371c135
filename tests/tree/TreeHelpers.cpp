/*
 * Builds and arranges module trees on the shared BotModules tab, so tests can handle a node, its
 * window and its proxy as one Placed value. The registry links the three, and attach_child looks a
 * new node up there right after add_child. Since fresh_tab replaces the tab's model, call it first
 * and drop any Placed taken from an earlier model.
 */
#include "TreeHelpers.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/module/ModuleWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "model/Node.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>

namespace tree_helpers {

BotModules *fresh_tab()
{
    BotModules *tab = BotModules::instance();
    tab->resize(900, 600);
    tab->init_ui();
    tab->busy = BotModules::Busy::Idle;
    tab->create_new_canvas(true, true);
    // Without this, objects of the old model left to deleteLater could live on into the test.
    flush_deletions();
    return tab;
}

Placed placed(Node *node)
{
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    return {node, registry.get_module_window(node), registry.get_proxy_widget(node)};
}

Placed root_of(BotModules *tab)
{
    return placed(tab->root_node);
}

Placed attach_child(const Placed &parent, double x, double y)
{
    Placed child = placed(parent.window->add_child());
    child.proxy->setPos(x, y);
    return child;
}

void set_type(const Placed &placed, model::ModuleType type)
{
    placed.window->type_combo->setCurrentIndex(model::module_type_index(type));
}

Placed attach_next(const Placed &parent, model::ModuleType type)
{
    const QPointF from = at(parent);
    const Placed next = attach_child(parent, from.x() + 300, from.y());
    set_type(next, type);
    return next;
}

void flush_deletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QPointF at(const Placed &window)
{
    return window.proxy->pos();
}

void ok_next_box(QString *seen)
{
    auto *poll = new QTimer();
    // A modal box blocks the code that opens it, so a timer answers from inside the box's own
    // event loop. Call this before that code, and keep `seen` valid until then.
    QObject::connect(poll, &QTimer::timeout, poll, [seen, poll] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        *seen = box->text();
        poll->deleteLater();
        box->button(QMessageBox::Ok)->click();
    });
    poll->start(5);
}

int fitted_height(ModuleWindow *window)
{
    const int frame = window->style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, window);
    // Contents of 200, a title bar of 30 and a frame of 2 give 200 + 30 + 4 = 234.
    return window->contents_widget->sizeHint().height() + window->titleBarWidget()->sizeHint().height() + 2 * frame;
}

} // namespace tree_helpers
