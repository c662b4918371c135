#pragma once

#include "model/ModuleRecord.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One module of the model tree (global name, as forward-declared across the widgets): its id, its parent, its ordered children and its record
// (everything the module holds). The module window that shows the record is found through
// NodeModuleMapping; nothing here knows about widgets.
//
// Nodes compare by identity only. A node owns the nodes in its `children`; a node taken out
// of the tree with remove_child belongs to its caller.
class Node
{
public:
    explicit Node(Node *parent = nullptr);
    ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // The id shown and saved: 0 for the root, pre-order numbering after update_ids.
    int id = 0;
    // An identity that never changes and is never reused in the process (a GOTO's target
    // is held by it): unlike `id`, renumbering does not touch it.
    const std::uint64_t uid;
    Node *parent = nullptr;
    std::vector<Node *> children;
    model::ModuleRecord record;

    bool is_root() const { return parent == nullptr; }
    // The number of modules above this one: 0 for the root.
    int depth() const;
    // The number of levels below this one: 0 without children. Iterative: any depth.
    int height() const;

    // Sets node's parent to this node and appends it to `children`; renumbers nothing.
    void add_child(Node *node);
    // Takes `node` (this very object, wherever it hangs below this node) out of the tree.
    // The detached node keeps its id and its own children. A node found nowhere changes
    // nothing.
    void remove_child(Node *node);
    Node *get_root();
    const Node *get_root() const;

    // First node in pre-order whose id equals `wanted_id`, searched in the subtree of `start`
    // or, without `start`, in the whole tree; none when nothing matches.
    Node *get_node_from_id(long long wanted_id, Node *start = nullptr);
    // The same with an id typed as text: blanks around it and a leading sign are allowed;
    // a text that holds no integer finds nothing.
    Node *get_node_from_id(const QString &wanted_id, Node *start = nullptr);
    // The node of the whole tree with this uid, or none.
    Node *get_node_from_uid(std::uint64_t wanted_uid);

    // True when a descendant (not this node itself) carries `child_id`.
    bool find_child(long long child_id) const;

    // Renumbers the whole tree from its root in pre-order, every children list sorted
    // stably by the canvas x of its records (equal x keep their order). Once all ids are
    // final, every GOTO record with a target that is still in the tree takes the target's
    // new id as its goto_spinbox value. Then `renumbered` (or, without one, the installed
    // `renumber_observer`) is called for every node, in pre-order, so that views show the
    // new ids. Iterative: any depth.
    void update_ids(const std::function<void(Node &)> &renumbered = {});
    // What views install once so that every renumbering reaches them; none: nothing is told.
    static inline std::function<void(Node &)> renumber_observer;

    // Every node of the subtree of this node, in pre-order.
    std::vector<Node *> subtree();

    // A decimal integer read from text with blanks around it and an optional sign.
    static std::optional<long long> parse_id(const QString &text);
};

namespace model {

// The fixed width of a module window on the canvas; children are placed from it.
inline constexpr int module_width = 250;

// Whether a window standing at `window_x` moves its child standing at `child_x`, with the
// child's whole subtree, by its change of height when one of its panels opens or closes:
// the child stands directly under it, its left edge within a window's width of the
// window's. Children placed to the side stay where they are.
bool panels_move_child(int window_x, int child_x);

// How far the open panels of `node`'s parent have pushed `node` down, as closing them
// would bring it back up: the parent's extra height when its panels move `node`, else 0
// (also for the root).
int pushed_by_parent_panels(const Node &node);

// GOTO: makes the module that holds `target_id` now the target of `goto_node` (none when no
// module holds it) and stores the id as its goto_spinbox value.
void retarget_goto(Node &goto_node, long long target_id);

// After a load: every GOTO record of the subtree takes as its target the module whose id is
// its goto_spinbox value now, wherever that module stands in the file.
void resolve_goto_targets(Node &subtree_root);

} // namespace model
