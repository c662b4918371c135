#pragma once

#include <QGraphicsScene>
#include <QPointF>
#include <QString>

#include "model/ModuleType.h"

class BotModules;
class CGraphicsProxyWidget;
class ModuleWindow;
class Node;

namespace tree_helpers {

// A built module window in its proxy, registered with its node.
struct Placed
{
    Node *node;
    ModuleWindow *window;
    CGraphicsProxyWidget *proxy;
};

// The Models tab, built, holding a new model made by hand (a root window only).
BotModules *fresh_tab();

// The window and proxy registered for `node`.
Placed placed(Node *node);

// The root window of the tab's current model.
Placed root_of(BotModules *tab);

// A child added under `parent` with add_child, then moved to (x, y) on the canvas.
Placed attach_child(const Placed &parent, double x, double y);

// Gives a module window of the canvas a type, as the user picks it from its type list.
void set_type(const Placed &placed, model::ModuleType type);

// A child of `parent` of type `type`, 300 to the right of it on the canvas: the next link
// of a chain of modules that run one after another.
Placed attach_next(const Placed &parent, model::ModuleType type);

// Destroys what deleteLater left for the event loop.
void flush_deletions();

// The position of a window's proxy on the canvas.
QPointF at(const Placed &window);

// Answers OK on the next message box, whenever it opens, and keeps its text in `seen`.
void ok_next_box(QString *seen);

// The height of a window fitted to its rows: the preferred heights of its title bar and
// its contents, and the frame that it draws above and below them as a window of its own.
int fitted_height(ModuleWindow *window);

template <class Item> int count_items(QGraphicsScene *scene)
{
    int count = 0;
    for (QGraphicsItem *item : scene->items())
        count += dynamic_cast<Item *>(item) != nullptr ? 1 : 0;
    return count;
}

} // namespace tree_helpers
