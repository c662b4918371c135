#include "TreeHelpers.h"

#include "classes/BotModules.h"
#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "model/Node.h"
#include "classes/NodeModuleMapping.h"

#include <QCoreApplication>
#include <QStyle>

namespace tree_helpers {

BotModules *fresh_tab()
{
    BotModules *tab = BotModules::instance();
    tab->resize(900, 600);
    tab->init_ui();
    tab->busy = BotModules::Busy::Idle;
    tab->create_new_canvas(true, true);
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

void flush_deletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QPointF at(const Placed &window)
{
    return window.proxy->pos();
}

int fitted_height(ModuleWindow *window)
{
    const int frame = window->style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, window);
    return window->contents_widget->sizeHint().height() + window->titleBarWidget()->sizeHint().height() + 2 * frame;
}

} // namespace tree_helpers
