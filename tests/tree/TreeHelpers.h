#pragma once

#include <memory>

class BotModules;
class CGraphicsProxyWidget;
class FindImage;
class ModuleWindow;
class Node;
class QGraphicsScene;

namespace tree_helpers {

// A built module window in its proxy, registered with its node and placed on `scene`.
struct Placed
{
    Node *node;
    ModuleWindow *window;
    CGraphicsProxyWidget *proxy;
};

// Makes, registers and builds the window of `node` and places its proxy at (x, y).
Placed place_window(Node *node, QGraphicsScene *scene, double x, double y, BotModules *bot_modules = nullptr,
                    std::shared_ptr<FindImage> img_finder = nullptr);

// Hangs a new child module under `parent` the way the canvas does it: node appended to the
// parent, window built and registered, proxy at (x, y), connector line from the parent.
Placed attach_child(const Placed &parent, QGraphicsScene *scene, double x, double y);

// Unregisters every node of the tree below and including `root`.
void unregister_tree(Node *root);

} // namespace tree_helpers
