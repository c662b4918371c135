#include "classes/BotModulesClasses/Node.h"

#include "classes/BotModulesClasses/CGraphicsProxyWidget.h"
#include "classes/BotModulesClasses/CQComboBox.h"
#include "classes/BotModulesClasses/IdQLabel.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "classes/NodeModuleMapping.h"

#include <algorithm>
#include <charconv>
#include <limits>

Node::Node(Node *parent_node) : parent(parent_node) {}

Node::~Node()
{
    for (Node *child : children)
        delete child;
}

void Node::add_child(Node *node)
{
    node->parent = this;
    children.push_back(node);
}

void Node::remove_child(Node *node)
{
    if (node == nullptr)
        return;
    auto it = std::find(children.begin(), children.end(), node);
    if (it != children.end()) {
        children.erase(it);
        node->parent = nullptr;
        return;
    }
    for (Node *child : children)
        child->remove_child(node);
}

Node *Node::get_root()
{
    Node *node = this;
    while (node->parent != nullptr)
        node = node->parent;
    return node;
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
    if (begin == end || !std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long long magnitude = 0;
    auto [last, error] = std::from_chars(begin, end, magnitude, 10);
    if (error != std::errc() || last != end)
        return std::nullopt;
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (magnitude > limit + (negative ? 1 : 0))
        return std::nullopt;
    if (negative)
        return magnitude == limit + 1 ? std::numeric_limits<long long>::min()
                                      : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

Node *Node::find_in_subtree(Node *start, long long id)
{
    if (start->id == id)
        return start;
    for (Node *child : start->children) {
        if (Node *found = find_in_subtree(child, id))
            return found;
    }
    return nullptr;
}

Node *Node::get_node_from_id(long long wanted_id, Node *start)
{
    return find_in_subtree(start != nullptr ? start : get_root(), wanted_id);
}

Node *Node::get_node_from_id(const QString &wanted_id, Node *start)
{
    std::optional<long long> value = parse_id(wanted_id);
    if (!value)
        return nullptr;
    return get_node_from_id(*value, start);
}

bool Node::find_child(long long child_id) const
{
    for (const Node *child : children) {
        if (child->id == child_id || child->find_child(child_id))
            return true;
    }
    return false;
}

ModuleWindow *Node::get_module_window() const
{
    return NodeModuleMapping::instance().get_module_window(this);
}

CGraphicsProxyWidget *Node::get_proxy_widget() const
{
    return NodeModuleMapping::instance().get_proxy_widget(this);
}

int Node::renumber(Node *node, int counter, std::vector<ModuleWindow *> &goto_windows)
{
    const NodeModuleMapping &registry = NodeModuleMapping::instance();
    if (ModuleWindow *window = registry.get_module_window(node)) {
        node->id = counter;
        if (window->id_label != nullptr)
            window->id_label->setText(QString::number(counter));
        if (window->type_combo != nullptr && window->type_combo->currentText().toLower() == QLatin1String("goto"))
            goto_windows.push_back(window);
        ++counter;
    }
    auto canvas_x = [&registry](const Node *child) {
        const CGraphicsProxyWidget *proxy = registry.get_proxy_widget(child);
        return proxy != nullptr ? proxy->pos().x() : 0.0;
    };
    std::stable_sort(node->children.begin(), node->children.end(),
                     [&canvas_x](const Node *left, const Node *right) { return canvas_x(left) < canvas_x(right); });
    for (Node *child : node->children)
        counter = renumber(child, counter, goto_windows);
    return counter;
}

void Node::update_ids()
{
    std::vector<ModuleWindow *> goto_windows;
    renumber(get_root(), 0, goto_windows);
    // Only now are all ids final.
    for (ModuleWindow *window : goto_windows)
        window->update_goto_target_id();
}
