/*
 * Builds and walks an owning tree of module nodes, and keeps GOTO records pointing at their
 * targets while ids change. Downward walks keep their own stack in a vector, and id and uid
 * lookups scan the pre-order list from subtree(). Adding or removing a child leaves ids alone, so
 * update_ids has to follow before they match the tree again. A GOTO holds its target twice:
 * retarget_goto derives the uid from an id, and update_ids later derives the new id from that uid.
 * Loaded targets therefore need resolve_goto_targets before ids change.
 */
#include "model/Node.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <utility>

namespace {

std::uint64_t next_uid()
{
    // The first uid is 1, which keeps 0 free to mean no target in goto_target. The atomic counter
    // keeps uids distinct across threads.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

} // namespace

// Sets only the upward link; the parent neither lists nor owns the node until add_child is called.
Node::Node(Node *parent_node) : uid(next_uid()), parent(parent_node) {}

int Node::depth() const
{
    int levels = 0;
    for (const Node *above = parent; above != nullptr; above = above->parent)
        ++levels;
    return levels;
}

int Node::height() const
{
    int deepest = 0;
    std::vector<std::pair<const Node *, int>> pending{{this, 0}};
    while (!pending.empty()) {
        // Copied, not bound by reference, because pop_back destroys the entry.
        const auto [node, levels] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, levels);
        for (const Node *child : node->children)
            pending.emplace_back(child, levels + 1);
    }
    return deepest;
}

// Does not unlink this node from its parent, so an attached node must go through remove_child
// before it is deleted.
Node::~Node()
{
    // Iteratively, so that a deep tree does not exhaust the stack.
    std::vector<Node *> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        Node *node = pending.back();
        pending.pop_back();
        for (Node *child : node->children)
            pending.push_back(child);
        // The children are already on the stack; left in this list, they would be deleted a second
        // time by the node's own destructor.
        node->children.clear();
        delete node;
    }
}

// Does not take the node out of an earlier parent's list; it must be detached first, or two nodes
// would own it.
void Node::add_child(Node *node)
{
    node->parent = this;
    children.push_back(node);
}

void Node::remove_child(Node *node)
{
    if (node == nullptr || node == this)
        return;
    // Only a node below this one can be taken out.
    const Node *above = node->parent;
    while (above != nullptr && above != this)
        above = above->parent;
    if (above == nullptr)
        return;
    // The direct parent may be a deeper descendant of this node, and its list is the one to
    // change.
    Node *owner = node->parent;
    auto it = std::find(owner->children.begin(), owner->children.end(), node);
    if (it != owner->children.end()) {
        owner->children.erase(it);
        node->parent = nullptr;
    }
}

Node *Node::get_root()
{
    Node *node = this;
    while (node->parent != nullptr)
        node = node->parent;
    return node;
}

const Node *Node::get_root() const
{
    const Node *node = this;
    while (node->parent != nullptr)
        node = node->parent;
    return node;
}

std::vector<Node *> Node::subtree()
{
    std::vector<Node *> order;
    std::vector<Node *> stack{this};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        order.push_back(node);
        // Pushed in reverse so that the first child is popped first: with children A and B, A's
        // whole subtree comes before B.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(*it);
    }
    return order;
}

std::optional<long long> Node::parse_id(const QString &text)
{
    const QByteArray trimmed = text.trimmed().toUtf8();
    const char *begin = trimmed.constData();
    const char *end = begin + trimmed.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // Rejects a lone sign, a second sign and trailing text such as "12a", of which from_chars
    // would accept the leading digits.
    if (begin == end || !std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long long magnitude = 0;
    auto [last, error] = std::from_chars(begin, end, magnitude, 10);
    if (error != std::errc() || last != end)
        return std::nullopt;
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    // The negative range reaches one further: 9223372036854775808 passes with a minus sign and is
    // refused without one.
    if (magnitude > limit + (negative ? 1 : 0))
        return std::nullopt;
    // The minimum is returned directly because its magnitude does not fit in a long long to be
    // negated.
    if (negative)
        return magnitude == limit + 1 ? std::numeric_limits<long long>::min()
                                      : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

Node *Node::get_node_from_id(long long wanted_id, Node *start)
{
    for (Node *node : (start != nullptr ? start : get_root())->subtree()) {
        if (node->id == wanted_id)
            return node;
    }
    return nullptr;
}

Node *Node::get_node_from_id(const QString &wanted_id, Node *start)
{
    std::optional<long long> value = parse_id(wanted_id);
    if (!value)
        return nullptr;
    return get_node_from_id(*value, start);
}

Node *Node::get_node_from_uid(std::uint64_t wanted_uid)
{
    for (Node *node : get_root()->subtree()) {
        if (node->uid == wanted_uid)
            return node;
    }
    return nullptr;
}

bool Node::find_child(long long child_id) const
{
    for (Node *node : const_cast<Node *>(this)->subtree()) {
        if (node != this && node->id == child_id)
            return true;
    }
    return false;
}

void Node::update_ids(const std::function<void(Node &)> &renumbered)
{
    Node *root = get_root();
    std::vector<Node *> order;
    std::vector<Node *> stack{root};
    int counter = 0;
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        // Numbered when popped, after the parent's children were sorted: of two root children at x
        // 300 and 100, the one at 100 gets id 1 and the other follows that one's whole subtree.
        node->id = counter++;
        order.push_back(node);
        auto by_x = [](const Node *left, const Node *right) { return left->record.position.x < right->record.position.x; };
        // Mostly in order already: sorting is only paid for where something moved.
        if (!std::is_sorted(node->children.begin(), node->children.end(), by_x))
            std::stable_sort(node->children.begin(), node->children.end(), by_x);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(*it);
    }
    // Only now are all ids final.
    std::vector<Node *> jumps;
    for (Node *node : order) {
        if (node->record.type == model::ModuleType::Goto && node->record.goto_target != 0)
            jumps.push_back(node);
    }
    if (!jumps.empty()) {
        std::unordered_map<std::uint64_t, Node *> by_uid;
        for (Node *node : order)
            by_uid.emplace(node->uid, node);
        for (Node *node : jumps) {
            auto target = by_uid.find(node->record.goto_target);
            // A target outside the tree leaves both the uid and the last shown id in place, so the
            // link works again if that node returns.
            if (target != by_uid.end())
                (void)node->record.set_value(QStringLiteral("goto_spinbox"), target->second->id);
        }
    }
    // A callback passed in replaces the installed observer for this call. It must not delete
    // nodes, since the list being walked holds plain pointers.
    const std::function<void(Node &)> &tell = renumbered ? renumbered : renumber_observer;
    if (tell) {
        for (Node *node : order)
            tell(*node);
    }
}

namespace model {

bool panels_move_child(int window_x, int child_x)
{
    // Widened before subtracting so that distant coordinates cannot overflow. For a window at x
    // 100, children from -150 to 350 move and one at 351 does not.
    const long long offset = static_cast<long long>(child_x) - window_x;
    return offset >= -module_width && offset <= module_width;
}

// Counts the direct parent only, not the open panels of higher ancestors.
int pushed_by_parent_panels(const Node &node)
{
    if (node.parent == nullptr)
        return 0;
    const ModuleRecord &parent = node.parent->record;
    return panels_move_child(parent.position.x, node.record.position.x) ? parent.extra_height : 0;
}

void retarget_goto(Node &goto_node, long long target_id)
{
    Node *target = goto_node.get_node_from_id(target_id);
    // With no match the uid becomes 0, so update_ids skips this GOTO and its stored number stays
    // as entered.
    goto_node.record.goto_target = target != nullptr ? target->uid : 0;
    (void)goto_node.record.set_value(QStringLiteral("goto_spinbox"), target_id);
}

// Ids must still be the ones the saved numbers refer to. Each lookup covers the whole tree, not
// just this subtree, and the first match in pre-order wins.
void resolve_goto_targets(Node &subtree_root)
{
    for (Node *node : subtree_root.subtree()) {
        if (node->record.type == ModuleType::Goto)
            retarget_goto(*node, node->record.value(QStringLiteral("goto_spinbox")).get<long long>());
    }
}

} // namespace model
