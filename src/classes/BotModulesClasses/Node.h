#pragma once

#include <QString>
#include <optional>
#include <vector>

class CGraphicsProxyWidget;
class ModuleWindow;

// One module of the model tree: its id, its title, its parent and its ordered children.
// Everything a module does and shows lives in its module window; NodeModuleMapping links
// the node to that window and to the window's canvas proxy.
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

    int id = 0;
    QString window_title = QStringLiteral("Module");
    Node *parent = nullptr;
    std::vector<Node *> children;

    bool is_root() const { return parent == nullptr; }

    // Sets node's parent to this node and appends it to `children`; renumbers nothing.
    void add_child(Node *node);
    // Takes `node` (this very object, wherever it hangs below this node) out of the tree.
    // The detached node keeps its id and its own children. A node found nowhere changes
    // nothing.
    void remove_child(Node *node);
    Node *get_root();

    // First node in pre-order whose id equals `wanted_id`, searched in the subtree of `start`
    // or, without `start`, in the whole tree; none when nothing matches.
    Node *get_node_from_id(long long wanted_id, Node *start = nullptr);
    // The same with an id typed as text: blanks around it and a leading sign are allowed;
    // a text that holds no integer finds nothing.
    Node *get_node_from_id(const QString &wanted_id, Node *start = nullptr);

    // True when a descendant (not this node itself) carries `child_id`.
    bool find_child(long long child_id) const;

    // Renumbers the whole tree from its root in pre-order, every children list sorted
    // stably by the x of the children's canvas proxies; sets every window's id label and,
    // once all ids are final, refreshes the target id of every GOTO window.
    void update_ids();

    ModuleWindow *get_module_window() const;
    CGraphicsProxyWidget *get_proxy_widget() const;

    // A decimal integer read from text with blanks around it and an optional sign.
    static std::optional<long long> parse_id(const QString &text);

private:
    static Node *find_in_subtree(Node *start, long long id);
    static int renumber(Node *node, int counter, std::vector<ModuleWindow *> &goto_windows);
};
